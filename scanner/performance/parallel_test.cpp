#include "scanner/performance/parallel.h"

#include <gtest/gtest.h>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <expected>
#include <mutex>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace vireloom::scanner::parallel {
namespace {

std::vector<int> iota(int n) {
  std::vector<int> values(static_cast<std::size_t>(n));
  std::iota(values.begin(), values.end(), 0);
  return values;
}

// Makes later items finish first, so that order is not an accident of timing.
void stagger(int i, int n) {
  std::this_thread::sleep_for(std::chrono::microseconds((n - i) % 7 * 200));
}

TEST(ParallelMap, KeepsInputOrder) {
  const std::vector<int> input = iota(200);
  std::vector<std::string> out = map(input, [](int i) {
    stagger(i, 200);
    return std::to_string(i * 2);
  });
  ASSERT_EQ(out.size(), input.size());
  for (int i = 0; i < 200; ++i) EXPECT_EQ(out[i], std::to_string(i * 2));
}

TEST(ParallelMap, EmptyAndSingleInputs) {
  EXPECT_TRUE(map(std::vector<int>{}, [](int i) { return i; }).empty());
  EXPECT_EQ(map(std::vector<int>{7}, [](int i) { return i + 1; }), std::vector<int>{8});
}

TEST(ParallelMap, ResultsNeedNoDefaultConstructor) {
  struct NoDefault {
    explicit NoDefault(int v) : value(v) {}
    int value;
  };
  std::vector<NoDefault> out = map(iota(10), [](int i) { return NoDefault(i); });
  for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i].value, i);
  std::vector<std::unique_ptr<int>> owned =
      map(iota(5), [](int i) { return std::make_unique<int>(i); });
  EXPECT_EQ(*owned[4], 4);
}

TEST(ParallelMap, NestedUseCompletesAndKeepsOrder) {
  // More outer tasks than workers, each waiting for an inner map: a pool that
  // blocked its workers on the inner results would deadlock here.
  const std::size_t workers = std::max(2u, std::thread::hardware_concurrency());
  const std::vector<int> outer = iota(static_cast<int>(workers * 4));
  std::vector<std::vector<int>> out = map(outer, [](int o) {
    return map(iota(50), [o](int i) {
      stagger(i, 50);
      return o * 1000 + i;
    });
  });
  for (std::size_t o = 0; o < outer.size(); ++o) {
    ASSERT_EQ(out[o].size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(out[o][i], static_cast<int>(o) * 1000 + i);
  }
}

TEST(ParallelMap, UsesMoreThanOneThreadWhenAvailable) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "single processor";
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  map(iota(64), [&](int) {
    int now = ++running;
    int seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --running;
    return 0;
  });
  EXPECT_GT(peak.load(), 1);
}

using Answer = std::expected<int, std::string>;

TEST(ParallelTryMap, AllSucceedKeepsOrder) {
  auto out = try_map(iota(100), [](int i) -> Answer {
    stagger(i, 100);
    return i * 3;
  });
  ASSERT_TRUE(out.has_value());
  for (int i = 0; i < 100; ++i) EXPECT_EQ((*out)[i], i * 3);
}

TEST(ParallelTryMap, FirstErrorByInputIndexWins) {
  // Several items fail; the later ones finish first, yet the lowest index wins.
  for (int round = 0; round < 20; ++round) {
    auto out = try_map(iota(100), [](int i) -> Answer {
      if (i == 30 || i == 60 || i == 90) {
        std::this_thread::sleep_for(std::chrono::microseconds(i == 30 ? 3000 : 0));
        return std::unexpected("failed " + std::to_string(i));
      }
      return i;
    });
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), "failed 30");
  }
}

TEST(ParallelTryMap, ItemsBeforeTheFailureAlwaysRun) {
  std::vector<std::atomic<bool>> ran(100);
  auto out = try_map(iota(100), [&](int i) -> Answer {
    ran[static_cast<std::size_t>(i)] = true;
    if (i == 50) return std::unexpected(std::string("stop"));
    return i;
  });
  ASSERT_FALSE(out.has_value());
  for (int i = 0; i <= 50; ++i) EXPECT_TRUE(ran[static_cast<std::size_t>(i)]) << i;
}

TEST(ParallelForEach, EditsInPlace) {
  std::vector<int> values = iota(100);
  for_each(values, [](int& v) { v *= 2; });
  for (int i = 0; i < 100; ++i) EXPECT_EQ(values[i], i * 2);
}

}  // namespace
}  // namespace vireloom::scanner::parallel

