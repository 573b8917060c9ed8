#include "apps/cli/logging.h"

#include <gtest/gtest.h>

namespace vireloom::cli {
namespace {

TEST(LogLine, LevelIsRightAlignedInFiveCharacters) {
  EXPECT_EQ(format_log_line(log::Level::Error, "boom", false), "ERROR boom\n");
  EXPECT_EQ(format_log_line(log::Level::Warn, "careful", false), " WARN careful\n");
  EXPECT_EQ(format_log_line(log::Level::Info, "done", false), " INFO done\n");
  EXPECT_EQ(format_log_line(log::Level::Debug, "detail", false), "DEBUG detail\n");
}

TEST(LogLine, ColourPaintsTheLabelOnly) {
  EXPECT_EQ(format_log_line(log::Level::Error, "boom", true), "\x1b[31mERROR\x1b[0m boom\n");
  EXPECT_EQ(format_log_line(log::Level::Warn, "w", true), "\x1b[33m WARN\x1b[0m w\n");
  EXPECT_EQ(format_log_line(log::Level::Info, "i", true), "\x1b[32m INFO\x1b[0m i\n");
  EXPECT_EQ(format_log_line(log::Level::Debug, "d", true), "\x1b[34mDEBUG\x1b[0m d\n");
}

TEST(LogLine, DebugIsNeverShown) {
  EXPECT_TRUE(is_shown(log::Level::Error));
  EXPECT_TRUE(is_shown(log::Level::Warn));
  EXPECT_TRUE(is_shown(log::Level::Info));
  EXPECT_FALSE(is_shown(log::Level::Debug));
}

TEST(Banner, FixedSequences) {
  EXPECT_EQ(banner(),
            "\x1b[1;35m\xe2\x97\x86\x1b[0m \x1b[1mVireloom\x1b[0m \x1b[2mv0.22.0\x1b[0m\n");
}

}  // namespace
}  // namespace vireloom::cli
