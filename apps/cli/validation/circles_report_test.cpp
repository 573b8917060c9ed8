/*
 * Compares the text of the circular-dependency report and of the validation summary box with exact
 * expected strings. The tests build their input by hand, mostly through tangle, hand it to a
 * function that appends to a string, and then compare the whole text or search it for fragments.
 * Elapsed times are passed in as fixed durations, so no result depends on the clock. The plain
 * painter is used where layout matters, the colouring one where the escape sequences around each
 * piece matter.
 */
#include "apps/cli/validation/circles_report.h"

#include <chrono>

#include <gtest/gtest.h>

#include "core/text.h"

namespace vireloom::cli {
namespace {

using namespace std::chrono_literals;
using vireloom::validation::CircularDependency;
using vireloom::validation::CycleEvidence;
using vireloom::validation::ValidationResult;

const Painter no_colour(false);
const Painter colour(true);

// The loop is given closed, with its first name repeated at the end. The package decides the
// section: std::nullopt puts the loop under the cross-package heading, a name puts it under that
// package in the module-level section. Without evidence the report prints the loop line alone.
CircularDependency tangle(std::vector<std::string> loop, std::optional<std::string> package,
                          std::vector<CycleEvidence> evidence = {}) {
  CircularDependency circle;
  circle.cycle = std::move(loop);
  circle.package = std::move(package);
  circle.evidence = std::move(evidence);
  return circle;
}

// An empty list takes a short path with no headings and no closing count. The duration keeps two
// decimals even for whole nanoseconds, so 250ns is printed as 250.00ns.
TEST(CirclesReportTest, NoTanglesIsOneGreenLine) {
  std::string out;
  display_circular_dependency_result(out, colour, {}, 250ns);
  EXPECT_EQ(out, "\x1b[1;32m✅ No circular dependencies found! (250.00ns)\x1b[0m\n");
}

// The hop from api to web has no source locations, and the expected text has no line for it: a hop
// is listed only with something to show under it. The module-level block is nested under its
// package, so its loop starts two columns further right and its evidence three.
TEST(CirclesReportTest, CrossPackageThenModuleLevelWithEvidence) {
  const std::vector<CircularDependency> circles = {
      tangle({"web", "api", "web"}, std::nullopt,
             {{"web", "api", {{"web/a.ts", 3, "import 'api'"}, {"web/b.ts", 9, "import 'api/x'"}}},
              {"api", "web", {}}}),
      tangle({"core::a", "core::b", "core::a"}, "core",
             {{"core::a", "core::b", {{"core/a.ts", 1, "import './b'"}}}}),
  };
  std::string out;
  display_circular_dependency_result(out, no_colour, circles, 3ms);
  EXPECT_EQ(out,
            "📦 Cross-package circular dependencies (1):\n"
            "  🔄 web → api → web\n"
            "     → web → api\n"
            "       📄 web/a.ts:3\n"
            "          import 'api'\n"
            "       📄 web/b.ts:9\n"
            "          import 'api/x'\n"
            "\n"
            "🧩 Module-level circular dependencies (1):\n"
            "  📁 core (1 cycles):\n"
            "    🔄 core::a → core::b → core::a\n"
            "        → core::a → core::b\n"
            "          📄 core/a.ts:1\n"
            "             import './b'\n"
            "\n"
            "❌ Found 2 circular dependencies (3.00ms)\n");
}

// Two loops of one package share a single package line that counts them. The blank line belongs
// between the two sections, so with no cross-package loops the text starts directly with the
// module-level heading.
TEST(CirclesReportTest, OnlyModuleLevelHasNoBlankLineBeforeItsHeading) {
  std::string out;
  display_circular_dependency_result(
      out, no_colour, {tangle({"p::a", "p::b", "p::a"}, "p"), tangle({"p::c", "p::d", "p::c"}, "p")}, 0ns);
  EXPECT_EQ(out,
            "🧩 Module-level circular dependencies (2):\n"
            "  📁 p (2 cycles):\n"
            "    🔄 p::a → p::b → p::a\n"
            "    🔄 p::c → p::d → p::c\n"
            "\n"
            "❌ Found 2 circular dependencies (0.00ns)\n");
}

// In the loop line the arrows are part of the yellow text, while in the hop line the arrow between
// the two names stays unpainted. The closing line keeps its plural wording for a count of one.
TEST(CirclesReportTest, EvidenceInColour) {
  std::string out;
  display_circular_dependency_result(
      out, colour, {tangle({"a", "b", "a"}, std::nullopt, {{"a", "b", {{"a/x.ts", 4, "import 'b'"}}}})},
      1s);
  EXPECT_EQ(out,
            "\x1b[1;31m📦 Cross-package circular dependencies (1):\x1b[0m\n"
            "  \x1b[31m🔄\x1b[0m \x1b[33ma → b → a\x1b[0m\n"
            "     \x1b[2m→\x1b[0m \x1b[2ma\x1b[0m → \x1b[36mb\x1b[0m\n"
            "       \x1b[2m📄\x1b[0m \x1b[2ma/x.ts\x1b[0m:\x1b[34m4\x1b[0m\n"
            "          \x1b[2;3mimport 'b'\x1b[0m\n"
            "\n"
            "\x1b[1;31m❌ Found 1 circular dependencies (1.00s)\x1b[0m\n");
}

TEST(CirclesReportTest, LongStatementsAreCutAt77BytesOnACharacterBoundary) {
  // The limit is 80 bytes: a statement of 80 stays whole, while one of 81 becomes 77 bytes plus
  // three dots, which is 80 again.
  EXPECT_EQ(shorten_statement(std::string(80, 'x')), std::string(80, 'x'));
  EXPECT_EQ(shorten_statement(std::string(81, 'x')), std::string(77, 'x') + "...");
  // "é" straddles bytes 77 and 78: the cut moves before it.
  const std::string straddling = std::string(76, 'x') + "é" + std::string(10, 'y');
  // The statement has 76 + 2 + 10 = 88 bytes. A cut at 77 would leave half of the two-byte
  // character and produce invalid UTF-8, so 76 bytes are kept and the result is 79 bytes long.
  EXPECT_EQ(shorten_statement(straddling), std::string(76, 'x') + "...");
  // "é" ending exactly at byte 77 is kept whole.
  const std::string ending = std::string(75, 'x') + "é" + std::string(10, 'y');
  // Here 75 + 2 = 77, so the cut falls right after the character and no step back is needed.
  EXPECT_EQ(shorten_statement(ending), std::string(75, 'x') + "é...");
  // Multi-byte characters within 80 bytes: printed whole.
  const std::string short_wide = std::string(70, 'x') + "→→→";
  // Each arrow takes three bytes, so this is 70 + 9 = 79 bytes, just inside the limit.
  EXPECT_EQ(shorten_statement(short_wide), short_wide);
}

// A raw carriage return or erase sequence in a path or statement would let the terminal overwrite
// the line being reported, so such bytes must come out as visible text.
TEST(CirclesReportTest, StatementsWithControlCharactersAreEscaped) {
  std::string out;
  display_circular_dependency_result(
      out, colour,
      {tangle({"a", "b", "a"}, std::nullopt, {{"a", "b", {{"a\x1b[31m.ts", 4, "import 'b'\r\x1b[2K"}}}})},
      1s);
  // The painter writes escape sequences of its own, so a search for a bare escape byte would prove
  // nothing. The erase sequence can come only from the data, and the colour code inside the path
  // is checked through its escaped spelling instead.
  EXPECT_EQ(out.find("\x1b[2K"), std::string::npos) << out;
  EXPECT_NE(out.find("a\\u{1b}[31m.ts"), std::string::npos) << out;
  EXPECT_NE(out.find("import 'b'\\u{d}\\u{1b}[2K"), std::string::npos) << out;
}

TEST(SummaryBoxTest, RowsFillTheBoxAndValuesTakeTheirStyles) {
  ValidationResult result;
  // Default-constructed violations are enough, because the box shows how many there are and
  // nothing about them.
  result.violations.resize(2);
  result.dependencies_checked = 10;
  result.dependencies_allowed = 8;
  std::string out;
  print_validation_summary(out, no_colour, result, {}, 1500ms);
  EXPECT_EQ(out,
            "\n"
            "╭───────────────────────────────────────────────────────╮\n"
            "│                  Validation Summary                   │\n"
            "├───────────────────────────────────────────────────────┤\n"
            "│  Status                                       FAILED  │\n"
            "│  Rule violations                                   2  │\n"
            "│    ↳ dependencies checked                         10  │\n"
            "│    ↳ dependencies allowed                          8  │\n"
            "│  Circular dependencies                             0  │\n"
            "│    ↳ cross-package                                 0  │\n"
            "│    ↳ within-package                                0  │\n"
            "│  Total duration                                1.50s  │\n"
            "╰───────────────────────────────────────────────────────╯\n"
            "\n");
}

// With no violations and no loops the status passes, and the two main counts are green at zero.
// The indented detail rows stay dimmed and the duration cyan whatever their values.
TEST(SummaryBoxTest, NothingFoundPassesInGreen) {
  std::string out;
  print_validation_summary(out, colour, ValidationResult{{}, 4, 4}, {}, 2500us);
  // The gap follows from the width of 55: minus two margins of 2, minus 6 for "Status" and 6 for
  // "PASSED", leaves 39 spaces. Escape codes are not counted, or coloured rows would come out
  // short.
  EXPECT_NE(out.find("\x1b[2m│\x1b[0m  Status" + std::string(39, ' ') + "\x1b[1;32mPASSED\x1b[0m  \x1b[2m│\x1b[0m\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  Rule violations" + std::string(35, ' ') + "\x1b[1;32m0\x1b[0m"), std::string::npos);
  EXPECT_NE(out.find("  Circular dependencies" + std::string(29, ' ') + "\x1b[1;32m0\x1b[0m"), std::string::npos);
  EXPECT_NE(out.find("    ↳ dependencies checked" + std::string(26, ' ') + "\x1b[2m4\x1b[0m"), std::string::npos);
  EXPECT_NE(out.find("Total duration" + std::string(31, ' ') + "\x1b[36m2.50ms\x1b[0m"), std::string::npos)
      << out;
  // A blank line before and after sets the box apart from surrounding output, and the border is
  // dimmed as one piece.
  EXPECT_TRUE(out.starts_with("\n\x1b[2m╭")) << out;
  EXPECT_TRUE(out.ends_with("╯\x1b[0m\n\n")) << out;
}

// Loops alone are enough to fail the run, yet each count keeps its own verdict: zero rule
// violations stay green beside three loops in red. The split into 1 and 2 comes from whether a
// loop has a package.
TEST(SummaryBoxTest, CountsTanglesByKindAndColoursTheVerdicts) {
  std::string out;
  print_validation_summary(out, colour, ValidationResult{},
                           {tangle({"a", "b", "a"}, std::nullopt), tangle({"p::a", "p::b", "p::a"}, "p"),
                            tangle({"p::c", "p::d", "p::c"}, "p")},
                           0ns);
  EXPECT_NE(out.find("\x1b[2m│\x1b[0m  Status" + std::string(39, ' ') + "\x1b[1;31mFAILED\x1b[0m  \x1b[2m│\x1b[0m\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  Rule violations" + std::string(35, ' ') + "\x1b[1;32m0\x1b[0m"), std::string::npos);
  EXPECT_NE(out.find("  Circular dependencies" + std::string(29, ' ') + "\x1b[1;31m3\x1b[0m"), std::string::npos);
  EXPECT_NE(out.find("    ↳ cross-package" + std::string(33, ' ') + "\x1b[2m1\x1b[0m"), std::string::npos);
  EXPECT_NE(out.find("    ↳ within-package" + std::string(32, ' ') + "\x1b[2m2\x1b[0m"), std::string::npos);
  EXPECT_NE(out.find("\x1b[1mValidation Summary\x1b[0m"), std::string::npos);
  EXPECT_NE(out.find("Total duration" + std::string(31, ' ') + "\x1b[36m0.00ns\x1b[0m"), std::string::npos);
}

// "↳" and "µ" are one character each but two or three bytes: the padding
// counts characters, so every row still fills 55 between the bars.
TEST(SummaryBoxTest, PaddingCountsCharactersNotBytes) {
  const struct {
    std::string label;
    std::string value;
  } cases[] = {
      {"Total duration", "12.34µs"},
      {"  ↳ cross-package", "3"},
      {"  ↳ dependencies checked", "1234567"},
      {"Status", "PASSED"},
  };
  for (const auto& c : cases) {
    std::string out;
    print_row(out, no_colour, c.label, c.value, RowValueKind::Detail);
    // Between the bars: "  " + label + padding + value + "  ".
    ASSERT_TRUE(out.starts_with("│") && out.ends_with("│\n")) << out;
    // Takes off the bar at the front, then the bar and the newline at the end. The bar is three
    // bytes in UTF-8, so its byte size is used and not 1.
    const std::string inner = out.substr(std::string("│").size(),
                                         out.size() - 2 * std::string("│").size() - 1);
    EXPECT_EQ(text::char_count(inner), kSummaryBoxWidth) << out;
    EXPECT_TRUE(inner.ends_with(c.value + "  ")) << out;
  }
  std::string duration;
  // The value is 7 characters but 8 bytes. Counting characters gives 55 - 4 - 14 - 7 = 30 spaces;
  // counting bytes would give 29 and pull the right bar in by one.
  print_row(duration, no_colour, "Total duration", "12.34µs", RowValueKind::Duration);
  EXPECT_EQ(duration, "│  Total duration" + std::string(30, ' ') + "12.34µs  │\n");
}

TEST(SummaryBoxTest, OverlongRowsGetNoPadding) {
  std::string out;
  // The row needs 2 + 50 + 2 + 2 = 56 characters, one more than the box holds. The padding must
  // stop at zero here, and the row runs over the edge with its text uncut.
  print_row(out, no_colour, std::string(50, 'l'), "12", RowValueKind::Detail);
  EXPECT_EQ(out, "│  " + std::string(50, 'l') + "12  │\n");
}

}  // namespace
}  // namespace vireloom::cli
