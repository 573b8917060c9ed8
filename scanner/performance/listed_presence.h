#pragma once
// Presence tests answered from the directory listings a scan has read
// already, without asking the file system again. Resolving imports and
// detecting languages test many names that do not exist; each such test costs
// a failing stat when asked of the file system, yet the listing of the
// directory that would hold the name is usually in the scan's index.
//
// Only what a listing shows for certain is answered: a name below a listing
// that is missing, unreadable or not searchable, a link on the way, or a "."
// or ".." component is left to the caller, which asks the file system.

#include <filesystem>
#include <string_view>

#include "scanner/performance/directory_index.h"

namespace vireloom::scanner {

enum class ListedPresence {
  Absent,     // no such entry, or a component on the way is not a directory
  Directory,  // a directory, reached through no link
  File,       // a regular file, reached through no link
  Other,      // something else, reached through no link
  Unknown,    // the listings read so far cannot tell: ask the file system
};

// What the listings already in `index` show of `relative` ("/"-separated,
// one or more components) below `directory`. Never lists a directory.
ListedPresence listed_presence(const DirectoryIndex& index, const std::filesystem::path& directory,
                               std::string_view relative);

}  // namespace vireloom::scanner
