/*
 * Runs whole Kotlin scans over stored fixture projects and over scratch folders written by the
 * test, then compares the outcome as text: a JSON document, block tree lines, "name@path" strings
 * or captured log lines. Text makes order part of what is checked, for modules and warnings alike.
 * Tests about warnings start a log capture before the scan, and the two about their order repeat
 * the scan under different schedules. Scans expected to succeed are asserted before the workspace
 * is read.
 */
#include "scanner/kotlin/scanner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>

#include "scanner/factory.h"
#include "scanner/performance/parallel.h"
#include "scanner/kotlin/test_support.h"

namespace vireloom::scanner::kotlin {
namespace {

namespace fs = std::filesystem;
using testing::fixture;
using testing::ScratchDir;
using testing::tree_lines;

// The call is spelled scanner::testing because plain "testing" finds kotlin::testing first, and
// that namespace has no golden of its own.
std::string golden(std::string_view name) { return scanner::testing::golden("kotlin", name); }

// Goes through the KotlinScanner class, whereas most tests call the free function. A failed scan
// comes back as "error: " and its message, so a comparison with a golden document shows the
// reason.
std::string scan_document(const std::filesystem::path& root, const ScanConfig& config = {}) {
  return scanner::testing::scan_document(KotlinScanner(), root, config);
}

// Keeps the order of the roots. A module at the workspace root has an empty path, so it ends in a
// bare "@", as in "shop@".
std::vector<std::string> module_names(const Workspace& workspace) {
  std::vector<std::string> names;
  for (const BuildingBlock& root : workspace.roots) names.push_back(root.name + "@" + root.path);
  return names;
}

TEST(KotlinScan, SingleModuleDocument) {
  EXPECT_EQ(scan_document(fixture("single")), golden("single.json"));
}

TEST(KotlinScan, MultiProjectDocument) {
  EXPECT_EQ(scan_document(fixture("multi")), golden("multi.json"));
}

TEST(KotlinScan, PackageFilterKeepsTheNamedModulesOnly) {
  ScanConfig config;
  config.package_filter = std::vector<std::string>{"core", "shop"};
  auto workspace = scan_kotlin_workspace(fixture("multi"), config);
  // The assertion leaves the test here on failure; dereferencing a result that holds an error
  // would be undefined behaviour.
  ASSERT_TRUE(workspace) << workspace.error().message;
  EXPECT_EQ(module_names(*workspace), (std::vector<std::string>{"core@core", "shop@"}));
}

TEST(KotlinScan, IgnorePatternsHideSourceFolders) {
  ScanConfig config;
  config.ignore_paths = std::vector<std::string>{"screens"};
  auto workspace = scan_kotlin_workspace(fixture("multi"), config);
  ASSERT_TRUE(workspace) << workspace.error().message;
  // The searches below need the compact style, with no space after the colon. In a spaced style
  // the search for "Screen" would find nothing even if the file were still there.
  const std::string document = workspace_document(*workspace, JsonStyle::Compact);
  EXPECT_EQ(document.find("\"name\":\"Screen\""), std::string::npos);
  // Shows that the pattern removed one folder and not the whole tree, which would also satisfy the
  // check above.
  EXPECT_NE(document.find("\"name\":\"Repository\""), std::string::npos);
}

TEST(KotlinScan, RootProjectNamedLikeAnIncludedModuleKeepsItsSources) {
  // rootProject.name is "app", as is the included project: the root takes
  // its folder's name and its own package tree.
  auto workspace = scan_kotlin_workspace(fixture("same-name"), {});
  ASSERT_TRUE(workspace) << workspace.error().message;
  // Line counts stay within a module: the root has the 3 lines of Boot, without the 2 of app. It
  // refers to app twice, once on the module and once on the file through the import of Screen.
  EXPECT_EQ(tree_lines(workspace->roots), (std::vector<std::string>{
                                              "Module app app 2",
                                              "  Package com app/com 2",
                                              "    Package acme app/com/acme 2",
                                              "      Package app app/com/acme/app 2",
                                              "        File Screen app/com/acme/app/Screen 2",
                                              "Module same-name \"\" 3",
                                              "  -> app|-|app",
                                              "  Package com com 3",
                                              "    Package acme com/acme 3",
                                              "      File Boot com/acme/Boot 3",
                                              "        -> app|com::acme::app::Screen|Screen",
                                          }));
}

TEST(KotlinScan, MavenModulesWithKotlinSources) {
  testing::LogCapture log;
  auto workspace = scan_kotlin_workspace(fixture("maven"), {});
  ASSERT_TRUE(workspace) << workspace.error().message;
  // The service keeps both the Maven coordinate "com.acme:model" and the plain module name
  // "model"; the import of Order resolves to the latter.
  EXPECT_EQ(tree_lines(workspace->roots),
            (std::vector<std::string>{
                "Module service service 5",
                "  -> com.acme:model|-|com.acme:model",
                "  -> org.jetbrains.kotlin:kotlin-stdlib|-|org.jetbrains.kotlin:kotlin-stdlib",
                "  -> model|-|model",
                "  Package com service/com 5",
                "    Package acme service/com/acme 5",
                "      Package service service/com/acme/service 5",
                "        File OrderService service/com/acme/service/OrderService 5",
                "          -> model|com::acme::model::Order|Order",
                "Module model model 2",
                "  Package com model/com 2",
                "    Package acme model/com/acme 2",
                "      Package model model/com/acme/model 2",
                "        File Order model/com/acme/model/Order 2",
            }));
  // The parent pom's "../escape" lies outside the scanned root.
  const std::vector<std::string> lines = log.lines();
  // Must be an assertion, since the next line indexes the first entry.
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(lines[0].starts_with("WARN:Skipping Maven module \"../escape\"")) << lines[0];
}

TEST(KotlinScan, WarningsKeepTheirOrderHoweverTheWorkIsScheduled) {
  // Reading the settings warns about an included project outside the root;
  // the walk for module folders, which runs beside that reading, warns about
  // a linked module folder leading outside. The reading's line comes first
  // whichever of the two runs first.
  ScratchDir outside;
  // An empty build script is enough to make the outside folder count as a module folder, so the
  // walk has a link to warn about.
  outside.write("build.gradle.kts", "");
  ScratchDir scratch;
  // Colons in a Gradle project path become folder separators, so ":..:escape" is reported as
  // "../escape".
  scratch.write("settings.gradle.kts", "include(\":app\")\ninclude(\":..:escape\")\n");
  scratch.write("app/build.gradle.kts", "");
  scratch.write("app/src/main/kotlin/app/Main.kt", "package app\n");
  fs::create_directory_symlink(outside.path(), scratch.path() / "linked");
  const std::vector<std::string> expected = {
      "WARN:Skipping included project \"../escape\" of \"" + scratch.path().string() +
          "\": it leads outside the workspace",
      "WARN:Skipping \"" + (scratch.path() / "linked").string() +
          "\": the link leads outside the scanned root",
  };
  scanner::testing::under_each_schedule(6, [&] {
    // A fresh capture for each run; one shared by all runs would pile up lines and fail from the
    // second run on.
    testing::LogCapture log;
    auto workspace = scan_kotlin_workspace(scratch.path(), {});
    ASSERT_TRUE(workspace) << workspace.error().message;
    EXPECT_EQ(module_names(*workspace), std::vector<std::string>{"app@app"});
    EXPECT_EQ(log.lines(), expected);
  });
}

TEST(KotlinScan, BuildScriptsReadAfterTheSourcesKeepTheOrderOfEveryWarning) {
  // Every step of the scan warns: two build scripts too complex to read, an
  // included project outside the root between them, a linked module folder
  // and a linked source file leading outside, and two source files too
  // complex to read. The scripts are read after the walks and the files, yet
  // the warnings come in the order of a scan one step after another, however
  // the work is scheduled.
  std::ifstream in(scanner::testing::fixture_path("fuzz", "kotlin_source") /
                       "broken-imports-runaway-recovery-utf8.kt",
                   std::ios::binary);
  // The empty braces are the end-of-stream iterator, so the whole file is read.
  const std::string runaway{std::istreambuf_iterator<char>(in), {}};
  // A file that fails to open reads as an empty string without an error, and the scripts and
  // sources below would then cause no warnings.
  ASSERT_FALSE(runaway.empty());
  ScratchDir outside;
  outside.write("build.gradle.kts", "");
  const fs::path secret = outside.write("Secret.kt", "package secret\n");
  ScratchDir scratch;
  // The escaping project stands between app and lib so that its warning must land between those of
  // their two scripts.
  scratch.write("settings.gradle.kts",
                "include(\":app\")\ninclude(\":..:escape\")\ninclude(\":lib\")\n");
  scratch.write("app/build.gradle.kts", runaway);
  scratch.write("lib/build.gradle.kts", runaway);
  const fs::path app_broken = scratch.write("app/src/main/kotlin/Broken.kt", runaway);
  scratch.write("app/src/main/kotlin/app/Main.kt", "package app\n");
  const fs::path lib_broken = scratch.write("lib/src/main/kotlin/lib/Broken.kt", runaway);
  fs::create_symlink(secret, scratch.path() / "app/src/main/kotlin/app/Escape.kt");
  fs::create_directory_symlink(outside.path(), scratch.path() / "linked");
  // This message names no module, so the two script warnings are identical and only their
  // positions tell them apart.
  const std::string too_complex_script =
      "WARN:Failed to parse build.gradle with tree-sitter: the file is too complex";
  const std::vector<std::string> expected = {
      too_complex_script,
      "WARN:Skipping included project \"../escape\" of \"" + scratch.path().string() +
          "\": it leads outside the workspace",
      too_complex_script,
      "WARN:Skipping \"" + (scratch.path() / "linked").string() +
          "\": the link leads outside the scanned root",
      "WARN:Skipping \"" + (scratch.path() / "app/src/main/kotlin/app/Escape.kt").string() +
          "\": the link leads outside the scanned root",
      "WARN:Skipping the imports of \"" + app_broken.string() +
          "\": the file is too complex to parse",
      "WARN:Skipping the imports of \"" + lib_broken.string() +
          "\": the file is too complex to parse",
  };
  scanner::testing::under_each_schedule(4, [&] {
    testing::LogCapture log;
    auto workspace = scan_kotlin_workspace(scratch.path(), {});
    ASSERT_TRUE(workspace) << workspace.error().message;
    // Unreadable scripts and imports cost warnings only: both modules are still reported.
    EXPECT_EQ(module_names(*workspace), (std::vector<std::string>{"app@app", "lib@lib"}));
    EXPECT_EQ(log.lines(), expected);
  });
}

TEST(KotlinScan, WithoutABuildLayoutTheScanFails) {
  ScratchDir scratch;
  scratch.write("src/main/kotlin/A.kt", "class A\n");
  // Sources in the usual folder do not make a workspace without a build file.
  EXPECT_EQ(
      scan_document(scratch.path()),
      "error: No settings.gradle.kts, settings.gradle, build.gradle.kts, or pom.xml found at " +
          scratch.path().string());
}

TEST(KotlinScan, DirectScanKeepsDeclaredLibrariesAndImportsOfThemGiveNothing) {
  // The Java scanner drops library coordinates in a direct scan; Kotlin
  // keeps them on the module and resolves no import to them.
  ScratchDir scratch;
  scratch.write("build.gradle.kts",
                "dependencies { implementation(\"io.ktor:ktor-client:2.3.0\") }\n");
  scratch.write("src/main/kotlin/app/Main.kt", "package app\nimport io.ktor.client.HttpClient\n");
  auto direct = scan_kotlin_workspace(scratch.path(), {});
  ASSERT_TRUE(direct) << direct.error().message;
  // No settings file names the project, so the module takes the scratch folder's name, which has
  // to be read at run time.
  const std::string name = scratch.path().filename().string();
  // The reference drops the version: "io.ktor:ktor-client:2.3.0" becomes "io.ktor:ktor-client". No
  // reference line follows File Main, although it imports from that library.
  EXPECT_EQ(tree_lines(direct->roots), (std::vector<std::string>{
                                           "Module " + name + " \"\" 2",
                                           "  -> io.ktor:ktor-client|-|io.ktor:ktor-client",
                                           "  Package app app 2",
                                           "    File Main app/Main 2",
                                       }));
}

TEST(KotlinScan, TheFactoryDetectsAndScansKotlin) {
  // No language is passed in, so the Kotlin result below depends on the factory's own detection.
  auto workspace = ScannerFactory::scan_workspace(fixture("single"), ScanConfig{});
  ASSERT_TRUE(workspace) << workspace.error().message;
  ASSERT_EQ(workspace->roots.size(), 1U);
  EXPECT_EQ(workspace->roots[0].name, "single");
  EXPECT_EQ(workspace->roots[0].language, Language::Kotlin);
}

// KotlinScanner does not override is_workspace_root, so the answer comes from the base class, even
// for a fixture with several projects.
TEST(KotlinScan, NeverAWorkspaceRootOfItsOwn) {
  EXPECT_FALSE(KotlinScanner().is_workspace_root(fixture("multi")));
}

}  // namespace
}  // namespace vireloom::scanner::kotlin
