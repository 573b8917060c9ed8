/*
 * Checks the byte budget on large sources, first with bare tickets from `admit`, then through a
 * parser whose trees hold their share. The count of bytes in flight is shared by the tests, so
 * each must give back all it takes before the next begins.
 */
#include "scanner/large_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <chrono>
#include <thread>

#include "scanner/tree_sitter.h"

namespace vireloom::scanner::large_source {
namespace {

TEST(LargeSourceBudget, SmallSourcesHoldNothingLargeOnesHoldTheirBytesUntilReleased) {
  ASSERT_EQ(in_flight_bytes(), 0u);
  {
    Ticket small = admit(kThresholdBytes - 1);
    EXPECT_EQ(small.bytes(), 0u);
    Ticket large = admit(kThresholdBytes);
    EXPECT_EQ(large.bytes(), kThresholdBytes);
    EXPECT_EQ(in_flight_bytes(), kThresholdBytes);
    // The move must empty its source, or both destructors would give back the same bytes.
    Ticket moved = std::move(large);
    EXPECT_EQ(large.bytes(), 0u);
    EXPECT_EQ(in_flight_bytes(), kThresholdBytes);
  }
  EXPECT_EQ(in_flight_bytes(), 0u);
}

TEST(LargeSourceBudget, ASourceAboveTheBudgetIsAdmittedAloneAndOneThreadNeverWaitsForItself) {
  Ticket huge = admit(2 * kBudgetBytes);
  // Held by this thread already: a second one is admitted at once.
  Ticket nested = admit(kBudgetBytes);
  EXPECT_EQ(in_flight_bytes(), 3 * kBudgetBytes);
}

TEST(LargeSourceBudget, AnotherThreadWaitsUntilItsSourceFits) {
  std::atomic<bool> admitted{false};
  // The optional lets `reset` release the ticket while the other thread still waits.
  std::optional<Ticket> held(admit(kBudgetBytes));
  std::thread other([&] {
    Ticket ticket = admit(kThresholdBytes);
    admitted = true;
  });
  // However long it is given, it cannot get in while the budget is full.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Not an ASSERT: returning early would destroy a joinable thread, which ends the process.
  EXPECT_FALSE(admitted.load());
  held.reset();
  other.join();
  EXPECT_TRUE(admitted.load());
  EXPECT_EQ(in_flight_bytes(), 0u);
}

TEST(LargeSourceBudget, ATreeOfALargeSourceHoldsItsShareUntilItIsFreed) {
  ts::Parser parser;
  ASSERT_TRUE(parser.set_language(ts::javascript()));
  // Each line has 20 bytes, so the loop stops after 13108 lines, at 262160 bytes, just past the
  // threshold of 262144.
  std::string source;
  while (source.size() < kThresholdBytes) source += "export const v = 1;\n";
  {
    std::optional<ts::Tree> tree = parser.parse(source);
    ASSERT_TRUE(tree.has_value());
    EXPECT_EQ(in_flight_bytes(), source.size());
    std::optional<ts::Tree> small = parser.parse("export const w = 2;\n");
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(in_flight_bytes(), source.size());
  }
  EXPECT_EQ(in_flight_bytes(), 0u);
}

}  // namespace
}  // namespace vireloom::scanner::large_source
