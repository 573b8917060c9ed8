#include "core/block_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/validation/test_models.h"

namespace vireloom::block_context {
namespace {

using namespace vireloom::validation::testing;
using validation::DependencyRule;
using validation::DependencySelector;
using validation::Layer;
using validation::RuleConfig;

// web: src::{api, ui}; my-lib: x, y; shop: cart.
// web::src::api → my-lib::x three times and → my-lib::y once, → web::src::ui
// (internal to web::src); web::src::ui → web::src::api; shop::cart → web::src::api;
// my-lib::y → shop::cart, which closes a loop through web::src::api.
Workspace sample() {
  BuildingBlock api = block("api", {ref("my_lib", "x", "a"), ref("my-lib", "x", "b"), ref("my-lib", "x", "c"),
                                    ref("my-lib", "y"), ref("web", "src::ui"), ref("react", std::nullopt)});
  BuildingBlock ui = block("ui", {ref("web", "src::api")});
  BuildingBlock web = package("web", {block("src", {}, {api, ui})});
  BuildingBlock lib = package("my-lib", {block("x"), block("y", {ref("shop", "cart")})});
  BuildingBlock shop = package("shop", {block("cart", {ref("web", "src::api")})});
  return workspace({web, lib, shop});
}

TEST(BlockContext, EdgesAcrossTheBorderAreCountedAndSorted) {
  const BlockContext context = block_context(sample(), RuleConfig{}, "web::src");
  EXPECT_EQ(context.outgoing, (std::vector<EdgeSummary>{{"my-lib::x", 2}, {"my-lib::y", 1}, {"my_lib::x", 1}}));
  EXPECT_EQ(context.incoming, (std::vector<EdgeSummary>{{"shop::cart", 1}}));
  // web::src::ui depends on web::src::api, but lies inside the block.
  EXPECT_EQ(context.transitive_dependents, (std::vector<std::string>{"my-lib::y", "shop::cart"}));
  EXPECT_TRUE(context.in_cycle);
}

TEST(BlockContext, PathsWithUnderscoreFindTheDashedPackage) {
  const BlockContext context = block_context(sample(), RuleConfig{}, "my_lib::x");
  EXPECT_EQ(context.node, "my_lib::x");
  EXPECT_EQ(context.incoming, (std::vector<EdgeSummary>{{"web::src::api", 3}}));
  EXPECT_TRUE(context.outgoing.empty());
  // api ← ui (inside web) and ← shop::cart ← my-lib::y.
  EXPECT_EQ(context.transitive_dependents,
            (std::vector<std::string>{"my-lib::y", "shop::cart", "web::src::api", "web::src::ui"}));
  EXPECT_FALSE(context.in_cycle);
}

// Shaped like a Go module: references name folder packages, the files inside
// them make the references.
TEST(BlockContext, DependentsWalkOnThroughThePackagesThatHoldTheirFiles) {
  const auto folder = [](std::string name, std::string path, std::vector<BuildingBlock> files) {
    BuildingBlock b = block(std::move(name), {}, std::move(files));
    b.path = std::move(path);
    return b;
  };
  const auto file = [](std::string name, std::vector<DependencyReference> references = {}) {
    return block(std::move(name), std::move(references), {}, BuildingBlockKind::File);
  };
  const BuildingBlock mod = package(
      "mod", {folder("mod", "mod", {file("root", {ref("mod", "b")})}), folder("a", "mod/a", {file("a")}),
              folder("b", "mod/b", {file("b1", {ref("mod", "a")}), file("b2")}),
              folder("c", "mod/c", {file("c", {ref("mod", "b")})}), folder("d", "mod/d", {file("d", {ref("mod", "c")})})});
  // The module's root package shares the module's folder: importers name the module.
  const BuildingBlock app = package("app", {folder("app", "app", {file("main", {ref("mod", std::nullopt)})})});
  const Workspace w = workspace({mod, app});

  // b2 imports nothing and stays out; nothing imports d, so only its file is listed.
  EXPECT_EQ(block_context(w, RuleConfig{}, "mod::a").transitive_dependents,
            (std::vector<std::string>{"app::app::main", "mod", "mod::b", "mod::b::b1", "mod::c", "mod::c::c",
                                      "mod::d::d", "mod::mod::root"}));
  // A file's own code is taken in through its package.
  EXPECT_EQ(block_context(w, RuleConfig{}, "mod::c::c").transitive_dependents,
            (std::vector<std::string>{"mod::d::d"}));
  // Importers of the folder above a package (z imports x) do not take in the
  // package's code.
  const Workspace nested = workspace(
      {package("m", {folder("t", "m/t", {file("t")}),
                     folder("x", "m/x", {file("x"), folder("y", "m/x/y", {file("y", {ref("m", "t")})})}),
                     folder("z", "m/z", {file("z", {ref("m", "x")})})})});
  EXPECT_EQ(block_context(nested, RuleConfig{}, "m::t").transitive_dependents,
            (std::vector<std::string>{"m::x::y::y"}));
}

// In Go a folder holds its own files only: a/sub imports b, which imports a,
// and Go compiles that; a/sub/s also imports a, its parent folder.
TEST(BlockContext, AGoFolderHoldsItsOwnFilesOnly) {
  const Workspace w = workspace({as_go(package(
      "m", {block("a", {}, {go_file("a"), block("sub", {}, {go_file("s", {ref("m", "b"), ref("m", "a")})})}),
            block("b", {}, {go_file("b", {ref("m", "a")})})}))});
  for (const std::string node : {"m::a", "m::a::a", "m::a::sub", "m::a::sub::s", "m::b", "m::b::b"}) {
    EXPECT_FALSE(block_context(w, RuleConfig{}, node).in_cycle) << node;
  }
  const BlockContext folder = block_context(w, RuleConfig{}, "m::a");
  EXPECT_TRUE(folder.outgoing.empty());
  EXPECT_EQ(folder.incoming, (std::vector<EdgeSummary>{{"m::a::sub::s", 1}, {"m::b::b", 1}}));
  // The sub-folder's file depends on a; nothing imports the sub-folder.
  EXPECT_EQ(folder.transitive_dependents, (std::vector<std::string>{"m::a::sub::s", "m::b", "m::b::b"}));
  EXPECT_EQ(block_context(w, RuleConfig{}, "m::a::sub").outgoing,
            (std::vector<EdgeSummary>{{"m::a", 1}, {"m::b", 1}}));
}

TEST(BlockContext, ReachingAnAncestorCountsAsACycle) {
  // A file that imports the module that contains it.
  const Workspace w = workspace({package("web", {block("src", {}, {block("api", {ref("web", "src")})})})});
  EXPECT_TRUE(block_context(w, RuleConfig{}, "web::src::api").in_cycle);
}

TEST(BlockContext, IsolatedBlockMarkdown) {
  const RuleConfig rules{{Layer{"Core", std::nullopt, {{"shop"}}}, Layer{"Apps", std::nullopt, {{"web"}}}},
                         {DependencyRule{DependencySelector{"Apps", std::nullopt},
                                         DependencySelector{"Core", std::nullopt}, std::nullopt}},
                         std::nullopt};
  const Workspace w = workspace({package("shop", {block("cart")}), package("web", {block("page")})});
  const BlockContext context = block_context(w, rules, "shop");
  EXPECT_EQ(context.to_markdown(),
            "# Block context: shop\n\n"
            "- Layer: Core\n"
            "- May depend on: nothing\n"
            "- May be depended on by:\n"
            "  - Apps (Apps → Core)\n"
            "- Cycle: no cycle involvement\n"
            "\n## Outgoing (0)\n"
            "\n## Incoming (0)\n"
            "\n## Blast radius (0 transitive dependents)\n"
            "\nNothing depends on this block.\n");
  EXPECT_EQ(to_json(context).dump(),
            R"({"node":"shop","layer":"Core","allowed_dependencies":[],)"
            R"("allowed_dependents":[{"node":"Apps","reason":"Apps → Core"}],"outgoing":[],"incoming":[],)"
            R"("transitive_dependents":[],"in_cycle":false})");
}

TEST(BlockContext, ConnectedBlockMarkdownAndJson) {
  const BlockContext context = block_context(sample(), RuleConfig{}, "shop");
  EXPECT_EQ(context.to_markdown(),
            "# Block context: shop\n\n"
            "- Layer: none (not in any declared layer)\n"
            "- May depend on: nothing\n"
            "- May be depended on by: nothing\n"
            "- Cycle: participates in a circular dependency\n"
            "\n## Outgoing (1)\n\n"
            "- web::src::api (1 reference)\n"
            "\n## Incoming (1)\n\n"
            "- my-lib::y (1 reference)\n"
            "\n## Blast radius (3 transitive dependents)\n\n"
            "- my-lib::y\n"
            "- web::src::api\n"
            "- web::src::ui\n");
  EXPECT_EQ(to_json(context).dump(),
            R"({"node":"shop","layer":null,"allowed_dependencies":[],"allowed_dependents":[],)"
            R"("outgoing":[{"counterpart":"web::src::api","reference_count":1}],)"
            R"("incoming":[{"counterpart":"my-lib::y","reference_count":1}],)"
            R"("transitive_dependents":["my-lib::y","web::src::api","web::src::ui"],"in_cycle":true})");
}

TEST(BlockContext, ManyReferencesArePluralAndOrderedByCount) {
  const BlockContext context = block_context(sample(), RuleConfig{}, "web");
  const std::string markdown = context.to_markdown();
  EXPECT_NE(markdown.find("\n## Outgoing (3)\n\n- my-lib::x (2 references)\n- my-lib::y (1 reference)\n"
                          "- my_lib::x (1 reference)\n\n## Incoming (1)\n\n- shop::cart (1 reference)\n"),
            std::string::npos)
      << markdown;
}

}  // namespace
}  // namespace vireloom::block_context
