#include "scanner/pattern_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireloom::scanner::pattern {
namespace {

std::vector<std::string> strings(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

TEST(PatternScan, GroupOneOfEveryMatchLeftToRight) {
  const Pattern pattern = Pattern::compile_or_abort(R"re(<Ref\s+Name="([^"]+)"|<Skip/>)re", "test");
  EXPECT_EQ(strings(pattern.captures("<Ref Name=\"a\"/> <Skip/> <Ref\n  Name=\"b c\"/><Ref Name=\"\"/>")),
            (std::vector<std::string>{"a", "b c"}));
  EXPECT_TRUE(pattern.captures("").empty());
}

TEST(PatternScan, ClassesAreUnicode) {
  const Pattern blanks = Pattern::compile_or_abort(R"re(x\s+(\w+))re", "test");
  // U+00A0 and U+2003 are white space, "é" and "ß" word characters.
  EXPECT_EQ(strings(blanks.captures("x\u00A0\u2003été x straße")),
            (std::vector<std::string>{"été", "straße"}));
  const Pattern upper = Pattern::compile_or_abort(R"re(^\p{Uppercase})re", "test");
  EXPECT_TRUE(upper.finds("Ärger"));
  EXPECT_FALSE(upper.finds("ärger"));
}

TEST(PatternScan, EmptyMatchesStepOverWholeCharacters) {
  const Pattern pattern = Pattern::compile_or_abort("(é?)", "test");
  // One match per character position and one at the end; none splits "é".
  EXPECT_EQ(strings(pattern.captures("aé")), (std::vector<std::string>{"", "é", ""}));
}

// A pattern that backtracks exponentially ends at the step limit: the search
// answers nothing instead of stalling or overflowing the stack.
TEST(PatternScan, RunawayMatchEndsTheSearch) {
  const Pattern pattern = Pattern::compile_or_abort("^((a+)+)$", "test");
  const std::string text = std::string(40, 'a') + "b";
  EXPECT_TRUE(pattern.captures(text).empty());
  EXPECT_FALSE(pattern.finds(text));
  EXPECT_EQ(strings(pattern.captures("aaa")), std::vector<std::string>{"aaa"});
}

TEST(PatternScan, InvalidUtf8InTheTextIsNoFailure) {
  const Pattern pattern = Pattern::compile_or_abort("<([a-z]+)>", "test");
  EXPECT_EQ(strings(pattern.captures("<ab>\xff\xfe<cd>")), (std::vector<std::string>{"ab", "cd"}));
}

}  // namespace
}  // namespace vireloom::scanner::pattern
