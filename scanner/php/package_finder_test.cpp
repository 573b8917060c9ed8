/*
 * Exercises the manifest reader at two levels: the pure queries get JSON parsed in memory, while
 * whole reads run on a fixture or on scratch directories holding a purpose-made composer.json.
 * Error cases compare complete message texts, so a change of wording or of the order of checks
 * shows up here. A small helper reduces a read to its message, which lets success and failure sit
 * in one table.
 */
#include "scanner/php/package_finder.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/php/test_support.h"
#include "scanner/testing/unprivileged.h"

namespace vireloom::scanner::php::package_finder {
namespace {

using testing::fixture;
using testing::ScratchDir;

// Success becomes the text "no error", so a read that unexpectedly works shows up as a plain
// string mismatch.
std::string read_error(const std::filesystem::path& root) {
  auto packages = read_php_workspace(root);
  if (packages) return "no error";
  return packages.error().message;
}

TEST(PhpPackageFinder, OnePackageNamedAfterTheComposerNameWithoutDependencies) {
  auto packages = read_php_workspace(fixture("blog"));
  ASSERT_TRUE(packages) << packages.error().message;
  ASSERT_EQ(packages->size(), 1u);
  const BuildingBlock& package = packages->front();
  EXPECT_EQ(package.name, "blog");
  EXPECT_EQ(package.path, "");
  EXPECT_EQ(package.kind, BuildingBlockKind::Package);
  EXPECT_EQ(package.language, Language::Php);
  // No line count exists yet, because this stage reads the manifest and no source file.
  EXPECT_FALSE(package.loc.has_value());
  // The manifest requires packages; they are not read.
  EXPECT_TRUE(package.dependencies.empty());
  EXPECT_TRUE(package.children.empty());
}

TEST(PhpPackageFinder, PackageNameIsTheLastPieceOfTheComposerName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"name": "acme/blog"})", "blog"},
      {R"({"name": "a/b/c"})", "c"},
      {R"({"name": "standalone"})", "standalone"},
      {R"({"name": "acme/"})", ""},
      {R"({"name": 42})", "unknown"},
      {R"({"description": "no name"})", "unknown"},
      {R"(["not", "an", "object"])", "unknown"},
  };
  for (const auto& [manifest, expected] : cases) {
    EXPECT_EQ(package_name(nlohmann::json::parse(manifest)), expected) << manifest;
  }
}

TEST(PhpPackageFinder, MappingsCarryEveryDirectoryInKeyOrder) {
  // The raw string keeps the JSON escapes, so "App\\\\" is a key ending in two backslashes, and
  // both must go. The keys are written Zed, App, Odd, Root to show that source order is lost,
  // while the array keeps its order around the skipped 7.
  const nlohmann::json manifest = nlohmann::json::parse(R"({
    "autoload": {"psr-4": {
      "Zed\\": "zed/",
      "App\\\\": ["src/", 7, "lib/"],
      "Odd\\": {"not": "a directory"},
      "Root\\": ""
    }}})");
  // Odd keeps its place without directories, whereas Root's empty string counts as one directory.
  EXPECT_EQ(psr4_mappings(manifest),
            (std::vector<Psr4Mapping>{{"App", {"src/", "lib/"}},
                                      {"Odd", {}},
                                      {"Root", {""}},
                                      {"Zed", {"zed/"}}}));
  EXPECT_TRUE(has_psr4_mappings(manifest));
}

// The dev mappings and the class-map exclusions are read only to know what
// the walk of a package mapped at its root leaves out.
TEST(PhpPackageFinder, DevMappingsAndClassMapExclusionsAreReadApart) {
  const nlohmann::json manifest = nlohmann::json::parse(R"({
    "autoload": {"psr-4": {"App\\": ""}, "exclude-from-classmap": ["/Tests/", 3, "**/Fixtures"]},
    "autoload-dev": {"psr-4": {"App\\Tests\\": "Tests/", "App\\Bench\\": ["bench", 1]}}})");
  EXPECT_EQ(psr4_mappings(manifest), (std::vector<Psr4Mapping>{{"App", {""}}}));
  EXPECT_EQ(dev_psr4_mappings(manifest),
            (std::vector<Psr4Mapping>{{"App\\Bench", {"bench"}}, {"App\\Tests", {"Tests/"}}}));
  EXPECT_EQ(classmap_exclusions(manifest), (std::vector<std::string>{"/Tests/", "**/Fixtures"}));

  // The exclusions must be an array directly under "autoload": a bare string, the same member
  // under "autoload-dev" and an "autoload" that is itself an array each give an empty list.
  for (const char* other : {R"({"autoload": {"exclude-from-classmap": "/Tests/"}})",
                            R"({"autoload-dev": {"exclude-from-classmap": ["/Tests/"]}})",
                            R"({"autoload": []})"}) {
    EXPECT_TRUE(classmap_exclusions(nlohmann::json::parse(other)).empty()) << other;
    EXPECT_TRUE(dev_psr4_mappings(nlohmann::json::parse(other)).empty()) << other;
  }
}

