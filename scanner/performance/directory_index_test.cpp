/*
 * Compares the index with direct listings and walks over scratch trees built inside each test.
 * Where the operating system decides the order, the expected value comes from a fresh read rather
 * than a fixed list. The read counts kept by the index show whether an answer came from memory, so
 * each test starts with an index of its own. Further tests cover kept errors, a directory without
 * search permission and many readers at once.
 */
#include "scanner/performance/directory_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <string>
#include <system_error>
#include <vector>

#include "scanner/performance/parallel.h"
#include "scanner/testing/test_support.h"
#include "scanner/testing/unprivileged.h"
#include "scanner/performance/walk.h"

namespace vireloom::scanner {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// name, type and link flag of each entry, in the order given.
std::vector<std::string> render(const std::vector<walk::DirEntry>& entries,
                                const fs::path& directory) {
  std::vector<std::string> out;
  for (const walk::DirEntry& entry : entries) {
    // The path is left out of the rendered text, so a wrongly joined one has to fail here.
    EXPECT_EQ(entry.path, directory / entry.name);
    out.push_back(entry.name + ":" + std::to_string(static_cast<int>(entry.type)) +
                  (entry.is_symlink ? ":link" : ""));
  }
  return out;
}

// Answers 0 for a path the index does not hold, so expecting 1 catches both a path that was not
// listed and one read twice.
std::size_t reads_of(const DirectoryIndex& index, const fs::path& directory) {
  for (const auto& [path, reads] : index.listing_counts()) {
    if (path == directory) return reads;
  }
  return 0;
}

TEST(DirectoryIndex, GivesWhatAFreshListingGivesInBothOrders) {
  ScratchDir scratch;
  scratch.write("b.txt", "");
  scratch.write("B/x.js", "");
  scratch.write("a/y.js", "");
  // The names separate byte order from other orders: "B" (0x42) sorts before "a" (0x61), and a
  // name starting with 0xc3 comes after all ASCII ones, where a signed comparison would put it
  // first.
  scratch.write("\xc3\xa9.md", "");
  fs::create_directory_symlink(scratch / "a", scratch / "to-a");
  // The target does not exist, which gives an entry that is a link of type Other; the link above
  // has the type of its target, Directory.
  fs::create_symlink(scratch / "missing", scratch / "dangling");
  const DirectoryIndex index;
  // The first round causes the read and the second is served from it, so the system's order must
  // have been kept although the sorted one was asked for first.
  for (walk::Order order : {walk::Order::ByName, walk::Order::Listing}) {
    auto fresh = walk::list_directory(scratch.path(), order);
    auto indexed = index.entries(scratch.path(), order);
    ASSERT_TRUE(fresh.has_value());
    ASSERT_TRUE(indexed.has_value());
    EXPECT_EQ(render(*indexed, scratch.path()), render(*fresh, scratch.path()));
  }
  auto sorted = index.entries(scratch.path(), walk::Order::ByName);
  std::vector<std::string> names;
  for (const walk::DirEntry& entry : *sorted) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b.txt", "dangling", "to-a",
                                             "\xc3\xa9.md"}));
  const DirectoryIndex::Result& listing = index.listing(scratch.path());
  ASSERT_TRUE(listing.has_value());
  EXPECT_TRUE(listing->searchable);
  ASSERT_NE(listing->find("to-a"), nullptr);
  EXPECT_TRUE(listing->find("to-a")->is_symlink);
  EXPECT_EQ(listing->find("to-a")->type, walk::EntryType::Directory);
  EXPECT_EQ(listing->find("dangling")->type, walk::EntryType::Other);
  EXPECT_EQ(listing->find("c"), nullptr);
  // "b" is the start of "b.txt", where the binary search lands; only a whole name may match. "c"
  // above lands on "dangling" in the same way.
  EXPECT_EQ(listing->find("b"), nullptr);
  // Both orders and every request came from one reading.
  EXPECT_EQ(reads_of(index, scratch.path()), 1U);
}

