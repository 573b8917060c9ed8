/*
 * Checks `summarize` on workspaces built in memory, so no directory is scanned and no
 * configuration file is read. The helpers assemble packages, groups and a configuration whose
 * `workspaces` keys match the group names. One test compares the whole grouped Markdown and then
 * the merged view; the other covers the flat rule set with and without a configuration or
 * language.
 */
#include "analysis/architecture.h"

#include <gtest/gtest.h>

#include <string>

namespace vireloom::analysis::architecture {
namespace {

using config_io::ConfigFile;
using config_io::WorkspaceConfig;
using vireloom::validation::DependencyRule;
using vireloom::validation::DependencySelector;
using vireloom::validation::Layer;

// The module's path is nested under the package, as in "site/core" for "site".
BuildingBlock package_with_module(std::string name, Language language) {
  BuildingBlock package = BuildingBlock::with_path(name, name, BuildingBlockKind::Package, language);
  BuildingBlock module = BuildingBlock::with_path("core", name + "/core", BuildingBlockKind::Module, language);
  // Set before `push_back`, which copies the module; a later change would not reach the package.
  module.loc = 7;
  package.children.push_back(module);
  package.loc = 7;
  return package;
}

// Every group is given JavaScript as its language, even "rust", so the expected "Rust" heading can
// only come from the group's name.
BuildingBlock group(std::string name, std::vector<BuildingBlock> packages) {
  BuildingBlock g = BuildingBlock::make(std::move(name), BuildingBlockKind::Workspace, Language::JavaScript);
  g.children = std::move(packages);
  return g;
}

// Layers sit only under `workspaces`, none at the top level, so a package gets a layer only when
// its language's entry is used.
ConfigFile grouped_config() {
  ConfigFile config;
  config.workspaces["javascript"] = WorkspaceConfig{
      {Layer{"web", std::nullopt, {{"site"}}}},
      {DependencyRule{DependencySelector{"web", std::nullopt}, DependencySelector{"web", std::nullopt}, "self"}},
      {},
      {}};
  config.workspaces["rust"] = WorkspaceConfig{{Layer{"engine", "Core engine", {{"kernel"}}}}, {}, {}, {}};
  return config;
}

TEST(Architecture, GroupsAreSummarisedEachWithItsOwnRules) {
  const Workspace workspace{{group("javascript", {package_with_module("site", Language::JavaScript)}),
                             group("rust", {package_with_module("kernel", Language::Rust)}),
                             group("unlisted", {})}};
  // Depth 9 is above `kMaxDepth` and is cut to 4, which still shows the single module level.
  const ArchitectureReport report = summarize(workspace, grouped_config(), std::nullopt, 9);
  EXPECT_EQ(report.markdown,
            "# Architecture\n"
            "\n# Workspace: JavaScript\n"
            "\n## Layers\n- **web**\n  - site\n"
            "\n## Allowed dependencies\n- web → web — self\n"
            "\n## Packages\n- site (web, 7 LOC)\n  - core (7 LOC)\n"
            "\n# Workspace: Rust\n"
            "\n## Layers\n- **engine** — Core engine\n  - kernel\n"
            "\n## Packages\n- kernel (engine, 7 LOC)\n  - core (7 LOC)\n"
            "\n# Workspace: unlisted\n");
  // The view covers every group with all rules merged.
  ASSERT_EQ(report.view.layers.size(), 2u);
  // The two lists are ordered differently: layers put "web" first, packages put "kernel" first.
  EXPECT_EQ(report.view.layers[0].name, "web");
  EXPECT_EQ(report.view.layers[1].name, "engine");
  ASSERT_EQ(report.view.packages.size(), 2u);
  EXPECT_EQ(report.view.packages[0].name, "kernel");
  EXPECT_EQ(report.view.packages[0].layer, "engine");
}

TEST(Architecture, WithoutGroupsTheFlatRuleSetOfTheLanguageApplies) {
  const Workspace workspace{{package_with_module("site", Language::JavaScript)}};
  // Depth 0 drops the "core" module line, and without a configuration the package shows no layer.
  EXPECT_EQ(summarize(workspace, std::nullopt, Language::JavaScript, 0).markdown,
            "# Architecture\n\n## Packages\n- site (7 LOC)\n");
  const ArchitectureReport report = summarize(workspace, grouped_config(), Language::JavaScript, 0);
  EXPECT_EQ(report.markdown, report.view.to_markdown());
  EXPECT_EQ(report.view.packages[0].layer, "web");
  // With no language given, the "javascript" entry is not applied and the package stays without a
  // layer.
  EXPECT_EQ(summarize(workspace, grouped_config(), std::nullopt, 0).view.packages[0].layer, std::nullopt);
}

}  // namespace
}  // namespace vireloom::analysis::architecture
