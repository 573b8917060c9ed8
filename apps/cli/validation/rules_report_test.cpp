/*
 * Checks the text that the rule report appends to a string, mostly as exact output with padding,
 * blank lines and escape codes included. Two builders make endpoints and violations, and a third
 * helper renders one source excerpt and returns it. The tests share just two constant painters:
 * one without colour, which leaves the layout bare, and one with colour, which brings the codes
 * into the comparison. Where only a fragment matters, a test searches the output and prints it
 * whole on failure.
 */
#include "apps/cli/validation/rules_report.h"

#include <chrono>

#include <gtest/gtest.h>

namespace vireloom::cli {
namespace {

using namespace std::chrono_literals;
using vireloom::validation::RuleViolation;
using vireloom::validation::ValidationResult;
using vireloom::validation::ViolationLocation;

// Fills in the three name parts only, so the file path and line stay empty. A part left out is
// nullopt, which the cases below keep apart from an empty string.
ViolationLocation endpoint(std::optional<std::string> package, std::optional<std::string> module = {},
                           std::optional<std::string> item = {}) {
  ViolationLocation location;
  location.package = std::move(package);
  location.module = std::move(module);
  location.item = std::move(item);
  return location;
}

// Carries no source location, so the report shows just the "✗ from -> to" line for it and no
// excerpt.
RuleViolation violation(std::optional<std::string> from, std::optional<std::string> to) {
  return {endpoint(std::move(from)), endpoint(std::move(to)), std::nullopt};
}

const Painter no_colour(false);
const Painter colour(true);

TEST(RulesReportTest, NoViolationsPrintsCountsAndTheAllAllowedLine) {
  std::string out;
  // The 7 belongs in the checked line and the 5 in the allowed line; as they differ, swapping the
  // two fields would fail here. 1500us is 1,500,000 ns, which comes out as 1.50ms.
  display_rules_validation_result(out, no_colour, ValidationResult{{}, 7, 5}, 1500us, "vireloom.yaml");
  EXPECT_EQ(out,
            "\n"
            "   Checked 7 dependencies\n"
            "✅ All 5 dependencies are allowed by rules (1.50ms)\n");
}

TEST(RulesReportTest, HeaderIsBoldBlue) {
  std::string out;
  print_rules_validation_header(out, colour);
  EXPECT_EQ(out, "\x1b[1;34m📋 Validating dependency rules...\x1b[0m\n");
}

TEST(RulesReportTest, GroupsPairsInFirstSeenOrderAlignedByBytes) {
  ValidationResult result;
  result.dependencies_checked = 9;
  // "web -> db" occurs twice, so four violations fold into three edges, while the detail lines
  // still repeat it in input order. The widest left name, "<unknown>", has nine bytes, so "web"
  // gets six spaces of padding plus the two before the arrow.
  result.violations = {violation("web", "db"), violation("api", "db"), violation("web", "db"),
                       violation(std::nullopt, "core")};
  std::string out;
  display_rules_validation_result(out, no_colour, result, 2s, "vireloom.yml");
  EXPECT_EQ(out,
            "\n"
            "   Checked 9 dependencies\n"
            "❌ Found 4 rule violations (2.00s)\n"
            "\n"
            "   Disallowed package dependencies (3 unique edges):\n"
            "     web        →  db    (2 violations)\n"
            "     api        →  db    (1 violation)\n"
            "     <unknown>  →  core  (1 violation)\n"
            "\n"
            "  ✗ web -> db\n"
            "  ✗ api -> db\n"
            "  ✗ web -> db\n"
            "  ✗ <unknown> -> core\n"
            "\n"
            "💡 Add rules to 'vireloom.yml' to allow these dependencies,\n"
            "   or refactor the code to remove the disallowed dependencies.\n");
}

TEST(RulesReportTest, OnePairOfFiveViolationsSaysEdgeAndViolations) {
  ValidationResult result;
  // Five copies of one pair: the edge count takes the singular while the violation count beside it
  // takes the plural.
  for (int i = 0; i < 5; ++i) result.violations.push_back(violation("a", "b"));
  std::string out;
  display_rules_validation_result(out, no_colour, result, 0ns, "vireloom.yaml");
  EXPECT_NE(out.find("   Disallowed package dependencies (1 unique edge):\n"
                     "     a  →  b  (5 violations)\n"),
            std::string::npos)
      << out;
}

// Widths are bytes of the names: "é" (two bytes) pads like a two-letter
// name, so its arrow sits one column left of the ASCII rows.
TEST(RulesReportTest, PairPaddingCountsBytes) {
  ValidationResult result;
  result.violations = {violation("é", "abc"), violation("xyz", "ü")};
  std::string out;
  display_rules_validation_result(out, no_colour, result, 0ns, "vireloom.yaml");
  EXPECT_NE(out.find("     é   →  abc  (1 violation)\n"
                     "     xyz  →  ü   (1 violation)\n"),
            std::string::npos)
      << out;
}

TEST(RulesReportTest, FormatLocationJoinsPresentPartsOrFallsBack) {
  const struct {
    ViolationLocation location;
    std::string expected;
  } cases[] = {
      {endpoint("app", "ui::view", "Button"), "app::ui::view::Button"},
      {endpoint("p", "", "x"), "p::x"},
      {endpoint("core", "com::acme::Repository", "Repository"), "core::com::acme::Repository"},
      {endpoint("core", "com::acme::Repos", "Repository"), "core::com::acme::Repos::Repository"},
      {endpoint("p", std::nullopt, ""), "p"},
      {endpoint("", std::nullopt, std::nullopt), ""},
      {endpoint(std::nullopt, "ui", std::nullopt), "::ui"},
      {ViolationLocation{std::nullopt, std::nullopt, "src/a.ts", 12, std::nullopt}, "src/a.ts"},
      {ViolationLocation{}, "<unknown>"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_location(no_colour, c.location), c.expected);
}

// Each part is wrapped on its own, and the "::" takes the colour of the part that follows it.
TEST(RulesReportTest, FormatLocationColoursEachPart) {
  EXPECT_EQ(format_location(colour, endpoint("app", "ui", "Button")),
            "\x1b[36mapp\x1b[0m\x1b[37m::ui\x1b[0m\x1b[2m::Button\x1b[0m");
  EXPECT_EQ(format_location(colour, ViolationLocation{std::nullopt, std::nullopt, "f.ts", {}, {}}),
            "\x1b[33mf.ts\x1b[0m");
  EXPECT_EQ(format_location(colour, ViolationLocation{}), "\x1b[2m<unknown>\x1b[0m");
}

// The same location goes into the violation and into the call, so the two cannot disagree. The
// importing side is fixed to "web", since the cases vary only the statement and the target.
std::string diagnostic(const SourceLocation& location, const ViolationLocation& to,
                       const Painter& painter = no_colour) {
  RuleViolation v{endpoint("web"), to, location};
  std::string out;
  print_evidence_diagnostic(out, painter, location, v);
  return out;
}

// The needle is the package joined to the module, so "db" and "models" give "db::models": ten
// carets starting after the four bytes of "use ". In the fallback "    import a  " keeps four
// columns of indentation and gets eight carets, the trailing spaces being left out. A leading tab
// becomes one space in the caret row.
TEST(RulesReportTest, DiagnosticCaretPlacement) {
  const struct {
    std::string statement;
    ViolationLocation to;
    std::string caret_line;
  } cases[] = {
      // Needle "db" found twice: the first occurrence wins.
      {"use db; use db;", endpoint("db"), "    ^^"},
      {"use db::models::User;", endpoint("db", "models"), "    ^^^^^^^^^^"},
      // Empty module: the package alone is the needle.
      {"x db", endpoint("db", ""), "  ^^"},
      // Needle missing: under the trimmed statement, after its indentation.
      {"    import a  ", endpoint("zz"), "    ^^^^^^^^"},
      // No package: the trimmed statement too.
      {"\timport a", endpoint(std::nullopt), "\x20^^^^^^^^"},
      // Empty statement: one caret at the start.
      {"", endpoint("db"), "^"},
  };
  for (const auto& c : cases) {
    const std::string out = diagnostic({"f", 1234, c.statement}, c.to);
    EXPECT_EQ(out, "        --> f:1234\n"
                   "        |\n"
                   "   1234 | " + c.statement + "\n"
                   "        | " + c.caret_line + "\n"
                   "        |\n")
        << c.statement;
  }
}

// The number 7 is padded to two columns, which puts the bar after six columns; 1234 needs four
// columns and moves it to eight. The carets stand eight columns into the statement in both, under
// the "db" that follows "import '".
TEST(RulesReportTest, DiagnosticGutterIsAtLeastTwoWide) {
  EXPECT_EQ(diagnostic({"a.ts", 7, "import 'db'"}, endpoint("db")),
            "      --> a.ts:7\n"
            "      |\n"
            "    7 | import 'db'\n"
            "      |         ^^\n"
            "      |\n");
  EXPECT_EQ(diagnostic({"a.ts", 1234, "import 'db'"}, endpoint("db")),
            "        --> a.ts:1234\n"
            "        |\n"
            "   1234 | import 'db'\n"
            "        |         ^^\n"
            "        |\n");
}

// The padded number " 3" is painted as one piece, so the escape bytes do not disturb the
// alignment. The path and the statement stay unpainted.
TEST(RulesReportTest, DiagnosticInColour) {
  EXPECT_EQ(diagnostic({"a.ts", 3, "import 'db'"}, endpoint("db"), colour),
            "      \x1b[1;34m-->\x1b[0m a.ts:3\n"
            "      \x1b[1;34m|\x1b[0m\n"
            "   \x1b[1;34m 3\x1b[0m \x1b[1;34m|\x1b[0m import 'db'\n"
            "      \x1b[1;34m|\x1b[0m         \x1b[1;31m^^\x1b[0m\n"
            "      \x1b[1;34m|\x1b[0m\n");
}

TEST(RulesReportTest, ControlCharactersFromTheRepositoryAreEscaped) {
  std::string out;
  RuleViolation v{endpoint("web\x1b[2J"), endpoint("db"),
                  SourceLocation{"a\x07.ts", 1, "import 'db' \x1b]0;owned\x07"}};
  display_violation_detail(out, colour, v);
  // With colour on, the output holds escape sequences of the painter's own, so the check looks for
  // the full sequence from the name and not for a bare ESC. The painter writes no BEL, so that one
  // can be searched for alone.
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x07'), std::string::npos) << out;
  EXPECT_NE(out.find("web\\u{1b}[2J"), std::string::npos) << out;
  EXPECT_NE(out.find("import 'db' \\u{1b}]0;owned\\u{7}"), std::string::npos) << out;
}

}  // namespace
}  // namespace vireloom::cli
