#include "apps/cli/app.h"

#include <gtest/gtest.h>

#include <vector>

namespace vireloom::cli {
namespace {

TEST(IgnoreList, AbsentStaysAbsent) { EXPECT_FALSE(split_ignore_paths(std::nullopt).has_value()); }

TEST(IgnoreList, SplitTrimmedAndEmptyPiecesDropped) {
  using Pieces = std::vector<std::string>;
  const std::vector<std::pair<std::string, Pieces>> cases = {
      {"examples,benchmarks", {"examples", "benchmarks"}},
      {" a , b,,c ,", {"a", "b", "c"}},
      {",", {}},
      {"", {}},
      {" , \t ,", {}},
      {"one", {"one"}},
      {"with space inside , x", {"with space inside", "x"}},
      // Unicode white space (no-break space, ideographic space) is trimmed too.
      {"\xc2\xa0" "a\xe3\x80\x80,b", {"a", "b"}},
  };
  for (const auto& [text, expected] : cases) {
    const IgnoreList list = split_ignore_paths(text);
    ASSERT_TRUE(list.has_value()) << text;
    EXPECT_EQ(*list, expected) << text;
  }
}

}  // namespace
}  // namespace vireloom::cli
