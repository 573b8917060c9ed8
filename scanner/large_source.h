#pragma once
// A byte budget on the large sources whose syntax trees are alive at once.
//
// A syntax tree takes some 25 times the bytes of its text (close to 100 for
// minified code), so the peak memory of a scan is decided by the few files far
// above the usual size when several of them are parsed side by side on the
// pool's threads. And a freed tree stays with the allocator arena of the
// thread that built it, where the next large tree, built on another thread,
// cannot reuse it. So a tree of a large source is built only while the large
// sources in flight stay within the budget (one larger than the budget is
// built alone), and once it is freed the memory goes back to the system.
//
// Small sources never wait. A thread that waits is lost to the pool while it
// waits (files are taken largest first, so those that took the next largest
// wait for the largest), hence a budget large enough for the two largest files
// of real trees to parse side by side: a smaller one lowers the peak further
// but parses them one after the other, which decides the scan's wall time.
//
// A thread that holds a ticket is never made to wait for another one (a nested
// parse on the same thread cannot deadlock); a holder must not wait for work on
// the pool, which could be another thread waiting for the budget.

#include <cstddef>

namespace vireloom::scanner::large_source {

// Sources of at least this many bytes count against the budget: some hundred
// times the usual source file, a few files in a thousand.
inline constexpr std::size_t kThresholdBytes = std::size_t{256} << 10;
// Bytes of large sources whose trees may be alive at once: the two largest
// files of a bundled compiler (9 and 6 MB) still parse side by side.
inline constexpr std::size_t kBudgetBytes = std::size_t{16} << 20;

// The right to keep the tree of one source alive; released when destroyed.
class Ticket {
 public:
  Ticket() = default;
  Ticket(Ticket&& other) noexcept;
  Ticket& operator=(Ticket&& other) noexcept;
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;
  ~Ticket();

  // The bytes it holds of the budget; 0 for a small source.
  std::size_t bytes() const { return bytes_; }

 private:
  friend Ticket admit(std::size_t bytes);
  explicit Ticket(std::size_t bytes) : bytes_(bytes) {}
  void release();
  std::size_t bytes_ = 0;
};

// Waits, for a source of `bytes` at or above the threshold, until its tree
// fits in the budget; a smaller source is admitted at once.
Ticket admit(std::size_t bytes);

// Bytes of large sources in flight now (for tests).
std::size_t in_flight_bytes();

}  // namespace vireloom::scanner::large_source
