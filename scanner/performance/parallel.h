#pragma once
// Data-parallel helpers on the one process-wide work pool (oneTBB's default
// arena: created on first use, one worker per logical processor).
//
// Results always keep the order of the input, whatever the number of workers.
// Nested use is safe: a task that waits for an inner `map` lends its thread to
// the pool instead of blocking it, so scanning packages in parallel and the
// entries of each directory in parallel inside them cannot deadlock.
//
// Tests can make every call run its work on the calling thread, one index
// after another, in index order or in a seeded random order
// (`set_schedule_for_testing`): a result that depended on which work finished
// first would then differ from run to run.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

namespace vireloom::scanner::parallel {

// How the helpers below run their work.
enum class Schedule {
  Pool,        // on the work pool (what the program always uses)
  Sequential,  // on the calling thread, in index order
  Shuffled,    // on the calling thread, in an order drawn from the seed
};

namespace detail {

struct ScheduleSetting {
  std::atomic<Schedule> schedule{Schedule::Pool};
  std::atomic<std::uint64_t> seed{0};
  // Counts the calls, so that each one draws its own order.
  std::atomic<std::uint64_t> calls{0};
};

inline ScheduleSetting& schedule_setting() {
  static ScheduleSetting setting;
  return setting;
}

inline void ensure_worker_stack() {
  // Directory trees are scanned by recursion on the pool's threads, one level
  // per folder, as deep as a path can grow (about 2,000 one-letter folders).
  // The pool's default worker stack (4 MiB) is smaller than the main thread's;
  // workers get twice the main thread's usual 8 MiB so that such a tree cannot
  // exhaust them. Set before the first use, when the workers are created.
  static const oneapi::tbb::global_control worker_stack(
      oneapi::tbb::global_control::thread_stack_size, std::size_t{16} << 20);
}

// The indices [0, count) in the order a test schedule runs them, or none on
// the pool.
inline std::optional<std::vector<std::size_t>> test_order(std::size_t count) {
  ScheduleSetting& setting = schedule_setting();
  const Schedule schedule = setting.schedule.load();
  if (schedule == Schedule::Pool) return std::nullopt;
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (schedule == Schedule::Shuffled) {
    std::mt19937_64 random(setting.seed.load() * 0x9E3779B97F4A7C15ULL + setting.calls++);
    std::ranges::shuffle(order, random);
  }
  return order;
}

}  // namespace detail

// For tests only: how every later call runs its work, until set again. Not
// to be changed while work runs.
inline void set_schedule_for_testing(Schedule schedule, std::uint64_t seed = 0) {
  detail::ScheduleSetting& setting = detail::schedule_setting();
  setting.seed = seed;
  setting.calls = 0;
  setting.schedule = schedule;
}

// Runs `body(i)` for every i in [0, count) on the pool and returns when all
// have run.
inline void for_each_index(std::size_t count, const std::function<void(std::size_t)>& body) {
  detail::ensure_worker_stack();
  if (count == 0) return;
  if (std::optional<std::vector<std::size_t>> order = detail::test_order(count)) {
    for (std::size_t i : *order) body(i);
    return;
  }
  if (count == 1) {
    body(0);
    return;
  }
  oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, count, 1),
                            [&](const oneapi::tbb::blocked_range<std::size_t>& range) {
                              for (std::size_t i = range.begin(); i != range.end(); ++i) body(i);
                            });
}

// Like `for_each_index` for work of very unequal cost, such as files of all
// sizes: one index per task, started in order of descending `weights[i]`, so
// that a costly item is not left to run alone at the end.
//
// The pool runs the tasks of a range in an order of its own (an idle thread
// takes the larger half of what another has left and starts at its middle),
// so a task does not run the index it was made for: each takes the heaviest
// index not yet started. Otherwise the second heaviest item could start only
// once most of the others have run.
inline void for_each_index_heaviest_first(std::span<const std::uintmax_t> weights,
                                          const std::function<void(std::size_t)>& body) {
  detail::ensure_worker_stack();
  if (weights.empty()) return;
  if (std::optional<std::vector<std::size_t>> order = detail::test_order(weights.size())) {
    for (std::size_t i : *order) body(i);
    return;
  }
  std::vector<std::size_t> order(weights.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::stable_sort(order, std::greater<>(), [&](std::size_t i) { return weights[i]; });
  std::atomic<std::size_t> next{0};
  oneapi::tbb::parallel_for(
      oneapi::tbb::blocked_range<std::size_t>(0, order.size(), 1),
      [&](const oneapi::tbb::blocked_range<std::size_t>& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
          body(order[next.fetch_add(1, std::memory_order_relaxed)]);
        }
      },
      oneapi::tbb::simple_partitioner());
}

