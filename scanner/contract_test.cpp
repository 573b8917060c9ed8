/*
 * Pins the path, exclusion and list helpers with tables of inputs and expected results, then runs
 * the exclusion filters through a real walk of a small temporary tree. The table tests work on
 * path text alone, so the paths in them need not exist. The walk tests share a fixture that builds
 * its tree before each test and removes it afterwards, and they compare names relative to the root
 * of that tree. Expected values are exact, including order, duplicates and the form of a returned
 * path.
 */
#include "scanner/contract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vireloom::scanner {
namespace {

namespace fs = std::filesystem;

using Patterns = std::optional<std::vector<std::string>>;

// Names match as a whole, so "builds" and "distribution" stay although they contain or resemble
// listed names. "..." counts as hidden because only "." and ".." are exempt. "/" has to be
// accepted, since the root marker of an absolute path reaches this rule when the path lies outside
// the scanned root.
TEST(ShouldExcludeDirectory, HiddenAndListedNamesAreExcludedIgnoringCase) {
  struct Case {
    std::string name;
    bool excluded;
  };
  const std::vector<Case> cases = {
      {".git", true},      {".github", true},    {"Node_Modules", true}, {"BUILD", true},
      {"Target", true},    {"...", true},        {"obj", true},          {"tmp", true},
      {"dist", true},      {"venv", true},       {"temp", true},         {"vendor", true},
      {"coverage", true},  {"__pycache__", true}, {"node_modules", true}, {".env", true},
      {".", false},        {"..", false},        {"", false},            {"builds", false},
      {"src", false},      {"objects", false},   {"vendors", false},     {"/", false},
      // U+212A KELVIN SIGN does not occur in the names, but full lower-casing
      // must still be applied: "TEMP" spelled with ordinary letters is enough.
      {"TeMp", true},      {"distribution", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(should_exclude_directory(c.name), c.excluded) << "name: \"" << c.name << "\"";
  }
}

TEST(OsPathComponents, FollowsThePlatformRules) {
  struct Case {
    std::string path;
    // The expected parts are views of string literals, and comparing the vectors compares their
    // text, not their addresses.
    std::vector<std::string_view> parts;
  };
  // A "." is kept only in first place: "./a/b" starts with it, while "a/./b/." loses both. ".." is
  // not resolved, so "a/../b" keeps three parts. A backslash is an ordinary character and does not
  // split.
  const std::vector<Case> cases = {
      {"", {}},
      {".", {"."}},
      {"./", {"."}},
      {"./a/b", {".", "a", "b"}},
      {"/", {"/"}},
      {"/a//b/", {"/", "a", "b"}},
      {"a/./b/.", {"a", "b"}},
      {"a/../b", {"a", "..", "b"}},
      {"../x", {"..", "x"}},
      {".hidden/x", {".hidden", "x"}},
      {"a\\b", {"a\\b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os_path_components(c.path), c.parts) << "path: \"" << c.path << "\"";
  }
}

// Each row runs both halves of the rule: directory names below the root, then patterns over the
// whole path. Absent patterns and an empty list are separate rows because the code tells them
// apart before giving the same answer.
TEST(ShouldExcludePath, TableOfEdgeCases) {
  struct Case {
    std::string path;
    std::string root;
    Patterns patterns;
    bool excluded;
  };
  // A component holding these bytes is dropped before any rule sees it. That is why the last row,
  // whose folder name starts with a dot, is not excluded as hidden.
  const std::string bad_utf8 = "\xff\xfe";
  // Patterns are split like paths, so "gen/" is the single part "gen" and "gen//x.ts" equals
  // "gen/x.ts". A leading "./" stays a part of its own: "./src" matches "./src/a.ts" but not
  // "root/src/a.ts". The pattern "/" matches absolute paths only, through their root marker, and
  // matching is case-sensitive, unlike the directory names.
  const std::vector<Case> cases = {
      // The root itself: only patterns can exclude it.
      {"/r/proj", "/r/proj", std::nullopt, false},
      {"/r/proj", "/r/proj", Patterns{{"proj"}}, true},
      // Below the root, in an excluded directory or an excluded file name.
      {"root/app/dist/x.js", "root", std::nullopt, true},
      {"root/app/.env", "root", std::nullopt, true},
      {"root/app/build", "root", std::nullopt, true},
      {"root/app/src/x.js", "root", std::nullopt, false},
      // A root inside hidden or excluded directories does not exclude its content.
      {"/home/u/.work/build/proj/src/a.ts", "/home/u/.work/build/proj", std::nullopt, false},
      // Not under the root: every component counts, the root marker never does.
      {"/elsewhere/node_modules/x", "/r", std::nullopt, true},
      {"/elsewhere/src/x", "/r", std::nullopt, false},
      // Component-wise prefix: "/r/pro" is not a prefix of "/r/proj".
      {"/r/proj/a", "/r/pro", Patterns{}, false},
      // Patterns.
      {"root/src/generated/x.ts", "root", Patterns{{"generated"}}, true},
      {"root/src/Generated/x.ts", "root", Patterns{{"generated"}}, false},
      {"root/src/gen/x.ts", "root", Patterns{{"src/gen"}}, true},
      {"root/src/a/gen/x.ts", "root", Patterns{{"src/gen"}}, false},
      {"root/src/gen/x.ts", "root", Patterns{{"gen/"}}, true},
      {"root/gen/x.ts", "root", Patterns{{"gen//x.ts"}}, true},
      {"./src/a.ts", ".", Patterns{{"./src"}}, true},
      {"root/src/a.ts", "root", Patterns{{"./src"}}, false},
      {"root/a.ts", "root", Patterns{{""}}, false},
      {"/abs/a.ts", "/abs", Patterns{{"/"}}, true},
      {"rel/a.ts", "rel", Patterns{{"/"}}, false},
      {"./a.ts", ".", Patterns{{"."}}, true},
      {"a.ts", ".", Patterns{{"."}}, false},
      // A pattern naming a component of the root excludes everything below it.
      {"/work/proj/src/a.ts", "/work/proj", Patterns{{"work"}}, true},
      // Longer than the path.
      {"root/a", "root", Patterns{{"root/a/b"}}, false},
      // Empty list: only the names count.
      {"root/a", "root", Patterns{std::vector<std::string>{}}, false},
      // A component that is not UTF-8 is skipped: its neighbours become adjacent.
      {"root/src/" + bad_utf8 + "/gen/x", "root", Patterns{{"src/gen"}}, true},
      {"root/." + bad_utf8 + "/x", "root", std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(should_exclude_path(c.path, c.root, c.patterns), c.excluded)
        << "path: \"" << c.path << "\" root: \"" << c.root << "\"";
  }
}

// Below a source folder only hidden names and the patterns leave a path out.
TEST(ShouldExcludeSourcePath, LeavesOutHiddenNamesAndPatternsOnly) {
  using Patterns = std::optional<std::vector<std::string>>;
  struct Case {
    std::string path;
    Patterns patterns;
    bool excluded;
  };
  const Case cases[] = {
      {"/m/src/main/java/com/acme/build/B.java", std::nullopt, false},
      {"/m/src/main/java/com/target/dist/tmp/T.java", std::nullopt, false},
      {"/m/src/main/java/com/.cache/C.java", std::nullopt, true},
      {"/m/src/main/java/com/acme/gen/G.java", Patterns{{"gen"}}, true},
      // The folder's own path is not tested against the names.
      {"/m/.hidden/src/main/java/A.java", std::nullopt, false},
  };
  for (const Case& c : cases) {
    // Adding 5 keeps "/java" and leaves out the slash after it: in
    // "/m/src/main/java/com/acme/build/B.java" the match is at 11, so the root is the first 16
    // characters, "/m/src/main/java".
    const std::string root = c.path.substr(0, c.path.find("/java/") + 5);
    EXPECT_EQ(should_exclude_source_path(c.path, root, c.patterns), c.excluded) << c.path;
  }
  // Outside source folders the build-output names still count.
  EXPECT_TRUE(should_exclude_path(cases[0].path, "/m/src/main/java", std::nullopt));
}

// "/work" is not a prefix of "/workspace/a" although the text starts with it, because whole
// components are compared. Repeated and trailing slashes do not hinder a match, and an empty
// prefix has no components and so removes nothing.
TEST(StripPathPrefix, ComparesComponents) {
  EXPECT_EQ(strip_path_prefix("/work/proj/src/a.rs", "/work"), fs::path("proj/src/a.rs"));
  EXPECT_EQ(strip_path_prefix("/work//proj/", "/work/proj"), fs::path(""));
  EXPECT_EQ(strip_path_prefix("/workspace/a", "/work"), std::nullopt);
  EXPECT_EQ(strip_path_prefix("a/b", ""), fs::path("a/b"));
}

TEST(JoinWithinRoot, RefusesPathsThatLeaveTheRoot) {
  struct Case {
    std::string relative;
    std::optional<fs::path> joined;
  };
  // The accepted results are plain joins with nothing tidied: "." and ".." stay in place, and an
  // empty text leaves a trailing slash, "/r/". In "a/./../.." the "." counts for nothing, so the
  // depth runs 1, 0, -1 and the path is refused.
  const std::vector<Case> cases = {
      {"packages/a", fs::path("/r/packages/a")},
      {"./packages/a/", fs::path("/r/./packages/a/")},
      {"a/../b", fs::path("/r/a/../b")},
      {"", fs::path("/r/")},
      {".", fs::path("/r/.")},
      {"..", std::nullopt},
      {"../sibling", std::nullopt},
      {"a/../../x", std::nullopt},
      {"a/./../..", std::nullopt},
      {"/etc", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(join_within_root("/r", c.relative), c.joined) << c.relative;
  }
}

TEST(ResolveWithinRoot, AbsolutePathsCountWhenTheyLieBelowTheRoot) {
  struct Case {
    std::string root;
    std::string text;
    std::optional<fs::path> resolved;
  };
  // Absolute texts are normalised before the comparison, so "/r//a/../c" becomes "/r/c" and
  // "/r/../elsewhere" is seen to leave the root. "/rest/a" shares only letters with "/r", not a
  // component. The relative "../r/a" is refused even though it names a place below the root.
  const std::vector<Case> cases = {
      {"/r", "packages/a", fs::path("/r/packages/a")},
      {"/r", "../sibling", std::nullopt},
      {"/r", "../r/a", std::nullopt},
      {"/r", "/r/a", fs::path("/r/a")},
      {"/r", "/r/a/./b/", fs::path("/r/a/b")},
      {"/r", "/r//a/../c", fs::path("/r/c")},
      {"/r", "/r", fs::path("/r")},
      {"/r/", "/r/a", fs::path("/r/a")},
      {"/r/x/..", "/r/a", fs::path("/r/x/../a")},
      {"/r", "/r/../elsewhere", std::nullopt},
      {"/r", "/rest/a", std::nullopt},
      {"/r", "/", std::nullopt},
      {"/r", "/etc/passwd", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_within_root(c.root, c.text), c.resolved) << c.root << " + " << c.text;
  }
  // A relative root is compared in its absolute form and kept as given.
  const fs::path here = fs::current_path();
  // Nothing called "repo" has to exist in the current directory, as both sides are compared
  // lexically.
  EXPECT_EQ(resolve_within_root("repo", (here / "repo/a").string()), fs::path("repo/a"));
  EXPECT_EQ(resolve_within_root("repo", (here / "other/a").string()), std::nullopt);
}

TEST(NameExtension, LastDotNotFirst) {
  struct Case {
    std::string name;
    std::optional<std::string_view> extension;
  };
  // "a." has an extension that is empty, which differs from having none. In "..sln" the last dot
  // is not the first character, so it counts, while ".." is refused as a special case. The case of
  // the text is kept, so callers that ignore case must fold it themselves.
  const std::vector<Case> cases = {
      {"App.sln", "sln"}, {"a.b.slnx", "slnx"}, {".sln", std::nullopt},
      {"Makefile", std::nullopt}, {"a.", ""}, {"..sln", "sln"}, {"..", std::nullopt},
      {"App.SLN", "SLN"},
  };
  for (const Case& c : cases) EXPECT_EQ(name_extension(c.name), c.extension) << c.name;
}

// Only the name and the dependencies matter to these tests; the kind and language are arbitrary
// but fixed.
BuildingBlock block(std::string name, std::vector<DependencyReference> references = {}) {
  BuildingBlock b = BuildingBlock::make(std::move(name), BuildingBlockKind::Package,
                                        Language::Rust);
  b.dependencies = std::move(references);
  return b;
}

std::vector<std::string> names_of(const std::vector<BuildingBlock>& blocks) {
  return package_block_names(blocks);
}

// Filtering compares exact names: "my-lib" and "my_lib" are different packages, and no hyphen is
// turned into an underscore. Both blocks called "a" survive because the filter is a set of wanted
// names, not a count. An empty filter leaves nothing.
TEST(RetainFilteredPackages, KeepsOrderAndDuplicates) {
  std::vector<BuildingBlock> blocks = {block("a"), block("b"), block("a")};
  retain_filtered_packages(blocks, {"a"});
  EXPECT_EQ(names_of(blocks), (std::vector<std::string>{"a", "a"}));

  std::vector<BuildingBlock> normalised = {block("my-lib"), block("my_lib")};
  retain_filtered_packages(normalised, {"my_lib"});
  EXPECT_EQ(names_of(normalised), (std::vector<std::string>{"my_lib"}));

  std::vector<BuildingBlock> all = {block("a"), block("b")};
  retain_filtered_packages(all, {});
  EXPECT_TRUE(all.empty());
}

TEST(RetainWorkspaceReferences, ExactNamesOnly) {
  // The first argument is the package and the second the item, as the checks below show. The last
  // entry has a known package but an item that is not in the list, so it proves that only the
  // package decides.
  std::vector<DependencyReference> references = {
      DependencyReference::external("core", "core"),
      DependencyReference::external("my-lib", "my-lib"),
      DependencyReference::external("serde", "serde"),
      DependencyReference::external("core", "other"),
  };
  retain_workspace_references(references, {"core", "my_lib"});
  // Asserted rather than expected, because the indexing below would run out of bounds on a shorter
  // list.
  ASSERT_EQ(references.size(), 2u);
  EXPECT_EQ(references[0].item, "core");
  EXPECT_EQ(references[1].item, "other");

  retain_workspace_references(references, {});
  EXPECT_TRUE(references.empty());
}

TEST(PackageHelpers, NamesAndDirectlyReferencedPackages) {
  BuildingBlock a = block("a", {DependencyReference::external("x", "x")});
  BuildingBlock child = block("child", {DependencyReference::external("deep", "deep")});
  // The child goes in before `a` is copied into `blocks`; added later, it would be missing from
  // the tested copy and the check on "deep" would prove nothing.
  a.children.push_back(child);
  std::vector<BuildingBlock> blocks = {a, block("b", {DependencyReference::external("y", "y"),
                                                      DependencyReference::external("x", "z")}),
                                       block("a")};
  EXPECT_EQ(package_block_names(blocks), (std::vector<std::string>{"a", "b", "a"}));
  // "deep" is absent because it is referenced only by a child. "x" is referenced by two blocks and
  // appears once, whereas the list of names above keeps both blocks called "a".
  EXPECT_EQ(referenced_package_set(blocks), (std::unordered_set<std::string>{"x", "y"}));
}

// Builds a tree that mixes ordinary folders with a hidden one, a listed one and a hidden file, so
// that a single walk meets each exclusion rule.
class ExclusionFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so the tests of this fixture do not work in each
    // other's tree.
    root_ = fs::temp_directory_path() /
            ("vireloom-filter-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted earlier run may have left, since a stray file would change the
    // exact lists compared below.
    fs::remove_all(root_);
    // Folders come first because opening an `std::ofstream` does not create missing parent
    // folders.
    for (const char* dir : {"src/gen", "node_modules/pkg", ".git", "lib"}) {
      fs::create_directories(root_ / dir);
    }
    for (const char* file : {"src/a.ts", "src/gen/b.ts", "node_modules/pkg/c.js", "lib/d.ts",
                             ".env"}) {
      std::ofstream(root_ / file) << "x";
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  // Returns the walked paths relative to `root_`, in walk order, so the root itself appears as "".
  // A path outside the root is returned whole, which makes it stand out in a failed comparison.
  std::vector<std::string> walk_names(const fs::path& start, const walk::Filter& filter) {
    std::vector<std::string> names;
    for (const walk::Item& item : walk::collect(start, {}, filter)) {
      EXPECT_TRUE(item.has_value());
      // The expectation above records a failure but does not stop the test, so the item is checked
      // again before its path is read.
      if (item) {
        auto rel = strip_path_prefix(item->path, root_);
        names.push_back(rel ? rel->string() : item->path.string());
      }
    }
    return names;
  }

  fs::path root_;
};

// "node_modules/pkg/c.js" has to vanish together with its folder. The root stays in the result, as
// "", because it has no component below itself to test.
TEST_F(ExclusionFilterTest, DefaultFilterYieldsRootAndSkipsExcludedSubtrees) {
  EXPECT_EQ(walk_names(root_, default_exclusion_filter(root_)),
            (std::vector<std::string>{"", "lib", "lib/d.ts", "src", "src/a.ts", "src/gen",
                                      "src/gen/b.ts"}));
}

// Exclusion is measured from the filter's root, not from where the walk starts. Here the start is
// "node_modules" below `root_`, so the first entry is already left out and the walk ends there.
TEST_F(ExclusionFilterTest, WalkStartingInsideAnExcludedDirectoryYieldsNothing) {
  EXPECT_TRUE(walk_names(root_ / "node_modules", default_exclusion_filter(root_)).empty());
}

TEST_F(ExclusionFilterTest, ConfiguredFilterAppliesIgnorePatterns) {
  ScanConfig config;
  // The pattern needs both parts in a row, so "src" and "src/a.ts" stay while "src/gen" and the
  // file below it go.
  config.ignore_paths = std::vector<std::string>{"src/gen"};
  EXPECT_EQ(walk_names(root_, configured_exclusion_filter(root_, config)),
            (std::vector<std::string>{"", "lib", "lib/d.ts", "src", "src/a.ts"}));
}

TEST_F(ExclusionFilterTest, WalkerErrorsPassThrough) {
  walk::Filter filter = default_exclusion_filter(root_);
  // The error names a folder that would be excluded if it came as an entry, so a result of `Yield`
  // shows that errors are let through before any path rule applies.
  walk::Item error = std::unexpected(walk::Error{walk::Error::Kind::Io, root_ / "node_modules"});
  EXPECT_EQ(filter(error), walk::Decision::Yield);
}

}  // namespace
}  // namespace vireloom::scanner
