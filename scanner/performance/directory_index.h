#pragma once
// The directory listings of one scan, each read from the file system once.
//
// Detection, the nested-root search and the language scanners all walk the
// same tree; without a shared index each of them lists every directory again
// (detection alone looks at a directory's listing and at its subdirectories'
// listings, so it met most directories two or three times). The dispatcher
// builds one index per top-level scan and hands it to every scanner through
// `ScanConfig::directory_index`; the walker's listing primitive reads through
// it, so a walk looks the same with or without it.
//
// What is kept: entry names, their types and whether the directory may be
// searched, never file contents. An unreadable directory keeps its error, so
// every reader gets the same error value. The index assumes the tree does not
// change during the scan; it is dropped with the last copy of the scan's
// configuration.
//
// Thread-safe: scanners list directories from the work pool in parallel. Two
// readers asking for the same directory at once wait for one listing.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "scanner/performance/walk.h"

namespace vireloom::scanner {

class DirectoryIndex {
 public:
  struct Entry {
    std::string name;  // raw bytes of the file name
    bool is_symlink = false;
    // Following links; `Other` for a broken link.
    walk::EntryType type = walk::EntryType::Other;
  };

  struct Listing {
    // Sorted by name bytes.
    std::vector<Entry> entries;
    // Positions in `entries`, in the order the operating system listed them.
    std::vector<std::uint32_t> listing_order;
    // Whether names below the directory can be looked up (search permission):
    // a directory that can be read but not searched lists names whose
    // metadata cannot be read.
    bool searchable = true;

    // The entry named `name`, or none.
    const Entry* find(std::string_view name) const;
  };

  using Result = std::expected<Listing, std::error_code>;

  DirectoryIndex();
  ~DirectoryIndex();
  DirectoryIndex(const DirectoryIndex&) = delete;
  DirectoryIndex& operator=(const DirectoryIndex&) = delete;

  // The listing of `directory`, read on the first request for this path (as
  // given: "a/b" and "a/./b" are two keys). The reference stays valid as long
  // as the index.
  const Result& listing(const std::filesystem::path& directory) const;

  // The listing when some reader asked for it already; none otherwise. Lets a
  // presence test use a listing that is there without causing one.
  const Result* listed(const std::filesystem::path& directory) const;

  // The listing as the walker's building block gives it: paths joined, in
  // the order asked for.
  std::expected<std::vector<walk::DirEntry>, std::error_code> entries(
      const std::filesystem::path& directory, walk::Order order) const;

  // Every path listed so far with the number of times the file system was
  // asked for it (one, unless the index is broken), in no particular order.
  std::vector<std::pair<std::filesystem::path, std::size_t>> listing_counts() const;

  // Lists `start` and the directories below it, side by side on the work
  // pool, so that a one-threaded walk over the same tree afterwards reads
  // from memory. Descends `levels` listings deep at most (1: `start` only),
  // never through links, never into a directory whose name `skip` accepts.
  // Only the listings change hands: what a later walk sees is the same.
  void prefetch(const std::filesystem::path& start, std::size_t levels,
                const std::function<bool(std::string_view)>& skip) const;

 private:
  struct Shard;
  static constexpr std::size_t kShards = 32;
  std::unique_ptr<Shard[]> shards_;

  Shard& shard_of(const std::filesystem::path& directory) const;
};

}  // namespace vireloom::scanner
