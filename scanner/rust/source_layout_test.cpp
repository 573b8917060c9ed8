/*
 * Checks the path and text helpers, mostly on plain strings. Only the source directory test builds
 * real directories, because links and file types decide the result there. Names and test-file
 * rules are tables, so a new case is one more row.
 */
#include "scanner/rust/source_layout.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/rust/test_support.h"

namespace vireloom::scanner::rust {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

TEST(SourceLayout, ModuleNamesAndPaths) {
  struct Case {
    const char* path;
    const char* name;
    const char* full;
  };
  // "x.rs.rs" loses one ".rs" only, so a dot stays in its name. "a/b/c/mod.rs" is named after its
  // directory.
  const std::vector<Case> cases = {
      {"net/tcp.rs", "tcp", "net::tcp"}, {"net/mod.rs", "net", "net"},
      {"mod.rs", "mod", "mod"},          {"lib.rs", "lib", "lib"},
      {"a/b/c/mod.rs", "c", "a::b::c"},  {"main.rs", "main", "main"},
      {"x.rs.rs", "x.rs", "x.rs"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_to_module_name(c.path), c.name) << c.path;
    EXPECT_EQ(path_to_full_module_path(c.path), c.full) << c.path;
  }
  // The short name looks only past the last slash, so an absolute path works. The full form would
  // begin with "::repo" here.
  EXPECT_EQ(path_to_module_name("/repo/src/net/mod.rs"), "net");
}

TEST(SourceLayout, TestFilesAreLeftOutOnlyWithoutTests) {
  // The capitals check that case is ignored. "testing.rs" and "contest.rs" contain "test" but
  // match no rule.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"src/tests.rs", false},       {"src/test_x.rs", false},   {"src/x_test.rs", false},
      {"src/Test_X.rs", false},      {"src/tests/a.rs", false},  {"src/TESTS/a.rs", false},
      {"src/testing.rs", true},      {"src/lib.rs", true},       {"src/contest.rs", true},
      {"tests/a.rs", true},  // only a "tests" directory inside the path counts
  };
  for (const auto& [path, included] : cases) {
    EXPECT_EQ(should_include_file(path, false), included) << path;
    EXPECT_TRUE(should_include_file(path, true)) << path;
  }
}

TEST(SourceLayout, CodeLinesSkipBlanksAndCommentStarts) {
  EXPECT_EQ(calculate_file_loc("fn main() {\n"
                               "\n"
                               "    // note\n"
                               "    /* block\n"
                               "     * inside\n"
                               "     */\n"
                               "}\n"),
            4u);
  EXPECT_EQ(calculate_file_loc(""), 0u);
  // With CRLF endings the middle line holds just a carriage return and must count as blank.
  EXPECT_EQ(calculate_file_loc("a\r\n\r\nb"), 2u);
}

TEST(SourceLayout, SourceDirectoryPrefersSrc) {
  ScratchDir dir;
  // "examples_src" sorts before "src" and contains it, so this shows that the exact name wins over
  // the first match.
  fs::create_directories(dir / "one/examples_src");
  fs::create_directories(dir / "one/src");
  fs::create_directories(dir / "two/srcgen");
  fs::create_directories(dir / "three/source");
  dir.write("four/src", "a file, not a directory");
  fs::create_directories(dir / "elsewhere/src");
  fs::create_directories(dir / "five");
  // The link leads to a real directory, so being a link is the one thing that rules it out.
  fs::create_directory_symlink(dir / "elsewhere/src", dir / "five/src");
  EXPECT_EQ(find_source_directory(dir / "one"), dir / "one/src");
  EXPECT_EQ(find_source_directory(dir / "two"), dir / "two/srcgen");
  EXPECT_EQ(find_source_directory(dir / "three"), std::nullopt);
  EXPECT_EQ(find_source_directory(dir / "four"), std::nullopt);
  EXPECT_EQ(find_source_directory(dir / "five"), std::nullopt);
  // This directory was never created: the failed listing gives no result and no error.
  EXPECT_EQ(find_source_directory(dir / "missing"), std::nullopt);
}

}  // namespace
}  // namespace vireloom::scanner::rust
