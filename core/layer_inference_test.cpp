/*
 * Checks how a small dependency graph built in memory turns into layers, rules, per-node counts
 * and shared cycles, or into a reason why it cannot be layered. Tests that start from packages and
 * modules go through suggest_layers; those about unknown or equally named nodes pass a node list
 * to infer or infer_indexed. The helpers unwrap the result's variant and reduce layers and rules
 * to plain strings or paths, so a test can compare a whole list together with its order.
 */
#include "core/layer_inference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/validation/test_models.h"

namespace vireloom::layer_inference {
namespace {

using namespace vireloom::validation::testing;
using validation::DependencyRule;
using validation::DependencySelector;
using validation::Layer;
using validation::RuleConfig;

// A package whose one module refers to each named package.
// `own_refs` sit on the package block itself, as manifest references do.
BuildingBlock pkg(std::string name, std::vector<std::string> depends_on, std::vector<DependencyReference> own_refs = {}) {
  std::vector<DependencyReference> refs;
  // The reference aims at "index" because that is the one module pkg gives a package: pkg("a",
  // {"b"}) makes a::index refer to b::index.
  for (auto& target : depends_on) refs.push_back(ref(target, "index"));
  return package(std::move(name), {block("index", std::move(refs))}, std::move(own_refs));
}

// Gives "<suggested>" when the result holds layers, so a wrong outcome shows as a readable
// mismatch instead of an exception from the variant.
std::string reason_of(const LayerSuggestionResult& result) {
  const auto* insufficient = std::get_if<InsufficientStructure>(&result.value);
  return insufficient ? insufficient->reason : "<suggested>";
}

// The returned reference points into `result`, so callers keep the result in a local that outlives
// it.
const Suggested& suggestion_of(const LayerSuggestionResult& result) {
  const auto* suggested = std::get_if<Suggested>(&result.value);
  // A non-fatal check, since gtest's fatal assertions need a function that returns void.
  EXPECT_NE(suggested, nullptr) << reason_of(result);
  // Static, so the reference stays valid after the return when there is no suggestion.
  static const Suggested kEmpty;
  return suggested ? *suggested : kEmpty;
}

std::vector<std::string> layer_names(const Suggested& s) {
  std::vector<std::string> names;
  for (const Layer& layer : s.layers) names.push_back(layer.name);
  return names;
}

std::vector<std::string> rule_descriptions(const Suggested& s) {
  std::vector<std::string> out;
  for (const DependencyRule& rule : s.rules) out.push_back(rule.description.value_or("<none>"));
  return out;
}

TEST(LayerInference, GraphsWithTooLittleStructureSayWhy) {
  struct Case {
    std::string name;
    Workspace workspace;
    std::string reason;
  };
  // An empty workspace is reported as having only one package, while a single package is judged by
  // its modules. Two cycles with nothing between them get another reason than one cycle that holds
  // every package. The last two rows do have references, but none gives an edge: `lib::x` and
  // `util` name no module of app, and b is referred to only from a's package block.
  const std::vector<Case> cases = {
      {"no package", workspace({}), "found only one package — layers need at least two"},
      {"one package with one module", workspace({package("app", {block("core")})}),
       "found only one module — layers need at least two"},
      {"two packages, no cross references", workspace({pkg("a", {}), pkg("b", {})}),
       "no cross-package dependencies found — there is no structure to layer yet"},
      {"two packages in one cycle", workspace({pkg("a", {"b"}), pkg("b", {"a"})}),
       "all 2 packages form one mutually-dependent cycle — untangle it first (`check-circles`)"},
      {"two separate cycles", workspace({pkg("a", {"b"}), pkg("b", {"a"}), pkg("c", {"d"}), pkg("d", {"c"})}),
       "the cross-package dependencies form no acyclic structure to layer"},
      {"modules referring past the top level",
       workspace({package("app", {block("core", {ref("app", "lib::x")}), block("ui", {ref("app", "util")})})}),
       "no cross-module dependencies found — there is no structure to layer yet"},
      {"manifest references only", workspace({pkg("a", {}, {ref("b", std::nullopt)}), pkg("b", {})}),
       "no cross-package dependencies found — there is no structure to layer yet"},
  };
  for (const auto& c : cases) {
    // An empty RuleConfig stands for no existing layers; the streamed name tells which row failed.
    EXPECT_EQ(reason_of(suggest_layers(c.workspace, RuleConfig{})), c.reason) << c.name;
  }
}

// Counted from the bottom, c is level 0, b is 1 and a is 2. d needs only c and would sit at level
// 1, but nothing depends on it, so it moves up beside a. e has no edges at all and stays at the
// bottom.
TEST(LayerInference, EntryPointsAreLiftedToTheTopLayer) {
  // A → B → C and D → C; E stands alone.
  const auto result = suggest_layers(
      workspace({pkg("a", {"b"}), pkg("b", {"c"}), pkg("c", {}), pkg("d", {"c"}), pkg("e", {})}), RuleConfig{});
  const Suggested& s = suggestion_of(result);
  EXPECT_EQ(layer_names(s), (std::vector<std::string>{"Apps", "Layer 1", "Core"}));
  EXPECT_EQ(s.layers[0].workspace_paths, (std::vector<validation::PathSegments>{{"a"}, {"d"}}));
  EXPECT_EQ(s.layers[1].workspace_paths, (std::vector<validation::PathSegments>{{"b"}}));
  EXPECT_EQ(s.layers[2].workspace_paths, (std::vector<validation::PathSegments>{{"c"}, {"e"}}));
  // Each rule comes from an observed edge: a → b, d → c and b → c.
  EXPECT_EQ(rule_descriptions(s), (std::vector<std::string>{"Apps → Layer 1", "Apps → Core", "Layer 1 → Core"}));
  ASSERT_EQ(s.rules.size(), 3u);
  EXPECT_EQ(s.rules[0].from, (DependencySelector{"Apps", std::nullopt}));
  EXPECT_EQ(s.rules[0].to, (DependencySelector{"Layer 1", std::nullopt}));

  ASSERT_EQ(s.packages.size(), 5u);
  // Packages are sorted by name, so index 3 is d. Its numbers are level 2 (after the lift), fan-in
  // 0 and fan-out 1.
  EXPECT_EQ(s.packages[3], (PackageEvidence{"d", "Apps", 2, 0, 1, std::nullopt, false}));
  EXPECT_EQ(s.packages[2], (PackageEvidence{"c", "Core", 0, 2, 0, std::nullopt, false}));
  EXPECT_EQ(s.packages[4], (PackageEvidence{"e", "Core", 0, 0, 0, std::nullopt, false}));
  EXPECT_TRUE(s.cycles.empty());
  EXPECT_FALSE(s.replaces_existing_layers);
}

TEST(LayerInference, CyclesShareALayerAndInternalRulesOnlyWhereNoneCoversThem) {
  // A ↔ B, both → C; A and C refer to themselves.
  Workspace w = workspace({pkg("a", {"b", "c"}), pkg("b", {"a", "c"}), pkg("c", {})});
  // Both added references stay inside one package. The one in a is covered by Apps → Apps, which
  // the a ↔ b cycle needs anyway; no rule allows Core → Core, so c gets one of its own.
  w.roots[0].children[0].dependencies.push_back(ref("a", "other"));
  w.roots[2].children[0].dependencies.push_back(ref("c", "other"));
  // One existing layer is enough to set replaces_existing_layers, even though it lists no paths.
  const auto suggested = suggest_layers(w, RuleConfig{{Layer{"old", std::nullopt, {}}}, {}, {}});
  const Suggested& s = suggestion_of(suggested);
  EXPECT_EQ(layer_names(s), (std::vector<std::string>{"Apps", "Core"}));
  EXPECT_EQ(rule_descriptions(s),
            (std::vector<std::string>{"Apps → Apps", "Apps → Core", "c internal dependencies allowed"}));
  // The internal rule names c by its path on both sides, not by the layer Core.
  const DependencySelector c_self{std::nullopt, validation::PathSegments{"c"}};
  EXPECT_EQ(s.rules[2].from, c_self);
  EXPECT_EQ(s.rules[2].to, c_self);
  EXPECT_EQ(s.cycles, (std::vector<std::vector<std::string>>{{"a", "b"}}));
  EXPECT_TRUE(s.packages[0].in_cycle);
  EXPECT_TRUE(s.packages[1].in_cycle);
  EXPECT_FALSE(s.packages[2].in_cycle);
  EXPECT_TRUE(s.replaces_existing_layers);
}

// Without matching the two spellings there would be no edge, and the result would be a reason
// instead of layers. The layer lists the package's own spelling, with the dash.
TEST(LayerInference, UnderscoreReferenceNamesTheDashedPackage) {
  const auto suggested = suggest_layers(workspace({pkg("app", {"my_lib"}), pkg("my-lib", {})}), {});
  const Suggested& s = suggestion_of(suggested);
  EXPECT_EQ(s.layers[0].workspace_paths, (std::vector<validation::PathSegments>{{"app"}}));
  EXPECT_EQ(s.layers[1].workspace_paths, (std::vector<validation::PathSegments>{{"my-lib"}}));
}

TEST(LayerInference, MiddleLayersAreNamedByLevelAndListedInLevelOrder) {
  // A chain of twelve packages p00 → p01 → … → p11.
  std::vector<BuildingBlock> packages;
  // p11 depends on nothing and becomes Core, p00 ends at level 11 as Apps, and p01 to p10 fill
  // Layer 10 down to Layer 1.
  for (int i = 0; i < 12; ++i) {
    std::vector<std::string> next;
    if (i < 11) next.push_back(fmt::format("p{:02}", i + 1));
    packages.push_back(pkg(fmt::format("p{:02}", i), next));
  }
  const auto suggested = suggest_layers(workspace(std::move(packages)), {});
  const Suggested& s = suggestion_of(suggested);
  // Twelve packages are enough to reach two-digit names: sorted as text, "Layer 10" would land
  // next to "Layer 1" instead of above "Layer 9".
  EXPECT_EQ(layer_names(s), (std::vector<std::string>{"Apps", "Layer 10", "Layer 9", "Layer 8", "Layer 7", "Layer 6",
                                                      "Layer 5", "Layer 4", "Layer 3", "Layer 2", "Layer 1", "Core"}));
}

TEST(LayerInference, SinglePackageIsLayeredByItsTopLevelModules) {
  // The references sit on button, one level below the nodes, and count for ui. `core::clamp` is
  // cut to core and gives the edge ui → core; `ui::theme` ends in ui itself and leads only to the
  // internal rule.
  BuildingBlock ui = block("ui", {}, {block("button", {ref("app", "core::clamp"), ref("app", "ui::theme")})});
  ui.loc = 40;
  BuildingBlock core = block("core");
  core.loc = 120;
  const auto result = suggest_layers(workspace({package("app", {ui, core})}), {});
  // Comparing the whole text fixes the key order too. Layers run from top to bottom but packages
  // run by name, so app::core comes first among the packages although its layer is the last.
  EXPECT_EQ(to_json(result).dump(2), R"({
  "status": "suggested",
  "layers": [
    {
      "name": "Apps",
      "workspace_paths": [
        [
          "app",
          "ui"
        ]
      ]
    },
    {
      "name": "Core",
      "workspace_paths": [
        [
          "app",
          "core"
        ]
      ]
    }
  ],
  "rules": [
    {
      "from": {
        "layer": "Apps"
      },
      "to": {
        "layer": "Core"
      },
      "description": "Apps → Core"
    },
    {
      "from": {
        "workspace_path": [
          "app",
          "ui"
        ]
      },
      "to": {
        "workspace_path": [
          "app",
          "ui"
        ]
      },
      "description": "app::ui internal dependencies allowed"
    }
  ],
  "packages": [
    {
      "name": "app::core",
      "layer": "Core",
      "level": 0,
      "fan_in": 1,
      "fan_out": 0,
      "loc": 120,
      "in_cycle": false
    },
    {
      "name": "app::ui",
      "layer": "Apps",
      "level": 1,
      "fan_in": 0,
      "fan_out": 1,
      "loc": 40,
      "in_cycle": false
    }
  ],
  "cycles": [],
  "replaces_existing_layers": false
})");
  // With no cycle and no existing layer, the warning and the cycles section are left out
  // altogether rather than shown empty.
  EXPECT_EQ(result.to_markdown("vireloom.yaml"),
            "# Suggested layers\n\n"
            "## Layers (top → bottom)\n\n"
            "- **Apps**\n"
            "  - app::ui (fan-in 0, fan-out 1, 40 LOC)\n"
            "- **Core**\n"
            "  - app::core (fan-in 1, fan-out 0, 120 LOC)\n"
            "\n## Implied rules (observed dependencies only)\n\n"
            "- Apps → Core\n"
            "- app::ui internal dependencies allowed\n"
            "\n## Apply\n\n"
            "The `--format json` output contains ready-to-use `layers` and `rules` for `vireloom.yaml` (apply via "
            "`write-config` or accept in the desktop app). Derived from the actual dependency graph, this layering "
            "validates without violations.\n");
}

TEST(LayerInference, MarkdownOfCyclesWarningAndMissingCounts) {
  // Edges within the cycle count as well: a has fan-out 2 (b and c) and fan-in 1 (b).
  Workspace w = workspace({pkg("a", {"b", "c"}), pkg("b", {"a"}), pkg("c", {})});
  const auto result = suggest_layers(w, RuleConfig{{Layer{"old", std::nullopt, {{"x"}}}}, {}, {}});
  // No package here has a line count, so the bullets leave the LOC part out instead of showing 0.
  EXPECT_EQ(result.to_markdown("vireloom.yaml"),
            "# Suggested layers\n\n"
            "Warning: the config already declares layers — applying this suggestion replaces them.\n\n"
            "## Layers (top → bottom)\n\n"
            "- **Apps**\n"
            "  - a (fan-in 1, fan-out 2)\n"
            "  - b (fan-in 1, fan-out 1)\n"
            "- **Core**\n"
            "  - c (fan-in 1, fan-out 0)\n"
            "\n## Implied rules (observed dependencies only)\n\n"
            "- Apps → Apps\n"
            "- Apps → Core\n"
            "\n## Cycles sharing a layer\n\n"
            "- a ↔ b — mutually dependent, placed in one layer. Untangle first (`check-circles`).\n"
            "\n## Apply\n\n"
            "The `--format json` output contains ready-to-use `layers` and `rules` for `vireloom.yaml` (apply via "
            "`write-config` or accept in the desktop app). Derived from the actual dependency graph, this layering "
            "validates without violations.\n");
  const auto json = to_json(result);
  // JSON keeps the key and sets it to null, which tells an unknown count from a count of 0.
  EXPECT_TRUE(json["packages"][0]["loc"].is_null());
}

TEST(LayerInference, EdgesToUnknownNodesAreLeftOut) {
  const std::vector<GraphNode> nodes = {{"a", {"a"}, std::nullopt, false}, {"b", {"b"}, std::nullopt, false}};
  // Dropping a → ghost leaves two nodes without an edge, so the reason is the one for a graph with
  // no dependencies.
  EXPECT_EQ(reason_of(infer(nodes, {{"a", "ghost"}}, "package", 0)),
            "no cross-package dependencies found — there is no structure to layer yet");
  const auto result = infer(nodes, {{"a", "b"}, {"ghost", "b"}}, "package", 0);
  // Index 1 is b. Its fan-in comes from a alone; counting ghost → b would make it 2.
  EXPECT_EQ(suggestion_of(result).packages[1].fan_in, 1u);
}

TEST(LayerInference, NodesOfOneNameKeepTheirOwnCountsAndLines) {
  // Two nodes called "example" (positions 1 and 2), one using lib twice over
  // (a cycle through lib would join them), the other nothing.
  const std::vector<GraphNode> nodes = {{"lib", {"lib"}, 10, false},
                                        {"example", {"example"}, 3, false},
                                        {"example", {"example"}, 7, false},
                                        {"app", {"app"}, 5, false}};
  // Each pair is user, then dependency. {1, 0} is given twice but counts once, so lib ends with
  // fan-in 2, from positions 1 and 3. {9, 0} starts past the last of the four nodes and is left
  // out.
  const auto result = infer_indexed(nodes, {{1, 0}, {3, 0}, {3, 2}, {1, 0}, {9, 0}}, "package", 0);
  const Suggested& s = suggestion_of(result);
  ASSERT_EQ(s.packages.size(), 4u);
  // The line counts tell the namesakes apart: the one with 3 lines uses lib and is used by nobody,
  // so it is in Apps; the one with 7 is used by app and uses nothing, so it is in Core.
  EXPECT_EQ(s.packages[1], (PackageEvidence{"example", "Apps", 1, 0, 1, 3, false}));
  EXPECT_EQ(s.packages[2], (PackageEvidence{"example", "Core", 0, 1, 0, 7, false}));
  EXPECT_EQ(s.packages[3], (PackageEvidence{"lib", "Core", 0, 2, 0, 10, false}));
  // Each path of a layer shows the counts of its own node.
  EXPECT_TRUE(result.to_markdown("vireloom.yaml").find("- **Apps**\n  - app (fan-in 0, fan-out 2, 5 LOC)\n"
                                        "  - example (fan-in 0, fan-out 1, 3 LOC)\n- **Core**\n"
                                        "  - example (fan-in 1, fan-out 0, 7 LOC)\n"
                                        "  - lib (fan-in 2, fan-out 0, 10 LOC)\n") != std::string::npos)
      << result.to_markdown("vireloom.yaml");
}

// An insufficient result carries only its status and reason in JSON, with no empty layer or rule
// lists; the Markdown puts the same reason into a sentence.
TEST(LayerInference, InsufficientStructureForms) {
  const auto result = suggest_layers(workspace({}), {});
  EXPECT_EQ(result.to_markdown("vireloom.yaml"),
            "# Suggested layers\n\nNot enough structure to suggest layers: found only one package — layers need at "
            "least two\n");
  EXPECT_EQ(to_json(result).dump(),
            R"({"status":"insufficient_structure","reason":"found only one package — layers need at least two"})");
}

}  // namespace
}  // namespace vireloom::layer_inference

