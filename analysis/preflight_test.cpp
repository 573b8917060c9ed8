/*
 * Pins down how endpoint text is turned into block names, which rule set governs an endpoint, and
 * in what order failures are reported, then checks the cycle answer against the circle finder. The
 * endpoint tests share a small hand-built model of two packages, while the tests that load
 * configuration or scan read fixture folders from the source tree. Each test builds or loads its
 * own model, so a test may change it freely. The last test scans every preflight fixture, adds
 * imports to the model one at a time and takes each out again.
 */
#include "analysis/preflight.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/architecture.h"
#include "core/module_names.h"
#include "core/validation/circles.h"

namespace vireloom::analysis::preflight {
namespace {

namespace fs = std::filesystem;
using config_io::ConfigFile;
using config_io::WorkspaceConfig;
using vireloom::validation::Layer;

// The last test walks every entry of this folder and stops at the first one that does not load and
// scan. A fixture with a broken configuration therefore has to live elsewhere, as `broken-config`
// does under `commands`.
const fs::path kFixtures = fs::path(VIRELOOM_SOURCE_DIR) / "tests" / "fixtures" / "preflight";

BuildingBlock make_block(std::string name, std::string path, BuildingBlockKind kind,
                         std::vector<BuildingBlock> children = {}) {
  BuildingBlock b = BuildingBlock::with_path(std::move(name), std::move(path), kind, Language::JavaScript);
  b.children = std::move(children);
  return b;
}

// Two packages that both hold "apps/web/src/a.ts", found in the order x-shop,
// web; web's file sits under a directory block without a path.
scan::ScanContext two_packages() {
  // The class `inner` repeats the path of the file that holds it, so a lookup by path has two
  // candidates inside this package and must settle on the outer one.
  BuildingBlock web = make_block(
      "web", "apps/web", BuildingBlockKind::Package,
      {make_block("src", "", BuildingBlockKind::Directory,
                  {make_block("a.ts", "apps/web/src/a.ts", BuildingBlockKind::File,
                              {make_block("inner", "apps/web/src/a.ts", BuildingBlockKind::Class)})})});
  BuildingBlock shop = make_block("x-shop", "apps/shop", BuildingBlockKind::Package,
                                  {make_block("a", "apps/web/src/a.ts", BuildingBlockKind::Module)});
  // One outside reference gives the endpoint tests both sides of a rule: `react` is a package that
  // a reference names and so resolves, while `useState` is only the item taken from it and does
  // not.
  shop.children.front().dependencies.push_back(DependencyReference::external("react", "useState"));
  return scan::ScanContext{Workspace{{shop, web}}, std::nullopt};
}

TEST(Preflight, ToSegmentsTrimsAndDropsEmptyPieces) {
  EXPECT_EQ(to_segments(" apps :: web "), (PathSegments{"apps", "web"}));
  EXPECT_EQ(to_segments("a::::b"), (PathSegments{"a", "b"}));
  EXPECT_EQ(to_segments("  ::  "), PathSegments{});
  // A single colon does not separate, so the text stays one segment.
  EXPECT_EQ(to_segments("a:b"), (PathSegments{"a:b"}));
}

TEST(Preflight, ResolveEndpointByLayerNameOrPath) {
  // `Empty` appears twice to show that the first layer with a matching name decides: its error is
  // returned even though the later one has a path. `Hollow` has a path with no segments, which
  // counts as having none.
  const std::vector<Layer> layers = {Layer{"apps", std::nullopt, {{"apps", "web"}, {"apps", "shop"}}},
                                     Layer{"Empty", std::nullopt, {}},
                                     Layer{"Hollow", std::nullopt, {{}}},
                                     Layer{"Empty", std::nullopt, {{"later"}}}};
  EXPECT_EQ(resolve_endpoint(layers, "apps").value(), (PathSegments{"apps", "web"}));
  // Layer names are case-sensitive: this is a path.
  EXPECT_EQ(resolve_endpoint(layers, "Apps").value(), (PathSegments{"Apps"}));
  EXPECT_EQ(resolve_endpoint(layers, "Empty").error(),
            AnalysisError::other("Layer `Empty` has no workspace paths, so it cannot be resolved."));
  EXPECT_EQ(resolve_endpoint(layers, "Hollow").error().message(),
            "Layer `Hollow` has no workspace paths, so it cannot be resolved.");
  // Text that matches no layer is read as a path, and here nothing is left after trimming. The
  // message quotes the text as typed, spaces included.
  EXPECT_EQ(resolve_endpoint(layers, "  ::  ").error().message(),
            "`  ::  ` is not a valid workspace path (expected something like `apps::web`).");
}

TEST(Preflight, ImportEndpointsResolveFilePathsAsText) {
  const auto context = two_packages();
  struct Case {
    std::string root;
    std::string text;
    std::string expected;
  };
  // File paths are normalised before comparison: a leading `./`, a doubled or trailing slash and
  // the root prefix make no difference. `x_shop::a` matches the package `x-shop`, since dash and
  // underscore compare as equal, but comes back as typed rather than in the block's spelling.
  const std::vector<Case> cases = {
      {".", "apps/web/src/a.ts", "x-shop::a"},
      {".", "./apps/web/src/a.ts", "x-shop::a"},
      {".", "apps//web/src/a.ts/", "x-shop::a"},
      {"/repo", "/repo/apps/web/src/a.ts", "x-shop::a"},
      {".", "apps/shop", "x-shop"},
      {".", "web::src", "web::src"},
      // Inside a block: a module not written yet.
      {".", "web::src::b.ts", "web::src::b.ts"},
      {".", "x_shop::a", "x_shop::a"},
      // An outside package that a reference names.
      {".", "react", "react"},
      {".", "react::jsx-runtime", "react::jsx-runtime"},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_import_endpoint(context, c.root, c.text);
    // Has to be an ASSERT, because the next line dereferences the result and that is undefined
    // when it holds an error.
    ASSERT_TRUE(resolved) << c.text << ": " << resolved.error().message();
    EXPECT_EQ(*resolved, c.expected) << c.text;
  }
  // The first package in workspace order that holds the path answers.
  scan::ScanContext reversed = two_packages();
  std::swap(reversed.workspace.roots[0], reversed.workspace.roots[1]);
  // The file is reached through the directory block that has no path of its own, and its name
  // still contributes `src`. The file comes before `inner` depth first, so the answer stops at
  // `a.ts`.
  EXPECT_EQ(resolve_import_endpoint(reversed, ".", "apps/web/src/a.ts").value(), "web::src::a.ts");

  // Never opened, only compared: a path leading out of the root matches no block.
  for (const std::string text : {"apps/web/src/missing.ts", "../../etc/passwd", "/etc/passwd"}) {
    const auto resolved = resolve_import_endpoint(context, ".", text);
    ASSERT_FALSE(resolved) << text;
    EXPECT_EQ(resolved.error(),
              AnalysisError::other("`" + text +
                                   "` looks like a file path, but no scanned building block has that path. Pass a "
                                   "path relative to the workspace root, or a `pkg::module` name."));
  }
}

TEST(Preflight, ImportEndpointsThatNameNothingAreErrors) {
  const auto context = two_packages();
  for (const std::string text : {"nothing-here", "nosuch::thing", "src::a.ts", "useState", " :: "}) {
    const auto resolved = resolve_import_endpoint(context, ".", text);
    ASSERT_FALSE(resolved) << text;
    EXPECT_EQ(resolved.error(),
              AnalysisError::other("`" + text +
                                   "` names no scanned building block and no package that the workspace "
                                   "references. Pass a `pkg::module` name of the scan, or a path relative to the "
                                   "workspace root."));
  }
  // The evidence search lets the package segment be left out.
  EXPECT_EQ(resolve_import_endpoint(context, ".", "src::a.ts", PackageSegment::MayBeOmitted).value(), "src::a.ts");
  // Leaving out the package does not accept just any text: the remaining segments must still
  // match, and no package here holds a `lib`.
  EXPECT_FALSE(resolve_import_endpoint(context, ".", "lib::a.ts", PackageSegment::MayBeOmitted));
}

TEST(Preflight, FilesOfBlocksWithoutTheirPathAreFoundByTheirNames) {
  // Module blocks that carry their package's path, as Python's do.
  const auto module = [](std::string name, std::vector<BuildingBlock> children = {}) {
    // Each module has the path `libs/p`, so comparing paths can never find its file. The lookup
    // has to fall back on matching the file's folders and stem against block names.
    return make_block(std::move(name), "libs/p", BuildingBlockKind::Module, std::move(children));
  };
  const scan::ScanContext context{
      Workspace{{make_block("p", "libs/p", BuildingBlockKind::Package,
                            {module("a", {module("util"), module("api")}), module("b", {module("util")})})}},
      std::nullopt};
  // Both `a::util` and `b::util` end in `util`; the folder `a` before it decides. The extra
  // `src/p` in the path does no harm, and the extension is ignored.
  EXPECT_EQ(resolve_import_endpoint(context, ".", "libs/p/src/p/a/util.py").value(), "p::a::util");
  EXPECT_EQ(resolve_import_endpoint(context, ".", "libs/p/b/util.pyi").value(), "p::b::util");
  // Two blocks agree equally well, or the file lies outside the package's folder.
  for (const std::string text : {"libs/p/c/util.py", "libs/q/a/api.py", "libs/p/a/missing.py"}) {
    // `missing.py` fails for a further reason: its folder `a` is a known module, but no block is
    // called `missing`.
    const auto resolved = resolve_import_endpoint(context, ".", text);
    ASSERT_FALSE(resolved) << text;
    EXPECT_NE(resolved.error().message().find("looks like a file path"), std::string::npos) << text;
  }
}

TEST(Preflight, ScopedPackageNamesAreNamesNotPaths) {
  scan::ScanContext context = two_packages();
  context.workspace.roots.push_back(make_block("@scope/lib", "libs/lib", BuildingBlockKind::Package));
  EXPECT_EQ(resolve_import_endpoint(context, ".", "@scope/lib").value(), "@scope/lib");
  EXPECT_EQ(resolve_import_endpoint(context, ".", "@scope/lib::src::a").value(), "@scope/lib::src::a");
  EXPECT_EQ(resolve_import_endpoint(context, ".", "libs/lib").value(), "@scope/lib");
  // With no package of this name, the slash makes the text a file path, and no block has that
  // path.
  EXPECT_FALSE(resolve_import_endpoint(context, ".", "@scope/other"));
}

TEST(Preflight, RuleSetForAnEndpointFollowsItsLanguageGroup) {
  ConfigFile config;
  config.layers = {Layer{"top", std::nullopt, {{"x"}}}};
  config.workspaces["javascript"] = WorkspaceConfig{{Layer{"js", std::nullopt, {{"my-lib"}}}}, {}, {}, {}};
  config.workspaces["rust"] = WorkspaceConfig{{Layer{"rs", std::nullopt, {{"core"}}}}, {}, {}, {}};
  auto group = [](std::string name, std::string package) {
    // Both groups and their packages are marked JavaScript, even the one named `rust`. The rule
    // set is thus shown to follow the group's name and not the language stored in its blocks.
    BuildingBlock g = BuildingBlock::make(std::move(name), BuildingBlockKind::Workspace, Language::JavaScript);
    g.children.push_back(BuildingBlock::with_path(package, package, BuildingBlockKind::Package, Language::JavaScript));
    return g;
  };
  const Workspace grouped{{group("javascript", "my-lib"), group("rust", "core")}};
  EXPECT_EQ(rule_config_for_endpoint(grouped, config, std::nullopt, "my_lib::x").layers.front().name, "js");
  EXPECT_EQ(rule_config_for_endpoint(grouped, config, std::nullopt, "core").layers.front().name, "rs");
  // The first segment is compared untrimmed here, so a leading space matches no package and the
  // empty rule set comes back.
  EXPECT_TRUE(rule_config_for_endpoint(grouped, config, std::nullopt, " my-lib::x").layers.empty());
  EXPECT_TRUE(rule_config_for_endpoint(grouped, std::nullopt, std::nullopt, "core").layers.empty());

  // The same package placed directly at the root makes a workspace without groups. The top-level
  // rules then apply whatever the endpoint says.
  const Workspace flat = Workspace{{grouped.roots[0].children[0]}};
  EXPECT_EQ(rule_config_for_endpoint(flat, config, std::nullopt, "anything").layers.front().name, "top");
}

TEST(Preflight, RuleConfigMergesAllRulesAndToleratesNoFile) {
  const auto merged = load_rule_config(kFixtures / "grouped");
  ASSERT_TRUE(merged);
  ASSERT_EQ(merged->layers.size(), 2u);
  EXPECT_EQ(merged->layers[0].name, "ui");
  EXPECT_EQ(merged->layers[1].name, "data");
  // A folder without a configuration is not an error; it yields a rule set equal to a default one.
  EXPECT_EQ(load_rule_config(kFixtures / "no-config").value(), RuleConfig{});
  const auto broken = load_rule_config(fs::path(VIRELOOM_SOURCE_DIR) / "tests" / "fixtures" / "commands" / "broken-config");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, AnalysisErrorKind::Config);
}

TEST(Preflight, FailuresComeInOrderConfigurationThenSourceThenTarget) {
  const fs::path broken = fs::path(VIRELOOM_SOURCE_DIR) / "tests" / "fixtures" / "commands" / "broken-config";
  EXPECT_EQ(check_import(broken, std::nullopt, std::nullopt, "a/x", "b/y").error().kind, AnalysisErrorKind::Config);
  // Blank endpoints would be refused as paths, so a `Config` error proves that the configuration
  // is loaded first.
  EXPECT_EQ(check_dependency(broken, "  ", "::").error().kind, AnalysisErrorKind::Config);
  const auto error = check_import(kFixtures / "layered", std::nullopt, std::nullopt, "src/first.ts", "src/second.ts");
  ASSERT_FALSE(error);
  // Neither file is expected to resolve, so the message naming the first shows that the source is
  // resolved before the target.
  EXPECT_NE(error.error().message().find("`src/first.ts` looks like a file path"), std::string::npos);
  EXPECT_EQ(check_dependency(kFixtures / "layered", "::", "also bad::").error().message(),
            "`::` is not a valid workspace path (expected something like `apps::web`).");
}

}  // namespace
namespace {

// Every block below the packages with its node name, in pre-order.
void collect_blocks(std::vector<BuildingBlock>& blocks, const module_names::Place& parent,
                    std::vector<std::pair<std::string, BuildingBlock*>>& out) {
  // The stored pointers lead into the `children` vectors, so no block may be added or removed
  // while the list is in use. Changing a block's `dependencies` is fine.
  for (auto& block : blocks) {
    const module_names::Place place = module_names::child_place(parent, block);
    out.emplace_back(place.node, &block);
    collect_blocks(block.children, place, out);
  }
}

// The reference an import of the block at node `to` gives.
DependencyReference import_of(std::string_view to) {
  // `web::src::a` gives package `web` and module `src::a`. Without a separator the whole text is
  // the package and the module stays absent.
  const auto separator = to.find("::");
  std::optional<std::string> module;
  if (separator != std::string_view::npos) module = std::string(to.substr(separator + 2));
  return DependencyReference::make(std::string(to.substr(0, separator)), module, "x");
}

}  // namespace