// Listing ahead lists exactly what a walk of the same depth, not following
// links and skipping the same names, lists itself; the walk afterwards asks
// the file system for nothing more.
TEST(DirectoryIndex, PrefetchListsWhatTheWalkWouldAndNothingElse) {
  ScratchDir scratch;
  scratch.write("p/a/package.json", "{}");
  scratch.write("p/a/deep/er/x.js", "");
  scratch.write("p/b/node_modules/m/package.json", "{}");
  scratch.write("p/c.js", "");
  // The link is made before its target, which exists once the next file is written. Were the link
  // followed, a listing reached through it would show up among the paths.
  fs::create_directory_symlink(scratch / "outside", scratch / "p/link");
  scratch.write("outside/o.js", "");
  const fs::path start = scratch / "p";
  const auto skip_node_modules = [](std::string_view name) { return name == "node_modules"; };

  const walk::Filter skip_filter = [](const walk::Item& item) {
    // An item can hold an error instead of an entry, so it is tested before its path is read.
    return item && item->path.filename() == "node_modules" ? walk::Decision::Skip
                                                            : walk::Decision::Yield;
  };
  const auto walk_through = [&](const DirectoryIndex& index, std::optional<std::size_t> depth) {
    walk::Options options{walk::Order::Listing, false, depth, &index};
    // The items are thrown away: what matters is which listings the walk leaves in the index.
    walk::walk(start, options, skip_filter, [](walk::Item) { return walk::Control::Continue; });
  };
  const auto listed_paths = [](const DirectoryIndex& index) {
    std::vector<fs::path> paths;
    for (const auto& [path, reads] : index.listing_counts()) {
      EXPECT_EQ(reads, 1U) << path;
      paths.push_back(path);
    }
    // The counts come in hash order, so two indexes can be compared only after sorting.
    std::ranges::sort(paths);
    return paths;
  };

  struct Case {
    std::size_t levels;
    std::optional<std::size_t> max_depth;
  };
  // Two levels list p, p/a and p/b. The second case goes deeper than the tree, so it adds p/a/deep
  // and p/a/deep/er and ends where no directories are left; node_modules stays out of both.
  for (const Case& c : {Case{2, 2}, Case{32, std::nullopt}}) {
    const DirectoryIndex walked;
    walk_through(walked, c.max_depth);
    const DirectoryIndex index;
    index.prefetch(start, c.levels, skip_node_modules);
    const std::vector<fs::path> prefetched = listed_paths(index);
    EXPECT_EQ(prefetched, listed_paths(walked)) << "levels " << c.levels;
    walk_through(index, c.max_depth);
    // Equal paths show that the walk listed no new directory, and the check inside listed_paths
    // that it read none a second time.
    EXPECT_EQ(listed_paths(index), prefetched) << "levels " << c.levels;
  }
}

TEST(DirectoryIndex, ListsOnceAndKeepsWhatItRead) {
  ScratchDir scratch;
  scratch.write("first.rs", "");
  const DirectoryIndex index;
  // Asking must not cause a read: the slot appears only with the listing() call below.
  EXPECT_EQ(index.listed(scratch.path()), nullptr);
  const DirectoryIndex::Result& before = index.listing(scratch.path());
  // Written after the first read, so an index that went back to the file system would now count
  // two entries.
  scratch.write("second.rs", "");
  const DirectoryIndex::Result& after = index.listing(scratch.path());
  EXPECT_EQ(&before, &after);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->entries.size(), 1U);
  EXPECT_EQ(index.listed(scratch.path()), &before);
  // Another spelling of the path is another key; a fresh index reads anew.
  EXPECT_EQ(index.listed(scratch.path() / "."), nullptr);
  const DirectoryIndex fresh;
  EXPECT_EQ(fresh.listing(scratch.path())->entries.size(), 2U);
}

