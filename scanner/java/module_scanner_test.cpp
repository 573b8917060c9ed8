/*
 * Runs the Java module pass over small source trees written to a scratch directory and checks the
 * completed blocks. Each case writes build files and Java sources and passes in modules whose
 * paths name folders of that tree. Most compare the answer as an indented text outline, so one
 * comparison covers nesting, order, paths and line counts together. References are not part of the
 * outline, so the cases about imports pick single blocks by position and compare their described
 * references. The last case needs a folder that cannot be listed and therefore runs its scan
 * without privileges.
 */
#include "scanner/java/module_scanner.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "scanner/java/test_support.h"
#include "scanner/testing/unprivileged.h"

namespace vireloom::scanner::java::module_scanner {
namespace {

namespace fs = std::filesystem;
using testing::describe_all;
using testing::ScratchDir;

// "Kind name path loc", two spaces of indent per level.
void outline_into(const BuildingBlock& block, int depth, std::vector<std::string>& out) {
  // A block without a count prints "-", which keeps an untouched module apart from one that was
  // scanned and found empty, whose count prints as 0. An empty path leaves two spaces in a row, as
  // in "Module root  6".
  out.push_back(std::string(2 * depth, ' ') + std::string(kind_name(block.kind)) + " " +
                block.name + " " + block.path + " " +
                (block.loc ? std::to_string(*block.loc) : "-"));
  // The parent's line comes before its children's, and children keep their stored order, so an
  // outline also checks how siblings are sorted.
  for (const auto& child : block.children) outline_into(child, depth + 1, out);
}

std::vector<std::string> outline(const std::vector<BuildingBlock>& blocks) {
  std::vector<std::string> out;
  for (const auto& block : blocks) outline_into(block, 0, out);
  return out;
}

BuildingBlock module(std::string name, std::string path) {
  return BuildingBlock::with_path(std::move(name), std::move(path), BuildingBlockKind::Module,
                                  Language::Java);
}

ScanConfig with_tests(bool include) {
  ScanConfig config;
  config.include_tests = include;
  return config;
}

// The counts add up from the leaves: A 2, B 2, the two Clock classes 3 and 2, and Strings 2 make
// 11 for "com", and Loose adds 1 for a module count of 12.
TEST(JavaModuleScan, PackageTreeClassesCountsAndPaths) {
  ScratchDir dir;
  dir.write("core/build.gradle", "");
  // Four lines of text, yet the class counts 3: the blank line is left out.
  dir.write("core/src/main/java/com/example/Clock.java",
            "package com.example;\n\nclass Clock {\n}\n");
  dir.write("core/src/main/java/com/example/B.java", "package com.example;\nclass B {}\n");
  dir.write("core/src/main/java/com/example/A.java", "package com.example;\nclass A {}\n");
  dir.write("core/src/main/java/com/example/util/Strings.java",
            "package com.example.util;\nclass Strings {}\n");
  // A file without a package declaration goes into a block named "default", whose path ends in
  // "default" though no such folder exists; the class itself keeps its real folder.
  dir.write("core/src/main/java/Loose.java", "class Loose {}\n");
  dir.write("core/src/test/java/com/example/Clock.java", "package com.example;\nclass Clock {}\n");
  auto scanned = scan_workspace_modules({module("core", "core")}, dir.path(), with_tests(true));
  ASSERT_TRUE(scanned) << scanned.error().message;
  EXPECT_EQ(outline(*scanned),
            (std::vector<std::string>{
                "Module core core 12",
                "  Package com core/src/main/java/com 11",
                "    Package example core/src/main/java/com/example 11",
                "      Class A core/src/main/java/com/example/A 2",
                "      Class B core/src/main/java/com/example/B 2",
                "      Class Clock core/src/main/java/com/example/Clock 3",
                "      Class Clock core/src/test/java/com/example/Clock 2",
                "      Package util core/src/main/java/com/example/util 2",
                "        Class Strings core/src/main/java/com/example/util/Strings 2",
                "  Package default core/src/main/java/default 1",
                "    Class Loose core/src/main/java/Loose 1",
            }));
}

// "with-main" has a main folder, so its tests join only when the switch is on. "plain" has none,
// so "src" is listed and its tests are in either way. With the switch on, the same test file is
// reached a second time; counted twice, it would raise "plain" from 4 to 6.
TEST(JavaModuleScan, TestSourcesAreScannedOnceAndOnlyWhenIncluded) {
  ScratchDir dir;
  dir.write("with-main/pom.xml", "");
  dir.write("with-main/src/main/java/a/Main.java", "package a;\nclass Main {}\n");
  dir.write("with-main/src/test/java/a/MainTest.java", "package a;\nclass MainTest {}\n");
  // Without "src/main/java", "src" reaches the tests already.
  dir.write("plain/pom.xml", "");
  dir.write("plain/src/a/Main.java", "package a;\nclass Main {}\n");
  dir.write("plain/src/test/java/a/MainTest.java", "package a;\nclass MainTest {}\n");
  for (bool include : {false, true}) {
    auto scanned = scan_workspace_modules({module("with-main", "with-main"), module("plain", "plain")},
                                          dir.path(), with_tests(include));
    ASSERT_TRUE(scanned) << scanned.error().message;
    std::vector<std::string> expected{"Module with-main with-main " + std::string(include ? "4" : "2"),
                                      "  Package a with-main/src/main/java/a " + std::string(include ? "4" : "2"),
                                      "    Class Main with-main/src/main/java/a/Main 2"};
    if (include) expected.push_back("    Class MainTest with-main/src/test/java/a/MainTest 2");
    expected.insert(expected.end(), {"Module plain plain 4", "  Package a plain/src/a 4",
                                     "    Class Main plain/src/a/Main 2",
                                     "    Class MainTest plain/src/test/java/a/MainTest 2"});
    EXPECT_EQ(outline(*scanned), expected) << "include_tests " << include;
  }
}

TEST(JavaModuleScan, ClassPathsNameTheFolderOfTheirFile) {
  ScratchDir dir;
  dir.write("m/pom.xml", "");
  dir.write("m/src/main/java/a/Main.java", "package a;\nclass Main {}\n");
  // Folder "x" does not match package y.z, so no file gives y or z a folder. Their paths are put
  // together from the prefix instead: "m/src/main/java", then "y", then "z", while the class stays
  // under "x".
  dir.write("m/src/main/java/x/Odd.java", "package y.z;\nclass Odd {}\n");
  dir.write("m/src/test/java/a/MainTest.java", "package a;\nclass MainTest {}\n");
  // Main and test files share one tree, so one branch can hold paths from two source folders:
  // package "a" takes src/main/java from Main, and its child "fakes", which only a test declares,
  // takes src/test/java.
  dir.write("m/src/test/java/a/fakes/Fake.java", "package a.fakes;\nclass Fake {}\n");
  // No file lies directly in package b; its folder is found from the file in b.c, one level up
  // from "m/src/test/java/b/c".
  dir.write("m/src/test/java/b/c/Only.java", "package b.c;\nclass Only {}\n");
  dir.write("m/src/test/java/Loose.java", "class Loose {}\n");
  // Only tests, no "src/main/java": the package lies where its files are.
  dir.write("t/pom.xml", "");
  // The module's prefix here is "t/src". The package path has to come from the file, otherwise it
  // would read "t/src/a", a folder that does not exist.
  dir.write("t/src/test/java/a/Probe.java", "package a;\nclass Probe {}\n");
  auto scanned = scan_workspace_modules({module("m", "m"), module("t", "t")}, dir.path(),
                                        with_tests(true));
  ASSERT_TRUE(scanned) << scanned.error().message;
  EXPECT_EQ(outline(*scanned),
            (std::vector<std::string>{
                "Module m m 11",
                "  Package a m/src/main/java/a 6",
                "    Class Main m/src/main/java/a/Main 2",
                "    Class MainTest m/src/test/java/a/MainTest 2",
                "    Package fakes m/src/test/java/a/fakes 2",
                "      Class Fake m/src/test/java/a/fakes/Fake 2",
                "  Package b m/src/test/java/b 2",
                "    Package c m/src/test/java/b/c 2",
                "      Class Only m/src/test/java/b/c/Only 2",
                "  Package default m/src/test/java/default 1",
                "    Class Loose m/src/test/java/Loose 1",
                // A file whose folders do not follow its package keeps its
                // folder; its package has no folder to name.
                "  Package y m/src/main/java/y 2",
                "    Package z m/src/main/java/y/z 2",
                "      Class Odd m/src/main/java/x/Odd 2",
                "Module t t 2",
                "  Package a t/src/test/java/a 2",
                "    Class Probe t/src/test/java/a/Probe 2",
            }));
}

TEST(JavaModuleScan, ModulePathsPrefixBlockPathsComponentWise) {
  ScratchDir dir;
  // "s" begins both "src" and "sr" as text, and "src" is also the name of a source folder.
  // Comparing paths by leading characters would mix these modules up; comparing whole components
  // does not.
  for (const char* name : {"s", "src", "sr"}) {
    dir.write(std::string(name) + "/build.gradle", "");
    dir.write(std::string(name) + "/src/main/java/p/C.java", "package p;\nclass C {}\n");
  }
  auto scanned = scan_workspace_modules({module("s", "s"), module("src", "src"), module("sr", "sr")},
                                        dir.path(), {});
  ASSERT_TRUE(scanned) << scanned.error().message;
  EXPECT_EQ(outline(*scanned),
            (std::vector<std::string>{
                "Module s s 2", "  Package p s/src/main/java/p 2", "    Class C s/src/main/java/p/C 2",
                "Module src src 2", "  Package p src/src/main/java/p 2",
                "    Class C src/src/main/java/p/C 2",
                "Module sr sr 2", "  Package p sr/src/main/java/p 2",
                "    Class C sr/src/main/java/p/C 2"}));
}

// The class "util" and the package "util" share their name, their parent and even their path,
// since a class path drops the ".java". Matching by name alone would hang Strings below the class,
// so the kind has to match too.
TEST(JavaModuleScan, AClassNamedLikeASubPackageHoldsNoPackage) {
  ScratchDir dir;
  dir.write("build.gradle", "");
  dir.write("src/main/java/com/app/util.java", "package com.app;\nclass util {}\n");
  dir.write("src/main/java/com/app/util/Strings.java", "package com.app.util;\nclass Strings {}\n");
  dir.write("src/main/java/com/app/Z.java", "package com.app;\nclass Z {}\n");
  auto scanned = scan_workspace_modules({module("root", "")}, dir.path(), {});
  ASSERT_TRUE(scanned) << scanned.error().message;
  EXPECT_EQ(outline(*scanned),
            (std::vector<std::string>{
                "Module root  6", "  Package com src/main/java/com 6",
                "    Package app src/main/java/com/app 6",
                "      Class Z src/main/java/com/app/Z 2",
                "      Class util src/main/java/com/app/util 2",
                "      Package util src/main/java/com/app/util 2",
                "        Class Strings src/main/java/com/app/util/Strings 2"}));
}

// Three imports in "app" point at "api", yet the module gets one reference, and the import of its
// own class B is not lifted at all.
TEST(JavaModuleScan, ModuleReferencesAreLiftedOncePerOtherModule) {
  ScratchDir dir;
  dir.write("api/build.gradle", "");
  dir.write("api/src/main/java/org/shop/api/Port.java", "package org.shop.api;\nclass Port {}\n");
  dir.write("app/build.gradle", "");
  dir.write("app/src/main/java/org/shop/app/A.java",
            "package org.shop.app;\nimport org.shop.api.Port;\nimport org.shop.app.B;\nclass A {}\n");
  dir.write("app/src/main/java/org/shop/app/B.java",
            "package org.shop.app;\nimport org.shop.api.Port;\nimport org.shop.api.*;\nclass B {}\n");
  dir.write("web/build.gradle", "");
  dir.write("web/src/main/java/org/shop/web/W.java",
            "package org.shop.web;\nimport org.shop.api.Port;\nclass W {}\n");
  BuildingBlock web = module("web", "web");
  // "web" names "api" before the scan, so its import of Port must not add a second entry.
  web.dependencies.push_back(DependencyReference::external("api", "api"));
  auto scanned = scan_workspace_modules({module("api", "api"), module("app", "app"), std::move(web)},
                                        dir.path(), {});
  ASSERT_TRUE(scanned) << scanned.error().message;
  EXPECT_TRUE((*scanned)[0].dependencies.empty());
  EXPECT_EQ(describe_all((*scanned)[1].dependencies), (std::vector<std::string>{"api|-|api"}));
  EXPECT_EQ(describe_all((*scanned)[2].dependencies), (std::vector<std::string>{"api|-|api"}));
  const BuildingBlock& a = (*scanned)[1].children[0].children[0].children[0].children[0];
  EXPECT_EQ(a.name, "A");
  EXPECT_EQ(describe_all(a.dependencies),
            (std::vector<std::string>{"api|org::shop::api::Port|Port", "app|org::shop::app::B|B"}));
}

TEST(JavaModuleScan, PackagesAreIndexedFromMainThenTestSourcesFirstModuleWins) {
  ScratchDir dir;
  dir.write("one/build.gradle", "");
  for (int i = 0; i < 12; ++i) {
    dir.write("one/src/main/java/a/F" + std::to_string(10 + i) + ".java", "package a;\nclass F {}\n");
  }
  dir.write("one/src/main/java/z/Late.java", "package z;\nclass Late {}\n");
  dir.write("one/src/test/java/t/OnlyTest.java", "package t;\nclass OnlyTest {}\n");
  dir.write("one/src/test/java/c/Helper.java", "package c;\nclass Helper {}\n");
  // Without "src/main/java", "src" is listed, and its "src/test" still holds tests.
  dir.write("three/build.gradle", "");
  dir.write("three/src/test/java/c/Early.java", "package c;\nclass Early {}\n");
  dir.write("two/build.gradle", "");
  dir.write("two/src/main/java/a/Dup.java", "package a;\nclass Dup {}\n");
  dir.write("two/src/main/java/c/Shared.java", "package c;\nclass Shared {}\n");
  // Four imports give three references, because t.OnlyTest is dropped here. They come back sorted
  // by path, a, c, z, and not in the order of the imports.
  dir.write("two/src/main/java/b/Use.java",
            "package b;\nimport z.Late;\nimport a.F10;\nimport t.OnlyTest;\nimport c.Shared;\n"
            "class Use {}\n");
  dir.write("two/src/test/java/b/UseTest.java",
            "package b;\nimport t.OnlyTest;\nimport c.Shared;\nclass UseTest {}\n");
  // The order of the modules decides ties: "one" comes before "two", so package a, which both
  // declare in main sources, belongs to "one".
  auto scanned = scan_workspace_modules(
      {module("three", "three"), module("one", "one"), module("two", "two")}, dir.path(),
      with_tests(true));
  ASSERT_TRUE(scanned) << scanned.error().message;
  const BuildingBlock& two = (*scanned)[2];
  // Packages are sorted a, b, c, so index 1 is b, where Use sorts before UseTest.
  const BuildingBlock& use = two.children[1].children[0];
  ASSERT_EQ(use.name, "Use");
  // Main sources of a later module claim a package before the tests of
  // earlier ones; main code never sees a package only tests declare.
  EXPECT_EQ(describe_all(use.dependencies),
            (std::vector<std::string>{"one|a::F10|F10", "two|c::Shared|Shared",
                                      "one|z::Late|Late"}));
  // A test does: such a package belongs to the module whose tests declare it.
  const BuildingBlock& use_test = two.children[1].children[1];
  ASSERT_EQ(use_test.name, "UseTest");
  EXPECT_EQ(describe_all(use_test.dependencies),
            (std::vector<std::string>{"two|c::Shared|Shared", "one|t::OnlyTest|OnlyTest"}));
}

TEST(JavaModuleScan, ModulesOutOfReachComeBackUnchangedFoldersWithoutBuildFileAreScanned) {
  ScratchDir dir;
  // Six folders below the root, one more than the limit of 5, so the module is out of reach
  // despite its build file.
  dir.write("a/b/c/d/e/f/build.gradle", "");
  dir.write("a/b/c/d/e/f/src/main/java/X.java", "class X {}\n");
  // "build" is an excluded directory, so this module is skipped although it has a build file and a
  // source. Its count stays unset and prints "-".
  dir.write("build/gen/build.gradle", "");
  dir.write("build/gen/src/main/java/X.java", "class X {}\n");
  dir.write("nofile/src/main/java/X.java", "class X {}\n");
  dir.write("empty/pom.xml", "");
  BuildingBlock deep = module("a/b/c/d/e/f", "a/b/c/d/e/f");
  // A count and a reference set beforehand would reveal a pass that recomputes or clears a module
  // it has to leave alone.
  deep.loc = 7;
  deep.dependencies.push_back(DependencyReference::external("x", "x"));
  auto scanned = scan_workspace_modules(
      {deep, module("build/gen", "build/gen"), module("nofile", "nofile"), module("empty", "empty")},
      dir.path(), {});
  ASSERT_TRUE(scanned) << scanned.error().message;
  EXPECT_EQ((*scanned)[0], deep);
  // A folder without a build file is a project the root script configures:
  // it is in reach.
  EXPECT_EQ(outline(*scanned),
            (std::vector<std::string>{"Module a/b/c/d/e/f a/b/c/d/e/f 7",
                                      "Module build/gen build/gen -", "Module nofile nofile 1",
                                      "  Package default nofile/src/main/java/default 1",
                                      "    Class X nofile/src/main/java/X 1",
                                      "Module empty empty 0"}));
}

TEST(JavaModuleScan, UnreadableSourceFolderFailsTheScan) {
  ScratchDir dir;
  dir.write("m/build.gradle", "");
  dir.write("m/src/main/java/ok/Ok.java", "package ok;\nclass Ok {}\n");
  dir.write("m/src/main/java/locked/L.java", "package locked;\n");
  // The byte 0xff is not valid UTF-8, so this file is bad input as well. The message compared
  // below is the folder's, which shows that a failed listing is what the scan reports.
  dir.write("m/src/main/java/Bad.java", "class \xff {}\n");
  // With no permissions the folder cannot be listed. Root ignores these bits, which is why the
  // check goes through `run_unprivileged`.
  fs::permissions(dir.path() / "m/src/main/java/locked", fs::perms::none);
  // An empty string means success; otherwise the text says what happened, so a failing assertion
  // prints the message the scan really gave.
  const auto check = [&]() -> std::string {
    auto scanned = scan_workspace_modules({module("m", "m")}, dir.path(), {});
    if (scanned) return "scan succeeded";
    const std::string expected = "IO error for operation on " +
                                 (dir.path() / "m/src/main/java/locked").string() +
                                 ": Permission denied (os error 13)";
    if (scanned.error().message != expected) return scanned.error().message;
    return "";
  };
  EXPECT_EQ(scanner::testing::run_unprivileged(check), "");
}

}  // namespace
}  // namespace vireloom::scanner::java::module_scanner
