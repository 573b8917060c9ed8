/*
 * Walks a directory tree depth first, handing entries and errors alike to a filter and a visitor,
 * and supplies the listing and loop detection this needs. In `Walker`, `handle` offers an item and
 * passes a directory to `descend`, which lists it and sends each child back to `handle`. The
 * directories still open are kept in `descent_` by device and inode, so a link back to one of them
 * is reported instead of followed forever. `DescentGuard` provides the same test as a value that
 * is copied on each step down.
 */
#include "scanner/performance/walk.h"

#include <cerrno>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/file_read.h"
#include "core/text.h"
#include "scanner/performance/directory_index.h"

namespace vireloom::scanner::walk {

namespace fs = std::filesystem;

namespace {

EntryType type_of(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory: return EntryType::Directory;
    case fs::file_type::regular: return EntryType::File;
    case fs::file_type::symlink: return EntryType::Symlink;
    default: return EntryType::Other;
  }
}

void sort_by_name(std::vector<DirEntry>& entries) {
  // std::string compares with char_traits<char>, which orders bytes as unsigned.
  std::ranges::sort(entries, {}, &DirEntry::name);
}

// One directory between the start and the one being listed. The id is what gets compared; the path
// only names the ancestor in a loop error.
struct Frame {
  DirectoryId id;
  fs::path path;
};

class Walker {
 public:
  Walker(const Options& options, const Filter& filter, const Visitor& visit)
      : options_(options), filter_(filter), visit_(visit) {}

  // The type of the start comes from `status`, so a start that is a link to a directory is walked
  // whatever `follow_links` says. A start that cannot be read is still offered, as an error at
  // depth 0.
  void run(const fs::path& start) {
    std::error_code ec;
    fs::file_status status = fs::status(start, ec);
    Item item;
    if (ec) {
      item = std::unexpected(Error{Error::Kind::Io, start, 0, ec, {}});
    } else {
      fs::file_status own = fs::symlink_status(start, ec);
      item = Entry{start, 0, type_of(status.type()), !ec && fs::is_symlink(own)};
    }
    handle(std::move(item));
  }

 private:
  // Set when the visitor answers Stop. `handle` and the loop in `descend` both test it, so the
  // recursion unwinds without offering anything more.
  bool stopped_ = false;
  const Options& options_;
  const Filter& filter_;
  const Visitor& visit_;
  std::vector<Frame> descent_;

  // False means the filter skipped the item, and `handle` then does not descend, so skipping a
  // directory prunes all below it. A stop is told through `stopped_`, not through the result.
  bool offer(const Item& item) {
    if (filter_ && filter_(item) == Decision::Skip) return false;
    if (visit_(item) == Control::Stop) stopped_ = true;
    return true;
  }

  void handle(Item item) {
    if (stopped_) return;
    if (!offer(item) || stopped_) return;
    if (!item || !item->is_directory()) return;
    // With a maximum of 1 the start (depth 0) is opened and its children (depth 1) are offered but
    // not opened; with 0 only the start is offered.
    if (options_.max_depth && item->depth >= *options_.max_depth) return;
    descend(*item);
  }

  void descend(const Entry& directory) {
    std::optional<DirectoryId> id = directory_id(directory.path);
    if (!id) return;  // vanished between listing and descent: nothing to list
    // Only open ancestors are compared, so a directory reached by two separate links is walked
    // twice and just a true cycle is refused. The directory was already offered as an entry; the
    // loop error follows as a second item.
    for (const Frame& frame : descent_) {
      if (frame.id == *id) {
        Error loop{Error::Kind::Loop, directory.path, directory.depth, {}, frame.path};
        offer(std::unexpected(std::move(loop)));
        return;
      }
    }
    auto listing = list_directory(directory.path, options_.order, options_.index);
    if (!listing) {
      offer(std::unexpected(
          Error{Error::Kind::Io, directory.path, directory.depth, listing.error(), {}}));
      return;
    }
    // Pushed only once the listing succeeded, so the early returns above need no pop. The loop
    // below leaves by `break`, which keeps the pop in effect after a stop too.
    descent_.push_back({*id, directory.path});
    for (DirEntry& child : *listing) {
      if (stopped_) break;
      EntryType type = child.type;
      // A listed link carries the type of its target; replacing it here keeps a link to a
      // directory from being descended into.
      if (child.is_symlink && !options_.follow_links) type = EntryType::Symlink;
      handle(Entry{std::move(child.path), directory.depth + 1, type, child.is_symlink});
    }
    descent_.pop_back();
  }
};

}  // namespace

std::string Error::message() const {
  // Paths as displayed: log lines stay UTF-8 whatever bytes a name holds.
  if (kind == Kind::Loop) {
    return fmt::format("File system loop found: {} points to an ancestor {}",
                       text::lossy_utf8(path.native()), text::lossy_utf8(ancestor.native()));
  }
  return fmt::format("IO error for operation on {}: {}", text::lossy_utf8(path.native()),
                     file_read::os_message(code));
}

void walk(const fs::path& start, const Options& options, const Filter& filter,
          const Visitor& visit) {
  Walker(options, filter, visit).run(start);
}

