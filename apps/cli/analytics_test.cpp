/*
 * Pins the exact bytes of the usage event for one command.
 */
#include "apps/cli/analytics.h"

#include <gtest/gtest.h>

namespace vireloom::cli::analytics {
namespace {

TEST(UsageEvent, CompactWithKeysAscendingAtEveryLevel) {
  // The expected text contains "linux" and "0.22.0", so it holds for builds with that system and
  // that `kVersion`.
  EXPECT_EQ(event("CLI Command", command_properties("check-circles")).dump(),
            R"({"payload":{"name":"CLI Command","properties":{"command":"check-circles",)"
            R"("os":"linux","version":"0.22.0"}},"type":"track"})");
}

}  // namespace
}  // namespace vireloom::cli::analytics
