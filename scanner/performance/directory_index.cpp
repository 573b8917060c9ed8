/*
 * Reads a directory on the first request for its path and answers later ones from memory. A
 * request hashes the path to a shard, holds that shard's mutex just long enough to find or create
 * the slot, and fills the slot under its once flag. No slot is removed while the index lives, so
 * results can be handed out by reference after the lock is gone. Walker entries are rebuilt from
 * the stored listing, and prefetching fills slots ahead through the same request.
 */
#include "scanner/performance/directory_index.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <numeric>
#include <unordered_map>

#include "scanner/performance/parallel.h"

namespace vireloom::scanner {

namespace fs = std::filesystem;

namespace {

DirectoryIndex::Result read_listing(const fs::path& directory) {
  auto listed = walk::list_directory(directory, walk::Order::Listing);
  if (!listed) return std::unexpected(listed.error());
  const std::size_t count = listed->size();
  // Positions are sorted, not entries, so that the system's order survives beside the sorted one.
  // Listed as c, a, b, by_name becomes 1, 2, 0 and listing_order 2, 0, 1; reading the sorted a, b,
  // c through it gives c, a, b again.
  std::vector<std::uint32_t> by_name(count);
  std::iota(by_name.begin(), by_name.end(), std::uint32_t{0});
  // std::string compares with char_traits<char>, which orders bytes as unsigned.
  std::ranges::sort(by_name, {}, [&](std::uint32_t at) -> const std::string& {
    return (*listed)[at].name;
  });
  DirectoryIndex::Listing listing;
  listing.entries.reserve(count);
  listing.listing_order.resize(count);
  for (std::uint32_t sorted = 0; sorted < count; ++sorted) {
    walk::DirEntry& entry = (*listed)[by_name[sorted]];
    listing.entries.push_back({std::move(entry.name), entry.is_symlink, entry.type});
    listing.listing_order[by_name[sorted]] = sorted;
  }
  // AT_EACCESS asks with the effective user and group, the ones a later lookup runs under. A
  // failing call counts as not searchable.
  listing.searchable = ::faccessat(AT_FDCWD, directory.c_str(), X_OK, AT_EACCESS) == 0;
  return listing;
}

}  // namespace

struct DirectoryIndex::Shard {
  struct Slot {
    std::once_flag once;
    // A once flag cannot be asked whether it has run, so listed() reads this instead. It is set
    // after the result is written, and the release and acquire pair makes that result visible.
    std::atomic<bool> ready = false;
    std::atomic<std::size_t> reads = 0;
    Result result = std::unexpected(std::error_code{});
  };
  mutable std::mutex mutex;
  std::unordered_map<std::string, std::unique_ptr<Slot>> slots;
};

const DirectoryIndex::Entry* DirectoryIndex::Listing::find(std::string_view name) const {
  auto it = std::ranges::lower_bound(entries, name, std::less<>{},
                                     [](const Entry& entry) -> std::string_view {
                                       return entry.name;
                                     });
  // The bound may land on a longer name: with a and b.txt held, "b" stops at b.txt and must answer
  // none.
  if (it == entries.end() || it->name != name) return nullptr;
  return &*it;
}

DirectoryIndex::DirectoryIndex() : shards_(std::make_unique<Shard[]>(kShards)) {}
DirectoryIndex::~DirectoryIndex() = default;

DirectoryIndex::Shard& DirectoryIndex::shard_of(const fs::path& directory) const {
  return shards_[std::hash<std::string>{}(directory.native()) % kShards];
}

const DirectoryIndex::Result& DirectoryIndex::listing(const fs::path& directory) const {
  Shard& shard = shard_of(directory);
  Shard::Slot* slot = nullptr;
  {
    std::lock_guard lock(shard.mutex);
    std::unique_ptr<Shard::Slot>& held = shard.slots[directory.native()];
    if (!held) held = std::make_unique<Shard::Slot>();
    slot = held.get();
  }
  // Outside the shard's lock: other directories of the shard are listed
  // meanwhile; readers of this one wait here for the first.
  std::call_once(slot->once, [&] {
    // Should the read throw, the once flag stays unset and the next caller reads again; an error
    // returned as a value is kept for good.
    slot->reads.fetch_add(1, std::memory_order_relaxed);
    slot->result = read_listing(directory);
    slot->ready.store(true, std::memory_order_release);
  });
  return slot->result;
}

const DirectoryIndex::Result* DirectoryIndex::listed(const fs::path& directory) const {
  Shard& shard = shard_of(directory);
  std::lock_guard lock(shard.mutex);
  auto it = shard.slots.find(directory.native());
  // A slot still being filled counts as absent, so this does not wait for a running read.
  if (it == shard.slots.end() || !it->second->ready.load(std::memory_order_acquire)) {
    return nullptr;
  }
  return &it->second->result;
}

std::expected<std::vector<walk::DirEntry>, std::error_code> DirectoryIndex::entries(
    const fs::path& directory, walk::Order order) const {
  const Result& read = listing(directory);
  if (!read) return std::unexpected(read.error());
  std::vector<walk::DirEntry> out;
  out.reserve(read->entries.size());
  auto add = [&](const Entry& entry) {
    out.push_back({directory / entry.name, entry.name, entry.is_symlink, entry.type});
  };
  if (order == walk::Order::ByName) {
    for (const Entry& entry : read->entries) add(entry);
  } else {
    for (std::uint32_t at : read->listing_order) add(read->entries[at]);
  }
  return out;
}

std::vector<std::pair<fs::path, std::size_t>> DirectoryIndex::listing_counts() const {
  std::vector<std::pair<fs::path, std::size_t>> counts;
  for (std::size_t i = 0; i < kShards; ++i) {
    std::lock_guard lock(shards_[i].mutex);
    for (const auto& [path, slot] : shards_[i].slots) {
      counts.emplace_back(fs::path(path), slot->reads.load(std::memory_order_relaxed));
    }
  }
  return counts;
}

void DirectoryIndex::prefetch(const fs::path& start, std::size_t levels,
                              const std::function<bool(std::string_view)>& skip) const {
  if (levels == 0) return;
  const Result& listed = listing(start);
  if (!listed || levels == 1) return;
  std::vector<fs::path> below;
  for (const Entry& entry : listed->entries) {
    // The type follows links, so a link to a directory is a Directory too; without the link test a
    // link to a parent would be descended again until the levels run out.
    if (entry.type == walk::EntryType::Directory && !entry.is_symlink && !skip(entry.name)) {
      below.push_back(start / entry.name);
    }
  }
  parallel::for_each_index(below.size(),
                           [&](std::size_t i) { prefetch(below[i], levels - 1, skip); });
}

}  // namespace vireloom::scanner