TEST(PhpPackageFinder, ManifestsWithoutUsableMappingsFail) {
  const std::string no_mappings = "No PSR-4 autoload mappings found in composer.json";
  // The failing manifests are all valid JSON but lack a non-empty "psr-4" object directly under
  // "autoload". The last one has no "name" and still succeeds, as only the mappings are required.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"name": "a/b", "autoload": {"psr-4": {}}})", no_mappings},
      {R"({"name": "a/b", "autoload-dev": {"psr-4": {"App\\": "src/"}}})", no_mappings},
      {R"({"name": "a/b", "autoload": [{"psr-4": {"App\\": "src/"}}]})", no_mappings},
      {R"({"name": "a/b", "autoload": {"psr-4": ["src/"]}})", no_mappings},
      {R"({"name": "a/b", "autoload": {"psr-0": {"App_": "src/"}}})", no_mappings},
      {R"("just a string")", no_mappings},
      // Arrays of directories are mappings all the same.
      {R"({"autoload": {"psr-4": {"App\\": ["src/", "lib/"]}}})", "no error"},
  };
  for (const auto& [manifest, expected] : cases) {
    ScratchDir dir;
    dir.write("composer.json", manifest);
    EXPECT_EQ(read_error(dir.path()), expected) << manifest;
  }
}

TEST(PhpPackageFinder, UnreadableOrMalformedManifestsFailWithTheirReaderMessages) {
  ScratchDir dir;
  const std::string manifest_path = (dir.path() / "composer.json").string();
  EXPECT_EQ(read_error(dir.path()), "composer.json not found at " + manifest_path);

  const std::string parse = "Failed to parse " + manifest_path + ": ";
  // The cut-off object is 15 characters long, hence column 15, and the first stray character after
  // the closed object is the 17th. The binary case passes its length, 10, because its NUL bytes
  // would otherwise end the string early. The 200 nested arrays are refused at the 128th bracket,
  // well before the input ends.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", parse + "EOF while parsing a value at line 1 column 0"},
      {"{\"name\": \"a/b\",", parse + "EOF while parsing a value at line 1 column 15"},
      {"{\"name\": \"a/b\"} trailing", parse + "trailing characters at line 1 column 17"},
      {std::string("\x89PNG\r\n\x1a\n\0\0", 10),
       "Failed to read " + manifest_path + ": stream did not contain valid UTF-8"},
      {std::string(200, '[') + std::string(200, ']'),
       parse + "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& [text, expected] : cases) {
    dir.write("composer.json", text);
    EXPECT_EQ(read_error(dir.path()), expected) << text;
  }
}

TEST(PhpPackageFinder, OnlyARegularFileIsReadAsTheManifest) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.path() / "composer.json");
  EXPECT_EQ(read_error(dir.path()), "Failed to read " + (dir.path() / "composer.json").string() +
                                        ": Is a directory (os error 21)");

  ScratchDir fifo_dir;
  const std::filesystem::path fifo = fifo_dir.path() / "composer.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening the FIFO would wait for a writer that never comes.
  EXPECT_EQ(read_error(fifo_dir.path()),
            "composer.json at " + fifo.string() + " is not a regular file");

  ScratchDir link_dir;
  // The link exists but its target does not, so the outcome is that of an absent file.
  std::filesystem::create_symlink(link_dir.path() / "nowhere.json",
                                  link_dir.path() / "composer.json");
  EXPECT_EQ(read_error(link_dir.path()),
            "composer.json not found at " + (link_dir.path() / "composer.json").string());
}

TEST(PhpPackageFinder, AManifestThatCannotBeOpenedFailsWithTheSystemMessage) {
  ScratchDir dir;
  dir.write("composer.json", R"({"autoload": {"psr-4": {"App\\": "src/"}}})");
  // Removing the file's permissions does not hide it: its status needs access to the directory
  // only, so the failure first appears when the file is opened.
  std::filesystem::permissions(dir.path() / "composer.json", std::filesystem::perms::none);
  const std::filesystem::path root = dir.path();
  // A privileged user could read the file whatever its mode, so the check runs unprivileged. The
  // callback hands back the received message only on a mismatch, which makes it visible in the
  // failed expectation.
  EXPECT_EQ(scanner::testing::run_unprivileged([&]() -> std::string {
              const std::string message = read_error(root);
              return message == "Failed to read " + (root / "composer.json").string() +
                                    ": Permission denied (os error 13)"
                         ? ""
                         : message;
            }),
            "");
}

TEST(PhpPackageFinder, ARelativeRootGivesARelativeManifestPathInTheMessage) {
  // The message repeats the root as given, without a step to an absolute path.
  EXPECT_EQ(read_error("does/not/exist"), "composer.json not found at does/not/exist/composer.json");
}

}  // namespace
}  // namespace vireloom::scanner::php::package_finder
