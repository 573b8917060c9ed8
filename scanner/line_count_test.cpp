/*
 * Pins down how text is split, how rows are numbered and which lines count as code. The tables
 * pair each input with its expected result, and the counting cases mix ASCII with multi-byte white
 * space to reach both the quick trim and the decoding one.
 */
#include "scanner/line_count.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireloom::scanner::lines {
namespace {

TEST(SplitLines, LineBreaksAndTheLastLine) {
  struct Case {
    std::string text;
    std::vector<std::string_view> lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r", {"a\r"}},          // a "\r" without "\n" is no line break
      {"a\rb\n", {"a\rb"}},
      {"\n\nx", {"", "", "x"}},
      {"a\n\r\n", {"a", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_lines(c.text), c.lines) << c.text;
}

TEST(ForEachLine, CountsRowsFromZero) {
  std::vector<std::uint64_t> rows;
  for_each_line("a\nb\nc", [&](std::string_view, std::uint64_t row) { rows.push_back(row); });
  EXPECT_EQ(rows, (std::vector<std::uint64_t>{0, 1, 2}));
}

TEST(CountCodeLines, BlankAndCommentLinesDoNotCount) {
  const std::string python =
      "# header\n"
      "import os\n"
      "   \t\n"
      "    # indented comment\n"
      "x = 1  # trailing comment counts\n"
      "\xe2\x80\x83\n"  // EM SPACE alone: Unicode white space
      "\"\"\"\n"
      "docstring lines count\n"
      "\"\"\"";
  // The five are the import, the assignment, the two quote lines and the docstring text; a prefix
  // counts only at the start of the trimmed line.
  EXPECT_EQ(count_code_lines(python, {"#"}), 5u);
  // Only `let x;` counts, as each other line begins with one of the two prefixes.
  EXPECT_EQ(count_code_lines("// a\nlet x;\n/* b */\n", {"//", "/*"}), 1u);
  EXPECT_EQ(count_code_lines("a\nb\n", {}), 2u);
  EXPECT_EQ(count_code_lines("", {"#"}), 0u);
}

TEST(CountCodeLines, UnicodeWhiteSpaceBetweenAsciiWhiteSpaceAndTheText) {
  struct Case {
    std::string_view line;
    std::uint64_t counted;
  };
  // In the last three cases the leading byte is not trimmed, so the line no longer begins with the
  // comment prefix and counts as code.
  const Case cases[] = {
      {"  \xc2\xa0// comment after a no-break space", 0},
      {"\t\xe3\x80\x80 # comment after an ideographic space", 0},
      {" \xe2\x80\x83 \t", 0},
      {"\xc2\xa0x = 1\xc2\xa0 ", 1},
      {"  x\xe2\x80\x83", 1},
      {"\xff// not white space: a stray byte", 1},
      {" \xc2 // a cut sequence is no white space", 1},
      {"\x1c// a separator control is no white space", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count_code_lines(c.line, {"//", "#"}), c.counted) << c.line;
  }
}

}  // namespace
}  // namespace vireloom::scanner::lines
