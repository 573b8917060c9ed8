#pragma once
// Presence tests over the scanned tree, bound to the scan's directory index.
//
// Resolving imports and detecting languages test many names that do not
// exist; each such test costs a failing stat when asked of the file system,
// yet the listing of the directory that would hold the name is usually in the
// scan's index already. So a test is answered from the listings read so far
// when they show the answer for certain (every component a plain entry of a
// readable, searchable listing), and from the file system otherwise: a name
// below a directory not listed yet, a link on the way (links are followed;
// whether they may be is the link guard's question), a "." or ".." component.
// It never lists a directory on its own and never fails: whatever cannot be
// read (a broken link, a directory without search permission) is absent.

#include <filesystem>
#include <optional>
#include <string_view>

#include "scanner/performance/directory_index.h"

namespace vireloom::scanner {

enum class PathKind {
  Absent,
  Directory,
  File,   // a regular file
  Other,  // anything else that exists (a FIFO, a device)
};

class Presence {
 public:
  // Answers from `index` where it can; none: from the file system alone.
  explicit Presence(const DirectoryIndex* index = nullptr) : index_(index) {}

  // What `relative` ("/"-separated, one or more components) below
  // `directory` is.
  PathKind kind(const std::filesystem::path& directory, std::string_view relative) const;
  // What `path` is (its last component looked up in its parent's listing).
  PathKind kind(const std::filesystem::path& path) const;

  bool exists(const std::filesystem::path& path) const { return kind(path) != PathKind::Absent; }
  bool is_directory(const std::filesystem::path& path) const {
    return kind(path) == PathKind::Directory;
  }
  bool is_regular_file(const std::filesystem::path& path) const {
    return kind(path) == PathKind::File;
  }
  bool exists(const std::filesystem::path& directory, std::string_view relative) const {
    return kind(directory, relative) != PathKind::Absent;
  }

  // What the listings alone show of `relative` below `directory`, none when
  // they cannot tell (for a caller with a file-system rule of its own, such
  // as keeping links inside a boundary).
  std::optional<PathKind> listed(const std::filesystem::path& directory,
                                 std::string_view relative) const;

 private:
  const DirectoryIndex* index_;
};

}  // namespace vireloom::scanner
