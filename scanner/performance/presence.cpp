/*
 * Tells what kind of thing a path is by following its components through directory listings
 * already read, and asks the file system only when that gives no certain answer. Both `kind`
 * overloads try `listed_kind` first and fall back to `kind_on_disk`; `listed` offers the first
 * half alone. An empty optional means "unknown" and must not be mistaken for `PathKind::Absent`,
 * which is a final answer.
 */
#include "scanner/performance/presence.h"

#include <optional>
#include <system_error>

namespace vireloom::scanner {

namespace fs = std::filesystem;

namespace {

// What the listings in `index` show for certain of `relative` below
// `directory`; none when they cannot tell.
std::optional<PathKind> listed_kind(const DirectoryIndex& index, const fs::path& directory,
                                    std::string_view relative) {
  fs::path current = directory;
  std::string_view rest = relative;
  while (true) {
    const std::size_t slash = rest.find('/');
    // Without a slash `find` gives npos and this takes the whole rest, so the last component needs
    // no case of its own: "src/a.ts" yields "src", then "a.ts".
    const std::string_view name = rest.substr(0, slash);
    // The file system gives these components meanings of its own.
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const DirectoryIndex::Result* listing = index.listed(current);
    if (listing == nullptr || !*listing || !(*listing)->searchable) return std::nullopt;
    const DirectoryIndex::Entry* entry = (*listing)->find(name);
    if (entry == nullptr) return PathKind::Absent;
    // Tested before `type` is used, so a link is left to the file system both as the last
    // component and on the way.
    if (entry->is_symlink) return std::nullopt;
    if (slash == std::string_view::npos) {
      switch (entry->type) {
        case walk::EntryType::Directory: return PathKind::Directory;
        case walk::EntryType::File: return PathKind::File;
        default: return PathKind::Other;
      }
    }
    // A file on the way: the path cannot exist.
    if (entry->type != walk::EntryType::Directory) return PathKind::Absent;
    current /= name;
    rest = rest.substr(slash + 1);
  }
}

PathKind kind_on_disk(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return PathKind::Absent;
  if (fs::is_directory(status)) return PathKind::Directory;
  if (fs::is_regular_file(status)) return PathKind::File;
  return PathKind::Other;
}

}  // namespace

std::optional<PathKind> Presence::listed(const fs::path& directory,
                                         std::string_view relative) const {
  if (index_ == nullptr) return std::nullopt;
  return listed_kind(*index_, directory, relative);
}

PathKind Presence::kind(const fs::path& directory, std::string_view relative) const {
  if (index_ != nullptr) {
    if (const std::optional<PathKind> listed = listed_kind(*index_, directory, relative)) {
      return *listed;
    }
  }
  return kind_on_disk(directory / relative);
}

PathKind Presence::kind(const fs::path& path) const {
  // A bare "a.ts" has no parent to look in and "src/" has no last name; both go to the file
  // system.
  if (index_ != nullptr && path.has_parent_path() && path.has_filename()) {
    // A copy: `filename()` answers a temporary path.
    const std::string name = path.filename().native();
    if (const std::optional<PathKind> listed = listed_kind(*index_, path.parent_path(), name)) {
      return *listed;
    }
  }
  return kind_on_disk(path);
}

}  // namespace vireloom::scanner
