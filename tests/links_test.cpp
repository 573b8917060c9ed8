// End-to-end tests of symbolic links in scanned repositories: a scan reads
// nothing through a link that leads out of the scanned root, and keeps
// following links that stay inside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using vireloom::testing::contains;
using vireloom::testing::run;
using vireloom::testing::RunResult;
using vireloom::testing::TempDir;

// Builds the exact stderr line a skipped link must produce. The path is the one the test gave the
// link, not where it leads, so a program that reported the resolved target would not match. The
// closing newline ties the match to the end of the line.
std::string warning(const fs::path& link) {
  return " WARN Skipping \"" + link.string() + "\": the link leads outside the scanned root\n";
}

// The names of the package blocks of a scanned document, depth first.
void package_names(const nlohmann::json& block, std::vector<std::string>& out) {
  // Blocks of other kinds add no name but are still descended into, so packages below a workspace
  // block are found. A package comes before the packages nested in it.
  if (block["kind"] == "Package") out.push_back(block["name"]);
  for (const nlohmann::json& child : block["children"]) package_names(child, out);
}

// Takes the raw stdout of a scan. Parsing throws on anything but JSON, so callers assert exit
// status 0 first. Order and duplicates are kept, which makes a comparison with a vector check
// both.
std::vector<std::string> package_names(const std::string& document) {
  std::vector<std::string> out;
  // Through a const document, operator[] must not be given a missing key, so each block reached
  // here has to carry "kind" and "children".
  const nlohmann::json parsed = nlohmann::json::parse(document);
  for (const nlohmann::json& root : parsed["roots"]) package_names(root, out);
  return out;
}

