/*
 * Runs the whole Python scan, from manifests to module trees, and checks what comes out. Two tests
 * compare complete documents with stored golden texts; the others flatten the block tree into
 * "name@path" lines or look at the references of single blocks. The last two tests go through
 * `ScannerFactory`, which combines several roots or languages into one result.
 */
#include "scanner/python/scanner.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "scanner/factory.h"
#include "scanner/testing/test_support.h"

namespace vireloom::scanner::python {
namespace {

namespace fs = std::filesystem;
using scanner::testing::describe_all;
using scanner::testing::ScratchDir;

fs::path fixture(std::string_view name) { return scanner::testing::fixture_path("python", name); }

std::string golden(std::string_view name) { return scanner::testing::golden("python", name); }

std::string scan_document(const std::filesystem::path& root, const ScanConfig& config = {}) {
  return scanner::testing::scan_document(PythonScanner(), root, config);
}

// "name@path" of every block, depth first.
void block_paths(const BuildingBlock& block, std::vector<std::string>& out) {
  // The parent is added before its children and the same vector is passed down, so the lines
  // follow the order of the tree.
  out.push_back(block.name + "@" + block.path);
  for (const BuildingBlock& child : block.children) block_paths(child, out);
}

std::vector<std::string> block_paths(const Workspace& workspace) {
  std::vector<std::string> out;
  for (const BuildingBlock& root : workspace.roots) block_paths(root, out);
  return out;
}

TEST(PythonScan, RelativeImportsAtSeveralDepthsDocument) {
  EXPECT_EQ(scan_document(fixture("relative")), golden("relative.json"));
}

TEST(PythonScan, SrcLayoutWithDashedNameDocument) {
  EXPECT_EQ(scan_document(fixture("src-layout")), golden("src-layout.json"));
}

TEST(PythonScan, BlockPathsAreRelativeToTheRootHoweverItIsSpelled) {
  const fs::path root = fixture("siblings");
  const std::vector<std::string> expected{"accounts@accounts", "__init__@accounts", "models@accounts",
                                          "billing@billing",   "__init__@billing",  "invoices@billing"};
  // The spellings name the same directory but differ as text. Cutting the root off as a plain
  // string would leave stray "/" or "." parts behind, so the same expected list is used for all of
  // them.
  for (const fs::path& spelling : {root, fs::path(root.string() + "/"), root / "." }) {
    auto workspace = scan_python_workspace(spelling, {});
    ASSERT_TRUE(workspace) << workspace.error().message;
    EXPECT_EQ(block_paths(*workspace), expected) << spelling;
  }
  const fs::path previous = fs::current_path();
  fs::current_path(root);
  auto workspace = scan_python_workspace(".", {});
  // The working directory is restored before the first ASSERT, which would leave the function on
  // failure and keep later tests in the wrong directory.
  fs::current_path(previous);
  ASSERT_TRUE(workspace);
  EXPECT_EQ(block_paths(*workspace), expected);
}

TEST(PythonScan, PackageFilterKeepsExactlyTheNamedPackages) {
  // Names are compared with their case, so "Billing" keeps nothing. An empty list is still a
  // filter that is set, and it drops every package; leaving the filter unset keeps them all. An
  // empty result is a success, not an error.
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"billing"}, {"billing"}},
      {{"accounts", "billing"}, {"accounts", "billing"}},
      {{"Billing", "missing"}, {}},
      {{}, {}},
  };
  for (const auto& [filter, expected] : cases) {
    ScanConfig config;
    config.package_filter = filter;
    auto workspace = scan_python_workspace(fixture("siblings"), config);
    ASSERT_TRUE(workspace);
    std::vector<std::string> names;
    for (const BuildingBlock& root : workspace->roots) names.push_back(root.name);
    EXPECT_EQ(names, expected);
  }
  // A package left out is no workspace package any more: its directory at the
  // root is then one of the root's top-level modules.
  ScanConfig config;
  config.package_filter = std::vector<std::string>{"billing"};
  auto workspace = scan_python_workspace(fixture("siblings"), config);
  ASSERT_TRUE(workspace);
  // With "accounts" filtered out, the first root is billing and its second child is "invoices".
  // Its import then names the package "billing" with the module "accounts::models", not a package
  // "accounts".
  EXPECT_EQ(describe_all(workspace->roots[0].children[1].dependencies),
            (std::vector<std::string>{"billing|accounts::models|*"}));
}

