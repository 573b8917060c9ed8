/*
 * Compares rendered reports with their full expected text, or with their ending where the
 * beginning is covered elsewhere, so wording, blank lines and indentation are all fixed here.
 * Builders supply a set of violations, a circle of two modules and a tangle of three packages, and
 * tests alter copies of the tangle to reach single branches. The grouping and location helpers are
 * also tested directly, since their edge cases would be hard to see in a whole report.
 */
#include "core/validation/markdown.h"

#include <gtest/gtest.h>

#include "core/validation/test_models.h"

namespace vireloom::validation {
namespace {

using namespace testing;

// Without `to_package` the target has just an item, which renders as `::X` and is grouped under
// `<unknown>`.
RuleViolation violation(std::string from_package, std::string from_module,
                        std::optional<std::string> to_package, std::string to_item,
                        std::optional<SourceLocation> location) {
  RuleViolation v;
  v.from = with_module(with_package({}, std::move(from_package)), std::move(from_module));
  if (to_package) v.to = with_package(v.to, *to_package);
  v.to = with_item(v.to, std::move(to_item));
  v.location = std::move(location);
  return v;
}

// The two web → db violations are kept apart by one with another target, so grouping has to find
// an earlier group again rather than merge neighbours. The source modules differ too, which shows
// that groups look at packages alone.
ValidationResult two_pairs() {
  ValidationResult result;
  result.violations = {violation("web", "ui", "db", "Store", loc("web/ui.ts", 4)),
                       violation("web", "ui::view", std::nullopt, "X", std::nullopt),
                       violation("web", "api", "db", "Conn", loc("web/api.ts", 9))};
  result.dependencies_checked = 10;
  result.dependencies_allowed = 7;
  return result;
}

// A default result has checked nothing, so it gives the "No dependencies" sentence and not the one
// about allowed dependencies. In the full report, the violation without a location simply has no
// indented line under it.
TEST(RenderRulesMarkdown, AllowedAndViolations) {
  ValidationResult clean;
  EXPECT_EQ(render_rules_markdown(clean),
            "# Rule Validation\n\nNo dependencies were checked against the rules.\n");

  EXPECT_EQ(render_rules_markdown(two_pairs()),
            "# Rule Validation\n"
            "\n"
            "Found 3 rule violations across 2 disallowed edges.\n"
            "\n"
            "### Disallowed edges\n"
            "- web → db (2 violations)\n"
            "- web → <unknown> (1 violation)\n"
            "\n"
            "### Violations\n"
            "- web::ui → db::Store\n"
            "  - web/ui.ts:4\n"
            "- web::ui::view → ::X\n"
            "- web::api → db::Conn\n"
            "  - web/api.ts:9\n");

  ValidationResult single;
  single.violations = {violation("a", "m", "b", "I", std::nullopt)};
  EXPECT_EQ(render_rules_markdown(single),
            "# Rule Validation\n\nFound 1 rule violations across 1 disallowed edge.\n\n"
            "### Disallowed edges\n- a → b (1 violation)\n\n### Violations\n- a::m → b::I\n");
}

// Joined into one text, the pairs ("a\0", "b") and ("a", "\0b") would be the same three
// characters. They must stay two groups, with counts 2 and 1. The `s` suffix matters: without it
// the strings would be cut at the zero character.
TEST(GroupViolations, PairsAreKeptApartWhateverTheirCharacters) {
  using namespace std::string_literals;
  std::vector<RuleViolation> violations = {
      violation("a\0"s, "m", "b"s, "I", std::nullopt),
      violation("a"s, "m", "\0b"s, "I", std::nullopt),
      violation("a\0"s, "m", "b"s, "J", std::nullopt)};
  auto groups = group_violations(violations);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0], (std::pair<PackagePair, std::size_t>{{"a\0"s, "b"s}, 2}));
  EXPECT_EQ(groups[1], (std::pair<PackagePair, std::size_t>{{"a"s, "\0b"s}, 1}));
}

TEST(FormatLocation, PartsFileOrUnknown) {
  struct Case {
    ViolationLocation location;
    const char* expected;
  };
  // A line number without a file or a name identifies nothing, so this location falls through to
  // `<unknown>`.
  ViolationLocation line_only;
  line_only.line = 12;
  std::vector<Case> cases = {
      {with_item(with_module(with_package({}, "app"), "ui::view"), "Button"),
       "app::ui::view::Button"},
      {with_module({}, "ui"), "::ui"},
      // A class named by its module and again as the item shows once.
      {with_item(with_module(with_package({}, "core"), "com::acme::Repository"), "Repository"),
       "core::com::acme::Repository"},
      {with_item(with_module(with_package({}, "core"), "Repository"), "Repository"), "core::Repository"},
      {with_item(with_module(with_package({}, "core"), "com::acme::Repos"), "Repository"),
       "core::com::acme::Repos::Repository"},
      {with_item(with_package({}, "core"), "Repository"), "core::Repository"},
      {with_item(with_module(with_package({}, "p"), ""), ""), "p"},
      {with_package({}, ""), ""},
      {with_file(with_module({}, ""), "src/x.ts"), "src/x.ts"},
      {line_only, "<unknown>"},
  };
  // An empty module does not count as a name, so the location with a file falls back to its path.
  // An empty package does count and gives an empty text.
  for (const auto& c : cases) EXPECT_EQ(format_location(c.location), c.expected);
}

