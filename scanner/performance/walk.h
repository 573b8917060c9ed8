#pragma once
// The one recursive directory walker that every scanner uses, and the pieces it
// is made of (a one-directory listing, the link-cycle guard) for scanners that
// recurse on their own, e.g. in parallel.
//
// Guarantees:
// - The entry filter is asked once per entry, the start directory included,
//   and sees walker errors as values too. An entry it skips is not yielded
//   and, when it is a directory, not descended into.
// - Entries of one directory come sorted by the bytes of their file names
//   unless the caller asks for the operating system's listing order.
// - A directory is never entered twice on one path of descent: the guard keeps
//   the (device, inode) of every directory between the start and the current
//   one, so a symbolic link back to an ancestor ends in a `Loop` error value
//   instead of an endless walk. Links to directories elsewhere are followed
//   normally when links are followed at all.
// - Failures (unreadable directory, vanished entry, link loop) are values:
//   they reach the filter and the visitor and never stop the walk by
//   themselves.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace vireloom::scanner {
class DirectoryIndex;
}

namespace vireloom::scanner::walk {

enum class Order { ByName, Listing };

// What an entry is. `Directory` and `File` follow symbolic links when the
// walk follows links (and for the start entry always); otherwise a link is
// reported as `Symlink`.
enum class EntryType { Directory, File, Symlink, Other };

struct Entry {
  std::filesystem::path path;  // the start path joined with the names below it
  std::size_t depth = 0;       // 0 for the start entry
  EntryType type = EntryType::Other;
  bool is_symlink = false;     // the entry itself is a link (whatever it leads to)

  bool is_directory() const { return type == EntryType::Directory; }
  bool is_file() const { return type == EntryType::File; }
  std::string file_name() const { return path.filename().string(); }
};

struct Error {
  enum class Kind { Io, Loop };
  Kind kind = Kind::Io;
  std::filesystem::path path = {};  // the entry or directory the failure is about
  std::size_t depth = 0;
  std::error_code code = {};    // for `Io`
  std::filesystem::path ancestor = {};  // for `Loop`: the directory it leads back to

  // "IO error for operation on {path}: {os text}" or
  // "File system loop found: {path} points to an ancestor {ancestor}".
  std::string message() const;
};

using Item = std::expected<Entry, Error>;

enum class Decision { Yield, Skip };
// Asked once per entry and once per error before the visitor sees it.
using Filter = std::function<Decision(const Item&)>;

enum class Control { Continue, Stop };
using Visitor = std::function<Control(Item)>;

struct Options {
  Order order = Order::ByName;
  // Follow symbolic links below the start (the start itself is always
  // followed). Followed or not, a link is never descended into twice on one
  // path.
  bool follow_links = false;
  // Depth of the deepest entries yielded: 0 yields only the start, 1 also its
  // children, ... None: no limit.
  std::optional<std::size_t> max_depth = std::nullopt;
  // The scan's listings (see `ScanConfig::directory_index`); none: every
  // directory is listed afresh.
  const DirectoryIndex* index = nullptr;
};

// Depth-first, pre-order: a directory is yielded before its contents.
void walk(const std::filesystem::path& start, const Options& options, const Filter& filter,
          const Visitor& visit);

// All yielded items in walk order.
std::vector<Item> collect(const std::filesystem::path& start, const Options& options,
                          const Filter& filter = {});

// A filter that yields everything.
Decision yield_all(const Item&);

// ---------------------------------------------------------------------------
// Building blocks for scanners that recurse on their own.

struct DirEntry {
  std::filesystem::path path;  // the directory joined with `name`
  std::string name;            // raw bytes of the file name
  // From the listing, not following links: whether the entry itself is a link.
  bool is_symlink = false;
  // The entry's type following links; `Other` for a broken link.
  EntryType type = EntryType::Other;
};

// One directory's entries (without "." and ".."). A listing that cannot be
// opened is an error; entries whose type cannot be read are left out.
std::expected<std::vector<DirEntry>, std::error_code> list_directory(
    const std::filesystem::path& directory, Order order = Order::ByName);
// The same, read through the scan's index when there is one.
std::expected<std::vector<DirEntry>, std::error_code> list_directory(
    const std::filesystem::path& directory, Order order, const DirectoryIndex* index);

// The immediate subdirectories (links to directories included), sorted by
// name bytes; an unreadable listing gives none.
std::vector<std::filesystem::path> sorted_subdirectories(const std::filesystem::path& directory);

struct DirectoryId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const DirectoryId&) const = default;
};

// The identity of the directory a path leads to (links followed).
std::optional<DirectoryId> directory_id(const std::filesystem::path& directory);

// The directories on one path of descent. Cheap to copy: each recursive call
// (or parallel task) takes its own copy from its parent.
class DescentGuard {
 public:
  // The guard with `directory` added, or none when `directory` is already on
  // this path (a link back to an ancestor) or its identity cannot be read.
  std::optional<DescentGuard> enter(const std::filesystem::path& directory) const;
  // Same, with an identity already read.
  std::optional<DescentGuard> enter(DirectoryId id) const;
  // Same, telling why a descent is refused.
  struct Refusal {
    enum class Kind : std::uint8_t { LeadsBack, Unreadable } kind = Kind::LeadsBack;
    std::error_code code;  // why the identity could not be read (Unreadable)
  };
  std::expected<DescentGuard, Refusal> try_enter(const std::filesystem::path& directory) const;
  bool contains(DirectoryId id) const;

 private:
  std::vector<DirectoryId> ancestors_;
};

// The warning for a directory a descent skips: a link back to an enclosing
// directory, a path longer than the system takes, or another failure to read
// the directory, each told as it is.
std::string refused_directory_warning(const std::filesystem::path& directory,
                                      const DescentGuard::Refusal& refusal);

}  // namespace vireloom::scanner::walk
