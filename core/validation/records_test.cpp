/*
 * Pins down the JSON and the display texts of the validation records. The JSON tests compare whole
 * strings, so key order, omitted fields and explicit nulls all count as part of the format. The
 * display tests cover how locations, violations and loops are put into words for people.
 */
#include "core/validation/records.h"

#include <gtest/gtest.h>

#include "core/validation/test_models.h"

namespace vireloom::validation {
namespace {

using namespace testing;

// Indents by two spaces and keeps non-ASCII characters as they are. The replace handler
// substitutes invalid UTF-8, where the default handler would throw.
std::string pretty(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(RecordJson, EmptyOutputKeepsBothKeysInOrder) {
  EXPECT_EQ(pretty(to_json(ValidationOutput{})), "{\n  \"rule_violations\": [],\n  \"circles\": []\n}");
}

TEST(RecordJson, CircularDependencyOmissions) {
  // With only the loop set, the empty lists and the false flag are left out, but package stays as
  // an explicit null.
  CircularDependency bare;
  bare.cycle = {"p", "q", "p"};
  EXPECT_EQ(to_json(bare).dump(), R"({"cycle":["p","q","p"],"package":null})");

  CircularDependency full;
  full.cycle = {"c::a", "c::b", "c::a"};
  full.members = {"c::a", "c::b"};
  full.package = "c";
  full.evidence = {{"c::a", "c::b", {loc("c/a.ts", 2, "import b")}}, {"c::b", "c::a", {}}};
  // A deep edge with no locations is written without that key, unlike the evidence above, which
  // keeps an empty list.
  full.deep_edges = {{"c::a", "c::b", {}}};
  full.cycles = {full.evidence};
  full.cycles_truncated = true;
  // The neighbouring raw strings join into one line of JSON; keys follow the order of the record,
  // not the alphabet.
  EXPECT_EQ(to_json(full).dump(),
            R"({"cycle":["c::a","c::b","c::a"],"members":["c::a","c::b"],"package":"c",)"
            R"("evidence":[{"from":"c::a","to":"c::b","locations":[{"file":"c/a.ts","line":2,)"
            R"("statement":"import b"}]},{"from":"c::b","to":"c::a","locations":[]}],)"
            R"("deep_edges":[{"source":"c::a","target":"c::b"}],)"
            R"("cycles":[[{"from":"c::a","to":"c::b","locations":[{"file":"c/a.ts","line":2,)"
            R"("statement":"import b"}]},{"from":"c::b","to":"c::a","locations":[]}]],)"
            R"("cycles_truncated":true})");
  // The generic form has the same content with sorted keys.
  EXPECT_EQ(to_generic_json(full).dump(),
            R"({"cycle":["c::a","c::b","c::a"],"cycles":[[{"from":"c::a","locations":[{"file":)"
            R"("c/a.ts","line":2,"statement":"import b"}],"to":"c::b"},{"from":"c::b",)"
            R"("locations":[],"to":"c::a"}]],"cycles_truncated":true,"deep_edges":[{"source":)"
            R"("c::a","target":"c::b"}],"evidence":[{"from":"c::a","locations":[{"file":"c/a.ts",)"
            R"("line":2,"statement":"import b"}],"to":"c::b"},{"from":"c::b","locations":[],)"
            R"("to":"c::a"}],"members":["c::a","c::b"],"package":"c"})");
}

TEST(RecordJson, ViolationsVerdictsAndPlacements) {
  EXPECT_EQ(pretty(to_json(RuleViolation{})), "{\n  \"from\": {},\n  \"to\": {}\n}");
  ViolationLocation full{"p", "m", "p/m.ts", 12, "X"};
  EXPECT_EQ(to_json(full).dump(),
            R"({"package":"p","module":"m","file_path":"p/m.ts","line":12,"item":"X"})");
  // Unknown layers are written as null, whereas a missing matched rule drops its key.
  EXPECT_EQ(to_json(DependencyVerdict{false, std::nullopt, std::nullopt, "r", std::nullopt}).dump(),
            R"({"allowed":false,"from_layer":null,"to_layer":null,"reason":"r"})");
  // One side names a layer and the other an empty path. The empty path must still appear as [],
  // because it is set, while the unset half of each selector is left out.
  DependencyRule rule{DependencySelector{"ui", std::nullopt},
                      DependencySelector{std::nullopt, PathSegments{}}, "why"};
  EXPECT_EQ(to_json(DependencyVerdict{true, "ui", std::nullopt, "ok", rule}).dump(),
            R"({"allowed":true,"from_layer":"ui","to_layer":null,"reason":"ok",)"
            R"("matched_rule":{"from":{"layer":"ui"},"to":{"workspace_path":[]},)"
            R"("description":"why"}})");
  EXPECT_EQ(to_json(Placement{}).dump(),
            R"({"layer":null,"allowed_dependencies":[],"allowed_dependents":[]})");
  // An empty closing path is omitted, so a verdict without a cycle has a single key.
  EXPECT_EQ(to_json(CycleVerdict{}).dump(), R"({"creates_cycle":false})");
  EXPECT_EQ(to_json(CycleVerdict{true, {"a", "b"}}).dump(),
            R"({"creates_cycle":true,"closing_path":["a","b"]})");
  EXPECT_EQ(to_json(DeepCycleEdge{"a", "b", {}}).dump(), R"({"source":"a","target":"b"})");
  std::vector<std::string> statuses;
  for (auto s : {ChangeStatus::Clean, ChangeStatus::Worsened, ChangeStatus::Improved,
                 ChangeStatus::Unchanged, ChangeStatus::Mixed}) {
    statuses.emplace_back(change_status_name(s));
  }
  EXPECT_EQ(statuses,
            (std::vector<std::string>{"clean", "worsened", "improved", "unchanged", "mixed"}));
}

TEST(DisplayTexts, LocationsViolationsAndLoops) {
  struct Case {
    ViolationLocation location;
    const char* expected;
  };
  // A line number without a file says nothing useful, so the location is expected to read as
  // unknown.
  ViolationLocation line_only;
  line_only.line = 3;
  // Parts are joined by two colons. A module without a package keeps the leading separator, and an
  // empty module still counts as a part, so p, an empty module and x give p::::x. The file is
  // shown only when no package, module or item is there to name the place.
  std::vector<Case> cases = {
      {with_item(with_module(with_package({}, "app"), "ui::view"), "Button"),
       "app::ui::view::Button"},
      {with_item(with_package({}, "app"), "Button"), "app::Button"},
      {with_module({}, "ui::view"), "::ui::view"},
      {with_item(with_module(with_package({}, "p"), ""), "x"), "p::::x"},
      {ViolationLocation{}, "<unknown>"},
      {ViolationLocation{std::nullopt, std::nullopt, "src/a.ts", 12, std::nullopt}, "src/a.ts:12"},
      {with_file({}, "src/a.ts"), "src/a.ts"},
      {line_only, "<unknown>"},
      {with_file(with_package({}, "p"), "src/a.ts"), "p"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.location.display(), c.expected);

  // The reference's own location f:1 does not appear in the text.
  RuleViolation v{with_package({}, "a"), with_item(with_package({}, "b"), "X"), loc("f", 1)};
  EXPECT_EQ(v.display(), "Disallowed dependency: a -> b::X");
  CircularDependency c;
  // An empty loop gives an empty text rather than a lone arrow.
  EXPECT_EQ(c.display(), "");
  c.cycle = {"a", "b", "a"};
  EXPECT_EQ(c.display(), "a → b → a");
  // Builders replace an earlier value.
  EXPECT_EQ(with_package(with_package({}, "old"), "new").package, "new");
}

}  // namespace
}  // namespace vireloom::validation
