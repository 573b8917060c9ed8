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
// A tree grows as its parse moves through the text and lives a little longer
// for the walk over it, so trees started together do not reach their full size
// together: a large source is admitted while the most that the trees in flight
// and its own would take at any one time ahead stays within the budget, seen
// from how far each parse has come (and a thread parses about as many tokens a
// second as another). A source whose tree alone goes over the budget is built
// alone. Once a tree is freed its memory goes back to the system at once
// (tree_memory.h), so the trees in flight are what the budget has to count.
//
// Small sources never wait. A thread that waits for the budget, inside a
// heaviest-first loop of the pool, runs the loop's next items meanwhile (see
// parallel::run_next_while_waiting), so the pool keeps its threads busy with
// smaller files while a large one waits for memory.
//
// A thread that holds a ticket is never made to wait for another one (a nested
// parse on the same thread cannot deadlock); a holder must not wait for work on
// the pool, which could be another thread waiting for the budget.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace vireloom::scanner::large_source {

// Sources of at least this many bytes count against the budget: some hundred
// times the usual source file, a few files in a thousand.
inline constexpr std::size_t kThresholdBytes = std::size_t{256} << 10;
// Tokens of trees that may be alive at once: some 300 MB of trees. The two
// largest files of a bundled compiler (9 and 6 MB, 1.6 and 1.1 million tokens)
// still parse side by side when started together, which decides the wall time
// of a scan that holds them; less parses them one after the other.
inline constexpr std::size_t kBudgetTokens = 2'300'000;
// A tree is held after its parse for about this part of the parse's time (the
// walk for references over it: 7 to 8 percent on the largest files).
inline constexpr std::size_t kHoldDivisor = 12;

// The tokens of a text, as a syntax tree has nodes for them: words, numbers
// and each punctuation character (a comment or a string counts as the words
// in it, which only errs on the safe side).
std::size_t estimated_tokens(std::string_view text);

// A tree in flight as the budget sees it: its text's tokens and the part of
// the text its parse has read (1 once parsed).
struct Flight {
  std::size_t tokens = 0;
  double done = 0;
};

// The most tokens of trees alive at any one time from now on, when `flights`
// go on and a parse of `tokens` more starts now.
std::size_t projected_peak(const Flight* flights, std::size_t count, std::size_t tokens);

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
  std::size_t tokens() const;
  // How far the parse has read its text, in bytes of `size` (a no-op for a
  // small source).
  void progress(std::uint32_t offset, std::size_t size);

  struct Entry;  // the budget's record of it

 private:
  friend Ticket admit_tokens(std::size_t tokens);
  explicit Ticket(Entry* entry) : entry_(entry) {}
  void release();
  Entry* entry_ = nullptr;
};

// Told before a source file of `bytes` is read, on the thread that will parse
// it: a large source goes ahead of smaller ones, but it is read (and its
// tokens counted) after smaller ones that others took later, which would get
// in first. So it is counted as waiting, at a rough count of its tokens, from
// the notice until its tree is admitted on this thread (or the notice ends).
class Notice {
 public:
  explicit Notice(std::uintmax_t bytes);
  Notice(const Notice&) = delete;
  Notice& operator=(const Notice&) = delete;
  ~Notice();

  struct Entry;  // the budget's record of it

 private:
  friend Ticket admit_tokens(std::size_t tokens);
  std::unique_ptr<Entry> entry_;
  Notice* outer_ = nullptr;
};

// Waits, for a source of at least the threshold, until its tree fits in the
// budget; a smaller source is admitted at once.
Ticket admit(std::string_view source);
// The same for a tree of `tokens` estimated tokens (0: admitted at once).
Ticket admit_tokens(std::size_t tokens);

// Tokens of large sources in flight now (for tests).
std::size_t in_flight_tokens();

}  // namespace vireloom::scanner::large_source
