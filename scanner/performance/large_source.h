#pragma once
// A budget on the syntax trees of large sources that are alive at once.
//
// A tree takes some 130 to 160 bytes a token of its text: 24 times the bytes
// of usual code, 50 to 60 of minified code, 120 of machine-made code such as
// an asm.js build. So the peak memory of a scan is decided by the few files far
// above the usual size, and by how dense their text is, when several of them
// are parsed side by side on the pool's threads. A tree of a large source is
// therefore counted in the tokens of its text, not its bytes.
//
// A large source is admitted while the tokens of the trees in flight and its
// own fit in the budget, or when no tree is in flight (so a source whose tree
// alone goes over the budget is built alone). A thread that waits blocks until
// a tree is freed; small sources never wait. Once a tree is freed its memory
// goes back to the system at once (tree_memory.h), so the trees in flight are
// what the budget has to count.
//
// A thread that holds a ticket is never made to wait for another one: while
// it holds its tree it may take up other work of the pool (a nested parallel
// loop lends its thread), and that work could otherwise wait for the tree the
// thread itself holds.

#include <cstddef>
#include <string_view>

namespace vireloom::scanner::large_source {

// Sources of at least this many bytes count against the budget: some hundred
// times the usual source file, a few files in a thousand.
inline constexpr std::size_t kThresholdBytes = std::size_t{256} << 10;
// Tokens of trees that may be alive at once: at most some 400 MB of trees,
// fewer in practice, since a tree is counted whole from the start of its parse.
// The two largest files of a bundled compiler (9 and 6 MB, 1.6 and 1.1 million
// tokens) still parse side by side, which decides the wall time of a scan that
// holds them; with 2.3 million they parse one after the other, some 1.4 times
// as long.
inline constexpr std::size_t kBudgetTokens = 3'000'000;

// The tokens of a text, as a syntax tree has nodes for them: words, numbers
// and each punctuation character (a comment or a string counts as the words
// in it, which only errs on the safe side).
std::size_t estimated_tokens(std::string_view text);

// The right to keep the tree of one source alive; released when destroyed.
class Ticket {
 public:
  Ticket() = default;
  Ticket(Ticket&& other) noexcept;
  Ticket& operator=(Ticket&& other) noexcept;
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;
  ~Ticket();

  // The tokens it holds of the budget; 0 for a small source.
  std::size_t tokens() const { return tokens_; }

 private:
  friend Ticket admit_tokens(std::size_t tokens);
  explicit Ticket(std::size_t tokens) : tokens_(tokens) {}
  void release();
  std::size_t tokens_ = 0;
};

// Waits, for a source of at least the threshold, until its tree fits in the
// budget; a smaller source is admitted at once.
Ticket admit(std::string_view source);
// The same for a tree of `tokens` estimated tokens (0: admitted at once).
Ticket admit_tokens(std::size_t tokens);

// Tokens of large sources in flight now (for tests).
std::size_t in_flight_tokens();

}  // namespace vireloom::scanner::large_source