namespace vireloom::layer_inference {
namespace {

using namespace vireloom::validation::testing;

// One entry per layer from the top, each a list of paths, each path a list of segments.
std::vector<std::vector<std::vector<std::string>>> layer_paths(const Suggested& s) {
  std::vector<std::vector<std::vector<std::string>>> out;
  for (const validation::Layer& layer : s.layers) out.push_back(layer.workspace_paths);
  return out;
}

TEST(LayerInference, GoPackagesAreTheNodesAndEachListedPathNamesOne) {
  // a/x imports b, b imports a: no loop between Go packages, while the
  // top-level folders a and b would make one. m::a has a package below it,
  // so its layer lists its own file, and the rule check places an import of
  // it there: a rule to its path would allow the whole folder.
  const BuildingBlock a = block("a", {}, {go_file("a"), block("x", {}, {go_file("x", {ref("m", "b")})})});
  const BuildingBlock b = block("b", {}, {go_file("b", {ref("m", "a")})});
  const auto result = suggest_layers(workspace({as_go(package("m", {a, b}))}), {});
  const auto& s = suggestion_of(result);
  using Paths = std::vector<std::vector<std::string>>;
  // x is above b and b above a. m::a is listed as {"m", "a", "a"}, its own file, because {"m",
  // "a"} read as a prefix would take in x as well, which belongs to another layer.
  EXPECT_EQ(layer_paths(s), (std::vector<Paths>{{{"m", "a", "x"}}, {{"m", "b"}}, {{"m", "a", "a"}}}));
  // The full comparison also proves that no third rule, to a path, was added.
  EXPECT_EQ(rule_descriptions(s), (std::vector<std::string>{"Apps → Layer 1", "Layer 1 → Core"}));
  EXPECT_TRUE(s.cycles.empty());
}

TEST(LayerInference, PackagesOfOneNameAndOneFolderAreOneNode) {
  // A Java and a Kotlin package "web" in one folder; another "web" elsewhere
  // stays a node of its own.
  BuildingBlock java_web = pkg("web", {"api"});
  java_web.loc = 3;
  BuildingBlock kotlin_web = pkg("web", {});
  kotlin_web.language = Language::Kotlin;
  kotlin_web.loc = 2;
  BuildingBlock api = pkg("api", {});
  api.loc = 4;
  // The two web blocks are not neighbours in the list, yet they merge: the lines add up to 3 + 2 =
  // 5, and the edge to api is kept from the first.
  const auto merged = suggest_layers(workspace({java_web, api, kotlin_web}), {});
  const auto& s = suggestion_of(merged);
  EXPECT_EQ(s.packages, (std::vector<PackageEvidence>{{"api", "Core", 0, 1, 0, 4, false},
                                                       {"web", "Apps", 1, 0, 1, 5, false}}));
  BuildingBlock elsewhere = pkg("web", {});
  // The name is still "web"; with another path it stays apart, so three nodes remain.
  elsewhere.path = "tools/web";
  const auto apart = suggest_layers(workspace({java_web, api, elsewhere}), {});
  EXPECT_EQ(suggestion_of(apart).packages.size(), 3u);
}

TEST(LayerInference, ASinglePackageIsLayeredBelowItsChainOfSingleChildren) {
  // src holds everything: its children are the nodes, named by their paths;
  // a folder and a file of one name are one.
  const BuildingBlock src = block(
      "src", {}, {block("Http", {ref("shop", "src::Cache")}), block("Cache", {}, {block("Store")}), block("Cache")});
  // At the top level shop has the single node src, too few to layer, so the nodes are taken from
  // below it. The reference `src::Cache` then gives the edge Http → Cache.
  const auto result = suggest_layers(workspace({package("shop", {src})}), {});
  const auto& s = suggestion_of(result);
  using Paths = std::vector<std::vector<std::string>>;
  // Cache appears once, although a folder holding Store and a childless block both have that path.
  EXPECT_EQ(layer_paths(s), (std::vector<Paths>{{{"shop", "src", "Http"}}, {{"shop", "src", "Cache"}}}));
}

TEST(LayerInference, AReferenceToTheRootFileIsAnEdge) {
  // `use crate::root` from a: the rule check reads it as app::lib.
  const auto result = suggest_layers(
      workspace({package("app", {block("lib"), block("a", {ref("app", "root")}), block("b", {ref("app", "a::x")})})}),
      {});
  // a → lib and b → a make a chain of three. If `root` matched no module, a would depend on
  // nothing and only Apps and Core would remain.
  EXPECT_EQ(layer_names(suggestion_of(result)), (std::vector<std::string>{"Apps", "Layer 1", "Core"}));
}

}  // namespace
}  // namespace vireloom::layer_inference