namespace vireloom::scanner::parallel {
namespace {

// Uses about `frames` KiB of stack; the buffer is touched so that no frame is
// folded away.
[[gnu::noinline]] int deep_recursion(int frames) {
  volatile char buffer[1024];
  buffer[0] = static_cast<char>(frames);
  if (frames == 0) return buffer[0];
  return deep_recursion(frames - 1) + buffer[0] - static_cast<char>(frames) + 1;
}

TEST(ParallelMap, WorkersHaveRoomForTheRecursionOfDeepTrees) {
  // 6 MiB per item: more than the pool's default worker stack (4 MiB), less
  // than the main thread's usual 8 MiB, which runs some of the items too.
  const std::vector<int> depths = map(iota(32), [](int) { return deep_recursion(6 * 1024); });
  for (int depth : depths) EXPECT_EQ(depth, 6 * 1024);
  EXPECT_GE(oneapi::tbb::global_control::active_value(
                oneapi::tbb::global_control::thread_stack_size),
            std::size_t{16} << 20);
}

// Restores the pool's schedule however a test ends.
struct ScheduleGuard {
  ~ScheduleGuard() { set_schedule_for_testing(Schedule::Pool); }
};

// The order in which a schedule runs the indices of one call, and whether it
// ran them all on the calling thread.
struct RecordedRun {
  std::vector<std::size_t> order;
  bool on_caller = true;
};

RecordedRun record_run(std::size_t count) {
  RecordedRun run;
  std::mutex lock;
  const std::thread::id caller = std::this_thread::get_id();
  for_each_index(count, [&](std::size_t i) {
    std::lock_guard<std::mutex> held(lock);
    run.order.push_back(i);
    if (std::this_thread::get_id() != caller) run.on_caller = false;
  });
  return run;
}

TEST(ParallelSchedule, TestSchedulesRunEveryIndexOnceOnTheCallingThread) {
  ScheduleGuard restore;
  std::vector<std::size_t> ascending(40);
  std::iota(ascending.begin(), ascending.end(), std::size_t{0});

  set_schedule_for_testing(Schedule::Sequential);
  const RecordedRun sequential = record_run(40);
  EXPECT_EQ(sequential.order, ascending);
  EXPECT_TRUE(sequential.on_caller);

  set_schedule_for_testing(Schedule::Shuffled, 3);
  const RecordedRun first = record_run(40);
  const RecordedRun second = record_run(40);
  EXPECT_TRUE(first.on_caller);
  EXPECT_NE(first.order, ascending);
  // Each call draws its own order...
  EXPECT_NE(first.order, second.order);
  std::vector<std::size_t> sorted = first.order;
  std::ranges::sort(sorted);
  EXPECT_EQ(sorted, ascending);
  // ...and the same seed draws the same orders again.
  set_schedule_for_testing(Schedule::Shuffled, 3);
  EXPECT_EQ(record_run(40).order, first.order);
  set_schedule_for_testing(Schedule::Shuffled, 4);
  EXPECT_NE(record_run(40).order, first.order);

  // Results keep their places whatever the order.
  const std::vector<int> input = iota(30);
  std::vector<int> doubled = map(input, [](int i) { return i * 2; });
  for (int i = 0; i < 30; ++i) EXPECT_EQ(doubled[i], i * 2);
  auto failed = try_map(input, [](int i) -> std::expected<int, std::string> {
    if (i == 11 || i == 23) return std::unexpected("bad " + std::to_string(i));
    return i;
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "bad 11");
}

TEST(ParallelHeaviestFirst, RunsEveryIndexOnceStartingWithTheHeaviest) {
  const std::vector<std::uintmax_t> weights = {5, 90, 5, 0, 300, 90, 1};
  {
    // One worker starts the tasks one after another, in the order they are given.
    const oneapi::tbb::global_control one_worker(
        oneapi::tbb::global_control::max_allowed_parallelism, 1);
    std::vector<std::size_t> order;
    for_each_index_heaviest_first(weights, [&](std::size_t i) { order.push_back(i); });
    EXPECT_EQ(order, (std::vector<std::size_t>{4, 1, 5, 0, 2, 6, 3}));
  }
  std::vector<std::atomic<int>> runs(500);
  std::vector<std::uintmax_t> many(500);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = (i * 7919) % 101;
  for_each_index_heaviest_first(many, [&](std::size_t i) { ++runs[i]; });
  for (const std::atomic<int>& count : runs) EXPECT_EQ(count.load(), 1);
  for_each_index_heaviest_first(std::vector<std::uintmax_t>{}, [](std::size_t) { FAIL(); });
}

TEST(ParallelHeaviestFirst, AnIdleWorkerTakesTheHeaviestItemNotYetStarted) {
  // Two threads: the one that takes the heaviest item holds it until the other
  // has run all the rest, so the other's order is the order items are handed out.
  // A permutation of 0..63, shuffled: index 19 is the heaviest.
  std::vector<std::uintmax_t> weights(64);
  for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = (i * 37) % 64;
  const std::size_t heaviest = 19;
  ASSERT_EQ(weights[heaviest], 63u);
  std::vector<std::size_t> expected;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    if (i != heaviest) expected.push_back(i);
  }
  std::ranges::sort(expected, std::greater<>(), [&](std::size_t i) { return weights[i]; });

  std::mutex mutex;
  std::condition_variable done;
  std::vector<std::size_t> others;
  oneapi::tbb::task_arena two_threads(2);
  two_threads.execute([&] {
    for_each_index_heaviest_first(weights, [&](std::size_t i) {
      std::unique_lock lock(mutex);
      if (i == heaviest) {
        // Bounded, so that a pool that never lends the second thread still ends.
        done.wait_for(lock, std::chrono::seconds(10),
                      [&] { return others.size() == weights.size() - 1; });
        return;
      }
      others.push_back(i);
      if (others.size() == weights.size() - 1) done.notify_all();
    });
  });
  EXPECT_EQ(others, expected);
}

TEST(ParallelInvoke, RunsEveryCall) {
  std::atomic<int> sum{0};
  invoke([&] { sum += 1; }, [&] { sum += 10; }, [&] { sum += 100; });
  EXPECT_EQ(sum.load(), 111);
}

}  // namespace
}  // namespace vireloom::scanner::parallel
