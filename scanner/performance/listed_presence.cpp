/*
 * Follows a relative path one component at a time through listings the index already holds, and
 * stops at the first component that settles the answer or cannot be judged.
 */
#include "scanner/performance/listed_presence.h"

namespace vireloom::scanner {

namespace fs = std::filesystem;

ListedPresence listed_presence(const DirectoryIndex& index, const fs::path& directory,
                               std::string_view relative) {
  fs::path current = directory;
  std::string_view rest = relative;
  while (true) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    // The file system gives these components meanings of its own.
    if (name.empty() || name == "." || name == "..") return ListedPresence::Unknown;
    const DirectoryIndex::Result* listing = index.listed(current);
    if (listing == nullptr || !*listing || !(*listing)->searchable) {
      return ListedPresence::Unknown;
    }
    const DirectoryIndex::Entry* entry = (*listing)->find(name);
    if (entry == nullptr) return ListedPresence::Absent;
    // Tested before the type, so a link is left to the caller whether it ends the path or lies on
    // the way.
    if (entry->is_symlink) return ListedPresence::Unknown;
    if (slash == std::string_view::npos) {
      switch (entry->type) {
        case walk::EntryType::Directory: return ListedPresence::Directory;
        case walk::EntryType::File: return ListedPresence::File;
        default: return ListedPresence::Other;
      }
    }
    if (entry->type != walk::EntryType::Directory) return ListedPresence::Absent;
    current /= name;
    // After a trailing slash the rest is empty, so "src/" ends as Unknown in the next round, even
    // when src is a listed directory.
    rest = rest.substr(slash + 1);
  }
}

}  // namespace vireloom::scanner
