/*
 * Runs whole scans over fixture and scratch workspaces and checks either the rendered document
 * against a golden file or single packages, blocks and references. The document tests go through
 * `scan_document` and `golden`; the others call the scanner, look blocks up by path and compare
 * the described references. Where a test holds a LogCapture, it lives until the end of the test so
 * that it spans the scan. The last test enters through ScannerFactory, because its top directory
 * holds packages without being one itself.
 */
#include "scanner/javascript/scanner.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "scanner/factory.h"
#include "scanner/javascript/test_support.h"

namespace vireloom::scanner::javascript {
namespace {

using scanner::testing::find_block;
using testing::describe_all;
using testing::fixture;
using testing::ScratchDir;

std::string golden(std::string_view name) { return scanner::testing::golden("javascript", name); }

std::string scan_document(const std::filesystem::path& root, const ScanConfig& config = {}) {
  return scanner::testing::scan_document(JavaScriptScanner(), root, config);
}

// Keeps the order of the roots, so a test that does not depend on discovery order sorts the result
// before comparing.
std::vector<std::string> package_names(const Workspace& workspace) {
  std::vector<std::string> names;
  for (const BuildingBlock& root : workspace.roots) names.push_back(root.name + "@" + root.path);
  return names;
}

TEST(JavaScriptScan, SinglePackageDocument) {
  EXPECT_EQ(scan_document(fixture("single")), golden("single.json"));
}

TEST(JavaScriptScan, PnpmWorkspaceWithSvelteAndVueDocument) {
  testing::LogCapture log;  // the members that leave the root are logged
  EXPECT_EQ(scan_document(fixture("pnpm")), golden("pnpm.json"));
}

// The golden file is the one used for the absolute path, so no part of the given root or of the
// current directory may show up in a location.
TEST(JavaScriptScan, LocationFilesAreRelativeToTheDirectoryGiven) {
  testing::LogCapture log;
  const std::filesystem::path absolute = fixture("pnpm");
  const std::filesystem::path relative =
      std::filesystem::relative(absolute, std::filesystem::current_path());
  // With an absolute root the scan below would only repeat the previous test.
  ASSERT_FALSE(relative.is_absolute());
  EXPECT_EQ(scan_document(relative), golden("pnpm.json"));
}

TEST(JavaScriptScan, WildcardWorkspaceDropsExcludedMembersAndLinksPackages) {
  auto workspace = JavaScriptScanner().scan_workspace(fixture("yarn"), {});
  ASSERT_TRUE(workspace) << workspace.error().message;
  std::vector<std::string> names = package_names(*workspace);
  // Only this list of names is sorted; the packages themselves keep their order and are therefore
  // looked up by name below.
  std::ranges::sort(names);
  // packages/.hidden/h is found by the wildcard, then dropped as hidden.
  EXPECT_EQ(names,
            (std::vector<std::string>{"a@packages/a", "b@packages/b", "demo@packages/b/demo"}));
  auto a = std::ranges::find(workspace->roots, "a", &BuildingBlock::name);
  ASSERT_NE(a, workspace->roots.end());
  const BuildingBlock* index = find_block(*a, "packages/a/src/index.js");
  ASSERT_NE(index, nullptr);
  // The subpath of an import becomes the module path: 'b/deep/thing' gives deep::thing, while the
  // bare 'b' gives index.
  EXPECT_EQ(describe_all(index->dependencies),
            (std::vector<std::string>{
                "b|index|default@packages/a/src/index.js:1|import b from 'b';",
                "b|deep::thing|thing@packages/a/src/index.js:2|import { thing } from "
                "'b/deep/thing';"}));
  auto b = std::ranges::find(workspace->roots, "b", &BuildingBlock::name);
  ASSERT_NE(b, workspace->roots.end());
  ASSERT_EQ(b->children.size(), 1u);  // demo/ and examples/deep/ are packages of their own
  EXPECT_EQ(b->children[0].path, "packages/b/index.js");
}

TEST(JavaScriptScan, ExcludedAndFilteredPackagesResolveAsOutsidePackages) {
  testing::LogCapture log;
  ScanConfig ignore;
  ignore.ignore_paths = std::vector<std::string>{"packages/ui"};
  ScanConfig filter;
  filter.package_filter = std::vector<std::string>{"web"};
  // Leaving ui out by its path and keeping only web by its name must come to the same result. In
  // both cases the import of '@acme/ui/button' keeps its package name but has "-" in place of a
  // module path, since ui is no longer among the scanned packages.
  for (const ScanConfig& config : {ignore, filter}) {
    auto workspace = JavaScriptScanner().scan_workspace(fixture("pnpm"), config);
    ASSERT_TRUE(workspace) << workspace.error().message;
    EXPECT_EQ(package_names(*workspace), (std::vector<std::string>{"web@packages/web"}));
    const BuildingBlock* main = find_block(workspace->roots[0], "packages/web/src/main.ts");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(describe_all(main->dependencies).front(),
              "@acme/ui|-|Button@packages/web/src/main.ts:1|import { Button } from "
              "'@acme/ui/button';");
  }
}

TEST(JavaScriptScan, ScanFailuresAreErrorValues) {
  ScratchDir dir;
  dir.write("package.json", "{\"name\": \"r\", \"workspaces\": 5}");
  EXPECT_EQ(scan_document(dir.path()), "error: Invalid workspaces format in package.json");
  // The manifest loses its faulty key first, so that the error of the second scan can only come
  // from the pnpm file.
  dir.write("package.json", "{\"name\": \"r\"}");
  dir.write("pnpm-workspace.yaml", "packages: [a]\npackages: [b]\n");
  EXPECT_TRUE(scan_document(dir.path())
                  .starts_with("error: Failed to parse pnpm-workspace.yaml: duplicate field "
                               "`packages`"));
}

TEST(JavaScriptScan, NestedRootsKeepTheirLocationFilesApart) {
  ScratchDir dir;
  // The top directory gets a lock file but no package.json. Both packages hold an index.js, so
  // locations counted from each package's own folder would both read "index.js" and could not be
  // told apart.
  dir.write("yarn.lock", "");
  dir.write("a/package.json", R"({"name": "a"})");
  dir.write("a/index.js", "import b from 'b';\n");
  dir.write("b/package.json", R"({"name": "b"})");
  dir.write("b/index.js", "import a from 'a';\n");
  auto workspace =
      ScannerFactory::scan_workspace_with_language(dir.path(), Language::JavaScript, {});
  ASSERT_TRUE(workspace) << workspace.error().message;
  // The count is asserted before the roots are indexed, and the checks below also expect a to come
  // before b.
  ASSERT_EQ(workspace->roots.size(), 2u);
  const BuildingBlock& a_index = workspace->roots[0].children.at(0);
  const BuildingBlock& b_index = workspace->roots[1].children.at(0);
  EXPECT_EQ(a_index.path, "a/index.js");
  EXPECT_EQ(b_index.path, "b/index.js");
  ASSERT_EQ(a_index.dependencies.size(), 1u);
  ASSERT_EQ(b_index.dependencies.size(), 1u);
  EXPECT_EQ(a_index.dependencies[0].location->file, "a/index.js");
  EXPECT_EQ(b_index.dependencies[0].location->file, "b/index.js");
}

}  // namespace
}  // namespace vireloom::scanner::javascript
