#include "scanner/performance/large_source.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <set>
#include <mutex>
#include <utility>
#include <vector>

#include "scanner/performance/parallel.h"

namespace vireloom::scanner::large_source {

struct Ticket::Entry {
  std::size_t tokens = 0;
  // The part of the text read so far, in 1/65536ths.
  std::atomic<std::uint32_t> done{0};
};

struct Notice::Entry {
  std::multiset<std::size_t>::iterator waiting;
  bool admitted = false;
};

namespace {

constexpr double kDoneScale = 65536.0;
// Tokens a byte of usual code holds, for a source not yet read.
constexpr std::size_t kBytesPerToken = 4;

struct Budget {
  std::mutex mutex;
  std::condition_variable freed;
  std::list<Ticket::Entry> in_flight;
  // Tokens of the sources waiting: a larger one goes first, so it is counted
  // as if started now when a smaller one asks.
  std::multiset<std::size_t> waiting;
};

Budget& budget() {
  static Budget shared;
  return shared;
}

// Tickets taken by this thread less those it released: signed, since a tree
// may be freed on another thread than the one that built it.
thread_local long held_here = 0;
// The notice of the source this thread reads, if any.
thread_local Notice* notice_here = nullptr;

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

// Under the budget's lock.
bool fits(const Budget& shared, std::size_t tokens) {
  if (held_here > 0 || shared.in_flight.empty()) return true;
  std::vector<Flight> flights;
  flights.reserve(shared.in_flight.size());
  for (const Ticket::Entry& entry : shared.in_flight) {
    flights.push_back({entry.tokens, entry.done.load(std::memory_order_relaxed) / kDoneScale});
  }
  for (auto larger = shared.waiting.upper_bound(tokens); larger != shared.waiting.end(); ++larger) {
    flights.push_back({*larger, 0});
  }
  return projected_peak(flights.data(), flights.size(), tokens) <= kBudgetTokens;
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
    tokens += (is_word && !in_word) || (!is_word && !space[byte]);
    in_word = is_word;
  }
  return tokens;
}

std::size_t projected_peak(const Flight* flights, std::size_t count, std::size_t tokens) {
  // Trees of flights[i] for i < count, and the new one last: (tokens, done).
  std::vector<Flight> all(flights, flights + count);
  all.push_back({tokens, 0});
  // Each tree grows until its parse ends and is dropped a hold later, so the
  // sum is highest just before one is dropped.
  auto drop_time = [](const Flight& flight) {
    const double size = static_cast<double>(flight.tokens);
    return (1 - std::clamp(flight.done, 0.0, 1.0)) * size + size / kHoldDivisor;
  };
  double peak = 0;
  for (const Flight& at : all) {
    const double time = drop_time(at);
    double sum = 0;
    for (const Flight& flight : all) {
      if (drop_time(flight) < time) continue;
      const double size = static_cast<double>(flight.tokens);
      const double part = size == 0 ? 1 : std::clamp(flight.done, 0.0, 1.0) + time / size;
      sum += size * std::min(1.0, part);
    }
    peak = std::max(peak, sum);
  }
  return static_cast<std::size_t>(peak);
}

Ticket::Ticket(Ticket&& other) noexcept : entry_(std::exchange(other.entry_, nullptr)) {}

Ticket& Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    release();
    entry_ = std::exchange(other.entry_, nullptr);
  }
  return *this;
}

Ticket::~Ticket() { release(); }

std::size_t Ticket::tokens() const { return entry_ == nullptr ? 0 : entry_->tokens; }

void Ticket::progress(std::uint32_t offset, std::size_t size) {
  if (entry_ == nullptr || size == 0) return;
  const double part = std::min(1.0, static_cast<double>(offset) / static_cast<double>(size));
  entry_->done.store(static_cast<std::uint32_t>(part * kDoneScale), std::memory_order_relaxed);
}

void Ticket::release() {
  if (entry_ == nullptr) return;
  Budget& shared = budget();
  {
    std::lock_guard lock(shared.mutex);
    shared.in_flight.remove_if([&](const Entry& entry) { return &entry == entry_; });
  }
  entry_ = nullptr;
  --held_here;
  shared.freed.notify_all();
}

Notice::Notice(std::uintmax_t bytes) : outer_(std::exchange(notice_here, this)) {
  if (bytes < kThresholdBytes) return;
  Budget& shared = budget();
  std::lock_guard lock(shared.mutex);
  entry_ = std::make_unique<Entry>(
      Entry{shared.waiting.insert(static_cast<std::size_t>(bytes / kBytesPerToken))});
}

Notice::~Notice() {
  notice_here = outer_;
  if (entry_ == nullptr) return;
  Budget& shared = budget();
  {
    std::lock_guard lock(shared.mutex);
    if (!entry_->admitted) shared.waiting.erase(entry_->waiting);
  }
  entry_.reset();
  // Smaller sources that made way for this one may fit now.
  shared.freed.notify_all();
}

Ticket admit(std::string_view source) {
  if (source.size() < kThresholdBytes) return Ticket();
  return admit_tokens(std::max<std::size_t>(1, estimated_tokens(source)));
}

Ticket admit_tokens(std::size_t tokens) {
  if (tokens == 0) return Ticket();
  Budget& shared = budget();
  std::unique_lock lock(shared.mutex);
  // This source waits at its own count from now on, no longer at the notice's.
  if (notice_here != nullptr && notice_here->entry_ != nullptr && !notice_here->entry_->admitted) {
    shared.waiting.erase(notice_here->entry_->waiting);
    notice_here->entry_->admitted = true;
  }
  const auto waiting = shared.waiting.insert(tokens);
  while (!fits(shared, tokens)) {
    // Other work of the loop this thread runs in, while the trees in flight
    // grow and go; without any, the next freed tree (or, as parses move on, a
    // new look at how far they have come).
    lock.unlock();
    const bool ran = parallel::run_next_while_waiting();
    lock.lock();
    if (!ran && !fits(shared, tokens)) {
      shared.freed.wait_for(lock, std::chrono::milliseconds(20));
    }
  }
  shared.waiting.erase(waiting);
  Ticket::Entry& entry = shared.in_flight.emplace_back();
  entry.tokens = tokens;
  ++held_here;
  return Ticket(&entry);
}

std::size_t in_flight_tokens() {
  std::lock_guard lock(budget().mutex);
  std::size_t tokens = 0;
  for (const Ticket::Entry& entry : budget().in_flight) tokens += entry.tokens;
  return tokens;
}

}  // namespace vireloom::scanner::large_source
