/*
 * Exercises ValidationDiff::compare from three sides: the overall status, the rule for when two
 * records count as the same, and the JSON form of the result. Builders make violations that differ
 * in packages or line, and circles with or without members, since members change how circles are
 * matched. The table tests run compare once per case and check the lists or counts together with
 * the status, which compare derives from those counts. The last test compares the whole serialized
 * text, so key order matters there.
 */
#include "core/validation/diff.h"

#include <gtest/gtest.h>

#include "core/validation/test_models.h"

namespace vireloom::validation {
namespace {

using namespace testing;

// Two calls with the same packages but different `line` values give records that are unequal under
// == yet share one display text. The identity test relies on that difference.
RuleViolation violation(std::string from, std::string to, std::uint64_t line = 1) {
  return RuleViolation{with_package({}, std::move(from)), with_package({}, std::move(to)),
                       loc("src/a.ts", line)};
}

// Leaves `members` empty, so circles built here are matched by their text alone.
CircularDependency circle(std::vector<std::string> cycle) {
  CircularDependency c;
  c.cycle = std::move(cycle);
  return c;
}

// The counts of violations and circles are summed before the status is chosen. Replacing a
// violation by a circle therefore gives 1 added and 1 removed, which is Mixed, although neither
// kind of record changed in both directions. Clean needs both outputs to be empty; two equal
// outputs with content are Unchanged.
TEST(ValidationDiff, StatusOfEveryKindOfChange) {
  ValidationOutput empty;
  ValidationOutput one_violation{{violation("a", "b")}, {}};
  ValidationOutput one_circle{{}, {circle({"a", "b", "a"})}};
  ValidationOutput both{{violation("a", "b")}, {circle({"a", "b", "a"})}};
  struct Case {
    const char* name;
    ValidationOutput base;
    ValidationOutput head;
    ChangeStatus status;
    std::uint64_t added;
    std::uint64_t removed;
  };
  std::vector<Case> cases = {
      {"both empty", empty, empty, ChangeStatus::Clean, 0, 0},
      {"equal and non-empty", both, both, ChangeStatus::Unchanged, 0, 0},
      {"fix a violation, add a circle", one_violation, one_circle, ChangeStatus::Mixed, 1, 1},
      {"only added", empty, one_violation, ChangeStatus::Worsened, 1, 0},
      {"only removed", one_circle, empty, ChangeStatus::Improved, 0, 1},
  };
  for (const auto& c : cases) {
    auto diff = ValidationDiff::compare(c.base, c.head);
    EXPECT_EQ(diff.summary.status, c.status) << c.name;
    EXPECT_EQ(diff.summary.rule_violations_added_count + diff.summary.circles_added_count,
              c.added)
        << c.name;
    EXPECT_EQ(diff.summary.rule_violations_removed_count + diff.summary.circles_removed_count,
              c.removed)
        << c.name;
  }
}

// The base repeats a → c and the head repeats a → b, to show that repeats are not paired off: both
// head copies match the single base a → b, and both base copies of a → c are reported as removed.
TEST(ValidationDiff, IdentityIsTheDisplayTextAlone) {
  ValidationOutput base{{violation("a", "b", 3), violation("a", "c"), violation("a", "c")},
                        {circle({"x", "y", "x"})}};
  RuleViolation moved = violation("a", "b", 9);
  // Neither the new line nor this file path enters the display text of an endpoint that has a
  // package, so the record still matches the base.
  moved.from.file_path = "elsewhere.ts";
  // The same loop started from its other node has a different text. The comparison does not rotate
  // cycles, so this one counts as added and the base's as removed.
  CircularDependency rotated = circle({"y", "x", "y"});
  ValidationOutput head{{moved, moved, violation("d", "e")}, {rotated}};
  auto diff = ValidationDiff::compare(base, head);
  // The head's copy (new line) is kept, both head repeats count as unchanged.
  EXPECT_EQ(diff.rule_violations_unchanged, (std::vector<RuleViolation>{moved, moved}));
  EXPECT_EQ(diff.rule_violations_added, (std::vector<RuleViolation>{violation("d", "e")}));
  EXPECT_EQ(diff.rule_violations_removed,
            (std::vector<RuleViolation>{violation("a", "c"), violation("a", "c")}));
  EXPECT_EQ(diff.circles_added, (std::vector<CircularDependency>{rotated}));
  EXPECT_EQ(diff.circles_removed, (std::vector<CircularDependency>{circle({"x", "y", "x"})}));
  EXPECT_EQ(diff.summary.status, ChangeStatus::Mixed);
}

// Adds members to a circle so that the subset test applies as well as the text.
CircularDependency tangle(std::vector<std::string> cycle, std::vector<std::string> members) {
  CircularDependency c = circle(std::move(cycle));
  c.members = std::move(members);
  return c;
}

// Matching runs in both directions, and each direction asks whether one member set lies within the
// other. For the shrunk tangle, the head's {a, b} lies within the base's {a, b, c}, so the head
// copy is unchanged; the base's set does not lie within the head's, so the base copy is also
// removed. That gives 0 added and 1 removed, hence Improved.
TEST(ValidationDiff, TanglesOfOneTextAreToldApartByTheirMembers) {
  const std::vector<std::string> loop = {"app::a", "app::b", "app::a"};
  const CircularDependency pair = tangle(loop, {"app::a", "app::b"});
  const CircularDependency triple = tangle(loop, {"app::a", "app::b", "app::c"});
  const CircularDependency other_pair = tangle(loop, {"app::a", "app::b", "app::d"});
  // Saved by an earlier version: no members, so only the text tells.
  const CircularDependency bare = circle(loop);
  using Circles = std::vector<CircularDependency>;
  struct Case {
    const char* name;
    Circles base;
    Circles head;
    Circles added;
    Circles removed;
    Circles unchanged;
    ChangeStatus status;
  };
  const std::vector<Case> cases = {
      {"same members in another order", {pair}, {tangle(loop, {"app::b", "app::a"})}, {}, {},
       {tangle(loop, {"app::b", "app::a"})}, ChangeStatus::Unchanged},
      // The base copy is in no list: the grown head copy stands for it.
      {"grown tangle", {pair}, {triple}, {triple}, {}, {}, ChangeStatus::Worsened},
      {"shrunk tangle", {triple}, {pair}, {}, {triple}, {pair}, ChangeStatus::Improved},
      {"members that overlap, neither holding the other", {triple}, {other_pair}, {other_pair}, {triple}, {},
       ChangeStatus::Mixed},
      {"base without members", {bare}, {triple}, {}, {}, {triple}, ChangeStatus::Unchanged},
      {"head without members", {triple}, {bare}, {}, {}, {bare}, ChangeStatus::Unchanged},
      // Members never match across texts.
      {"other text, same members", {pair}, {tangle({"app::b", "app::a", "app::b"}, {"app::a", "app::b"})},
       {tangle({"app::b", "app::a", "app::b"}, {"app::a", "app::b"})}, {pair}, {}, ChangeStatus::Mixed},
      // One base copy of the text is enough for each head copy, as with texts.
      {"two head copies inside one base copy", {triple}, {pair, triple}, {}, {}, {pair, triple},
       ChangeStatus::Unchanged},
  };
  for (const auto& c : cases) {
    // Both outputs carry no violations, so the status follows from the circles alone.
    const auto diff = ValidationDiff::compare({{}, c.base}, {{}, c.head});
    EXPECT_EQ(diff.circles_added, c.added) << c.name;
    EXPECT_EQ(diff.circles_removed, c.removed) << c.name;
    EXPECT_EQ(diff.circles_unchanged, c.unchanged) << c.name;
    EXPECT_EQ(diff.summary.circles_added_count, c.added.size()) << c.name;
    EXPECT_EQ(diff.summary.circles_removed_count, c.removed.size()) << c.name;
    EXPECT_EQ(diff.summary.status, c.status) << c.name;
  }
}

// Empty lists must appear as `[]` rather than be left out, and the endpoints show just the package
// because no other part was set. Comparing the dumped text instead of parsed JSON is what makes
// the order of the keys part of the check.
TEST(ValidationDiff, DocumentKeysInFieldOrderWithSummaryLast) {
  auto diff = ValidationDiff::compare({}, ValidationOutput{{violation("a", "b")}, {}});
  EXPECT_EQ(to_json(diff).dump(2), R"({
  "rule_violations_added": [
    {
      "from": {
        "package": "a"
      },
      "to": {
        "package": "b"
      },
      "location": {
        "file": "src/a.ts",
        "line": 1,
        "statement": ""
      }
    }
  ],
  "rule_violations_removed": [],
  "rule_violations_unchanged": [],
  "circles_added": [],
  "circles_removed": [],
  "circles_unchanged": [],
  "summary": {
    "status": "worsened",
    "rule_violations_added_count": 1,
    "rule_violations_removed_count": 0,
    "circles_added_count": 0,
    "circles_removed_count": 0
  }
})");
}

}  // namespace
}  // namespace vireloom::validation
