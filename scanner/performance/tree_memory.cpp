#include "scanner/performance/tree_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <tree_sitter/api.h>

namespace vireloom::scanner::tree_memory {

namespace {

// Blocks inside chunks are invisible to AddressSanitizer: it could not tell a
// tree's leaked or twice freed blocks.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

// Address space set aside for chunks: far more than the trees a scan keeps
// alive at once; only the pages written to take memory.
constexpr std::size_t kReservedBytes = std::size_t{16} << 30;

// A chunk starts with its count; blocks follow, each an 8-byte size before its
// data, which starts at a multiple of 16 as the system allocator's does.
struct ChunkHead {
  // Blocks handed out and counted in (when the chunk stops being a thread's
  // current one) less blocks freed: below zero while the chunk is current,
  // zero once all its blocks are freed after that.
  std::atomic<std::int64_t> balance{0};
};
constexpr std::size_t kSizeBytes = 8;
constexpr std::size_t kAlign = 16;
// Offset of the first block's size: its data then starts at a multiple of 16.
constexpr std::size_t kFirstBlock = 24;
static_assert(sizeof(ChunkHead) <= kFirstBlock);
static_assert((kFirstBlock + kSizeBytes) % kAlign == 0);

// Chunks freed last are kept with their pages (which then need no zeroing by
// the system when used again), since one tree is freed about as fast as the
// next one grows on another thread: up to an eighth of the chunks in use, at
// least a few (for small trees) and at most some (for the largest).
constexpr std::size_t kWarmChunksLeast = 64;
constexpr std::size_t kWarmChunksMost = 128;

std::size_t warm_chunks_kept(std::size_t in_use) {
  return std::clamp(in_use / 8, kWarmChunksLeast, kWarmChunksMost);
}

struct Region {
  char* base = nullptr;
  std::atomic<std::size_t> fresh{0};  // chunks never used yet start here
  std::mutex mutex;
  std::vector<char*> warm;      // freed, pages kept
  std::vector<char*> returned;  // freed, pages given back to the system
  std::atomic<std::size_t> in_use{0};
};

// Never destroyed: threads of the pool may free blocks while the process ends.
Region& region() {
  static Region& shared = *new Region;
  return shared;
}

bool owns(const void* block) {
  const Region& shared = region();
  const auto* byte = static_cast<const char*>(block);
  return shared.base != nullptr && byte >= shared.base && byte < shared.base + kReservedBytes;
}

char* chunk_of(const void* block) {
  const Region& shared = region();
  const auto offset = static_cast<std::size_t>(static_cast<const char*>(block) - shared.base);
  return shared.base + offset / kChunkBytes * kChunkBytes;
}

ChunkHead& head_of(char* chunk) { return *std::launder(reinterpret_cast<ChunkHead*>(chunk)); }

// A chunk to fill, and whether it holds what freed blocks left (else zeros).
struct Taken {
  char* chunk = nullptr;
  bool dirty = false;
};

Taken take_chunk() {
  Region& shared = region();
  Taken taken;
  {
    std::lock_guard lock(shared.mutex);
    if (!shared.warm.empty()) {
      taken = {shared.warm.back(), true};
      shared.warm.pop_back();
    } else if (!shared.returned.empty()) {
      taken.chunk = shared.returned.back();
      shared.returned.pop_back();
    }
  }
  if (taken.chunk == nullptr) {
    const std::size_t index = shared.fresh.fetch_add(1, std::memory_order_relaxed);
    if (index >= kReservedBytes / kChunkBytes) return {};
    taken.chunk = shared.base + index * kChunkBytes;
  }
  shared.in_use.fetch_add(1, std::memory_order_relaxed);
  new (taken.chunk) ChunkHead();
  return taken;
}

void give_back(char* chunk) {
  Region& shared = region();
  const std::size_t in_use = shared.in_use.fetch_sub(1, std::memory_order_relaxed) - 1;
  {
    std::lock_guard lock(shared.mutex);
    if (shared.warm.size() < warm_chunks_kept(in_use)) {
      shared.warm.push_back(chunk);
      return;
    }
  }
  // Its pages go back to the system now and read as zeros when used again
  // (should that fail, they are zeroed here).
  if (madvise(chunk, kChunkBytes, MADV_DONTNEED) != 0) std::memset(chunk, 0, kChunkBytes);
  std::lock_guard lock(shared.mutex);
  shared.returned.push_back(chunk);
}

// Counts `blocks` in and gives the chunk back when they are all freed already.
void settle(char* chunk, std::int64_t blocks) {
  if (head_of(chunk).balance.fetch_add(blocks, std::memory_order_acq_rel) + blocks == 0) {
    give_back(chunk);
  }
}

// The chunk a thread fills now.
struct Current {
  char* chunk = nullptr;
  bool dirty = false;       // its space may hold bytes other than zeros
  std::size_t next = 0;     // offset of the next block's size
  std::int64_t blocks = 0;  // blocks handed out from it, not yet counted in