namespace detail {

inline void run_isolated(std::span<const std::function<void()>> calls) {
  ensure_worker_stack();
  if (std::optional<std::vector<std::size_t>> order = test_order(calls.size())) {
    for (std::size_t i : *order) calls[i]();
    return;
  }
  oneapi::tbb::this_task_arena::isolate([&] {
    oneapi::tbb::parallel_for(
        oneapi::tbb::blocked_range<std::size_t>(0, calls.size(), 1),
        [&](const oneapi::tbb::blocked_range<std::size_t>& range) {
          for (std::size_t i = range.begin(); i != range.end(); ++i) calls[i]();
        },
        oneapi::tbb::simple_partitioner());
  });
}

}  // namespace detail

// Runs the calls side by side and returns when all have run. The waiting
// thread helps only with these calls (and what they start), never with
// unrelated work of the pool, so a caller may wait inside a one-time
// initialisation that such other work also needs.
template <typename... Fns>
void invoke(Fns&&... fns) {
  const std::array<std::function<void()>, sizeof...(Fns)> calls{
      std::function<void()>(std::forward<Fns>(fns))...};
  detail::run_isolated(calls);
}

// `fn(items[i])` for every item, results in input order.
template <typename T, typename Fn>
auto map(const std::vector<T>& items, Fn&& fn)
    -> std::vector<std::invoke_result_t<Fn&, const T&>> {
  using R = std::invoke_result_t<Fn&, const T&>;
  std::vector<std::optional<R>> slots(items.size());
  for_each_index(items.size(), [&](std::size_t i) { slots[i].emplace(fn(items[i])); });
  std::vector<R> results;
  results.reserve(items.size());
  for (auto& slot : slots) results.push_back(std::move(*slot));
  return results;
}

// Like `map` for an `fn` answering `std::expected<V, E>`: all values in input
// order, or the error of the lowest failing input index. Once an item fails,
// items after it are not started (their results could not be used); items
// before it always run, so the answer does not depend on timing.
template <typename T, typename Fn>
auto try_map(const std::vector<T>& items, Fn&& fn)
    -> std::expected<std::vector<typename std::invoke_result_t<Fn&, const T&>::value_type>,
                     typename std::invoke_result_t<Fn&, const T&>::error_type> {
  using Result = std::invoke_result_t<Fn&, const T&>;
  using V = typename Result::value_type;
  std::vector<std::optional<Result>> slots(items.size());
  std::atomic<std::size_t> first_failure{items.size()};
  for_each_index(items.size(), [&](std::size_t i) {
    if (i > first_failure.load(std::memory_order_relaxed)) return;
    Result result = fn(items[i]);
    if (!result) {
      std::size_t seen = first_failure.load(std::memory_order_relaxed);
      while (i < seen && !first_failure.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
      }
    }
    slots[i].emplace(std::move(result));
  });
  std::size_t failed = first_failure.load();
  if (failed < items.size()) return std::unexpected(std::move(slots[failed]->error()));
  std::vector<V> values;
  values.reserve(items.size());
  for (auto& slot : slots) values.push_back(std::move(**slot));
  return values;
}

// Like `map`, for work that edits the items in place.
template <typename T, typename Fn>
void for_each(std::vector<T>& items, Fn&& fn) {
  for_each_index(items.size(), [&](std::size_t i) { fn(items[i]); });
}

}  // namespace vireloom::scanner::parallel
