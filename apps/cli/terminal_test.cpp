#include "apps/cli/terminal.h"

#include <gtest/gtest.h>

#include <vector>

namespace vireloom::cli {
namespace {

TEST(LogColour, OffOnlyForANonEmptyNoColor) {
  EXPECT_TRUE(decide_log_colour({}));
  EXPECT_TRUE(decide_log_colour({.no_color = ""}));
  EXPECT_FALSE(decide_log_colour({.no_color = "1"}));
  EXPECT_FALSE(decide_log_colour({.no_color = "0"}));
  // CLICOLOR settings belong to the reports, not to the log.
  EXPECT_TRUE(decide_log_colour({.clicolor = "0"}));
}

TEST(ReportColour, FollowsForceThenNoColorThenTerminal) {
  struct Case {
    ColourEnvironment env;
    bool stdout_is_terminal;
    bool expected;
  };
  const std::vector<Case> cases = {
      {{}, true, true},
      {{}, false, false},
      {{.clicolor_force = "1"}, false, true},
      {{.no_color = "1", .clicolor_force = "yes"}, false, true},
      {{.clicolor_force = ""}, false, true},  // set to something other than "0"
      {{.clicolor_force = "0"}, false, false},
      {{.clicolor_force = "0"}, true, true},
      {{.no_color = ""}, true, false},  // NO_COLOR set, even empty, turns reports off
      {{.no_color = "1"}, true, false},
      {{.clicolor = "0"}, true, false},
      {{.clicolor = "1"}, true, true},
      {{.clicolor = ""}, true, true},
      {{.clicolor = "1"}, false, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(decide_report_colour(cases[i].env, cases[i].stdout_is_terminal), cases[i].expected)
        << "case " << i;
  }
}

TEST(EscapeForTerminal, ControlCharactersAreWrittenAsCodePoints) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain text", "plain text"},
      {"tab\tkept", "tab\tkept"},
      {"\x1b[31mred\x1b[0m", "\\u{1b}[31mred\\u{1b}[0m"},
      {"line\nbreak\r", "line\\u{a}break\\u{d}"},
      {std::string("nul\0x", 5), "nul\\u{0}x"},
      {"bell\a del\x7f", "bell\\u{7} del\\u{7f}"},
      {"c1 \xc2\x9b" "2J", "c1 \\u{9b}2J"},           // U+009B, the 8-bit CSI
      {"\xc2\xa0nbsp \xc3\xa9t\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x94\x84",
       "\xc2\xa0nbsp \xc3\xa9t\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x94\x84"},
      {"lone \x9b byte", "lone \\x9b byte"},
      {"cut \xe2\x86", "cut \\xe2\\x86"},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      // A truncated four-byte sequence before a readable character: its three
      // bytes are escaped one by one and the character after it is kept.
      {"\xf0\x9f\x94" "A", "\\xf0\\x9f\\x94A"},
      {"\xe0\x80\xbf", "\\xe0\\x80\\xbf"},  // overlong three-byte form
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
      {"\xe2\x86" "\x1b", "\\xe2\\x86\\u{1b}"},  // an escape right after a cut sequence
      {"back\\slash", "back\\slash"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(escape_for_terminal(input), expected);
}

}  // namespace
}  // namespace vireloom::cli
