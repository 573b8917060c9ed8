/*
 * Pins the exact bytes of log lines and the banner: label alignment, colour sequences and the
 * escaping of untrusted message text. The functions are called directly, without installing the
 * subscriber.
 */
#include "apps/cli/logging.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vireloom::cli {
namespace {

// DEBUG can be formatted too; hiding it is the job of is_shown.
TEST(LogLine, LevelIsRightAlignedInFiveCharacters) {
  EXPECT_EQ(format_log_line(log::Level::Error, "boom", false), "ERROR boom\n");
  EXPECT_EQ(format_log_line(log::Level::Warn, "careful", false), " WARN careful\n");
  EXPECT_EQ(format_log_line(log::Level::Info, "done", false), " INFO done\n");
  EXPECT_EQ(format_log_line(log::Level::Debug, "detail", false), "DEBUG detail\n");
}

// The reset comes before the space, so the message keeps the terminal's own colour.
TEST(LogLine, ColourPaintsTheLabelOnly) {
  EXPECT_EQ(format_log_line(log::Level::Error, "boom", true), "\x1b[31mERROR\x1b[0m boom\n");
  EXPECT_EQ(format_log_line(log::Level::Warn, "w", true), "\x1b[33m WARN\x1b[0m w\n");
  EXPECT_EQ(format_log_line(log::Level::Info, "i", true), "\x1b[32m INFO\x1b[0m i\n");
  EXPECT_EQ(format_log_line(log::Level::Debug, "d", true), "\x1b[34mDEBUG\x1b[0m d\n");
}

TEST(LogLine, RepositoryTextCannotSteerTheTerminal) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Skipping member packages/app", "Skipping member packages/app"},
      {"caf\xc3\xa9 \xe2\x86\x92 \xe2\x97\x86\ttab", "caf\xc3\xa9 \xe2\x86\x92 \xe2\x97\x86\ttab"},
      {"import \x1b]0;owned\x07 of a.ts", "import \\u{1b}]0;owned\\u{7} of a.ts"},
      {"line one\nline two", "line one\nline two"},
      {"fake\r ERROR line", "fake\\u{d} ERROR line"},
      {"c1 \xc2\x9b" "2J", "c1 \\u{9b}2J"},
      // Invalid bytes are shown as the replacement character, one per sequence.
      {"bad \xff\xe2\x86 name", "bad \xef\xbf\xbd\xef\xbf\xbd name"},
  };
  // Formats each message with and without colour, since both forms must carry the same cleaned
  // text.
  for (const auto& [message, shown] : cases) {
    EXPECT_EQ(log_message_text(message), shown) << message;
    EXPECT_EQ(format_log_line(log::Level::Warn, message, false), " WARN " + shown + "\n");
    EXPECT_EQ(format_log_line(log::Level::Warn, message, true),
              "\x1b[33m WARN\x1b[0m " + shown + "\n");
  }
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
