#include "scanner/source_paths.h"

#include <gtest/gtest.h>

#include "scanner/javascript/test_support.h"

namespace vireloom::scanner {
namespace {

namespace fs = std::filesystem;
using javascript::testing::ScratchDir;

TEST(SourcePaths, RelativePathText) {
  EXPECT_EQ(relative_path_text("/r/a/b.go", "/r"), "a/b.go");
  EXPECT_EQ(relative_path_text("/r", "/r"), "");
  EXPECT_EQ(relative_path_text("/r/", "/r"), "");
  EXPECT_EQ(relative_path_text("r/a/./b/", "r"), "a/b");
  EXPECT_EQ(relative_path_text("/other/x", "/r"), "/other/x");
  EXPECT_EQ(relative_path_text("/r/\xff.go", "/r"), "\xef\xbf\xbd.go");
}

TEST(SourcePaths, LinksLeadWithinOrOut) {
  ScratchDir outside;
  ScratchDir dir;
  dir.write("in/file.txt", "x");
  fs::create_directory_symlink(dir.path() / "in", dir.path() / "inner");
  fs::create_directory_symlink(outside.path(), dir.path() / "outer");
  fs::create_symlink(dir.path() / "missing", dir.path() / "dangling");
  const auto root = resolved_root(dir.path());
  ASSERT_TRUE(root);
  EXPECT_TRUE(leads_within(dir.path() / "inner", root));
  EXPECT_TRUE(leads_within(dir.path() / "in" / "file.txt", root));
  EXPECT_FALSE(leads_within(dir.path() / "outer", root));
  EXPECT_FALSE(leads_within(dir.path() / "dangling", root));
  EXPECT_TRUE(leads_within(dir.path() / "outer", std::nullopt));
}

}  // namespace
}  // namespace vireloom::scanner
