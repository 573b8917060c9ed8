/*
 * Checks the path conversion on literal paths, without creating any files.
 */
#include "scanner/source_paths.h"

#include <gtest/gtest.h>

#include "scanner/testing/test_support.h"

namespace vireloom::scanner {
namespace {

namespace fs = std::filesystem;

TEST(SourcePaths, RelativePathText) {
  EXPECT_EQ(relative_path_text("/r/a/b.go", "/r"), "a/b.go");
  EXPECT_EQ(relative_path_text("/r", "/r"), "");
  EXPECT_EQ(relative_path_text("/r/", "/r"), "");
  // The root may be relative as well.
  EXPECT_EQ(relative_path_text("r/a/./b/", "r"), "a/b");
  EXPECT_EQ(relative_path_text("/other/x", "/r"), "/other/x");
  // The lone byte 0xFF becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(relative_path_text("/r/\xff.go", "/r"), "\xef\xbf\xbd.go");
}

}  // namespace
}  // namespace vireloom::scanner