TEST(DirectoryIndex, ErrorsAreKeptAndAnsweredAlike) {
  ScratchDir scratch;
  scratch.write("file", "");
  const DirectoryIndex index;
  // Two different failures: a path that does not exist and one that is no directory.
  for (const fs::path& path : {scratch / "missing", scratch / "file"}) {
    auto first = index.entries(path, walk::Order::ByName);
    auto second = index.entries(path, walk::Order::Listing);
    auto fresh = walk::list_directory(path, walk::Order::ByName);
    ASSERT_FALSE(first.has_value()) << path;
    ASSERT_FALSE(second.has_value());
    ASSERT_FALSE(fresh.has_value());
    EXPECT_EQ(first.error(), fresh.error());
    EXPECT_EQ(second.error(), fresh.error());
    // The failed read counts as the one read; the second request got the stored error without
    // trying again.
    EXPECT_EQ(reads_of(index, path), 1U);
  }
}

TEST(DirectoryIndex, ReadableButNotSearchableDirectoryIsMarked) {
  ScratchDir scratch;
  scratch.write("closed/Cargo.toml", "");
  // Read without execute permission lets the names be listed but not looked up. Root passes that
  // check regardless, hence the unprivileged run below.
  fs::permissions(scratch / "closed", fs::perms::owner_read | fs::perms::others_read);
  // Reports its finding as text, so the single comparison at the end shows which step went wrong.
  const auto check = [&]() -> std::string {
    const DirectoryIndex index;
    const DirectoryIndex::Result& listing = index.listing(scratch / "closed");
    if (!listing) return "not listed: " + listing.error().message();
    if (listing->searchable) return "searchable";
    if (listing->find("Cargo.toml") == nullptr) return "name missing";
    return "";
  };
  EXPECT_EQ(testing::run_unprivileged(check), "");
}

TEST(DirectoryIndex, ParallelReadersShareOneListingPerDirectory) {
  ScratchDir scratch;
  constexpr std::size_t kDirectories = 40;
  for (std::size_t d = 0; d < kDirectories; ++d) {
    for (int f = 0; f < 5; ++f) scratch.write(fmt::format("d{}/f{}.ts", d, f), "");
  }
  const DirectoryIndex index;
  // 640 requests over 40 directories, so each directory is asked for 16 times.
  std::vector<std::size_t> sizes(kDirectories * 16);
  parallel::for_each_index(sizes.size(), [&](std::size_t i) {
    auto listed = index.entries(scratch / fmt::format("d{}", i % kDirectories),
                                i % 2 ? walk::Order::ByName : walk::Order::Listing);
    // Each index writes its own element, so no lock is needed; a failed listing leaves 0 and fails
    // the comparison with 5.
    sizes[i] = listed ? listed->size() : 0;
  });
  EXPECT_EQ(sizes, std::vector<std::size_t>(sizes.size(), 5));
  const auto counts = index.listing_counts();
  EXPECT_EQ(counts.size(), kDirectories);
  for (const auto& [path, reads] : counts) EXPECT_EQ(reads, 1U) << path;
}

TEST(DirectoryIndex, WalkReadsThroughTheIndex) {
  ScratchDir scratch;
  scratch.write("src/a/x.rs", "");
  scratch.write("src/b.rs", "");
  const DirectoryIndex index;
  const auto plain = walk::collect(scratch.path(), {});
  const auto indexed = walk::collect(scratch.path(), {.index = &index});
  ASSERT_EQ(indexed.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // Either walk may yield an error in place of an entry, which must be ruled out before the
    // fields are read.
    ASSERT_TRUE(plain[i] && indexed[i]);
    EXPECT_EQ(indexed[i]->path, plain[i]->path);
    EXPECT_EQ(indexed[i]->type, plain[i]->type);
    EXPECT_EQ(indexed[i]->depth, plain[i]->depth);
  }
  (void)walk::collect(scratch / "src", {.index = &index});
  // The three are the scratch directory, src and src/a. The second walk starts at src, spelled as
  // the first walk joined it, so it finds the same key and adds none.
  EXPECT_EQ(index.listing_counts().size(), 3U);
  EXPECT_NE(index.listed(scratch / "src" / "a"), nullptr);
  EXPECT_EQ(reads_of(index, scratch / "src"), 1U);
}

}  // namespace
}  // namespace vireloom::scanner
