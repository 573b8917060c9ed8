/*
 * Checks the summary, its JSON and Markdown forms and the package resolvers against small
 * workspaces built in memory. Several tests share sample() and sample_rules(), whose expected
 * modules and edges follow from the references held by the client block. The others build their
 * own workspaces, mostly to pin down ordering and what happens when packages share a name or
 * differ only in "-" and "_".
 */
#include "core/architecture_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/validation/test_models.h"

namespace vireloom::architecture_view {
namespace {

using namespace vireloom::validation::testing;
using validation::DependencyRule;
using validation::DependencySelector;
using validation::Layer;
using validation::RuleConfig;

// Takes the block by value and returns it, so calls can be nested inside the child lists below.
BuildingBlock with_loc(BuildingBlock b, std::uint64_t loc) {
  b.loc = loc;
  return b;
}

// web: src/{api/{client, server}, util}; core-lib: index. web's client refers
// to its own util and server, and to core-lib.
Workspace sample() {
  // Each reference takes a different course: util and server can become module edges, core_lib
  // must reach core-lib despite its spelling, and react matches no package here and so leaves no
  // trace.
  BuildingBlock client = with_loc(block("client", {ref("web", "src::util"), ref("web", "src::api::server"),
                                                   ref("core_lib", "index"), ref("react", std::nullopt)}),
                                  30);
  // api gets no line count, which exercises the output forms without one.
  BuildingBlock api = block("api", {}, {client, with_loc(block("server"), 20)});
  BuildingBlock src = with_loc(block("src", {}, {api, with_loc(block("util"), 10)}), 60);
  BuildingBlock web = with_loc(package("web", {src}, {ref("core-lib", std::nullopt)}), 60);
  BuildingBlock core = package("core-lib", {with_loc(block("index"), 5)});
  // web is placed ahead of core-lib, so finding it at index 1 of a summary shows that the packages
  // were sorted.
  return workspace({web, core});
}

// The Core layer mixes a one-segment path in the underscore spelling with a two-segment one. The
// rules cover the three forms of a selector: a layer, a path, and an empty one shown as "*".
RuleConfig sample_rules() {
  return RuleConfig{{Layer{"Apps", "Entry points", {{"web"}}},
                     Layer{"Core", std::nullopt, {{"core_lib"}, {"web", "src"}}}},
                    {DependencyRule{DependencySelector{"Apps", std::nullopt}, DependencySelector{"Core", std::nullopt},
                                    "downwards"},
                     DependencyRule{DependencySelector{std::nullopt, validation::PathSegments{"web", "src"}},
                                    DependencySelector{}, std::nullopt}},
                    std::nullopt};
}

TEST(ArchitectureView, DepthDecidesWhichModulesAndModuleEdgesAreShown) {
  struct Case {
    std::uint8_t depth;
    std::vector<std::string> modules;
    std::vector<ModuleEdge> edges;
  };
  // At depth 2 client → server shrinks to src::api on both ends and vanishes, while client → util
  // survives as src::api → src::util. At depth 3 nothing is cut and both edges appear in full.
  const std::vector<Case> cases = {
      {0, {}, {}},
      // Both ends cut to "src": no edge.
      {1, {"src"}, {}},
      {2, {"src", "src::api", "src::util"}, {{"src::api", "src::util"}}},
      {3,
       {"src", "src::api", "src::api::client", "src::api::server", "src::util"},
       {{"src::api::client", "src::api::server"}, {"src::api::client", "src::util"}}},
  };
  for (const auto& c : cases) {
    const auto view = ArchitectureView::summarize_with_depth(sample(), sample_rules(), c.depth);
    // ASSERT ends the test here on a wrong size, before packages[1] is read out of range.
    ASSERT_EQ(view.packages.size(), 2u);
    const PackageSummary& web = view.packages[1];
    ASSERT_EQ(web.name, "web");
    std::vector<std::string> names;
    for (const auto& module : web.modules) names.push_back(module.name);
    // The cast is needed because a std::uint8_t would be streamed as a character, not as a number.
    EXPECT_EQ(names, c.modules) << "depth " << int(c.depth);
    EXPECT_EQ(web.module_edges, c.edges) << "depth " << int(c.depth);
  }
}

TEST(ArchitectureView, LayersPlacePackagesByOneSegmentPathsWithDashAndUnderscoreAlike) {
  // Depth 0 is enough: layers, rules and package edges do not depend on it.
  const auto view = ArchitectureView::summarize_with_depth(sample(), sample_rules(), 0);
  ASSERT_EQ(view.layers.size(), 2u);
  EXPECT_EQ(view.layers[0], (LayerView{"Apps", "Entry points", {"web"}}));
  // core_lib places core-lib; the two-segment path web::src places nothing.
  EXPECT_EQ(view.layers[1], (LayerView{"Core", std::nullopt, {"core-lib"}}));
  // Index 0 is core-lib, the first by name.
  EXPECT_EQ(view.packages[0].layer, "Core");
  EXPECT_EQ(view.rules, (std::vector<RuleView>{{"Apps", "Core", "downwards"}, {"web::src", "*", std::nullopt}}));
  // The manifest reference on the package block makes no edge; the module's does.
  EXPECT_EQ(view.package_edges, (std::vector<PackageEdge>{{"web", "core-lib"}}));
}

TEST(ArchitectureView, JsonAndMarkdownDocuments) {
  const auto view = ArchitectureView::summarize_with_depth(sample(), sample_rules(), 2);
  // Key order matters in this comparison, as the whole text is compared. core-lib has no line
  // count and no module edges, and src::api no count, so those keys must be missing and not null
  // or empty.
  EXPECT_EQ(to_json(view).dump(), R"({"layers":[{"name":"Apps","description":"Entry points","packages":["web"]},)"
                                  R"({"name":"Core","packages":["core-lib"]}],)"
                                  R"("rules":[{"from":"Apps","to":"Core","description":"downwards"},)"
                                  R"({"from":"web::src","to":"*"}],)"
                                  R"("packages":[{"name":"core-lib","layer":"Core","modules":[{"name":"index","loc":5}]},)"
                                  R"({"name":"web","layer":"Apps","loc":60,"modules":[{"name":"src","loc":60},)"
                                  R"({"name":"src::api"},{"name":"src::util","loc":10}],)"
                                  R"("module_edges":[{"from":"src::api","to":"src::util"}]}],)"
                                  R"("package_edges":[{"from":"web","to":"core-lib"}]})");
  // The same view as above. Modules show only their last segment, indented by level, whereas the
  // module dependencies spell out the full path.
  EXPECT_EQ(view.to_markdown(),
            "# Architecture\n"
            "\n## Layers\n"
            "- **Apps** — Entry points\n"
            "  - web\n"
            "- **Core**\n"
            "  - core-lib\n"
            "\n## Allowed dependencies\n"
            "- Apps → Core — downwards\n"
            "- web::src → *\n"
            "\n## Packages\n"
            "- core-lib (Core)\n"
            "  - index (5 LOC)\n"
            "- web (Apps, 60 LOC)\n"
            "  - src (60 LOC)\n"
            "    - api\n"
            "    - util (10 LOC)\n"
            "\n## Package dependencies\n"
            "- web → core-lib\n"
            "\n## Module dependencies\n"
            "- web: src::api → src::util\n");
}

// A depth of 4 makes no difference without packages. Markdown leaves out empty sections, but the
// JSON keeps all four keys with empty arrays.
TEST(ArchitectureView, EmptyWorkspaceAndRuleSetWriteOnlyTheHeading) {
  const auto view = ArchitectureView::summarize_with_depth(workspace({}), RuleConfig{}, 4);
  EXPECT_EQ(view.to_markdown(), "# Architecture\n");
  EXPECT_EQ(to_json(view).dump(), R"({"layers":[],"rules":[],"packages":[],"package_edges":[]})");
}

TEST(ArchitectureView, PackagesByNameAndModulesBySegments) {
  // The children are given in the wrong order, and a-x is a name that plain text order would put
  // between a and a::b, parting the parent from its child. The package b also holds a nested block
  // called b, which must stay a module.
  BuildingBlock b = package("b", {with_loc(block("a-x"), 1), block("a", {}, {block("b")})});
  const auto view = ArchitectureView::summarize_with_depth(workspace({b, package("a", {})}), RuleConfig{}, 2);
  ASSERT_EQ(view.packages.size(), 2u);
  EXPECT_EQ(view.packages[0].name, "a");
  std::vector<std::string> names;
  for (const auto& module : view.packages[1].modules) names.push_back(module.name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "a::b", "a-x"}));
  EXPECT_EQ(view.package_sections_markdown(),
            "\n## Packages\n"
            "- a\n"
            "- b\n"
            "  - a\n"
            "    - b\n"
            "  - a-x (1 LOC)\n");
}

