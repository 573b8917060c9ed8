#include "scanner/large_source.h"

#include <malloc.h>

#include <condition_variable>
#include <mutex>
#include <utility>

namespace vireloom::scanner::large_source {

namespace {

struct Budget {
  std::mutex mutex;
  std::condition_variable freed;
  std::size_t in_flight = 0;
};

Budget& budget() {
  static Budget shared;
  return shared;
}

// Tickets taken by this thread less those it released: signed, since a tree
// may be freed on another thread than the one that built it.
thread_local long held_here = 0;

}  // namespace

Ticket::Ticket(Ticket&& other) noexcept : bytes_(std::exchange(other.bytes_, 0)) {}

Ticket& Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    release();
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

Ticket::~Ticket() { release(); }

void Ticket::release() {
  if (bytes_ == 0) return;
  Budget& shared = budget();
  {
    std::lock_guard lock(shared.mutex);
    shared.in_flight -= bytes_;
  }
  bytes_ = 0;
  --held_here;
  shared.freed.notify_all();
  // The freed tree is in this thread's arena; give it back so that the next
  // large tree, wherever it is built, does not add to the peak.
  malloc_trim(0);
}

Ticket admit(std::size_t bytes) {
  if (bytes < kThresholdBytes) return Ticket();
  Budget& shared = budget();
  std::unique_lock lock(shared.mutex);
  shared.freed.wait(lock, [&] {
    return held_here > 0 || shared.in_flight == 0 || shared.in_flight + bytes <= kBudgetBytes;
  });
  shared.in_flight += bytes;
  ++held_here;
  return Ticket(bytes);
}

std::size_t in_flight_bytes() {
  std::lock_guard lock(budget().mutex);
  return budget().in_flight;
}

}  // namespace vireloom::scanner::large_source
