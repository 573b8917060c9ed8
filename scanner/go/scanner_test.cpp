#include "scanner/go/scanner.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "scanner/factory.h"
#include "scanner/testing/test_support.h"

namespace vireloom::scanner::go {
namespace {

namespace fs = std::filesystem;
using scanner::testing::find_block;
using scanner::testing::root_names;
using scanner::testing::describe_all;
using scanner::testing::LogCapture;
using scanner::testing::ScratchDir;

fs::path fixture(std::string_view name) { return scanner::testing::fixture_path("go", name); }

// A location file below the module that repeats the scanned directory's own
// relative path ("a/x" scanned as "a/x") is still relative to that directory.
TEST(GoScan, LocationFilesThatRepeatTheRelativeRootStayAsRecorded) {
  ScratchDir dir;
  dir.write("a/x/go.mod", "module m.com/m\n");
  dir.write("a/x/a/x/y.go", "package x\n\nimport \"m.com/m\"\n");
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  auto workspace = ScannerFactory::scan_workspace_with_language("a/x", Language::Go, {});
  fs::current_path(previous);
  ASSERT_TRUE(workspace) << workspace.error().message;
  const BuildingBlock* y = find_block(workspace->roots, "a/x/y.go", BuildingBlockKind::File);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(describe_all(y->dependencies),
            std::vector<std::string>{"m|-|m@a/x/y.go:3|import \"m.com/m\""});
}

TEST(GoScan, PackageFilterKeepsNamedModulesOnly) {
  LogCapture log;
  ScanConfig config;
  config.package_filter = std::vector<std::string>{"billing", "nothing"};
  auto filtered = GoScanner().scan_workspace(fixture("work"), config);
  ASSERT_TRUE(filtered) << filtered.error().message;
  EXPECT_EQ(root_names(*filtered), std::vector<std::string>{"Package:billing@billing"});
  // Modules left out by the filter are still no workspace modules: billing
  // keeps only its manifest's reference to lib.
  EXPECT_EQ(describe_all(filtered->roots[0].dependencies), std::vector<std::string>{"lib|-|lib"});

  config.package_filter = std::vector<std::string>{};
  auto none = GoScanner().scan_workspace(fixture("work"), config);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->roots.empty());
}

TEST(GoScan, SubdirectoryModulesReferenceEachOther) {
  LogCapture log;
  auto workspace = GoScanner().scan_workspace(fixture("subdirs"), {});
  ASSERT_TRUE(workspace) << workspace.error().message;
  EXPECT_EQ(root_names(*workspace),
            (std::vector<std::string>{"Package:svc-a@svc-a", "Package:svc-b@svc-b"}));
  EXPECT_EQ(describe_all(workspace->roots[0].dependencies),
            std::vector<std::string>{"svc-b|-|svc-b"});
  const BuildingBlock* a = find_block(workspace->roots, "svc-a/a.go", BuildingBlockKind::File);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(describe_all(a->dependencies),
            std::vector<std::string>{
                "svc-b|client|client@svc-a/a.go:3|import \"example.com/svc-b/client\""});
}

TEST(GoScan, WorkspaceRootAnswer) {
  ScratchDir dir;
  dir.write("mod/go.mod", "module m\n");
  fs::create_directories(dir.path() / "work" / "go.work");  // any kind of entry counts
  EXPECT_TRUE(GoScanner().is_workspace_root(fixture("work")));
  EXPECT_TRUE(GoScanner().is_workspace_root(dir.path() / "work"));
  EXPECT_FALSE(GoScanner().is_workspace_root(dir.path() / "mod"));
  EXPECT_FALSE(GoScanner().is_workspace_root(dir.path() / "absent"));
}

// Nested roots: each root's paths, block and location alike, carry the root's
// place below the scanned directory. An import of another root's module is an
// outside import named by its host, so only references within a root stay.
TEST(GoScan, NestedRootsThroughTheFactory) {
  LogCapture log;
  auto workspace = ScannerFactory::scan_workspace_with_language(fixture("nested"), Language::Go, {});
  ASSERT_TRUE(workspace) << workspace.error().message;
  EXPECT_EQ(root_names(*workspace), (std::vector<std::string>{"Workspace:platform@platform",
                                                              "Package:api@services/api"}));
  EXPECT_EQ(root_names(Workspace{workspace->roots[0].children}),
            std::vector<std::string>{"Package:store@platform/store"});
  const BuildingBlock* main =
      find_block(workspace->roots, "services/api/main.go", BuildingBlockKind::File);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(describe_all(main->dependencies),
            std::vector<std::string>{
                "api|handlers|handlers@services/api/main.go:4|\"example.com/api/handlers\""});
  EXPECT_TRUE(workspace->roots[1].dependencies.empty());
}

}  // namespace
}  // namespace vireloom::scanner::go