TEST(ArchitectureView, PackageEdgesDoNotDependOnTheOrderPackagesWereFound) {
  // Both spellings exist as packages: each reference goes to the package of
  // exactly its name, and a third spelling to the byte-wise smallest.
  const BuildingBlock app = package("app", {block("main", {ref("my_lib", "x"), ref("my-lib", "x")})});
  const BuildingBlock tool = package("tool", {block("main", {ref("my_lib", "x")})});
  const BuildingBlock dashed = package("my-lib", {block("x")});
  const BuildingBlock underscored = package("my_lib", {block("x")});
  // my-lib comes before my_lib because "-" sorts below "_". app keeps two edges, since each
  // spelling has a package of its own.
  const std::vector<PackageEdge> expected = {{"app", "my-lib"}, {"app", "my_lib"}, {"tool", "my_lib"}};
  EXPECT_EQ(collect_package_edges(workspace({app, tool, dashed, underscored})), expected);
  // The same packages in reverse order must give the same edges.
  EXPECT_EQ(collect_package_edges(workspace({underscored, dashed, tool, app})), expected);

  // The workspace is a temporary that is gone after this statement; the resolver can still answer
  // because it keeps its own copies of the names.
  const WorkspacePackageNames names(workspace({underscored, package("my-lib", {})}));
  EXPECT_EQ(names.resolve("my_lib"), "my_lib");
  EXPECT_EQ(names.resolve("my-lib"), "my-lib");
  // Both names share the key a-b, and a-b is the smaller. Asking for a_b must still return a_b,
  // through the exact match.
  const WorkspacePackageNames reversed(workspace({package("a_b", {}), package("a-b", {})}));
  EXPECT_EQ(reversed.resolve("a_b"), "a_b");
  // Neither name equals a_b_c, so the shared key a-b-c decides. The larger a_b-c is added first
  // and has to give way to a-b_c.
  const WorkspacePackageNames only_one(workspace({package("a_b-c", {}), package("a-b_c", {})}));
  EXPECT_EQ(only_one.resolve("a_b_c"), "a-b_c");
  EXPECT_EQ(only_one.resolve("react"), std::nullopt);
}

