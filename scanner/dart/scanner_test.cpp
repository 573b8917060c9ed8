/*
 * Runs the Dart scanner from end to end over fixture trees, directly and through the factory. The
 * tests fix how the steps affect each other: the package filter acts before references are
 * resolved, ignore patterns act on files but not on the package search, and nested roots are
 * scanned separately while their paths stay relative to the directory the caller named.
 */
#include "scanner/dart/scanner.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "scanner/factory.h"
#include "scanner/testing/test_support.h"

namespace vireloom::scanner::dart {
namespace {

namespace fs = std::filesystem;
using scanner::testing::find_block;
using scanner::testing::root_names;
using scanner::testing::describe_all;
using scanner::testing::LogCapture;
using scanner::testing::ScratchDir;

fs::path fixture(std::string_view name) { return scanner::testing::fixture_path("dart", name); }

TEST(DartScan, PackageFilterLeavesOthersOutOfTheWorkspaceNames) {
  LogCapture log;
  ScanConfig config;
  config.package_filter = std::vector<std::string>{"app_example", "core"};
  auto workspace = DartScanner().scan_workspace(fixture("mono"), config);
  ASSERT_TRUE(workspace) << workspace.error().message;
  EXPECT_EQ(root_names(*workspace), (std::vector<std::string>{
                                        "Package:app_example@packages/app/example",
                                        "Package:core@packages/core"}));
  // app is filtered out, so its package URI gives no reference any more.
  const BuildingBlock* main = find_block(workspace->roots, "packages/app/example/lib/main.dart",
                                         BuildingBlockKind::File);
  ASSERT_NE(main, nullptr);
  // main.dart belongs to app_example, which is kept; its import of app is lost because app is no
  // longer among the scanned packages.
  EXPECT_TRUE(main->dependencies.empty());

  config.package_filter = std::vector<std::string>{"nothing"};
  auto none = DartScanner().scan_workspace(fixture("mono"), config);
  // A filter that matches nothing still succeeds with an empty workspace; only a search that finds
  // no package is an error.
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->roots.empty());
}

TEST(DartScan, IgnorePatternsHideFilesButNotPackages) {
  LogCapture log;
  ScanConfig config;
  // The first pattern covers the whole of one package, the second a directory inside another.
  config.ignore_paths = std::vector<std::string>{"packages/core", "src"};
  auto workspace = DartScanner().scan_workspace(fixture("mono"), config);
  ASSERT_TRUE(workspace) << workspace.error().message;
  EXPECT_EQ(root_names(*workspace), (std::vector<std::string>{
                                        "Package:app_example@packages/app/example",
                                        "Package:app@packages/app", "Package:core@packages/core",
                                        "Package:mono@"}));
  // Index 2 is core: its block survives because the package search is not given the patterns, but
  // with its files hidden it has no modules and a count of 0.
  EXPECT_TRUE(workspace->roots[2].children.empty());
  EXPECT_EQ(workspace->roots[2].loc, 0u);
  EXPECT_EQ(find_block(workspace->roots, "packages/app/lib/src", BuildingBlockKind::Module), nullptr);
}

TEST(DartScan, NoPackageFailsAndNoRootIsAWorkspace) {
  ScratchDir dir;
  dir.write("build/pubspec.yaml", "name: built\n");
  auto workspace = DartScanner().scan_workspace(dir.path(), {});
  ASSERT_FALSE(workspace);
  EXPECT_EQ(workspace.error().message,
            "No Dart package (pubspec.yaml) found in: " + dir.path().string());
  // mono has a pubspec.yaml at its root, and the answer is false all the same.
  EXPECT_FALSE(DartScanner().is_workspace_root(fixture("mono")));
}

// Nested roots: paths of blocks and locations carry the root's place below
// the scanned directory; a package URI into another root's package stays.
TEST(DartScan, NestedRootsThroughTheFactory) {
  LogCapture log;
  auto workspace =
      ScannerFactory::scan_workspace_with_language(fixture("nested"), Language::Dart, {});
  ASSERT_TRUE(workspace) << workspace.error().message;
  EXPECT_EQ(root_names(*workspace), (std::vector<std::string>{
                                        "Package:client@apps/mobile/client",
                                        "Package:shared@apps/mobile/shared",
                                        "Package:gen@tools/x/y/gen"}));
  // client and shared lie under the same nested root, so the import also gives client a
  // package-level reference.
  EXPECT_EQ(describe_all(workspace->roots[0].dependencies),
            std::vector<std::string>{"shared|-|shared"});
  const BuildingBlock* client = find_block(workspace->roots, "apps/mobile/client/lib/client.dart",
                                           BuildingBlockKind::File);
  ASSERT_NE(client, nullptr);
  // shared is scanned together with client, so its URI resolves to a module path, lib::s.
  EXPECT_EQ(describe_all(client->dependencies),
            (std::vector<std::string>{
                "shared|lib::s|s@apps/mobile/client/lib/client.dart:1|import "
                "'package:shared/s.dart';",
                "client|lib::src::a|a@apps/mobile/client/lib/client.dart:2|import "
                "'package:client/src/a.dart';"}));
  const BuildingBlock* gen =
      find_block(workspace->roots, "tools/x/y/gen/lib/gen.dart", BuildingBlockKind::File);
  ASSERT_NE(gen, nullptr);
  // gen lies under a different root, where client is not among the scanned packages: the reference
  // keeps the package name and has "-" for the module path.
  EXPECT_EQ(describe_all(gen->dependencies),
            std::vector<std::string>{
                "client|-|client@tools/x/y/gen/lib/gen.dart:1|import 'package:client/client.dart';"});
}

}  // namespace
}  // namespace vireloom::scanner::dart
