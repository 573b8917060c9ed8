/*
 * Builds small source trees in scratch folders, runs the module pass over them and compares the
 * outcome as text. The pass is entered at three depths: the search for module directories, the
 * choice of source folders, and the whole scan. Scan tests hand in bare module blocks from
 * module_block, and scan_lines turns the filled blocks, or the error, into lines whose indentation
 * shows the nesting. The number that ends a block's line is its line count, which leaves out blank
 * lines, so it can be worked out from the text written into each file.
 */
#include "scanner/kotlin/module_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/kotlin/test_support.h"
#include "scanner/testing/unprivileged.h"

namespace vireloom::scanner::kotlin::module_scanner {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::tree_lines;

// Makes a module the way the pass receives it: name, path and declared references, with children
// and count still to be filled. An empty path stands for the scanned root.
BuildingBlock module_block(std::string name, std::string path,
                           std::vector<DependencyReference> dependencies = {}) {
  BuildingBlock block = BuildingBlock::with_path(std::move(name), std::move(path),
                                                 BuildingBlockKind::Module, Language::Kotlin);
  block.dependencies = std::move(dependencies);
  return block;
}

// A failed scan becomes a single "error: ..." line, so a test compares one vector either way and a
// failure prints the walk's message.
std::vector<std::string> scan_lines(const fs::path& root, std::vector<BuildingBlock> modules,
                                    const ScanConfig& config = {}) {
  auto scanned = scan_workspace_modules(std::move(modules), root, config);
  if (!scanned) return {"error: " + scanned.error().message};
  return tree_lines(*scanned);
}

TEST(FindModuleDirectoriesTest, FindsBuildFilesDownToFiveLevelsOutsideExcludedNames) {
  ScratchDir scratch;
  scratch.write("build.gradle.kts", "");
  scratch.write("app/build.gradle", "");
  scratch.write("libs/util/pom.xml", "");
  // Tests the depth limit from both sides: "a/b/c/d/e" lies five folders below the root and is
  // found, "a/b/c/d/e/f" lies six below and is not.
  scratch.write("a/b/c/d/e/build.gradle.kts", "");
  scratch.write("a/b/c/d/e/f/build.gradle.kts", "");
  // This folder and the next two do hold a build file, so it is the excluded name in their path
  // that must keep them out.
  scratch.write("build/gen/build.gradle.kts", "");
  scratch.write(".hidden/build.gradle.kts", "");
  scratch.write("node_modules/x/build.gradle.kts", "");
  scratch.write("docs/README.md", "");
  auto found = find_module_directories(scratch.path());
  ASSERT_TRUE(found) << found.error().message;
  std::vector<std::string> keys;
  for (const auto& [key, directory] : *found) keys.push_back(key);
  // Keys come in the map's character order: "" first, then "a/b/c/d/e" before "app" because '/'
  // sorts before 'p'. The values are full paths below the scratch folder.
  EXPECT_EQ(keys, (std::vector<std::string>{"", "a/b/c/d/e", "app", "libs/util"}));
  EXPECT_EQ(found->at("libs/util"), scratch.path() / "libs" / "util");
}

TEST(SourceDirectoriesTest, MainTakesBothMainFoldersElseSrcTestsTakeEvery) {
  ScratchDir scratch;
  scratch.write("src/main/kotlin/A.kt", "");
  scratch.write("src/main/java/B.java", "");
  scratch.write("src/test/kotlin/T.kt", "");
  scratch.write("src/test/java/U.kt", "");
  scratch.write("src/androidTest/java/V.kt", "");
  // The order within a list is fixed, kotlin before java, and folders that do not exist are left
  // out, so android_test has one entry here.
  const SourceDirectories found = source_directories(scratch.path());
  EXPECT_EQ(found.main, (std::vector<fs::path>{scratch.path() / "src/main/kotlin",
                                               scratch.path() / "src/main/java"}));
  EXPECT_EQ(found.test, (std::vector<fs::path>{scratch.path() / "src/test/kotlin",
                                               scratch.path() / "src/test/java"}));
  EXPECT_EQ(found.android_test, (std::vector<fs::path>{scratch.path() / "src/androidTest/java"}));

  // Plain "src" is the fallback for a module with neither "src/main/kotlin" nor "src/main/java".
  ScratchDir bare;
  bare.write("src/Only.kt", "");
  EXPECT_EQ(source_directories(bare.path()).main, (std::vector<fs::path>{bare.path() / "src"}));
  ScratchDir android;
  // One of the two main folders is enough to rule the fallback out. "src" exists here too, but
  // listing it as well would reach A.kt through two folders.
  android.write("src/main/java/A.kt", "");
  EXPECT_EQ(source_directories(android.path()).main,
            (std::vector<fs::path>{android.path() / "src/main/java"}));
  ScratchDir empty;
  EXPECT_TRUE(source_directories(empty.path()).main.empty());
}

// gtest makes a new fixture object per test, so each one writes and scans its own tree. Non-blank
// lines are 4 in Main, 4 in Repo, 1 in Legacy, 3 in RepoTest, 2 in MoreTest, 3 in Pad and 1 in
// UiTest; the expected counts are sums of these.
class ModuleScanTest : public ::testing::Test {
 protected:
  // A root project "shop" (named from its settings, not after the folder)
  // with its own sources, and two included modules.
  void SetUp() override {
    scratch_.write("build.gradle.kts", "");
    scratch_.write("src/main/kotlin/com/shop/Main.kt",
                   "package com.shop\n\nimport com.shop.core.Repo\nimport com.shop.util.text.pad\n"
                   "\nfun main() {}\n");
    scratch_.write("core/build.gradle.kts", "");
    // No module here holds org.lib.Thing, so that import gives no reference line under Repo, while
    // com.shop.util.text.Pad leads to libs/util.
    scratch_.write("core/src/main/kotlin/com/shop/core/Repo.kt",
                   "package com.shop.core\n\nimport org.lib.Thing\nimport com.shop.util.text.Pad\n"
                   "\nclass Repo\n");
    // Kotlin files in "src/main/java" are main sources as well.
    scratch_.write("core/src/main/java/com/shop/core/Legacy.kt", "package com.shop.core\n");
    scratch_.write("core/src/test/kotlin/com/shop/core/RepoTest.kt",
                   "package com.shop.core\n\nimport com.shop.core.Repo\n\nclass RepoTest\n");
    scratch_.write("core/src/test/java/com/shop/core/MoreTest.kt",
                   "package com.shop.core\nclass MoreTest\n");
    scratch_.write("libs/util/build.gradle", "");
    scratch_.write("libs/util/src/main/kotlin/com/shop/util/text/Pad.kt",
                   "package com.shop.util.text\nclass Pad\nfun pad() = 1\n");
    // Has no package line, so its file ends up in a package block called "default".
    scratch_.write("libs/util/src/androidTest/kotlin/UiTest.kt", "class UiTest\n");
  }