// Has two members, which is below the tangle limit, so no cuts are printed even though `cycles`
// holds a loop. The second edge has no location and adds no line to the report.
CircularDependency pair_circle() {
  CircularDependency c;
  c.cycle = {"core::a", "core::b", "core::a"};
  c.members = {"core::a", "core::b"};
  c.package = "core";
  c.evidence = {{"core::a", "core::b", {loc("core/a.ts", 3, "import b")}},
                {"core::b", "core::a", {}}};
  c.cycles = {c.evidence};
  return c;
}

// A tangle of three packages with two loops: p → q → p and p → q → r → p.
CircularDependency package_tangle(bool truncated) {
  CircularDependency c;
  c.cycle = {"p", "q", "p"};
  c.members = {"p", "q", "r"};
  // The three kinds of statement are spread over the edges: text with spaces around it, an empty
  // one, and one made of spaces. This edge lies on both loops, so cutting it alone dissolves the
  // tangle.
  CycleEvidence pq{"p", "q", {loc("p/a.ts", 1, "  use q;  "), loc("p/b.ts", 2, "")}};
  CycleEvidence qp{"q", "p", {loc("q/a.ts", 5, "   ")}};
  // Has no location, which leads to the short form of the cut line, without a reference count.
  CycleEvidence qr{"q", "r", {}};
  CycleEvidence rp{"r", "p", {loc("r/a.ts", 7, "use p;")}};
  // The evidence follows the representative loop p → q → p, so r/a.ts is not among the places
  // listed under it.
  c.evidence = {pq, qp};
  c.cycles = {{pq, qp}, {pq, qr, rp}};
  // Changes just the note in the heading of the cuts; the loops are the same either way.
  c.cycles_truncated = truncated;
  return c;
}

// Cutting p → q breaks 2 of 2 loops, so no second cut follows. Its first statement is printed
// trimmed, and the empty one leaves the place alone. The evidence lines above the cuts show the
// same places without statements.
TEST(RenderCirclesMarkdown, PairsTanglesAndCuts) {
  EXPECT_EQ(render_circles_markdown({}), "# Circular Dependencies\n\nNo circular dependencies found.\n");
  EXPECT_EQ(render_circles_markdown({pair_circle(), package_tangle(false)}),
            "# Circular Dependencies\n"
            "\n"
            "Found 2 circular dependencies.\n"
            "\n"
            "- core::a → core::b → core::a (within `core`)\n"
            "  - core/a.ts:3\n"
            "- Tangle of 3 modules (cross-package): p, q, r\n"
            "  - representative loop: p → q → p\n"
            "  - p/a.ts:1\n"
            "  - p/b.ts:2\n"
            "  - q/a.ts:5\n"
            "  - suggested cuts to dissolve the tangle (2 loops):\n"
            "    - cut p → q — breaks 2 of 2 loops, 2 references\n"
            "      - p/a.ts:1 `use q;`\n"
            "      - p/b.ts:2\n");
  EXPECT_EQ(render_circles_markdown({pair_circle()}),
            "# Circular Dependencies\n\nFound 1 circular dependency.\n\n"
            "- core::a → core::b → core::a (within `core`)\n  - core/a.ts:3\n");
}

