/*
 * Runs the whole Java scan, from build files to class blocks, and checks which dependency
 * references survive. The outcome hangs on two settings: the package filter decides which modules
 * belong to the scan, and the nested flag decides whether references to anything outside them are
 * kept. Module discovery and import mapping have their own rules; here only their combined result
 * is compared.
 */
#include "scanner/java/scanner.h"

#include <gtest/gtest.h>

#include "scanner/java/test_support.h"

namespace vireloom::scanner::java {
namespace {

using testing::describe_all;
using testing::fixture;
using testing::names_and_paths;
using testing::ScratchDir;

// With the nested flag clear, app loses the guava and postgresql entries its build script
// declares, and keeps libs/core because that is a module of this scan.
TEST(JavaScanner, DirectScansKeepOnlyReferencesToTheirOwnModules) {
  auto workspace = JavaScanner().scan_workspace(fixture("gradle-groovy"), {});
  ASSERT_TRUE(workspace) << workspace.error().message;
  EXPECT_EQ(names_and_paths(workspace->roots),
            (std::vector<std::string>{"app@app", "libs/core@libs/core", "shop@"}));
  EXPECT_EQ(describe_all(workspace->roots[0].dependencies),
            (std::vector<std::string>{"libs/core|-|libs/core"}));
  EXPECT_TRUE(workspace->roots[1].dependencies.empty());
}

TEST(JavaScanner, PackageFilterKeepsNamedModulesAndDropsReferencesToOthers) {
  ScanConfig config;
  config.package_filter = std::vector<std::string>{"app", "shop"};
  auto workspace = scan_java_workspace(fixture("gradle-groovy"), config);
  ASSERT_TRUE(workspace) << workspace.error().message;
  EXPECT_EQ(names_and_paths(workspace->roots), (std::vector<std::string>{"app@app", "shop@"}));
  // libs/core is no module of this scan: its declaration goes, and the
  // import of com.shop.core.Clock, which names no type of the declared
  // com.shop, leads outside.
  EXPECT_TRUE(workspace->roots[0].dependencies.empty());
  // The build script of shop declares only slf4j-api, which is dropped as outside the scan, so the
  // reference to app comes from the imports in its sources.
  EXPECT_EQ(describe_all(workspace->roots[1].dependencies),
            (std::vector<std::string>{"app|-|app"}));
}

TEST(JavaScanner, NestedScansKeepDeclaredLibrariesAndTheirImports) {
  ScratchDir dir;
  // For matching, the coordinates "io.acme:acme-sdk" become "io.acme.acme.sdk", which the first
  // import contains. The import of org.other.Thing matches no declared library and leaves no trace
  // even in a nested scan.
  dir.write("build.gradle", "dependencies { implementation 'io.acme:acme-sdk:1.0' }");
  dir.write("src/main/java/app/Main.java",
            "package app;\nimport io.acme.acme.sdk.Client;\nimport org.other.Thing;\nclass Main {}\n");
  ScanConfig config;
  config.nested_scan = true;
  auto workspace = scan_java_workspace(dir.path(), config);
  ASSERT_TRUE(workspace) << workspace.error().message;
  ASSERT_EQ(workspace->roots.size(), 1u);
  const BuildingBlock& module = workspace->roots[0];
  EXPECT_EQ(describe_all(module.dependencies),
            (std::vector<std::string>{"io.acme:acme-sdk|-|io.acme:acme-sdk"}));
  // The path goes from module to package to class. The module name is empty because the library is
  // no block of this workspace; only the item Client is known.
  EXPECT_EQ(describe_all(module.children[0].children[0].dependencies),
            (std::vector<std::string>{"|-|Client"}));

  // Same tree with the flag clear: both the declared library and the class's import of it have to
  // disappear.
  auto direct = scan_java_workspace(dir.path(), {});
  ASSERT_TRUE(direct) << direct.error().message;
  EXPECT_TRUE(direct->roots[0].dependencies.empty());
  EXPECT_TRUE(direct->roots[0].children[0].children[0].dependencies.empty());
}

TEST(JavaScanner, DiscoveryFailureIsTheScanFailure) {
  ScratchDir dir;
  auto workspace = JavaScanner().scan_workspace(dir.path(), {});
  ASSERT_FALSE(workspace);
  EXPECT_EQ(workspace.error().message,
            "No settings.gradle.kts, settings.gradle, build.gradle.kts, or pom.xml found at " +
                dir.path().string());
  // JavaScanner does not override this check, so the answer is the base class's, even for a folder
  // that scans successfully.
  EXPECT_FALSE(JavaScanner().is_workspace_root(fixture("gradle-groovy")));
}

}  // namespace
}  // namespace vireloom::scanner::java
