/*
 * Checks the naming rule on block trees built in memory. Small builders make packages, modules and
 * files, a recursive walk turns a tree into the list of its nodes in pre-order, and a table
 * compares that list with the names expected. The walk starts at package_place and hands each
 * block's place on to its children, so a case also covers how the result for one level feeds the
 * next. module_path and shown_lines are called directly with small inputs.
 */
#include "core/module_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireloom::module_names {
namespace {

// Nested calls build a tree from the inside out: the children are complete before the block that
// takes them over exists.
BuildingBlock make(std::string name, Language language, std::vector<BuildingBlock> children = {}) {
  BuildingBlock block = BuildingBlock::make(std::move(name), BuildingBlockKind::Module, language);
  block.children = std::move(children);
  return block;
}

// Every block's node, in pre-order.
void nodes_of(const std::vector<BuildingBlock>& blocks, const Place& parent, std::vector<std::string>& out) {
  // The place views into the block, so the loop binds a reference to the block in the caller's
  // tree, which outlives the recursive call below.
  for (const BuildingBlock& block : blocks) {
    const Place place = child_place(parent, block);
    // A node goes in before those of its children; the expected lists rely on this order.
    out.push_back(place.node);
    nodes_of(block.children, place, out);
  }
}

// Walks only the children, so the package's own node is left out. Where "shop" or "tool" stands
// alone in an expected list, it comes from a block that stands for the package.
std::vector<std::string> nodes_of(const BuildingBlock& package) {
  std::vector<std::string> out;
  nodes_of(package.children, package_place(package), out);
  return out;
}

// The kind is changed after building, because make gives every block the kind Module.
BuildingBlock package(std::string name, Language language, std::vector<BuildingBlock> children) {
  BuildingBlock block = make(std::move(name), language, std::move(children));
  block.kind = BuildingBlockKind::Package;
  return block;
}

// Go blocks carry a path, since two of them can share a name and differ only in where they lie.
BuildingBlock go_block(std::string name, std::string path, std::vector<BuildingBlock> children) {
  BuildingBlock block =
      BuildingBlock::with_path(std::move(name), std::move(path), BuildingBlockKind::Module, Language::Go);
  block.children = std::move(children);
  return block;
}

// The name is given without ".go", as it becomes the last segment of the node: "main" from
// "main.go" gives "tool::main".
BuildingBlock go_file(std::string name, std::string path) {
  return BuildingBlock::with_path(std::move(name), std::move(path), BuildingBlockKind::File, Language::Go);
}

// An empty path puts the module at the scanned root; "services/api" puts it below.
BuildingBlock go_package(std::string name, std::string path, std::vector<BuildingBlock> children) {
  BuildingBlock block = go_block(std::move(name), std::move(path), std::move(children));
  block.kind = BuildingBlockKind::Package;
  return block;
}

// Each row isolates one way of naming. With whole dotted paths, "orders::api" below "orders" must
// give "shop::orders::api" and not "shop::orders::orders::api". In the first Go row both children
// are named "tool": the one with the package's path "" becomes "tool", the one with path "tool"
// becomes "tool::tool".
TEST(ModuleNames, NameEveryBlockFromThePackageDown) {
  struct Case {
    const char* what;
    BuildingBlock package;
    std::vector<std::string> nodes;
  };
  const Language py = Language::Python;
  const Language js = Language::JavaScript;
  const std::vector<Case> cases{
      {"blocks named by their own segment",
       package("app", js, {make("api", js, {make("v1", js)}), make("util", js)}),
       {"app::api", "app::api::v1", "app::util"}},
      {"blocks named by their whole path below the module root",
       package("shop", py, {make("orders", py, {make("orders::api", py, {make("orders::api::views", py)})})}),
       {"shop::orders", "shop::orders::api", "shop::orders::api::views"}},
      {"a flat layout: the directory named like the package is the package",
       package("shop", py,
               {make("docs", py, {make("docs::conf", py)}),
                make("shop", py, {make("shop::main", py), make("shop::orders", py, {make("shop::orders::views", py)})}),
                make("tests", py, {make("tests::test_main", py)})}),
       {"shop::docs", "shop::docs::conf", "shop", "shop::main", "shop::orders", "shop::orders::views", "shop::tests",
        "shop::tests::test_main"}},
      {"a module file named like its package is a module of it",
       package("app", py, {make("__init__", py), make("app", py), make("config", py)}),
       {"app::__init__", "app::app", "app::config"}},
      {"only a top-level directory stands for the package",
       package("shop", py, {make("lib", py, {make("lib::shop", py, {make("lib::shop::x", py)})})}),
       {"shop::lib", "shop::lib::shop", "shop::lib::shop::x"}},
      {"a subpackage named like the package below its directory keeps its name",
       package("shop", py, {make("shop", py, {make("shop::shop", py, {make("shop::shop::x", py)})})}),
       {"shop", "shop::shop", "shop::shop::x"}},
      {"a directory spelt with \"_\" where the package has \"-\" keeps its name",
       package("my-lib", py, {make("my_lib", py, {make("my_lib::io", py)})}),
       {"my-lib::my_lib", "my-lib::my_lib::io"}},
      {"a Go package's root files stand for the package; a folder named like it stays",
       go_package("tool", "", {go_block("tool", "", {go_file("main", "main.go")}),
                               go_block("tool", "tool", {go_file("tool", "tool/tool.go")})}),
       {"tool", "tool::main", "tool::tool", "tool::tool::tool"}},
      {"the root files of a Go module below the scanned root",
       go_package("api", "services/api", {go_block("api", "services/api", {go_file("main", "services/api/main.go")}),
                                          go_block("api", "services/api/api", {go_file("api", "services/api/api/api.go")})}),
       {"api", "api::main", "api::api", "api::api::api"}},
      {"only the Go package's own folder is its root files, at the top only",
       go_package("tool", "", {go_block("cmd", "cmd", {go_block("tool", "", {go_file("x", "x.go")})})}),
       {"tool::cmd", "tool::cmd::tool", "tool::cmd::tool::x"}},
      {"other languages keep a module named like the package",
       package("core", Language::Rust, {make("core", Language::Rust, {make("parse", Language::Rust)})}),
       {"core::core", "core::core::parse"}},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ carries on after a failure, so the trace tells which row a message belongs to.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(nodes_of(c.package), c.nodes);
  }
}

TEST(ModuleNames, ModulePathIsWhatFollowsThePackage) {
  EXPECT_EQ(module_path("shop::orders::views", "shop"), "orders::views");
  EXPECT_EQ(module_path("shop", "shop"), "");
  // "shopping" starts with the letters of "shop", but "::" does not follow them, so the node is
  // not taken as one of the package.
  EXPECT_EQ(module_path("shopping::x", "shop"), "");
  EXPECT_EQ(module_path("shop::", "shop"), "");
}

TEST(ModuleNames, APythonFolderShowsTheLinesOfItsWholeSubtree) {
  // Sets the count on a copy, so that a block can also be left with no count, which differs from a
  // count of 0.
  const auto with_lines = [](BuildingBlock block, std::optional<std::uint64_t> loc) {
    block.loc = loc;
    return block;
  };
  // api/ holds only v1/, which holds two files; a file without a count adds nothing.
  const BuildingBlock v1 = with_lines(make("api::v1", Language::Python,
                                           {with_lines(make("api::v1::a", Language::Python), 3),
                                            with_lines(make("api::v1::b", Language::Python), 4),
                                            make("api::v1::c", Language::Python)}),
                                      7);
  // The folder's own count is 0, so the 7 must come from below. Adding v1's own 7 to its files' 3
  // and 4 would give 14, so a subtree sum must not count a folder and its files twice.
  const BuildingBlock api = with_lines(make("api", Language::Python, {v1}), 0);
  EXPECT_EQ(shown_lines(api), 7u);
  EXPECT_EQ(shown_lines(v1), 7u);
  EXPECT_EQ(shown_lines(with_lines(make("api::v1::a", Language::Python), 3)), 3u);
  // A folder that could not be listed keeps its absent count.
  EXPECT_EQ(shown_lines(make("locked", Language::Python)), std::nullopt);
  // Other languages show their blocks' own counts.
  BuildingBlock go = with_lines(make("api", Language::Go, {with_lines(make("v1", Language::Go), 5)}), 2);
  // The block's own 2 is expected, neither the child's 5 nor the sum 7.
  EXPECT_EQ(shown_lines(go), 2u);
}

}  // namespace
}  // namespace vireloom::module_names