TEST(ArchitectureView, AReferenceToASharedNameNamesTheNearestPackageOfItsLanguage) {
  auto at = [](std::string name, std::string path, Language language) {
    BuildingBlock b = package(std::move(name), {});
    b.path = std::move(path);
    b.language = language;
    return b;
  };
  // The positions used below follow this order: the three util packages are 0 to 2, app is 3, tool
  // is 4 and site is 5.
  const Workspace shared = workspace({at("util", "web/util", Language::JavaScript),
                                      at("util", "a/util", Language::Dart), at("util", "b/util", Language::Dart),
                                      at("app", "b/app", Language::Dart), at("tool", "c/tool", Language::Dart),
                                      at("site", "web/site", Language::JavaScript)});
  // `shared` is a named variable and not a temporary because the resolver refers to its blocks for
  // as long as it is used.
  const WorkspacePackagePositions positions(shared);
  struct Case {
    std::size_t from;
    std::string referenced;
    std::optional<std::size_t> expected;
  };
  // Seen from b/app the util packages rank {false, 0}, {true, 0} and {true, 1}, so position 2
  // wins. From c/tool both Dart ones rank {true, 0} and the earlier, 1, is kept. From web/site
  // position 0 leads with {true, 1}.
  for (const Case& c : std::vector<Case>{{3, "util", 2},   // b/app: the Dart util beside it
                                         {4, "util", 1},   // c/tool: no nearer one, the first Dart util
                                         {5, "util", 0},   // web/site: the JavaScript util
                                         {5, "app", 3},    // a name of one package only
                                         {3, "react", std::nullopt}}) {
    // Adds the referencing position to a failure message, as the loop runs every case through one
    // EXPECT.
    SCOPED_TRACE(c.from);
    EXPECT_EQ(positions.resolve(c.from, c.referenced), c.expected);
  }
}

}  // namespace
}  // namespace vireloom::architecture_view