// Covers what the combined report prints for a cut with references, for one without, and for a
// tangle that has no loops to cut. The truncation flag stays set on the altered tangle, which is
// why the heading carries the note about enumerated loops.
TEST(RenderValidationMarkdown, CutsPointToCheckCircles) {
  CircularDependency tangle = package_tangle(true);
  // Over the longer loop alone, q → r ranks first: it carries no reference.
  tangle.cycles = {tangle.cycles[1].to_vector()};
  EXPECT_EQ(render_validation_markdown(ValidationResult{}, {tangle}),
            "# Validation\n"
            "\n"
            "## Rules\n"
            "\n"
            "No dependencies were checked against the rules.\n"
            "\n"
            "## Circular dependencies\n"
            "\n"
            "Found 1 circular dependency.\n"
            "\n"
            "- Tangle of 3 modules (cross-package): p, q, r\n"
            "  - representative loop: p → q → p\n"
            "  - p/a.ts:1\n"
            "  - p/b.ts:2\n"
            "  - q/a.ts:5\n"
            "  - suggested cuts to dissolve the tangle (1 loops (ranked over the first enumerated "
            "loops only)):\n"
            "    - cut q → r — breaks 1 of 1 loops\n");
  // A cut with located references points to check-circles for them; one
  // without (Java, Kotlin, C#, Python) ends after its loop count, in both
  // reports.
  EXPECT_TRUE(render_validation_markdown(ValidationResult{}, {package_tangle(false)})
                  .ends_with("    - cut p → q — breaks 2 of 2 loops, 2 references (run check-circles for the "
                             "exact statements)\n"));
  EXPECT_TRUE(render_circles_markdown({tangle}).ends_with("    - cut q → r — breaks 1 of 1 loops\n"));
  // There are still three members, so the circle is still printed as a tangle, but with no loops
  // there is no cut and the heading goes too. The report then ends with the last evidence line.
  tangle.cycles.clear();
  std::string without_cuts = render_validation_markdown(ValidationResult{}, {tangle});
  EXPECT_EQ(without_cuts.find("suggested cuts"), std::string::npos);
  EXPECT_TRUE(without_cuts.ends_with("  - q/a.ts:5\n"));
}

TEST(RenderCirclesMarkdown, CutLocationsShowTrimmedStatements) {
  CircularDependency tangle = package_tangle(false);
  // One edge is enough here, because suggest_cuts counts edges per stored loop. Its single
  // location gives "1 reference" in the singular, and its blank statement leaves an empty pair of
  // backticks.
  tangle.cycles = {{{"q", "p", {loc("q/a.ts", 5, "   ")}}}};
  std::string text = render_circles_markdown({tangle});
  EXPECT_TRUE(text.ends_with("    - cut q → p — breaks 1 of 1 loops, 1 reference\n"
                             "      - q/a.ts:5 ``\n"))
      << text;
}

// The second placement fills one list and leaves the other empty, so both forms of a section
// appear in one report.
TEST(RenderPlacementMarkdown, LayerAndEdgeSections) {
  Placement none;
  EXPECT_EQ(render_placement_markdown(none, "web::x"),
            "## Placement: web::x\n\n- Layer: none (not in any declared layer)\n"
            "- May depend on: nothing\n- May be depended on by: nothing\n");
  Placement ui{"ui", {{"domain", "ui → domain"}, {"shared", "ui → shared"}}, {}};
  EXPECT_EQ(render_placement_markdown(ui, "web::ui"),
            "## Placement: web::ui\n\n- Layer: ui\n- May depend on:\n"
            "  - domain (ui → domain)\n  - shared (ui → shared)\n- May be depended on by: nothing\n");
}

// The path given to the first case starts at the target and ends at the source; the renderer adds
// the source in front. An empty path still gives a line, holding the source alone.
TEST(RenderCycleVerdictMarkdown, ClosingPathOrSafe) {
  EXPECT_EQ(render_cycle_verdict_markdown({true, {"p::b", "p::a"}}, "p::a", "p::b"),
            "## Would create a cycle: p::a → p::b\n\nAdding this edge closes the loop:\n"
            "p::a → p::b → p::a\n");
  EXPECT_EQ(render_cycle_verdict_markdown({true, {}}, "p::a", "p::b"),
            "## Would create a cycle: p::a → p::b\n\nAdding this edge closes the loop:\np::a\n");
  EXPECT_EQ(render_cycle_verdict_markdown({false, {}}, "p::a", "p::b"),
            "## No cycle: p::a → p::b is safe to add\n\n"
            "`p::a` is not reachable from `p::b`, so this dependency would not close a loop.\n");
}

// The two verdicts differ in whether their optional layer names are set, but neither report prints
// those fields: the heading comes from the flag and the two names passed in, and the body is the
// reason.
TEST(RenderDependencyVerdictMarkdown, HeadingAndReason) {
  DependencyVerdict allowed{true, "ui", "domain", "Allowed by rule ui → domain.", std::nullopt};
  EXPECT_EQ(render_dependency_verdict_markdown(allowed, "web::ui", "web::core"),
            "## Allowed: web::ui → web::core\n\nAllowed by rule ui → domain.\n");
  DependencyVerdict denied{false, std::nullopt, std::nullopt, "No.", std::nullopt};
  EXPECT_EQ(render_dependency_verdict_markdown(denied, "a", "b"), "## Denied: a → b\n\nNo.\n");
}

}  // namespace
}  // namespace vireloom::validation