  // core arrives with libs/util already declared, so the pass must not add it a second time for
  // Repo's import. shop declares nothing, so its two module references have to come from the
  // imports of Main.
  std::vector<BuildingBlock> modules() const {
    return {module_block("core", "core",
                         {DependencyReference::external("org.lib:lib", "org.lib:lib"),
                          DependencyReference::external("libs/util", "libs/util")}),
            module_block("libs/util", "libs/util"), module_block("shop", "")};
  }

  ScratchDir scratch_;
};

// core counts 5 main lines (4 + 1) and 5 test lines (3 + 2), 10 together. Paths join the module's
// path and the package and leave out the source folder, so Repo and RepoTest both lie under
// "core/com/shop/core" and the Directory block alone sets the tests apart. RepoTest's import from
// its own module shows as a file reference, but puts no reference to core on core itself.
TEST_F(ModuleScanTest, FillsEveryModuleWithPackagesTestsCountsAndModuleReferences) {
  EXPECT_EQ(scan_lines(scratch_.path(), modules()),
            (std::vector<std::string>{
                "Module core core 10",
                "  -> org.lib:lib|-|org.lib:lib",
                "  -> libs/util|-|libs/util",
                "  Package com core/com 5",
                "    Package shop core/com/shop 5",
                "      Package core core/com/shop/core 5",
                "        File Repo core/com/shop/core/Repo 4",
                "          -> libs/util|com::shop::util::text::Pad|Pad",
                "        File Legacy core/com/shop/core/Legacy 1",
                "  Directory test core/test 5",
                "    Package com core/com 5",
                "      Package shop core/com/shop 5",
                "        Package core core/com/shop/core 5",
                "          File RepoTest core/com/shop/core/RepoTest 3",
                "            -> core|com::shop::core::Repo|Repo",
                "          File MoreTest core/com/shop/core/MoreTest 2",
                "Module libs/util libs/util 4",
                "  Package com libs/util/com 3",
                "    Package shop libs/util/com/shop 3",
                "      Package util libs/util/com/shop/util 3",
                "        Package text libs/util/com/shop/util/text 3",
                "          File Pad libs/util/com/shop/util/text/Pad 3",
                "  Directory androidTest libs/util/androidTest 1",
                "    Package default libs/util/default 1",
                "      File UiTest libs/util/default/UiTest 1",
                "Module shop \"\" 4",
                "  -> core|-|core",
                "  -> libs/util|-|libs/util",
                "  Package com com 4",
                "    Package shop com/shop 4",
                "      File Main com/shop/Main 4",
                "        -> core|com::shop::core::Repo|Repo",
                // A top-level function: the file that declares it.
                "        -> libs/util|com::shop::util::text::Pad|",
            }));
}

TEST_F(ModuleScanTest, WithoutTestsNoSourceSetBlocks) {
  ScanConfig config;
  // Turning tests off removes their lines along with their blocks: core drops from 10 to 5, Repo's
  // 4 plus Legacy's 1.
  config.include_tests = false;
  const std::vector<std::string> lines = scan_lines(scratch_.path(), modules(), config);
  EXPECT_EQ(lines.at(0), "Module core core 5");
  EXPECT_EQ(std::ranges::count_if(lines,
                                  [](const std::string& line) {
                                    return line.find("Directory") != std::string::npos;
                                  }),
            0);
}

TEST_F(ModuleScanTest, UnknownModuleStaysAsItCameAndOthersStillScan) {
  auto scanned = scan_workspace_modules(
      {module_block("ghost", "ghost", {DependencyReference::external("x:y", "x:y")}),
       module_block("core", "core")},
      scratch_.path(), ScanConfig{});
  ASSERT_TRUE(scanned) << scanned.error().message;
  // Compared as a whole block with a freshly built one, so a filled field or a changed reference
  // would show.
  EXPECT_EQ((*scanned)[0],
            module_block("ghost", "ghost", {DependencyReference::external("x:y", "x:y")}));
  // ghost comes first in the list, so the full 10 lines of core show that a module without a
  // directory neither ends the scan nor shifts the sources of the module after it.
  EXPECT_EQ((*scanned)[1].loc, 10U);
}

TEST(ModuleScanSourcesTest, TestFilesUnderAPlainSrcFolderAreCountedOnce) {
  ScratchDir scratch;
  scratch.write("build.gradle.kts", "");
  // Makes "src/main" exist without a kotlin or java folder in it, so main falls back to "src",
  // which also contains "src/test/kotlin".
  scratch.write("src/main/resources/x.txt", "");
  scratch.write("src/App.kt", "package app\nclass App\n");
  scratch.write("src/test/kotlin/app/AppTest.kt", "package app\nclass AppTest\n");
  // AppTest.kt can be reached through both "src" and "src/test/kotlin" and must count as a test
  // alone: 2 lines of App plus 2 of AppTest give 4, where taking it twice would give 6.
  EXPECT_EQ(scan_lines(scratch.path(), {module_block("root", "")}),
            (std::vector<std::string>{
                "Module root \"\" 4",
                "  Package app app 2",
                "    File App app/App 2",
                "  Directory test test 2",
                "    Package app app 2",
                "      File AppTest app/AppTest 2",
            }));
  // With tests off, AppTest.kt must not come back as a main source by way of "src": the count is
  // 2, not 4.
  ScanConfig no_tests;
  no_tests.include_tests = false;
  EXPECT_EQ(scan_lines(scratch.path(), {module_block("root", "")}, no_tests),
            (std::vector<std::string>{"Module root \"\" 2", "  Package app app 2",
                                      "    File App app/App 2"}));
}

TEST(ModuleScanSourcesTest, AModuleInsideAnotherModulesSourcesKeepsItsOwnFiles) {
  // The root's sources are the plain "src", and a module lives below it.
  ScratchDir scratch;
  scratch.write("build.gradle.kts", "");
  scratch.write("src/Root.kt", "package root\nclass Root\n");
  // This build file makes "src/lib" a module of its own inside the folder that the root module
  // lists. Lib.kt must then stay out of the root module, which counts the 2 lines of Root.kt and
  // not 4.
  scratch.write("src/lib/build.gradle.kts", "");
  scratch.write("src/lib/src/main/kotlin/lib/Lib.kt", "package lib\nclass Lib\n");
  EXPECT_EQ(
      scan_lines(scratch.path(), {module_block("src/lib", "src/lib"), module_block("app", "")}),
      (std::vector<std::string>{
          "Module src/lib src/lib 2",
          "  Package lib src/lib/lib 2",
          "    File Lib src/lib/lib/Lib 2",
          "Module app \"\" 2",
          "  Package root root 2",
          "    File Root root/Root 2",
      }));
}

TEST(ModuleScanSourcesTest, EmptyModuleListStillWalksTheRoot) {
  ScratchDir scratch;
  scratch.write("m/build.gradle.kts", "");
  // Having no modules is a success with an empty list. The search for module directories still
  // runs, which the next test shows by making it fail with the same empty list.
  auto scanned = scan_workspace_modules({}, scratch.path(), ScanConfig{});
  ASSERT_TRUE(scanned);
  EXPECT_TRUE(scanned->empty());
}

TEST(ModuleScanSourcesTest, UnreadableDirectoriesFailTheScanWithTheWalksError) {
  ScratchDir scratch;
  scratch.write("build.gradle.kts", "");
  scratch.write("core/build.gradle.kts", "");
  // Folder y lies eight levels below the root (core, src, main, kotlin, a, deep, x, y), and the
  // module search goes down five.
  scratch.write("core/src/main/kotlin/a/deep/x/y/z/A.kt", "package a\n");
  // Deeper than the module search, so only the module's own walk meets it.
  fs::permissions(scratch.path() / "core/src/main/kotlin/a/deep/x/y", fs::perms::none);
  scratch.write("locked/inner/x.txt", "");
  const fs::path root = scratch.path();

  // The body answers "" for success and otherwise what went wrong. It runs unprivileged because a
  // superuser can read a folder whatever its permission bits say, and the scan would then succeed.
  EXPECT_EQ(
      scanner::testing::run_unprivileged([&]() -> std::string {
        auto scanned = scan_workspace_modules({module_block("core", "core")}, root, {});
        if (scanned) return "module scan succeeded";
        // The message has to name the folder that could not be read, which ties the error to the
        // walk of core's sources.
        if (scanned.error().message.find("core/src/main/kotlin/a/deep/x/y") == std::string::npos) {
          return scanned.error().message;
        }
        return "";
      }),
      "");

  // Locked only after the first scan, whose module search would have failed here before reaching
  // core's sources. The second scan gets no modules, so its error can come only from the module
  // search.
  fs::permissions(root / "locked", fs::perms::none);
  EXPECT_EQ(scanner::testing::run_unprivileged([&]() -> std::string {
              auto scanned = scan_workspace_modules({}, root, {});
              if (scanned) return "walk succeeded";
              if (!scanned.error().message.starts_with("IO error for operation on")) {
                return scanned.error().message;
              }
              return "";
            }),
            "");
}

}  // namespace
}  // namespace vireloom::scanner::kotlin::module_scanner
