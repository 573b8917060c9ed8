#include "scanner/performance/large_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "scanner/tree_sitter.h"

namespace vireloom::scanner::large_source {
namespace {

TEST(LargeSourceTokens, CountsWordsNumbersAndEachPunctuationCharacter) {
  struct Case {
    std::string text;
    std::size_t tokens;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {" \t\r\n", 0},
      {"const a = b + 1;", 7},
      {"a.b(c)", 6},
      {"foo_bar$1 baz", 2},
      {"x=>{return x===0}", 11},
      {"const \xcf\x80 = 3.14;", 7},  // a non-ASCII letter is part of a word; 3.14 is 3 tokens
  };
  for (const Case& one : cases) EXPECT_EQ(estimated_tokens(one.text), one.tokens) << one.text;
}

TEST(LargeSourceBudget, SmallSourcesHoldNothingLargeOnesHoldTheirTokensUntilReleased) {
  ASSERT_EQ(in_flight_tokens(), 0u);
  {
    Ticket small = admit(std::string(kThresholdBytes - 1, 'a'));
    EXPECT_EQ(small.tokens(), 0u);
    std::string source;
    while (source.size() < kThresholdBytes) source += "a + b;\n";
    Ticket large = admit(source);
    EXPECT_EQ(large.tokens(), estimated_tokens(source));
    EXPECT_EQ(in_flight_tokens(), estimated_tokens(source));
    Ticket moved = std::move(large);
    EXPECT_EQ(large.tokens(), 0u);
    EXPECT_EQ(in_flight_tokens(), estimated_tokens(source));
  }
  EXPECT_EQ(in_flight_tokens(), 0u);
}

TEST(LargeSourceBudget, ASourceAboveTheBudgetIsAdmittedAloneAndOneThreadNeverWaitsForItself) {
  Ticket huge = admit_tokens(2 * kBudgetTokens);
  // Held by this thread already: a second one is admitted at once.
  Ticket nested = admit_tokens(kBudgetTokens);
  EXPECT_EQ(in_flight_tokens(), 3 * kBudgetTokens);
}

// Runs `admit_tokens(tokens)` on another thread; answers whether it got in
// within 50 ms, then lets `release` end what holds it back and checks it gets in.
template <typename Release>
bool admitted_at_once(std::size_t tokens, Release release) {
  std::atomic<bool> admitted{false};
  std::thread other([&] {
    Ticket ticket = admit_tokens(tokens);
    admitted = true;
  });
  // However long it is given, it cannot get in while it does not fit.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const bool at_once = admitted.load();
  release();
  other.join();
  EXPECT_TRUE(admitted.load());
  return at_once;
}

TEST(LargeSourceBudget, AnotherThreadWaitsUntilItsTreeFitsBesideTheTreesInFlight) {
  {
    // What is left of the budget fits it.
    std::optional<Ticket> held(admit_tokens(kBudgetTokens - 1000));
    EXPECT_TRUE(admitted_at_once(1000, [&] { held.reset(); }));
  }
  {
    // One token more waits until the tree in flight is freed.
    std::optional<Ticket> held(admit_tokens(kBudgetTokens - 1000));
    EXPECT_FALSE(admitted_at_once(1001, [&] { held.reset(); }));
  }
  {
    // A tree above the budget waits for every tree in flight, however small.
    std::optional<Ticket> held(admit_tokens(1));
    EXPECT_FALSE(admitted_at_once(2 * kBudgetTokens, [&] { held.reset(); }));
  }
  {
    // Two trees in flight: freeing one is not enough.
    std::optional<Ticket> first(admit_tokens(kBudgetTokens / 2));
    std::optional<Ticket> second(admit_tokens(kBudgetTokens / 2));
    EXPECT_FALSE(admitted_at_once(kBudgetTokens / 2 + 1, [&] {
      first.reset();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_EQ(in_flight_tokens(), kBudgetTokens / 2);
      second.reset();
    }));
  }
  EXPECT_EQ(in_flight_tokens(), 0u);
}

TEST(LargeSourceBudget, ATreeOfALargeSourceHoldsItsShareUntilItIsFreed) {
  std::string source;
  while (source.size() < kThresholdBytes) source += "export const v = 1;\n";
  {
    auto tree = ts::parse(ts::Grammar::JavaScript, source);
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(in_flight_tokens(), estimated_tokens(source));
    auto small = ts::parse(ts::Grammar::JavaScript, "export const w = 2;\n");
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(in_flight_tokens(), estimated_tokens(source));
  }
  EXPECT_EQ(in_flight_tokens(), 0u);
}

}  // namespace
}  // namespace vireloom::scanner::large_source
