/*
 * Runs whole PHP scans on fixture trees and scratch directories, some through the scanner itself
 * and others through the factory, which also handles nested roots and language groups. Complete
 * results are compared with stored documents; narrower tests look up a single block by its path
 * and compare its references as text. That text gives the package, the module path, the file with
 * its line and the source statement, separated by bars.
 */
#include "scanner/php/scanner.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/factory.h"
#include "scanner/php/test_support.h"

namespace vireloom::scanner::php {
namespace {

namespace fs = std::filesystem;
using scanner::testing::find_block;
using testing::describe_all;
using testing::fixture;
using testing::golden;
using testing::LogCapture;
using testing::ScratchDir;

// A failed scan also comes back as text, starting with "error: ", so one string comparison can
// check either outcome.
std::string scan_document(const std::filesystem::path& root, const ScanConfig& config = {}) {
  return scanner::testing::scan_document(PhpScanner(), root, config);
}

TEST(PhpScan, BlogDocument) { EXPECT_EQ(scan_document(fixture("blog")), golden("blog.json")); }

TEST(PhpScan, OverlappingMappingsDocument) {
  LogCapture log;  // the mappings that leave the root are logged
  EXPECT_EQ(scan_document(fixture("overlap")), golden("overlap.json"));
}

TEST(PhpScan, PathsAreRelativeToTheDirectoryGivenHoweverItIsWritten) {
  // A relative root, and one with a trailing ".", must yield the same stored document, so the
  // spelling of the root may not leak into block paths or location files.
  const fs::path relative = fs::relative(fixture("blog"), fs::current_path());
  ASSERT_FALSE(relative.is_absolute());
  EXPECT_EQ(scan_document(relative), golden("blog.json"));
  EXPECT_EQ(scan_document(fixture("blog") / "."), golden("blog.json"));
}

TEST(PhpScan, ThePackageFilterKeepsOrDropsTheOnePackage) {
  ScanConfig keep;
  // One matching name is enough; "other" matches nothing here and raises no error.
  keep.package_filter = std::vector<std::string>{"other", "blog"};
  auto kept = PhpScanner().scan_workspace(fixture("blog"), keep);
  ASSERT_TRUE(kept) << kept.error().message;
  ASSERT_EQ(kept->roots.size(), 1u);
  EXPECT_EQ(kept->roots[0].name, "blog");

  // The filter compares the shortened package name, so the full "acme/blog" drops the package. An
  // empty list is a filter that matches nothing, not a missing filter, and the result is a success
  // with no roots.
  for (const std::vector<std::string>& names :
       {std::vector<std::string>{"acme/blog"}, std::vector<std::string>{}}) {
    ScanConfig drop;
    drop.package_filter = names;
    auto dropped = PhpScanner().scan_workspace(fixture("blog"), drop);
    ASSERT_TRUE(dropped) << dropped.error().message;
    EXPECT_TRUE(dropped->roots.empty());
  }
}

TEST(PhpScan, ScanFailuresAreErrorValuesAndNoDirectoryIsAWorkspaceRoot) {
  ScratchDir dir;
  EXPECT_EQ(scan_document(dir.path()),
            "error: composer.json not found at " + (dir.path() / "composer.json").string());
  // A class map is no substitute for PSR-4 mappings, even in a valid manifest that has a name.
  dir.write("composer.json", R"({"name": "a/b", "autoload": {"classmap": ["src/"]}})");
  EXPECT_EQ(scan_document(dir.path()), "error: No PSR-4 autoload mappings found in composer.json");
  EXPECT_FALSE(PhpScanner().is_workspace_root(dir.path()));
  EXPECT_FALSE(PhpScanner().is_workspace_root(fixture("blog")));
}

TEST(PhpScan, NestedRootsKeepTheirLocationFilesApartAndLoseNamesOfNoPackage) {
  LogCapture log;
  auto workspace =
      ScannerFactory::scan_workspace_with_language(fixture("nested"), Language::Php, {});
  ASSERT_TRUE(workspace) << workspace.error().message;
  ASSERT_EQ(workspace->roots.size(), 2u);
  const BuildingBlock& admin = workspace->roots[0];
  const BuildingBlock& shop = workspace->roots[1];
  EXPECT_EQ(admin.name, "admin");
  EXPECT_EQ(admin.path, "admin");
  EXPECT_EQ(admin.kind, BuildingBlockKind::Package);
  EXPECT_EQ(shop.path, "shop");
  // Paths start with the nested root's folder, "admin/", and Admin\Tools\Report is expected under
  // lib, its directory, rather than under its namespace.
  const BuildingBlock* dashboard = find_block(admin, "admin/src/Dashboard.php");
  ASSERT_NE(dashboard, nullptr);
  // "Shop\Cart" is a name of no package here: no reference.
  EXPECT_EQ(describe_all(dashboard->dependencies),
            (std::vector<std::string>{
                "admin|lib::Report|@admin/src/Dashboard.php:4|use Admin\\Tools\\Report;"}));
  const BuildingBlock* cart = find_block(shop, "shop/src/Cart.php");
  ASSERT_NE(cart, nullptr);
  EXPECT_EQ(describe_all(cart->dependencies),
            (std::vector<std::string>{"shop|src::Catalog|@shop/src/Cart.php:4|use Shop\\Catalog;"}));
}

// A name no rule resolves is another package's, in a scan of several roots
// as in a scan of one: no reference, so none can meet a package that is
// really named "unknown" (a manifest without a name).
TEST(PhpScan, AScanOfNestedRootsDropsUnresolvedNames) {
  ScanConfig nested;
  nested.nested_scan = true;
  for (const ScanConfig& config : {ScanConfig{}, nested}) {
    // With shop itself as the root, paths lose the "shop/" prefix they have in a scan from the
    // parent folder; setting nested_scan changes neither the paths nor the references.
    auto workspace = PhpScanner().scan_workspace(fixture("nested") / "shop", config);
    ASSERT_TRUE(workspace) << workspace.error().message;
    const BuildingBlock* cart = find_block(workspace->roots[0], "src/Cart.php");
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(describe_all(cart->dependencies),
              (std::vector<std::string>{"shop|src::Catalog|@src/Cart.php:4|use Shop\\Catalog;"}));
  }
}

TEST(PhpScan, PhpBesideJavaScriptFormsTwoLanguageGroups) {
  LogCapture log;
  auto workspace = ScannerFactory::scan_workspace(fixture("mixed"), {});
  ASSERT_TRUE(workspace) << workspace.error().message;
  ASSERT_EQ(workspace->roots.size(), 2u);
  EXPECT_EQ(workspace->roots[0].name, "javascript");
  EXPECT_EQ(workspace->roots[1].name, "php");
  // Packages hang beneath one block per language in a mixed scan, so portal is a child here and
  // not a root.
  EXPECT_EQ(workspace->roots[1].kind, BuildingBlockKind::Workspace);
  ASSERT_EQ(workspace->roots[1].children.size(), 1u);
  const BuildingBlock& portal = workspace->roots[1].children[0];
  EXPECT_EQ(portal.name, "portal");
  EXPECT_EQ(portal.loc, 7u);
  const BuildingBlock* endpoint = find_block(portal, "src/Api/Endpoint.php");
  ASSERT_NE(endpoint, nullptr);
  EXPECT_EQ(describe_all(endpoint->dependencies),
            (std::vector<std::string>{
                "portal|src::Api::Serializer|@src/Api/Endpoint.php:4|use Portal\\Api\\Serializer;"}));
  ASSERT_TRUE(workspace->groups().has_value());
}

}  // namespace
}  // namespace vireloom::scanner::php
