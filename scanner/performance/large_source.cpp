/*
 * Estimates the tokens of large sources and makes threads wait until their share fits in one
 * budget for the whole process. A ticket carries the share: admission adds it to the common count,
 * and destroying or overwriting the ticket subtracts it and wakes the waiting threads. A count per
 * thread lets a thread that already holds a ticket pass without waiting.
 */
#include "scanner/performance/large_source.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace vireloom::scanner::large_source {

namespace {

struct Budget {
  std::mutex mutex;
  std::condition_variable freed;
  std::size_t in_flight = 0;  // tokens of the tickets alive
};

Budget& budget() {
  static Budget shared;
  return shared;
}

// Tickets taken by this thread less those it released: signed, since a tree
// may be freed on another thread than the one that built it.
thread_local long held_here = 0;

constexpr std::array<bool, 256> word_bytes() {
  std::array<bool, 256> word{};
  for (int c = 0; c < 256; ++c) {
    word[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '$' || c >= 0x80;
  }
  return word;
}

constexpr std::array<bool, 256> space_bytes() {
  std::array<bool, 256> space{};
  for (unsigned char c : {' ', '\t', '\n', '\r', '\f', '\v'}) space[c] = true;
  return space;
}

}  // namespace

std::size_t estimated_tokens(std::string_view text) {
  static constexpr std::array<bool, 256> word = word_bytes();
  static constexpr std::array<bool, 256> space = space_bytes();
  std::size_t tokens = 0;
  bool in_word = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool is_word = word[byte];
    // A word counts at its first byte, other bytes one by one, white space not at all: "x += 12;"
    // gives 5.
    tokens += (is_word && !in_word) || (!is_word && !space[byte]);
    in_word = is_word;
  }
  return tokens;
}

Ticket::Ticket(Ticket&& other) noexcept : tokens_(std::exchange(other.tokens_, 0)) {}

Ticket& Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    release();
    // The source is left at 0, so its own release does nothing and the share is subtracted once.
    tokens_ = std::exchange(other.tokens_, 0);
  }
  return *this;
}

Ticket::~Ticket() { release(); }

void Ticket::release() {
  if (tokens_ == 0) return;
  Budget& shared = budget();
  {
    std::lock_guard lock(shared.mutex);
    shared.in_flight -= tokens_;
  }
  tokens_ = 0;
  --held_here;
  // Waiters need different amounts, so waking just one could pick a thread that still does not
  // fit.
  shared.freed.notify_all();
}

Ticket admit(std::string_view source) {
  if (source.size() < kThresholdBytes) return Ticket();
  // A large text of white space alone has 0 tokens, which would yield an empty ticket.
  return admit_tokens(std::max<std::size_t>(1, estimated_tokens(source)));
}

Ticket admit_tokens(std::size_t tokens) {
  if (tokens == 0) return Ticket();
  Budget& shared = budget();
  std::unique_lock lock(shared.mutex);
  shared.freed.wait(lock, [&] {
    // With 2,500,000 in flight, 500,000 more get in and 500,001 wait.
    return held_here > 0 || shared.in_flight == 0 || shared.in_flight + tokens <= kBudgetTokens;
  });
  shared.in_flight += tokens;
  ++held_here;
  return Ticket(tokens);
}

std::size_t in_flight_tokens() {
  std::lock_guard lock(budget().mutex);
  return budget().in_flight;
}

}  // namespace vireloom::scanner::large_source
