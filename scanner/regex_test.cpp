#include "scanner/regex.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vireloom::scanner::regex {
namespace {

std::vector<std::string> wholes(const Pattern& pattern, std::string_view subject) {
  std::vector<std::string> out;
  pattern.for_each_match(subject, [&](const Match& m) { out.emplace_back(m.whole); });
  return out;
}

TEST(Regex, MatchesResumeAfterThePreviousOneAndStepPastEmptyOnes) {
  auto words = Pattern::compile(R"(\w+)");
  ASSERT_TRUE(words);
  EXPECT_EQ(wholes(*words, "ab, çé_1 z"), (std::vector<std::string>{"ab", "çé_1", "z"}));
  auto maybe = Pattern::compile("x*");
  ASSERT_TRUE(maybe);
  // Empty matches advance by one character, never splitting "é".
  EXPECT_EQ(wholes(*maybe, "éxx"), (std::vector<std::string>{"", "xx", ""}));
}

TEST(Regex, GroupsFirstMatchAndRemoval) {
  auto pair = Pattern::compile(R"((\w+)=(\d+)?)");
  ASSERT_TRUE(pair);
  std::vector<std::string> seen;
  pair->for_each_match("a=1 b=", [&](const Match& m) {
    seen.push_back(std::string(m.group(1)) + "/" + std::string(m.group(2)) + "/" +
                   (m.groups[1] ? "set" : "unset"));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a/1/set", "b//unset"}));
  EXPECT_EQ(pair->first_match("x b=2 c=3"), (std::vector<std::string>{"b=2", "b", "2"}));
  EXPECT_EQ(pair->first_match("none"), std::nullopt);
  EXPECT_EQ(pair->without_first_match("x b=2 c=3"), "x  c=3");
}

TEST(Regex, UnicodeClassesAndInvalidText) {
  auto blank_word = Pattern::compile(R"(\s(\w+))");
  ASSERT_TRUE(blank_word);
  // U+00A0 is white space and "ß" a word character in the Unicode sense.
  EXPECT_EQ(blank_word->first_match("a\u00a0straße"),
            (std::vector<std::string>{"\u00a0straße", "straße"}));
  // Invalid bytes are searched as U+FFFD.
  EXPECT_EQ(wholes(*Pattern::compile(R"(\w+)"), "ab\xff" "cd"),
            (std::vector<std::string>{"ab", "cd"}));
  EXPECT_FALSE(Pattern::compile("(unclosed"));
}

std::vector<std::string> strings(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

TEST(RegexCaptures, GroupOneOfEveryMatchLeftToRight) {
  const Pattern pattern = Pattern::compile_or_abort(R"re(<Ref\s+Name="([^"]+)"|<Skip/>)re", "test");
  EXPECT_EQ(strings(pattern.captures("<Ref Name=\"a\"/> <Skip/> <Ref\n  Name=\"b c\"/><Ref Name=\"\"/>")),
            (std::vector<std::string>{"a", "b c"}));
  EXPECT_TRUE(pattern.captures("").empty());
}

TEST(RegexCaptures, ClassesAreUnicode) {
  const Pattern blanks = Pattern::compile_or_abort(R"re(x\s+(\w+))re", "test");
  // U+00A0 and U+2003 are white space, "é" and "ß" word characters.
  EXPECT_EQ(strings(blanks.captures("x\u00A0\u2003été x straße")),
            (std::vector<std::string>{"été", "straße"}));
  const Pattern upper = Pattern::compile_or_abort(R"re(^\p{Uppercase})re", "test");
  EXPECT_TRUE(upper.finds("Ärger"));
  EXPECT_FALSE(upper.finds("ärger"));
}

TEST(RegexCaptures, EmptyMatchesStepOverWholeCharacters) {
  const Pattern pattern = Pattern::compile_or_abort("(é?)", "test");
  // One match per character position and one at the end; none splits "é".
  EXPECT_EQ(strings(pattern.captures("aé")), (std::vector<std::string>{"", "é", ""}));
}

// A pattern that backtracks exponentially ends at the step limit: the search
// answers nothing instead of stalling or overflowing the stack.
TEST(RegexCaptures, RunawayMatchEndsTheSearch) {
  const Pattern pattern = Pattern::compile_or_abort("^((a+)+)$", "test");
  const std::string text = std::string(40, 'a') + "b";
  EXPECT_TRUE(pattern.captures(text).empty());
  EXPECT_FALSE(pattern.finds(text));
  EXPECT_EQ(strings(pattern.captures("aaa")), std::vector<std::string>{"aaa"});
}

TEST(RegexCaptures, InvalidUtf8InTheTextIsNoFailure) {
  const Pattern pattern = Pattern::compile_or_abort("<([a-z]+)>", "test");
  EXPECT_EQ(strings(pattern.captures("<ab>\xff\xfe<cd>")), (std::vector<std::string>{"ab", "cd"}));
}

}  // namespace
}  // namespace vireloom::scanner::regex
