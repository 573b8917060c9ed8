/*
 * Pins down the verdicts, reason texts, labels, placements and violation lists that the rule check
 * gives for small rule sets and workspaces. The helpers build selectors and rules; the table tests
 * pass path pairs straight to `check_dependency` and `rule_matches`, while the
 * `FindRuleViolations` tests build a whole workspace and let the bulk check walk it. The last test
 * ties both ways together by counting with `rule_matches` what the bulk check has to allow. None
 * of the direct calls passes placed packages, so their paths are read as written.
 */
#include "core/validation/rule_check.h"

#include <gtest/gtest.h>

#include "core/validation/test_models.h"

namespace vireloom::validation {
namespace {

using namespace testing;

// Leaves the path absent, so a name that no layer declares matches nothing instead of falling back
// to a path.
DependencySelector layer_sel(std::string name) { return DependencySelector{name, std::nullopt}; }
// The path is always present here, even when empty: `path_sel({})` matches every path, while a
// default `DependencySelector{}` matches none.
DependencySelector path_sel(PathSegments path) { return DependencySelector{std::nullopt, path}; }

DependencyRule rule(DependencySelector from, DependencySelector to,
                    std::optional<std::string> description = std::nullopt) {
  return DependencyRule{std::move(from), std::move(to), std::move(description)};
}

// ui (web::ui), data (web::db), domain (web::core); ui may use domain.
RuleConfig web_rules() {
  RuleConfig rules;
  rules.layers = {Layer{"ui", std::nullopt, {{"web", "ui"}}},
                  Layer{"data", std::nullopt, {{"web", "db"}}},
                  Layer{"domain", std::nullopt, {{"web", "core"}}}};
  // The only rule starts at ui, so nothing may leave data or domain; the denied cases rely on
  // that.
  rules.rules = {rule(layer_sel("ui"), layer_sel("domain"))};
  return rules;
}

TEST(CheckDependency, VerdictsAndReasons) {
  // Layers without rules must deny, unlike a config with neither, which permits everything.
  RuleConfig layers_only = web_rules();
  layers_only.rules.clear();
  RuleConfig described = web_rules();
  described.rules[0].description = "views call the domain";
  // app::core::x lies in both layers. The verdict names the first declared one, outer, yet the
  // rule written for inner still has to match, so rule matching cannot go by the reported layer
  // alone.
  RuleConfig overlapping;
  overlapping.layers = {Layer{"outer", std::nullopt, {{"app"}}},
                        Layer{"inner", std::nullopt, {{"app", "core"}}}};
  overlapping.rules = {rule(layer_sel("inner"), path_sel({"lib"}))};

  struct Case {
    const char* name;
    RuleConfig rules;
    PathSegments from;
    PathSegments to;
    bool allowed;
    std::optional<std::string> from_layer;
    std::optional<std::string> to_layer;
    // Compared as a whole string, so any change to the wording, the arrows or the backticks shows
    // up here.
    std::string reason;
  };
  std::vector<Case> cases = {
      {"no rules or layers", RuleConfig{}, {"a"}, {"b"}, true, std::nullopt, std::nullopt,
       "No rules or layers configured — all dependencies are permitted."},
      {"allowed by rule", web_rules(), {"web", "ui", "view"}, {"web", "core", "user"}, true, "ui",
       "domain", "Allowed by rule ui → domain."},
      {"allowed by described rule", described, {"web", "ui"}, {"web", "core"}, true, "ui",
       "domain", "Allowed by rule ui → domain (\"views call the domain\")."},
      {"denied between layers", web_rules(), {"web", "ui", "view"}, {"web", "db", "store"}, false,
       "ui", "data",
       "`web::ui::view` is in layer `ui`; `web::db::store` is in layer `data`. No rule permits ui "
       "→ data. Allowed targets from `web::ui::view`: domain (ui → domain)."},
      {"denied, unlayered end", web_rules(), {"web", "db"}, {"tools"}, false, "data",
       std::nullopt,
       "`web::db` is in layer `data`; `tools` is in no layer. Dependencies to or from unlayered "
       "code need an explicit rule or a layer assignment. `web::db` may not depend on anything "
       "under the current rules."},
      {"layers without rules", layers_only, {"web", "ui"}, {"web", "core"}, false, "ui", "domain",
       "`web::ui` is in layer `ui`; `web::core` is in layer `domain`. No rule permits ui → "
       "domain. `web::ui` may not depend on anything under the current rules."},
      {"first declared layer wins, rule matches the second", overlapping, {"app", "core", "x"},
       {"lib"}, true, "outer", std::nullopt, "Allowed by rule inner → lib."},
  };
  for (const auto& c : cases) {
    DependencyVerdict verdict = check_dependency(c.rules, c.from, c.to);
    EXPECT_EQ(verdict.allowed, c.allowed) << c.name;
    EXPECT_EQ(verdict.from_layer, c.from_layer) << c.name;
    EXPECT_EQ(verdict.to_layer, c.to_layer) << c.name;
    EXPECT_EQ(verdict.reason, c.reason) << c.name;
    // A matched rule goes with an allowed verdict only when rules exist: the empty config allows
    // the dependency with no rule to point to.
    EXPECT_EQ(verdict.matched_rule.has_value(), c.allowed && !c.rules.rules.empty()) << c.name;
  }
}

TEST(RuleMatches, SelectorForms) {
  // Two layers share the name ui on purpose: a selector uses the first one with its name, so
  // {"other"} in the second is never reached.
  std::vector<LayerWorkspacePaths> layers = {{"ui", {{"my-app", "ui"}}}, {"ui", {{"other"}}}};
  struct Case {
    const char* name;
    DependencySelector from;
    PathSegments path;
    bool expected;
  };
  std::vector<Case> cases = {
      {"layer, dashes and underscores alike", layer_sel("ui"), {"my_app", "ui", "x"}, true},
      {"same-named second layer is not used", layer_sel("ui"), {"other"}, false},
      {"undeclared layer", layer_sel("nope"), {"my-app", "ui"}, false},
      {"layer wins over path", DependencySelector{"nope", PathSegments{"my-app"}}, {"my-app"},
       false},
      {"whole segments only", path_sel({"app"}), {"apps"}, false},
      {"empty path matches everything", path_sel({}), {"anything"}, true},
      {"empty selector matches nothing", DependencySelector{}, {"anything"}, false},
  };
  for (const auto& c : cases) {
    // The empty target path matches {"z"}, which leaves the `from` selector as the only thing that
    // decides the outcome.
    DependencyRule r = rule(c.from, path_sel({}));
    EXPECT_EQ(rule_matches(c.path, {"z"}, r, layers), c.expected) << c.name;
  }
  // The label follows the same precedence as matching: the layer wins when both parts are set.
  EXPECT_EQ(selector_label(DependencySelector{"ui", PathSegments{"a"}}), "ui");
  EXPECT_EQ(selector_label(path_sel({"a", "b"})), "a::b");
  // A present empty path joins to the empty text; "<empty>" is kept for a selector with neither
  // part.
  EXPECT_EQ(selector_label(path_sel({})), "");
  EXPECT_EQ(selector_label(DependencySelector{}), "<empty>");
  // One empty segment is not the same as no segments: only a path without segments is the prefix
  // that matches everything.
  EXPECT_EQ(workspace_path_to_segments(""), (PathSegments{""}));
  EXPECT_EQ(workspace_path_to_segments("a::b"), (PathSegments{"a", "b"}));
}

TEST(ResolvePlacement, AllowedNeighboursDeduplicatedByNode) {
  RuleConfig rules = web_rules();
  // Leads to the same node as the first ui rule, so it must vanish from both lists; the edge label
  // does not carry the description.
  rules.rules.push_back(rule(layer_sel("ui"), layer_sel("domain"), "again"));
  // A path selector gives a node named by its path, web::db, even though that path belongs to the
  // layer data.
  rules.rules.push_back(rule(path_sel({"web", "db"}), layer_sel("domain")));
  // An undeclared layer matches no path, but it is still listed as a dependent, because only the
  // `to` side is matched there and the `from` side is just labelled.
  rules.rules.push_back(rule(layer_sel("missing"), layer_sel("domain")));
  Placement placement = resolve_placement(rules, {"web", "core", "user"});
  EXPECT_EQ(placement.layer, "domain");
  EXPECT_TRUE(placement.allowed_dependencies.empty());
  EXPECT_EQ(placement.allowed_dependents,
            (std::vector<AllowedEdge>{{"ui", "ui → domain"}, {"web::db", "web::db → domain"},
                                      {"missing", "missing → domain"}}));
  Placement ui = resolve_placement(rules, {"web", "ui"});
  EXPECT_EQ(ui.allowed_dependencies, (std::vector<AllowedEdge>{{"domain", "ui → domain"}}));
  EXPECT_EQ(resolve_placement(RuleConfig{}, {"x"}), Placement{});
}

RuleConfig allow_only(PathSegments from, PathSegments to) {
  RuleConfig rules;
  rules.rules = {rule(path_sel(std::move(from)), path_sel(std::move(to)))};
  return rules;
}

TEST(FindRuleViolations, EmptyRuleSetChecksNothing) {
  // p::a does refer to the package q, so the zero count comes from the empty rule set and not from
  // a lack of references.
  auto ws = workspace({package("p", {block("a", {ref("q", std::nullopt)})}), package("q", {})});
  EXPECT_EQ(find_rule_violations(ws, RuleConfig{}), ValidationResult{});
}

TEST(FindRuleViolations, CountsSameAndCrossPackageReferencesOnly) {
  auto ws = workspace(
      {package("web",
               {block("ui", {ref("web", "core", "A", loc("web/ui.ts", 4, "import A")),
                             ref("lodash", std::nullopt), ref("api", std::nullopt, "Client")},
                      {block("view", {ref("web", "db", "Store")})})},
               {ref("api", std::nullopt)}),
       package("api", {})});
  // The block's path is what appears as the file in the violation's `from`.
  ws.roots[0].children[0].path = "web/ui";
  ws.roots[0].children[0].children[0].path = "web/ui/view";
  // Permits web::core although no such block exists: the raw target web::core already satisfies
  // the rule.
  RuleConfig rules = allow_only({"web"}, {"web", "core"});
  ValidationResult result = find_rule_violations(ws, rules);
  // The three are web::core and api from ui, and web::db from view. lodash is no package of the
  // workspace, and the api reference held by the package web itself is not below it.
  EXPECT_EQ(result.dependencies_checked, 3u);
  EXPECT_EQ(result.dependencies_allowed, 1u);
  ASSERT_EQ(result.violations.size(), 2u);
  EXPECT_EQ(result.violations[0].from,
            with_file(with_module(with_package({}, "web"), "ui"), "web/ui"));
  // api has no blocks, so the target is the package itself, with an empty module rather than an
  // absent one.
  EXPECT_EQ(result.violations[0].to, with_item(with_module(with_package({}, "api"), ""), "Client"));
  // Only the allowed reference to web::core was given a location, so this violation has none to
  // pass on.
  EXPECT_EQ(result.violations[0].location, std::nullopt);
  EXPECT_EQ(result.violations[1].from.module, "ui::view");
  // web::db names no block, so the target falls back to the package and the
  // unresolved rest moves into the item.
  EXPECT_EQ(result.violations[1].to.module, "");
  EXPECT_EQ(result.violations[1].to.item, "db::Store");
}

TEST(FindRuleViolations, TargetsResolveToTheLongestRealBlock) {
  auto ws = workspace({package("app", {block("main", {ref("web", "src::api::client", "fetch"),
                                                      ref("core_lib", std::nullopt, "Thing"),
                                                      ref("svc", std::nullopt, "S")})}),
                       package("web", {block("src", {}, {block("api")})}),
                       package("core-lib", {block("lib")}), package("svc", {block("svc")})});
  RuleConfig rules;
  // This layer covers none of the packages and there are no rules, so every reference is denied
  // and its resolved target can be read from the violations.
  rules.layers = {Layer{"l", std::nullopt, {{"nowhere"}}}};
  ValidationResult result = find_rule_violations(ws, rules);
  ASSERT_EQ(result.violations.size(), 3u);
  // The longest prefix that names a block is web::src::api; the leftover segment client moves in
  // front of the item, giving client::fetch.
  EXPECT_EQ(result.violations[0].to,
            with_item(with_module(with_package({}, "web"), "src::api"), "client::fetch"));
  // The real-name map writes the workspace's spelling of the package back.
  EXPECT_EQ(result.violations[1].to,
            with_item(with_module(with_package({}, "core-lib"), "lib"), "Thing"));
  // The entry module can also be a block named after its package, here svc::svc, not only one
  // called lib.
  EXPECT_EQ(result.violations[2].to, with_item(with_module(with_package({}, "svc"), "svc"), "S"));
}

TEST(FindRuleViolations, ResolvedTargetIsTriedWhenTheRawOneIsNotAllowed) {
  auto ws = workspace({package("app", {block("a", {ref("core", std::nullopt, "X")})}),
                       package("core", {block("lib")})});
  // The raw target {"core"} is shorter than the allowed prefix core::lib. It resolves to the entry
  // module core::lib, which matches, and the reference is still counted once.
  ValidationResult result = find_rule_violations(ws, allow_only({"app"}, {"core", "lib"}));
  EXPECT_EQ(result.dependencies_checked, 1u);
  EXPECT_EQ(result.dependencies_allowed, 1u);
  EXPECT_TRUE(result.violations.empty());
}

TEST(FindRuleViolations, ViolationsInPackageThenBlockPreOrder) {
  auto ws = workspace({package("p", {block("a", {ref("q", std::nullopt, "1")},
                                           {block("deep", {ref("q", std::nullopt, "2")})}),
                                     block("b", {ref("q", std::nullopt, "3")})}),
                       package("q", {block("c", {ref("p", std::nullopt, "4")})})});
  RuleConfig rules;
  // The single empty path puts every block in this layer. Sharing a layer grants nothing without a
  // rule, so all four references are violations.
  rules.layers = {Layer{"any", std::nullopt, {{}}}};
  ValidationResult result = find_rule_violations(ws, rules);
  std::vector<std::string> items;
  // Each reference carries its expected position as its item; deep comes before b because a
  // block's children are visited before its next sibling.
  for (const auto& v : result.violations) items.push_back(*v.to.item);
  EXPECT_EQ(items, (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(result.dependencies_checked, result.dependencies_allowed + result.violations.size());
}

}  // namespace
}  // namespace vireloom::validation

namespace vireloom::validation {
namespace {

using namespace testing;

// The bulk check answers exactly what `rule_matches` answers for each pair,
// over overlapping layers, a repeated layer name, an undeclared layer, a
// selector with both parts, dashes against underscores and an empty path.
TEST(FindRuleViolations, AgreesWithRuleMatchesOnEveryPair) {
  RuleConfig rules;
  rules.layers = {Layer{"outer", std::nullopt, {{"a"}}},
                  Layer{"outer", std::nullopt, {{"b"}}},
                  Layer{"inner", std::nullopt, {{"a", "x"}, {"my-pkg"}}},
                  Layer{"never", std::nullopt, {{"zzz"}}}};
  // Allows a::x and my_pkg::m to reach a::x and a::z. It does not reach b::y, since outer means
  // the first layer of that name.
  rules.rules = {rule(layer_sel("inner"), layer_sel("outer")),
                 rule(path_sel({"a"}), layer_sel("undeclared")),
                 rule(layer_sel("outer"), path_sel({"b", "y"})),
                 rule(DependencySelector{"inner", PathSegments{"nowhere"}}, path_sel({"my_pkg"})),
                 rule(path_sel({}), layer_sel("never"))};
  // The package is named my-pkg but referred to as my_pkg, so both the package lookup and the
  // prefix match must treat the two spellings alike.
  std::vector<std::string> places = {"a::x", "a::z", "b::y", "my_pkg::m"};
  std::vector<DependencyReference> refs;
  for (const auto& place : places) {
    auto segments = workspace_path_to_segments(place);
    refs.push_back(ref(segments[0], segments[1]));
  }
  // Four blocks holding the same four references give 16 pairs, including each block's reference
  // to itself.
  auto ws = workspace({package("a", {block("x", refs), block("z", refs)}),
                       package("b", {block("y", refs)}), package("my-pkg", {block("m", refs)})});
  auto layers = compile_layer_workspace_paths(rules.layers);
  std::uint64_t expected_allowed = 0;
  for (const auto& from : places) {
    for (const auto& to : places) {
      auto from_path = workspace_path_to_segments(from);
      // Uses the workspace's own spelling for the source, as the bulk check meets it, while the
      // target keeps the underscore.
      from_path[0] = from_path[0] == "my_pkg" ? "my-pkg" : from_path[0];
      for (const auto& r : rules.rules) {
        if (rule_matches(from_path, workspace_path_to_segments(to), r, layers)) {
          ++expected_allowed;
          // One matching rule is enough; going on would count a pair once per rule.
          break;
        }
      }
    }
  }
  ValidationResult result = find_rule_violations(ws, rules);
  EXPECT_EQ(result.dependencies_checked, 16u);
  EXPECT_EQ(result.dependencies_allowed, expected_allowed);
  // The count comes to 8: four pairs from the first rule, two from the third and two from the
  // fourth. The bounds keep the comparison from passing on an all-or-nothing answer.
  EXPECT_GT(expected_allowed, 0u);
  EXPECT_LT(expected_allowed, 16u);
}

}  // namespace
}  // namespace vireloom::validation