// Errors stand among the entries in the order they were met, so callers must check each item
// before using it.
std::vector<Item> collect(const fs::path& start, const Options& options, const Filter& filter) {
  std::vector<Item> items;
  walk(start, options, filter, [&](Item item) {
    items.push_back(std::move(item));
    return Control::Continue;
  });
  return items;
}

Decision yield_all(const Item&) { return Decision::Yield; }

std::expected<std::vector<DirEntry>, std::error_code> list_directory(const fs::path& directory,
                                                                     Order order) {
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (ec) return std::unexpected(ec);
  std::vector<DirEntry> entries;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    // The listing already knows the type of most entries; only links (and
    // file systems that do not report types) cost a stat here.
    std::error_code type_ec;
    const bool is_link = entry.is_symlink(type_ec);
    // An entry whose own type cannot be read is left out, without failing the whole listing.
    if (type_ec) continue;
    EntryType type = EntryType::Other;
    if (entry.is_directory(type_ec)) {
      type = EntryType::Directory;
    } else if (!type_ec && entry.is_regular_file(type_ec)) {
      type = EntryType::File;
    }
    // A dangling link stays in the list with type Other; anything else whose type cannot be read
    // is left out.
    if (type_ec && !is_link) continue;
    // The entry's path is the directory joined with its name, so the name is
    // what follows the last separator; cheaper than taking the path apart.
    const std::string& joined = entry.path().native();
    // For "/srv/a.ts" the last separator is at 4, and the name starts at 5.
    std::string name = joined.substr(joined.rfind('/') + 1);
    entries.push_back({entry.path(), std::move(name), is_link, type});
  }
  // A failed `increment` also turns the iterator into the end, so the loop can finish with some
  // entries in hand. They are dropped, so that a partial listing never passes for a complete one.
  if (ec) return std::unexpected(ec);
  if (order == Order::ByName) sort_by_name(entries);
  return entries;
}

std::expected<std::vector<DirEntry>, std::error_code> list_directory(const fs::path& directory,
                                                                     Order order,
                                                                     const DirectoryIndex* index) {
  if (index == nullptr) return list_directory(directory, order);
  return index->entries(directory, order);
}

// Links to directories are included, as their type is that of the target. A directory that cannot
// be listed gives the same empty result as one without subdirectories.
std::vector<fs::path> sorted_subdirectories(const fs::path& directory) {
  std::vector<fs::path> subdirectories;
  auto listing = list_directory(directory, Order::ByName);
  if (!listing) return subdirectories;
  for (DirEntry& entry : *listing) {
    if (entry.type == EntryType::Directory) subdirectories.push_back(std::move(entry.path));
  }
  return subdirectories;
}

// `stat` follows links, so a link gets the id of its target and a directory is recognised by
// whichever path it is reached. Inode numbers are unique only within a device, hence the pair.
std::optional<DirectoryId> directory_id(const fs::path& directory) {
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) return std::nullopt;
  return DirectoryId{static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino)};
}

// None stands both for a directory that cannot be read and for one that leads back to an ancestor;
// `try_enter` tells them apart.
std::optional<DescentGuard> DescentGuard::enter(const fs::path& directory) const {
  std::optional<DirectoryId> id = directory_id(directory);
  if (!id) return std::nullopt;
  return enter(*id);
}

std::optional<DescentGuard> DescentGuard::enter(DirectoryId id) const {
  if (contains(id)) return std::nullopt;
  // This guard stays as it is and the copy gains the id, so siblings entered from one guard do not
  // see each other and nothing has to be undone on the way back.
  DescentGuard next = *this;
  next.ancestors_.push_back(id);
  return next;
}

std::expected<DescentGuard, DescentGuard::Refusal> DescentGuard::try_enter(
    const fs::path& directory) const {
  // Calls `stat` itself because `directory_id` drops the `errno` that the refusal carries to
  // `refused_directory_warning`.
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) {
    return std::unexpected(Refusal{Refusal::Kind::Unreadable, {errno, std::generic_category()}});
  }
  std::optional<DescentGuard> next = enter(DirectoryId{static_cast<std::uint64_t>(info.st_dev),
                                                       static_cast<std::uint64_t>(info.st_ino)});
  if (!next) return std::unexpected(Refusal{Refusal::Kind::LeadsBack, {}});
  return std::move(*next);
}

std::string refused_directory_warning(const fs::path& directory,
                                      const DescentGuard::Refusal& refusal) {
  const std::string shown = text::lossy_utf8(directory.native());
  if (refusal.kind == DescentGuard::Refusal::Kind::LeadsBack) {
    return fmt::format("Skipping directory {:?}: it leads back to a directory that encloses it",
                       shown);
  }
  if (refusal.code == std::errc::filename_too_long) {
    return fmt::format("Skipping directory {:?}: its path is longer than the system allows", shown);
  }
  return fmt::format("Skipping directory {:?}: {}", shown,
                     file_read::os_message(refusal.code));
}

// The cost grows with the depth of nesting, not with the number of directories visited, since only
// ancestors are held.
bool DescentGuard::contains(DirectoryId id) const {
  return std::ranges::find(ancestors_, id) != ancestors_.end();
}

}  // namespace vireloom::scanner::walk
