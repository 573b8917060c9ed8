/*
 * Checks that log lines are formatted, reach the one installed subscriber and are dropped when
 * there is none. Captured makes itself that subscriber for its lifetime, and a newer one takes
 * over from an older one. Since the subscriber is process-wide, each test first installs or
 * removes what it depends on.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using vireloom::log::Level;

// Installs a subscriber that keeps every line, and removes it afterwards.
class Captured {
 public:
  Captured() {
    vireloom::log::install([this](Level level, std::string_view message) {
      // Lines can arrive from several threads while lines() copies the list, so both take this
      // lock.
      std::lock_guard lock(mutex_);
      // The message is a view of a temporary string made by the format call, so it has to be
      // copied.
      lines_.emplace_back(level, std::string(message));
    });
  }
  // The callback holds `this`, so it must be gone before the members are. uninstall waits for the
  // lock that write keeps during a callback.
  ~Captured() { vireloom::log::uninstall(); }

  std::vector<std::pair<Level, std::string>> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<Level, std::string>> lines_;
};

TEST(Log, FormatsEachLevel) {
  Captured captured;
  vireloom::log::error("Failed: {}", "boom");
  vireloom::log::warn("Skipping {} of {}", 2, 3);
  vireloom::log::info("Scanning {}", "./app");
  vireloom::log::debug("{}", 42);
  EXPECT_EQ(captured.lines(), (std::vector<std::pair<Level, std::string>>{
                                  {Level::Error, "Failed: boom"},
                                  {Level::Warn, "Skipping 2 of 3"},
                                  {Level::Info, "Scanning ./app"},
                                  {Level::Debug, "42"},
                              }));
}

TEST(Log, DropsLinesWithoutSubscriber) {
  vireloom::log::uninstall();
  vireloom::log::warn("nobody hears this");  // must not crash
  Captured captured;
  vireloom::log::warn("heard");
  EXPECT_EQ(captured.lines().size(), 1u);
}

TEST(Log, LaterInstallReplacesTheSubscriber) {
  std::vector<std::string> first;
  vireloom::log::install([&](Level, std::string_view m) { first.emplace_back(m); });
  vireloom::log::info("one");
  {
    Captured second;
    vireloom::log::info("two");
    EXPECT_EQ(second.lines().size(), 1u);
  }
  vireloom::log::info("three");  // uninstalled by `second`: dropped
  EXPECT_EQ(first, std::vector<std::string>{"one"});
}

TEST(Log, ConcurrentWritersKeepLinesWhole) {
  Captured captured;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 250; ++i) vireloom::log::info("worker {} line {}", t, i);
    });
  }
  // All writers must finish before the count is read: 4 × 250 = 1000 lines, in no fixed order
  // across threads.
  for (auto& thread : threads) thread.join();
  const auto lines = captured.lines();
  ASSERT_EQ(lines.size(), 1000u);
  for (const auto& [level, message] : lines) {
    EXPECT_EQ(level, Level::Info);
    EXPECT_EQ(message.rfind("worker ", 0), 0u) << message;
  }
}

}  // namespace
