/*
 * Pins down the path functions with literal inputs and expected results, as tables where one input
 * has several forms or answers and as single checks elsewhere. The cases concentrate on the edges:
 * empty text, the root, dots, doubled or trailing separators and backslashes.
 */
#include "core/path_text.h"

#include <gtest/gtest.h>

namespace {

using namespace vireloom::path_text;

// The expected views refer to string literals, so they stay valid for the whole test.
TEST(PathText, Components) {
  struct Case {
    const char* path;
    std::vector<std::string_view> expected;
  };
  const Case cases[] = {
      {"", {}},
      {".", {"."}},
      {"./", {"."}},
      {"./a//b/.", {".", "a", "b"}},
      {"a/./b", {"a", "b"}},
      {"a/.", {"a"}},
      {"/", {"/"}},
      {"//a", {"/", "a"}},
      {"/./a", {"/", "a"}},
      {"../a/../b", {"..", "a", "..", "b"}},
      {"src\\lib\\a.ts", {"src", "lib", "a.ts"}},
      {"\\abs", {"/", "abs"}},
      {"src//a.ts/", {"src", "a.ts"}},
  };
  for (const Case& c : cases) {
    // The path is printed with a failure, as the loop goes on to the remaining rows.
    EXPECT_EQ(components(c.path), c.expected) << c.path;
  }
}

TEST(PathText, NormalizeAndEqual) {
  EXPECT_EQ(normalize("src//a.ts/"), "src/a.ts");
  EXPECT_EQ(normalize("src\\a\\b"), "src/a/b");
  EXPECT_EQ(normalize("//x/./y"), "/x/y");
  EXPECT_EQ(normalize("./a/"), "./a");
  EXPECT_EQ(normalize("a/."), "a");
  EXPECT_EQ(normalize(""), "");
  EXPECT_TRUE(equal("src//a.ts/", "src/a.ts"));
  EXPECT_TRUE(equal("a\\b", "a/b"));
  // A leading "." and a leading "/" are components of their own, so neither path equals plain "a".
  EXPECT_FALSE(equal("./a", "a"));
  EXPECT_FALSE(equal("/a", "a"));
  EXPECT_FALSE(equal("a/b", "a/B"));
}

TEST(PathText, StripPrefixIsComponentWise) {
  EXPECT_EQ(strip_prefix("src/a/b.ts", "src"), "a/b.ts");
  EXPECT_EQ(strip_prefix("src//a/b.ts", "src/"), "a/b.ts");
  // The trailing slash adds no component, so both sides have two and nothing remains.
  EXPECT_EQ(strip_prefix("src/a", "src/a/"), "");
  EXPECT_EQ(strip_prefix("src/a", ""), "src/a");
  EXPECT_EQ(strip_prefix("/root/proj/x", "/root"), "proj/x");
  // "srcs" begins with "src" as text but is a different component.
  EXPECT_EQ(strip_prefix("srcs/a", "src"), std::nullopt);
  EXPECT_EQ(strip_prefix("src", "src/a"), std::nullopt);
  EXPECT_EQ(strip_prefix("a", "/a"), std::nullopt);
}

TEST(PathText, Join) {
  EXPECT_EQ(join("a", "b"), "a/b");
  EXPECT_EQ(join("a/", "b"), "a/b");
  EXPECT_EQ(join("", "b"), "b");
  EXPECT_EQ(join("a", ""), "a");
  // The "." is kept because join does not normalize.
  EXPECT_EQ(join(".", "b"), "./b");
  // An absolute second part stays below the first.
  EXPECT_EQ(join("root", "/etc/passwd"), "root/etc/passwd");
}

// One row checks all four functions on the same path, which shows that they fit together: "a/b."
// has the empty extension, not none, and its stem loses the dot.
TEST(PathText, NamesExtensionsStemsParents) {
  struct Case {
    const char* path;
    std::string_view name;
    std::optional<std::string_view> extension;
    std::string_view stem;
    std::string parent;
  };
  const Case cases[] = {
      {"src/app.test.ts", "app.test.ts", "ts", "app.test", "src"},
      {"a/.env", ".env", std::nullopt, ".env", "a"},
      {"a/b.", "b.", "", "b", "a"},
      {"Makefile", "Makefile", std::nullopt, "Makefile", ""},
      {".", "", std::nullopt, "", ""},
      {"", "", std::nullopt, "", ""},
      {"a/..", "", std::nullopt, "", "a"},
      {"/", "", std::nullopt, "", ""},
      {"/a", "a", std::nullopt, "a", "/"},
      {"a/b/.", "b", std::nullopt, "b", "a"},
      {"dir\\x.json", "x.json", "json", "x", "dir"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_name(c.path), c.name) << c.path;
    EXPECT_EQ(extension(c.path), c.extension) << c.path;
    EXPECT_EQ(file_stem(c.path), c.stem) << c.path;
    EXPECT_EQ(parent(c.path), c.parent) << c.path;
  }
}

}  // namespace