// repo/ is a JavaScript workspace with members packages/*, whose root
// package mono holds common/util.js of its own; outside/ lies beside it and
// holds a package and a source file nobody may read.
class LinkedWorkspace : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so links and rewritten manifests never
  // carry over. Both files under outside/ contain the word "secret": finding it in a scan's output
  // means something was read through a link.
  void SetUp() override {
    dir_.write("outside/package.json", R"({"name": "secret-outside", "dependencies": {"x": "1"}})");
    dir_.write("outside/code/index.js", "import leak from 'secret-module';\n");
    dir_.write("repo/package.json", R"({"name": "mono", "workspaces": ["packages/*"]})");
    dir_.write("repo/packages/app/package.json", R"({"name": "app"})");
    dir_.write("repo/packages/app/src/main.js", "import lib from 'lib';\nconsole.log(lib);\n");
    dir_.write("repo/shared/package.json", R"({"name": "lib"})");
    dir_.write("repo/shared/index.js", "export default 1;\n");
    dir_.write("repo/common/util.js", "export const util = 1;\n");
  }

  fs::path repo() const { return dir_.path() / "repo"; }
  fs::path outside() const { return dir_.path() / "outside"; }

  TempDir dir_;
};

TEST_F(LinkedWorkspace, MemberLinkLeadingOutIsSkippedWithAWarning) {
  // A relative target is resolved from the folder holding the link: repo/packages/../../outside is
  // the outside/ folder beside repo/.
  fs::create_directory_symlink("../../outside", repo() / "packages" / "evil");
  const RunResult result = run({"-p", repo().string(), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(package_names(result.out), (std::vector<std::string>{"app", "mono"}));
  EXPECT_FALSE(contains(result.out, "secret")) << result.out;
  EXPECT_TRUE(contains(result.err, warning(repo() / "packages" / "evil"))) << result.err;
}

TEST_F(LinkedWorkspace, LinksInsideTheRootKeepWorking) {
  // A member that is a link to a directory elsewhere in the repository, and a
  // source directory linked the same way.
  fs::create_directory_symlink("../shared", repo() / "packages" / "lib");
  // Three steps up from repo/packages/app/src lead to repo/, so the target is repo/common and
  // stays inside the root.
  fs::create_directory_symlink("../../../common", repo() / "packages" / "app" / "src" / "vendored");
  const RunResult result = run({"-p", repo().string(), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(package_names(result.out), (std::vector<std::string>{"app", "lib", "mono"}));
  // With its quotes the text matches a whole JSON string: the linked folder appears under the
  // link's name, not as "common".
  EXPECT_TRUE(contains(result.out, "\"vendored\"")) << result.out;
  // No warning of any sort is accepted, even though common/util.js can now be reached by two
  // paths.
  EXPECT_FALSE(contains(result.err, " WARN ")) << result.err;
}

// Covers a linked folder and a linked single file inside a member's source tree, both with
// absolute targets. The member itself must still scan with status 0.
TEST_F(LinkedWorkspace, SourceLinksLeadingOutAreNotRead) {
  fs::create_directory_symlink(outside() / "code", repo() / "packages" / "app" / "src" / "escape");
  fs::create_symlink(outside() / "code" / "index.js", repo() / "packages" / "app" / "src" / "leak.js");
  const RunResult result = run({"-p", repo().string(), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_FALSE(contains(result.out, "secret")) << result.out;
  // "leak" is both the name of the file link and the identifier imported in outside/code/index.js,
  // so neither the link as a module nor its content may show.
  EXPECT_FALSE(contains(result.out, "leak")) << result.out;
  const fs::path src = repo() / "packages" / "app" / "src";
  EXPECT_TRUE(contains(result.err, warning(src / "escape"))) << result.err;
  EXPECT_TRUE(contains(result.err, warning(src / "leak.js"))) << result.err;
}

TEST_F(LinkedWorkspace, MemberManifestLinksAreResolvedAtAnyDepth) {
  // Members found by a "**" pattern: manifests that are links, and folders
  // that are links, each judged by where they lead.
  dir_.write("repo/package.json", R"({"name": "mono", "workspaces": ["tools/**"]})");
  dir_.write("repo/tools/real/package.json", R"({"name": "real"})");
  fs::create_directories(repo() / "tools" / "real" / "deep" / "borrowed");
  // Here the folder is real and only the manifest is a link, so the warning must name package.json
  // itself rather than the folder around it.
  fs::create_symlink(outside() / "package.json",
                     repo() / "tools" / "real" / "deep" / "borrowed" / "package.json");
  fs::create_directories(repo() / "tools" / "twin");
  // Resolves to repo/tools/real/package.json, inside the root, so twin counts as a member of its
  // own.
  fs::create_symlink("../real/package.json", repo() / "tools" / "twin" / "package.json");
  fs::create_directory_symlink("../../outside", repo() / "tools" / "away");
  const RunResult result = run({"-p", repo().string(), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  // "real" is expected twice, once for tools/real and once for tools/twin, since equal names are
  // not merged. app is gone because the new pattern no longer covers packages/.
  EXPECT_EQ(package_names(result.out), (std::vector<std::string>{"real", "real", "mono"}));
  EXPECT_FALSE(contains(result.out, "secret")) << result.out;
  EXPECT_TRUE(contains(result.err,
                       warning(repo() / "tools" / "real" / "deep" / "borrowed" / "package.json")))
      << result.err;
  EXPECT_TRUE(contains(result.err, warning(repo() / "tools" / "away"))) << result.err;
}

TEST_F(LinkedWorkspace, NestedRootsStayInsideTheScannedRoot) {
  // Scanned from above: the nested-root search skips a link out, and a nested
  // root may still link to a sibling inside the scanned root.
  dir_.write("top/README.md", "nested roots below\n");
  // repo/ lies beside top/, so with top/ as the scanned root this otherwise valid workspace is
  // outside it. What counts is the root given to the scan, not what the target holds.
  fs::create_directory_symlink(repo(), dir_.path() / "top" / "web");
  fs::create_directory_symlink(outside(), dir_.path() / "top" / "elsewhere");
  fs::create_directories(dir_.path() / "top" / "tools");
  const RunResult out_of_top = run({"-p", (dir_.path() / "top").string(), "scan"});
  ASSERT_NE(out_of_top.status, 0);
  EXPECT_TRUE(contains(out_of_top.err, "No supported language detected")) << out_of_top.err;
  EXPECT_FALSE(contains(out_of_top.out, "secret"));

  // Removes the link, not the workspace it leads to. It has to go first, because a directory
  // cannot be renamed onto an existing link.
  fs::remove(dir_.path() / "top" / "web");
  // From here on repo() names a path that no longer exists, so the remaining steps spell their
  // paths from dir_.
  fs::rename(repo(), dir_.path() / "top" / "web");
  dir_.write("top/tools/package.json", R"({"name": "tools"})");
  // The target top/web/common is outside the nested root top/tools but inside the scanned root
  // top/, so it must be followed.
  fs::create_directory_symlink("../web/common", dir_.path() / "top" / "tools" / "common");
  const RunResult result = run({"-p", (dir_.path() / "top").string(), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(package_names(result.out), (std::vector<std::string>{"tools", "app", "mono"}));
  EXPECT_FALSE(contains(result.out, "secret")) << result.out;
  // The file is reported under the path through the link, relative to the scanned root, not as
  // web/common/util.js.
  EXPECT_TRUE(contains(result.out, "\"tools/common/util.js\"")) << result.out;
  EXPECT_TRUE(contains(result.err, warning(dir_.path() / "top" / "elsewhere"))) << result.err;
}

// Every "package" value of the references anywhere below a block.
void referenced_packages(const nlohmann::json& block, std::vector<std::string>& out) {
  // A block's own references come before those of its children; repeated packages are kept.
  for (const nlohmann::json& reference : block["dependencies"]) out.push_back(reference["package"]);
  for (const nlohmann::json& child : block["children"]) referenced_packages(child, out);
}

TEST(LinkedKotlinModule, ModuleFolderLinkedInsideTheRootIsFilled) {
  TempDir dir;
  dir.write("repo/settings.gradle.kts", "rootProject.name = \"shop\"\ninclude(\":linked\", \":core\")\n");
  dir.write("repo/core/build.gradle.kts", "plugins { kotlin(\"jvm\") }\n");
  dir.write("repo/core/src/main/kotlin/com/shop/core/Core.kt", "package com.shop.core\n\nclass Core\n");
  dir.write("repo/real/build.gradle.kts", "dependencies {\n    implementation(project(\":core\"))\n}\n");
  dir.write("repo/real/src/main/kotlin/com/shop/linked/Main.kt",
            "package com.shop.linked\n\nimport com.shop.core.Core\n\nfun main() {\n    println(Core())\n}\n");
  // The settings include ":linked", while real/ is not included under its own name, so the
  // module's files can only be reached through this link.
  fs::create_directory_symlink("real", dir.path() / "repo" / "linked");
  const RunResult result = run({"-l", "kotlin", "-p", (dir.path() / "repo").string(), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_FALSE(contains(result.err, " WARN ")) << result.err;
  const nlohmann::json document = nlohmann::json::parse(result.out);
  const nlohmann::json* linked = nullptr;
  for (const nlohmann::json& root : document["roots"]) {
    if (root["name"] == "linked") linked = &root;
  }
  ASSERT_NE(linked, nullptr) << result.out;
  // Main.kt has seven lines, two of them blank, which leaves 5 counted lines.
  EXPECT_EQ((*linked)["loc"], 5) << result.out;
  EXPECT_FALSE((*linked)["children"].empty()) << result.out;
  std::vector<std::string> references;
  // Walking only the children leaves out references held by the module block itself, such as the
  // script's project(":core"). The single "core" left must come from the import in Main.kt, which
  // proves that the linked source was parsed.
  for (const nlohmann::json& child : (*linked)["children"]) referenced_packages(child, references);
  EXPECT_EQ(references, std::vector<std::string>{"core"}) << result.out;
}

TEST(LinkedKotlinModule, ModuleFolderLinkedOutsideTheRootIsNotRead) {
  TempDir dir;
  dir.write("outside/build.gradle.kts", "plugins { kotlin(\"jvm\") }\n");
  dir.write("outside/src/main/kotlin/com/secret/Secret.kt", "package com.secret\n\nclass Secret\n");
  dir.write("repo/settings.gradle.kts", "rootProject.name = \"shop\"\ninclude(\":core\")\n");
  dir.write("repo/core/build.gradle.kts", "plugins { kotlin(\"jvm\") }\n");
  dir.write("repo/core/src/main/kotlin/com/shop/core/Core.kt", "package com.shop.core\n\nclass Core\n");
  // The settings do not include this folder, yet a warning is expected for it.
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "repo" / "escape");
  const RunResult result = run({"-l", "kotlin", "-p", (dir.path() / "repo").string(), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  // Without its first letter the word matches both the package com.secret and the class Secret.
  EXPECT_FALSE(contains(result.out, "ecret")) << result.out;
  EXPECT_TRUE(contains(result.err, warning(dir.path() / "repo" / "escape"))) << result.err;
}

TEST(LinkedRustMember, GlobMemberLinkedInsideTheRootIsAPackage) {
  TempDir dir;
  dir.write("outside/Cargo.toml", "[package]\nname = \"secret-crate\"\n");
  dir.write("outside/src/lib.rs", "pub fn secret() {}\n");
  dir.write("repo/Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
  dir.write("repo/real/Cargo.toml", "[package]\nname = \"real\"\n");
  dir.write("repo/real/src/lib.rs", "pub fn real() {}\n");
  fs::create_directories(dir.path() / "repo" / "crates");
  fs::create_directory_symlink("../real", dir.path() / "repo" / "crates" / "link");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "repo" / "crates" / "evil");
  const RunResult result = run({"-p", (dir.path() / "repo").string(), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(package_names(result.out), std::vector<std::string>{"real"}) << result.out;
  // The member's path is that of the link, not "real".
  EXPECT_TRUE(contains(result.out, "\"crates/link\"")) << result.out;
  EXPECT_FALSE(contains(result.out, "secret")) << result.out;
  EXPECT_TRUE(contains(result.err, warning(dir.path() / "repo" / "crates" / "evil"))) << result.err;
}

TEST(LinkedRootManifest, ManifestLinkedOutsideCountsAsAbsent) {
  // The root's own manifest is a link out of it: detection does not read it,
  // forced language or not, and the scan ends as for a root without one.
  struct Case {
    // The value given to -l in the forced run.
    std::string language;
    // Used both for the file in outside/ and for the link in repo/, so detection meets the name it
    // looks for.
    std::string manifest;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"javascript", "package.json", R"({"name": "secret-pkg"})"},
      {"rust", "Cargo.toml", "[package]\nname = \"secret-pkg\"\n"},
      {"go", "go.mod", "module example.com/secret-pkg\n"},
      {"python", "pyproject.toml", "[project]\nname = \"secret-pkg\"\n"},
      {"php", "composer.json", R"({"name": "acme/secret-pkg"})"},
      {"dart", "pubspec.yaml", "name: secret_pkg\n"},
      {"kotlin", "settings.gradle.kts", "rootProject.name = \"secret-pkg\"\n"},
      {"java", "pom.xml", "<project><artifactId>secret-pkg</artifactId></project>\n"},
  };
  for (const Case& c : cases) {
    // A new tree for each case keeps an earlier case's manifest link from taking part in
    // detection.
    TempDir dir;
    dir.write("outside/" + c.manifest, c.content);
    dir.write("repo/README.md", "linked manifest\n");
    fs::create_symlink(dir.path() / "outside" / c.manifest, dir.path() / "repo" / c.manifest);
    const std::string repo = (dir.path() / "repo").string();
    // The first run detects the language, the second forces it; both must end with the same status
    // and message.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-p", repo, "scan"},
          std::vector<std::string>{"-l", c.language, "-p", repo, "scan"}}) {
      const RunResult result = run(args);
      EXPECT_EQ(result.status, 2) << c.manifest << "\n" << result.err;
      EXPECT_EQ(result.out, "") << c.manifest;
      EXPECT_TRUE(contains(result.err, "No supported language detected in workspace: " + repo))
          << c.manifest << "\n" << result.err;
      // stdout was just checked to be empty, so stderr is the only place left where the manifest's
      // content could show. "secret" covers both the secret-pkg and secret_pkg spellings.
      EXPECT_FALSE(contains(result.err, "secret")) << c.manifest << "\n" << result.err;
    }
  }
}

}  // namespace