  void retire() {
    if (chunk == nullptr) return;
    settle(chunk, blocks);
    chunk = nullptr;
  }
  ~Current() { retire(); }
};

thread_local Current current;

constexpr std::size_t block_bytes(std::size_t bytes) {
  return (bytes + kSizeBytes + kAlign - 1) / kAlign * kAlign;
}

// A block from this thread's chunk, or none when no chunk can be had.
void* place(std::size_t bytes) {
  const std::size_t size = block_bytes(bytes);
  if (current.chunk == nullptr || current.next + size > kChunkBytes) {
    current.retire();
    const Taken taken = take_chunk();
    if (taken.chunk == nullptr) return nullptr;
    current.chunk = taken.chunk;
    current.dirty = taken.dirty;
    current.next = kFirstBlock;
    current.blocks = 0;
  }
  char* at = current.chunk + current.next;
  const std::uint64_t recorded = bytes;
  std::memcpy(at, &recorded, kSizeBytes);
  current.next += size;
  ++current.blocks;
  return at + kSizeBytes;
}

std::size_t size_of(const void* block) {
  std::uint64_t recorded = 0;
  std::memcpy(&recorded, static_cast<const char*>(block) - kSizeBytes, kSizeBytes);
  return static_cast<std::size_t>(recorded);
}

void* checked(void* block, std::size_t bytes) {
  if (block == nullptr && bytes > 0) {
    std::fprintf(stderr, "tree-sitter failed to allocate %zu bytes\n", bytes);
    std::abort();
  }
  return block;
}

}  // namespace

void* allocate(std::size_t bytes) {
  if (bytes <= kLargestBlockBytes && region().base != nullptr) {
    if (void* block = place(bytes == 0 ? 1 : bytes)) return block;
  }
  return checked(std::malloc(bytes), bytes);
}

void* allocate_zeroed(std::size_t count, std::size_t bytes) {
  if (count != 0 && bytes > SIZE_MAX / count) return checked(nullptr, SIZE_MAX);
  const std::size_t total = count * bytes;
  if (total <= kLargestBlockBytes && region().base != nullptr) {
    // A chunk's space is used once, so only a chunk kept with its pages holds
    // anything but zeros.
    if (void* block = place(total == 0 ? 1 : total)) {
      if (current.dirty) std::memset(block, 0, total);
      return block;
    }
  }
  return checked(std::calloc(count, bytes), total);
}

void* reallocate(void* block, std::size_t bytes) {
  if (block == nullptr) return allocate(bytes);
  if (!owns(block)) return checked(std::realloc(block, bytes), bytes);
  const std::size_t old_size = size_of(block);
  if (bytes <= old_size) return block;
  void* moved = allocate(bytes);
  std::memcpy(moved, block, old_size);
  release(block);
  return moved;
}

void release(void* block) {
  if (block == nullptr) return;
  if (!owns(block)) {
    std::free(block);
    return;
  }
  settle(chunk_of(block), -1);
}

bool install() {
  static const bool installed = [] {
    if (kUnderAddressSanitizer) return false;
    void* base = mmap(nullptr, kReservedBytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return false;
    region().base = static_cast<char*>(base);
    ts_set_allocator(allocate, allocate_zeroed, reallocate, release);
    return true;
  }();
  return installed;
}

std::size_t chunks_in_use() { return region().in_use.load(std::memory_order_relaxed); }

}  // namespace vireloom::scanner::tree_memory
