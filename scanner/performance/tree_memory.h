#pragma once
// Memory for syntax trees, apart from the rest of the process.
//
// A tree is some million small blocks of about a hundred bytes, allocated as
// the parse goes and freed all together when the tree is deleted (a parse
// frees almost nothing of what it allocates). In the system allocator those
// blocks share the arena of the thread that parsed them with everything else
// that thread allocates: once the tree is freed its memory stays with that
// arena, where a tree built on another thread cannot reuse it, until a trim
// walks all arenas to give it back, which takes long enough for the next large
// trees to grow meanwhile. So tree-sitter allocates here instead: each thread
// fills chunks of its own one block after another, a chunk counts the blocks
// still alive in it, and a chunk whose blocks are all freed goes back to the
// system at once (but for the last hundred or so, kept for the next trees).
// Freed space inside a chunk is not reused, which costs little since trees are
// freed whole. Blocks larger than a small part of a chunk (the
// growing arrays of a parse) stay with the system allocator.

#include <cstddef>

namespace vireloom::scanner::tree_memory {

// Bytes of a chunk, and of the largest block placed in one.
inline constexpr std::size_t kChunkBytes = std::size_t{64} << 10;
inline constexpr std::size_t kLargestBlockBytes = std::size_t{8} << 10;

// Makes tree-sitter allocate here; once, before any parse (tree_sitter.cpp
// does so while the program starts). Answers whether it did: without the
// address space for the chunks, and in builds under AddressSanitizer (the
// sanitized and the fuzz builds), tree-sitter keeps the system allocator, so
// that the sanitizer sees every block of a tree leak or be freed twice.
bool install();

// The allocation functions, in the C library's terms. `release` and
// `reallocate` also take memory of the system allocator (tree-sitter may hold
// some from before `install`).
void* allocate(std::size_t bytes);
void* allocate_zeroed(std::size_t count, std::size_t bytes);
void* reallocate(void* block, std::size_t bytes);
void release(void* block);

// Chunks in use now (for tests).
std::size_t chunks_in_use();

}  // namespace vireloom::scanner::tree_memory
