/*
 * Fixes the text of the diff report by filling ValidationDiff values by hand and rendering them to
 * a string, so neither files nor the comparison step are involved. A test that expects both a
 * count line and a section has to set the summary and the matching list, because the report reads
 * them separately. Plain output is compared as a whole, coloured output in fragments.
 */
#include "apps/cli/validation/diff.h"

#include <gtest/gtest.h>

namespace vireloom::cli::validation::diff {
namespace {

using vireloom::validation::ChangeStatus;
using vireloom::validation::CircularDependency;
using vireloom::validation::RuleViolation;
using vireloom::validation::ValidationDiff;
using vireloom::validation::ViolationLocation;

const Painter no_colour(false);
const Painter colour(true);

// Sets package names only and leaves the source location empty, so each violation renders as a
// single "✗ from -> to" line with no source excerpt below it.
RuleViolation violation(std::string from, std::string to) {
  ViolationLocation a;
  a.package = std::move(from);
  ViolationLocation b;
  b.package = std::move(to);
  return {a, b, std::nullopt};
}

// The package stays unset because the diff report prints just the loop.
CircularDependency tangle(std::vector<std::string> loop) {
  CircularDependency circle;
  circle.cycle = std::move(loop);
  return circle;
}

std::string render(const ValidationDiff& diff, const Painter& painter = no_colour) {
  std::string out;
  display_diff_report(out, painter, diff);
  return out;
}

// A default-constructed diff counts as clean. The summary heading is still printed, with no count
// lines under it.
TEST(DiffReportTest, CleanHasTheHeadingAndNothingElse) {
  EXPECT_EQ(render(ValidationDiff{}),
            "\n"
            "✅ No Issues Found\n"
            "\n"
            "📊 Summary:\n"
            "\n");
}

TEST(DiffReportTest, MixedListsCountsSectionsAndUnchanged) {
  ValidationDiff diff;
  diff.rule_violations_removed = {violation("db", "web")};
  // These two and the unchanged loop below add up to the 3 in the closing line. They appear
  // neither in the summary counts nor in a section.
  diff.rule_violations_unchanged = {violation("a", "b"), violation("c", "d")};
  diff.circles_added = {tangle({"x", "y", "x"})};
  diff.circles_unchanged = {tangle({"p", "q", "p"})};
  // After the status come violations added, violations removed, loops added and loops removed, so
  // this reads as one violation fixed and one new loop.
  diff.summary = {ChangeStatus::Mixed, 0, 1, 1, 0};
  EXPECT_EQ(render(diff),
            "\n"
            "🔄 Mixed Changes\n"
            "\n"
            "📊 Summary:\n"
            "  - 1 rule violation(s) fixed\n"
            "  + 1 new circular dependency\n"
            "\n"
            "✅ Fixed Rule Violations:\n"
            "  ✗ db -> web\n"
            "\n"
            "❌ New Circular Dependencies:\n"
            "  🔄 x → y → x\n"
            "\n"
            "⚠️  3 existing issue(s) unchanged\n"
            "\n");
}

// At a count of two the loop wording changes to "dependencies", while "violation(s)" stays as it
// is. With nothing unchanged the warning line is missing and the report ends after the last
// section and its blank line.
TEST(DiffReportTest, WorsenedPluralsAndAllSections) {
  ValidationDiff diff;
  diff.rule_violations_added = {violation("a", "b"), violation("c", "d")};
  diff.circles_added = {tangle({"x", "y", "x"}), tangle({"u", "v", "u"})};
  diff.circles_removed = {tangle({"m", "n", "m"}), tangle({"o", "p", "o"})};
  diff.summary = {ChangeStatus::Mixed, 2, 0, 2, 2};
  EXPECT_EQ(render(diff),
            "\n"
            "🔄 Mixed Changes\n"
            "\n"
            "📊 Summary:\n"
            "  + 2 new rule violation(s)\n"
            "  + 2 new circular dependencies\n"
            "  - 2 circular dependencies fixed\n"
            "\n"
            "❌ New Rule Violations:\n"
            "  ✗ a -> b\n"
            "  ✗ c -> d\n"
            "\n"
            "❌ New Circular Dependencies:\n"
            "  🔄 x → y → x\n"
            "  🔄 u → v → u\n"
            "\n"
            "✅ Fixed Circular Dependencies:\n"
            "  🔄 m → n → m\n"
            "  🔄 o → p → o\n"
            "\n");
}

// Only the status is set, and the counts and lists stay empty: the heading follows the summary's
// status alone and is not worked out from the lists.
TEST(DiffReportTest, StatusLinesInColour) {
  const struct {
    ChangeStatus status;
    std::string line;
  } cases[] = {
      {ChangeStatus::Clean, "✅ \x1b[1;32mNo Issues Found\x1b[0m\n"},
      {ChangeStatus::Worsened, "❌ \x1b[1;31mNew Issues Introduced\x1b[0m\n"},
      {ChangeStatus::Improved, "🎉 \x1b[1;32mIssues Fixed\x1b[0m\n"},
      {ChangeStatus::Unchanged, "⚠️ \x1b[1;33mExisting Issues Unchanged\x1b[0m\n"},
      {ChangeStatus::Mixed, "🔄 \x1b[1;33mMixed Changes\x1b[0m\n"},
  };
  for (const auto& c : cases) {
    ValidationDiff diff;
    diff.summary.status = c.status;
    // The report opens with a newline, so the compared part is one character plus the heading
    // line; what follows is left out of the comparison.
    EXPECT_EQ(render(diff, colour).substr(0, 1 + c.line.size()), "\n" + c.line);
  }
}

TEST(DiffReportTest, CountsAndSectionsInColour) {
  ValidationDiff diff;
  diff.circles_removed = {tangle({"m", "n", "m"})};
  diff.rule_violations_removed = {violation("a", "b")};
  diff.summary = {ChangeStatus::Improved, 0, 1, 0, 1};
  const std::string out = render(diff, colour);
  // The sign is bold, the number has the plain colour and the words after them are unpainted.
  EXPECT_NE(out.find("  \x1b[1;32m-\x1b[0m \x1b[32m1\x1b[0m rule violation(s) fixed\n"), std::string::npos);
  EXPECT_NE(out.find("  \x1b[1;32m-\x1b[0m \x1b[32m1\x1b[0m circular dependency fixed\n"), std::string::npos);
  // Matching the heading together with the next line also shows that no blank line separates a
  // heading from its entries.
  EXPECT_NE(out.find("\x1b[1;32m✅ Fixed Circular Dependencies:\x1b[0m\n"
                     "  \x1b[32m🔄\x1b[0m \x1b[2mm → n → m\x1b[0m\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\x1b[1;34m📊 Summary:\x1b[0m\n"), std::string::npos);
}

}  // namespace
}  // namespace vireloom::cli::validation::diff
