#pragma once
// Data-parallel helpers on the one process-wide work pool (oneTBB's default
// arena: created on first use, one worker per logical processor).
//
// Results always keep the order of the input, whatever the number of workers.
// Nested use is safe: a task that waits for an inner `map` lends its thread to
// the pool instead of blocking it, so scanning packages in parallel and the
// entries of each directory in parallel inside them cannot deadlock.

#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>

namespace vireloom::scanner::parallel {

// Runs `body(i)` for every i in [0, count) on the pool and returns when all
// have run.
inline void for_each_index(std::size_t count, const std::function<void(std::size_t)>& body) {
  // Directory trees are scanned by recursion on the pool's threads, one level
  // per folder, as deep as a path can grow (about 2,000 one-letter folders).
  // The pool's default worker stack (4 MiB) is smaller than the main thread's;
  // workers get twice the main thread's usual 8 MiB so that such a tree cannot
  // exhaust them. Set before the first use, when the workers are created.
  static const oneapi::tbb::global_control worker_stack(
      oneapi::tbb::global_control::thread_stack_size, std::size_t{16} << 20);
  if (count == 0) return;
  if (count == 1) {
    body(0);
    return;
  }
  oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, count, 1),
                            [&](const oneapi::tbb::blocked_range<std::size_t>& range) {
                              for (std::size_t i = range.begin(); i != range.end(); ++i) body(i);
                            });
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