TEST(PythonScan, FailuresArePassedOnUnchanged) {
  ScratchDir dir;
  dir.write("notes.txt", "");
  auto workspace = PythonScanner().scan_workspace(dir.path(), {});
  ASSERT_FALSE(workspace);
  EXPECT_EQ(workspace.error().message,
            "No Python package found at " + dir.path().string() +
                ". Expected pyproject.toml, setup.py, setup.cfg, requirements.txt, Pipfile, or Python "
                "source files");
  // The manifest walk meets a "pyproject.toml" that discovery passed over.
  ScratchDir unreadable;
  unreadable.write("setup.cfg", "[metadata]\nname = p\n");
  // A directory under the name of a manifest exists but cannot be read as a file. Discovery still
  // takes its name from "setup.cfg", so the error arises in the later step.
  fs::create_directories(unreadable.path() / "pyproject.toml");
  workspace = PythonScanner().scan_workspace(unreadable.path(), {});
  ASSERT_FALSE(workspace);
  EXPECT_EQ(workspace.error().message, "Failed to read " +
                                           (unreadable.path() / "pyproject.toml").string() +
                                           ": Is a directory (os error 21)");
  // Being scannable and being a workspace root are separate questions: this fixture yields two
  // packages above, yet the answer here is false.
  EXPECT_FALSE(PythonScanner().is_workspace_root(fixture("siblings")));
}

TEST(PythonScan, NestedRootsThroughTheFactoryCarryTheirPathBelowTheScannedDirectory) {
  auto workspace = ScannerFactory::scan_workspace_with_language(fixture("nested"), Language::Python, {});
  ASSERT_TRUE(workspace) << workspace.error().message;
  // Paths start at the scanned directory and not at the nested roots. Modules carry the path of
  // their package, so `invoices` reads "services/billing" without a file name.
  EXPECT_EQ(block_paths(*workspace),
            (std::vector<std::string>{"billing@services/billing", "__init__@services/billing",
                                      "invoices@services/billing", "orders@services/orders",
                                      "__init__@services/orders", "api@services/orders",
                                      "models@services/orders"}));
  // References that name no package of the combined result are dropped.
  EXPECT_EQ(describe_all(workspace->roots[1].dependencies), (std::vector<std::string>{"billing|-|billing"}));
  // The second child of orders is `api`. It refers to a module of its own package and to the
  // package found under the other nested root, so references hold across roots.
  EXPECT_EQ(describe_all(workspace->roots[1].children[1].dependencies),
            (std::vector<std::string>{"orders|models|*", "billing|-|*"}));
}

TEST(PythonScan, PythonBesideJavaScriptGivesOneGroupPerLanguage) {
  // No language is given here, so the factory has to find both by itself.
  auto workspace = ScannerFactory::scan_workspace(fixture("mixed"), {});
  ASSERT_TRUE(workspace) << workspace.error().message;
  auto groups = workspace->groups();
  ASSERT_TRUE(groups.has_value());
  ASSERT_EQ(groups->get().size(), 2u);
  EXPECT_EQ(groups->get()[0].name, "javascript");
  EXPECT_EQ(groups->get()[1].name, "python");
  const BuildingBlock& api = groups->get()[1].children.at(0);
  EXPECT_EQ(api.name, "api");
  EXPECT_EQ(api.language, Language::Python);
  // Discovery leaves the line count unset, so a value here shows that the module scan has filled
  // it in.
  EXPECT_EQ(api.loc, 4u);
  std::vector<std::string> modules;
  for (const BuildingBlock& child : api.children) modules.push_back(child.name);
  EXPECT_EQ(modules, (std::vector<std::string>{"__init__", "models", "views"}));
}

}  // namespace
}  // namespace vireloom::scanner::python