// Wherever the preflight answers "no cycle", writing that import adds no loop
// to what check-circles reports: every ordered pair of blocks of every
// preflight fixture, the import added to the scanned model.
TEST(PreflightAgreesWithCheckCircles, NoCycleMeansCheckCirclesFindsNothingNew) {
  std::size_t safe = 0;
  std::size_t loops = 0;
  for (const auto& entry : fs::directory_iterator(kFixtures)) {
    auto context = scan::load_and_scan(entry.path(), std::nullopt, {});
    ASSERT_TRUE(context.has_value()) << entry.path();
    Workspace& workspace = context->workspace;
    // Fixtures may already contain loops, so later results are compared with this baseline and not
    // with an empty list.
    const auto before = vireloom::validation::find_circular_deps(workspace);
    std::vector<std::pair<std::string, BuildingBlock*>> blocks;
    for (const BuildingBlock& package : workspace.packages()) {
      // The workspace is this test's own: its blocks take the import in turn.
      auto& mutable_package = const_cast<BuildingBlock&>(package);
      collect_blocks(mutable_package.children, module_names::package_place(package), blocks);
    }
    for (const auto& [from, from_block] : blocks) {
      for (const auto& [to, to_block] : blocks) {
        // Skips a block paired with itself, with a block that encloses it or with one inside it.
        if (vireloom::validation::path_starts_with(from, to) || vireloom::validation::path_starts_with(to, from)) {
          continue;
        }
        const auto verdict = vireloom::validation::would_create_cycle(workspace, from, to);
        // Agreement is tested in one direction only: a predicted loop is counted and not compared
        // with the circle finder.
        if (verdict.creates_cycle) {
          ++loops;
          continue;
        }
        ++safe;
        from_block->dependencies.push_back(import_of(to));
        EXPECT_EQ(vireloom::validation::find_circular_deps(workspace), before)
            << entry.path().filename() << ": " << from << " → " << to << " was called safe";
        // Restores the model, so that each pair is judged against the same baseline. The check
        // above is an EXPECT, which carries on after a failure and still reaches this line.
        from_block->dependencies.pop_back();
      }
    }
  }
  // The table holds both answers.
  EXPECT_GT(safe, 100U);
  // Both minimums keep the test from passing without proving anything, for example if no blocks
  // were collected or every pair got the same verdict.
  EXPECT_GT(loops, 10U);
}

}  // namespace vireloom::analysis::preflight
