#include "scanner/performance/tree_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scanner/tree_sitter.h"

namespace vireloom::scanner::tree_memory {
namespace {

bool all_zero(const void* block, std::size_t bytes) {
  const auto* byte = static_cast<const unsigned char*>(block);
  for (std::size_t i = 0; i < bytes; ++i) {
    if (byte[i] != 0) return false;
  }
  return true;
}

// Blocks of a few sizes filling several chunks, allocated on a thread of
// their own (whose current chunk is counted in when it ends).
std::vector<void*> blocks_of_a_thread(std::size_t count) {
  std::vector<void*> blocks;
  std::thread([&] {
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t bytes = 8 + i % 200;
      void* block = i % 3 == 0 ? allocate_zeroed(1, bytes) : allocate(bytes);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
      std::memset(block, 0xab, bytes);
      blocks.push_back(block);
    }
  }).join();
  return blocks;
}

TEST(TreeMemory, AChunkGoesBackOnceAllItsBlocksAreFreedWhereverTheyAreFreed) {
  if (!install()) GTEST_SKIP() << "trees use the system allocator in this build";
  const std::size_t before = chunks_in_use();
  std::vector<void*> blocks = blocks_of_a_thread(10'000);
  EXPECT_GE(chunks_in_use(), before + 4);
  // Freed on another thread than the one that allocated them; all but the last.
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) release(blocks[i]);
  EXPECT_GE(chunks_in_use(), before + 1);
  release(blocks.back());
  EXPECT_EQ(chunks_in_use(), before);

  // Chunks are used again, and zeroed memory is zero even where freed blocks
  // were written.
  for (void* block : blocks_of_a_thread(10'000)) release(block);
  std::vector<void*> zeroed;
  std::thread([&] {
    for (int i = 0; i < 10'000; ++i) {
      void* block = allocate_zeroed(4, 25);
      ASSERT_TRUE(all_zero(block, 100));
      zeroed.push_back(block);
    }
  }).join();
  for (void* block : zeroed) release(block);
  EXPECT_EQ(chunks_in_use(), before);
}

TEST(TreeMemory, ReallocationKeepsTheBytesAndLargeBlocksStayWithTheSystemAllocator) {
  // Without chunks every block is the system allocator's, which may shrink in
  // place and so keep less than a chunk does.
  if (!install()) GTEST_SKIP() << "trees use the system allocator in this build";
  char* block = static_cast<char*>(allocate(10));
  std::memcpy(block, "0123456789", 10);
  block = static_cast<char*>(reallocate(block, 5));  // shrinking keeps it
  block = static_cast<char*>(reallocate(block, 1000));
  EXPECT_EQ(std::memcmp(block, "0123456789", 10), 0);
  block = static_cast<char*>(reallocate(block, kLargestBlockBytes * 4));
  EXPECT_EQ(std::memcmp(block, "0123456789", 10), 0);
  block = static_cast<char*>(reallocate(block, kLargestBlockBytes * 8));
  EXPECT_EQ(std::memcmp(block, "0123456789", 10), 0);
  release(block);

  void* large = allocate_zeroed(kLargestBlockBytes, 2);
  EXPECT_TRUE(all_zero(large, kLargestBlockBytes * 2));
  release(large);
  // Memory of the system allocator, as tree-sitter may hold from before.
  void* system = std::malloc(64);
  system = reallocate(system, 128);
  release(system);
  release(nullptr);
  void* fresh = reallocate(nullptr, 16);
  EXPECT_NE(fresh, nullptr);
  release(fresh);
}

TEST(TreeMemory, TreesAreBuiltInChunksAndGiveThemBackWhenDeleted) {
  if (!install()) GTEST_SKIP() << "trees use the system allocator in this build";
  std::string source;
  for (int i = 0; i < 20'000; ++i) source += "import a" + std::to_string(i) + " from './m';\n";
  const std::size_t before = chunks_in_use();
  std::size_t during = 0;
  std::thread([&] {
    auto tree = ts::parse(ts::Grammar::JavaScript, source);
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(ts_node_child_count(tree->root()), 20'000u);
    during = chunks_in_use();
  }).join();
  EXPECT_GT(during, before + 10);
  EXPECT_EQ(chunks_in_use(), before);
}

}  // namespace
}  // namespace vireloom::scanner::tree_memory
