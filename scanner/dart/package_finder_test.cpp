/*
 * Checks manifest parsing on short texts, then the package search on a fixture tree and on scratch
 * directories. The search is judged by three things together: the packages in walk order, the
 * captured WARN lines for manifests that fail, and the error when no package remains. LogCapture
 * is created before the search so that its lines are caught.
 */
#include "scanner/dart/package_finder.h"

#include <gtest/gtest.h>

#include "scanner/testing/test_support.h"

namespace vireloom::scanner::dart::package_finder {
namespace {

namespace fs = std::filesystem;
using scanner::testing::describe_all;
using scanner::testing::LogCapture;
using scanner::testing::ScratchDir;

fs::path fixture(std::string_view name) { return scanner::testing::fixture_path("dart", name); }

// A package at the scanned directory has an empty path and so ends in a bare "@", as in "mono@".
std::vector<std::string> names_and_paths(const std::vector<BuildingBlock>& packages) {
  std::vector<std::string> out;
  for (const BuildingBlock& package : packages) out.push_back(package.name + "@" + package.path);
  return out;
}

// An unset `pubspec` expects failure, while an empty PubspecManifest{} expects success with both
// fields absent.
struct PubspecCase {
  std::string name;
  std::string text;
  std::optional<PubspecManifest> pubspec;  // none: a parse error
};

TEST(PubspecManifest, NameAndDependencyKeys) {
  using Keys = std::vector<std::string>;
  // The first case lists meta, flutter, collection and expects them sorted, with dev_dependencies
  // left out. Absent and empty are kept apart: `name: ~` gives no name, `name: ''` an empty one.
  const std::vector<PubspecCase> cases = {
      {"plain", "name: app\ndependencies:\n  meta: ^1.0\n  flutter:\n    sdk: flutter\n  "
                "collection: any\ndev_dependencies:\n  test: any\n",
       PubspecManifest{"app", Keys{"collection", "flutter", "meta"}}},
      {"a number is taken as its text", "name: 12\n", PubspecManifest{"12", std::nullopt}},
      {"null and empty values are absent", "name: ~\ndependencies:\n", PubspecManifest{}},
      {"quoted empty name is present", "name: ''\n", PubspecManifest{"", std::nullopt}},
      {"explicit empty document", "---\n", PubspecManifest{}},
      {"other keys are ignored", "version: 1.0.0\nenvironment:\n  sdk: '>=3.0.0'\n", PubspecManifest{}},
      {"no document", "", std::nullopt},
      {"comments only", "# nothing\n", std::nullopt},
      {"two documents", "name: a\n---\nname: b\n", std::nullopt},
      {"duplicate name", "name: a\nname: b\n", std::nullopt},
      {"name as a list", "name: [a]\n", std::nullopt},
      {"dependencies as a list", "name: a\ndependencies: [b]\n", std::nullopt},
      {"top level not a mapping", "- a\n", std::nullopt},
      {"syntax error", "name: [a\n", std::nullopt},
  };
  for (const PubspecCase& c : cases) {
    ScanResult<PubspecManifest> parsed = parse_pubspec(c.text);
    if (c.pubspec) {
      // An ASSERT, since the next line dereferences the result.
      ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().message;
      EXPECT_EQ(*parsed, *c.pubspec) << c.name;
    } else {
      EXPECT_FALSE(parsed) << c.name;
    }
  }
  // The position is that of the second `name`, the repeated key.
  EXPECT_EQ(parse_pubspec("name: a\nname: b\n").error().message,
            "duplicate field `name` at line 2 column 1");
  EXPECT_EQ(parse_pubspec("").error().message, "EOF while parsing a value");
}

TEST(DartPackageFinder, PackagesInWalkOrderWithFailuresLogged) {
  LogCapture log;
  auto packages = read_dart_workspace(fixture("mono"));
  ASSERT_TRUE(packages) << packages.error().message;
  // "packages" sorts before "pubspec.yaml", "example" before "pubspec.yaml";
  // the manifest under build/ is excluded.
  EXPECT_EQ(names_and_paths(*packages),
            (std::vector<std::string>{"app_example@packages/app/example", "app@packages/app",
                                      "core@packages/core", "mono@"}));
  // Index 1 is app in the walk order above; its references follow the sorted keys.
  EXPECT_EQ(describe_all((*packages)[1].dependencies),
            (std::vector<std::string>{"core|-|core", "flutter|-|flutter", "meta|-|meta"}));
  EXPECT_TRUE((*packages)[2].dependencies.empty());
  EXPECT_TRUE((*packages)[3].dependencies.empty());  // dev_dependencies give none
  const fs::path broken = fixture("mono") / "packages" / "broken";
  // The whole log is compared, so the excluded manifest under build/ must leave no line either.
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "WARN:Failed to read Dart package at " + broken.string() +
                             ": pubspec.yaml has no `name` field: " +
                             (broken / "pubspec.yaml").string()});
}

TEST(DartPackageFinder, ManifestErrorsAndNamesThatAreNotManifests) {
  ScratchDir dir;
  dir.write("empty/pubspec.yaml", "");
  dir.write("bad/pubspec.yaml", "name: [x\n");
  dir.write("case/PubspecManifest.yaml", "name: case\n");
  dir.write("yml/pubspec.yml", "name: yml\n");
  // The byte 0xff cannot occur in UTF-8, so this manifest fails while being read, before any YAML
  // parsing.
  dir.write("binary/pubspec.yaml", "name: \xff\n");
  LogCapture log;
  auto packages = read_dart_workspace(dir.path());
  // Each manifest fails, so the search fails as a whole, with the same message as for a tree
  // without manifests.
  ASSERT_FALSE(packages);
  EXPECT_EQ(packages.error().message,
            "No Dart package (pubspec.yaml) found in: " + dir.path().string());
  const std::vector<std::string> lines = log.lines();
  // Five files but three lines: PubspecManifest.yaml and pubspec.yml do not have the exact name
  // and are never opened. The lines come in walk order: bad, binary, empty. The size is asserted
  // first because the checks below index into the list.
  ASSERT_EQ(lines.size(), 3u);
  // Only the start is compared, which leaves the YAML reader's own wording open.
  EXPECT_TRUE(lines[0].starts_with("WARN:Failed to read Dart package at " +
                                   (dir.path() / "bad").string() + ": Failed to parse " +
                                   (dir.path() / "bad" / "pubspec.yaml").string() + ": "))
      << lines[0];
  EXPECT_EQ(lines[1], "WARN:Failed to read Dart package at " + (dir.path() / "binary").string() +
                          ": Failed to read " + (dir.path() / "binary" / "pubspec.yaml").string() +
                          ": stream did not contain valid UTF-8");
  EXPECT_EQ(lines[2], "WARN:Failed to read Dart package at " + (dir.path() / "empty").string() +
                          ": Failed to parse " + (dir.path() / "empty" / "pubspec.yaml").string() +
                          ": EOF while parsing a value");
}

TEST(DartPackageFinder, LinkedManifestsAndExcludedDirectoriesAreNotFound) {
  ScratchDir outside;
  outside.write("pkg/pubspec.yaml", "name: outside\n");
  ScratchDir dir;
  dir.write("build/pubspec.yaml", "name: built\n");
  dir.write(".dart_tool/pubspec.yaml", "name: tool\n");
  dir.write("real/pubspec.yaml", "name: real\n");
  // Leads to a valid package, so finding "outside" would mean that the walk entered a linked
  // directory.
  fs::create_directory_symlink(outside.path() / "pkg", dir.path() / "linked_dir");
  fs::create_directories(dir.path() / "linked_file");
  // The directory is real and only the manifest is a link. Its target lies below the root, yet it
  // must not yield real a second time.
  fs::create_symlink(dir.path() / "real" / "pubspec.yaml",
                     dir.path() / "linked_file" / "pubspec.yaml");
  auto packages = read_dart_workspace(dir.path());
  ASSERT_TRUE(packages) << packages.error().message;
  EXPECT_EQ(names_and_paths(*packages), std::vector<std::string>{"real@real"});

  // Only the fixed exclusion rules apply: a package under the root alone.
  ScratchDir only_built;
  only_built.write("build/pubspec.yaml", "name: built\n");
  EXPECT_FALSE(read_dart_workspace(only_built.path()));
}

}  // namespace
}  // namespace vireloom::scanner::dart::package_finder
