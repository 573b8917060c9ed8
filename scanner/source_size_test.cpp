/*
 * Checks the size limit at its edges, passing sizes as plain numbers so that no large file is
 * needed.
 */
#include "scanner/source_size.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireloom::scanner {
namespace {

TEST(ParseImportsOf, UpToTheLimitWithoutAWordAboveItWithOneWarning) {
  std::vector<std::string> warnings;
  EXPECT_TRUE(parse_imports_of("/repo/a.js", 0, warnings));
  EXPECT_TRUE(parse_imports_of("/repo/a.js", kMaxParsedSourceBytes, warnings));
  EXPECT_EQ(warnings, std::vector<std::string>{});

  // One byte over the limit is refused; the quotes in the name show that the path is logged
  // escaped.
  EXPECT_FALSE(parse_imports_of("/repo/big \"x\".js", kMaxParsedSourceBytes + 1, warnings));
  EXPECT_EQ(warnings,
            std::vector<std::string>{
                R"(Skipping the imports of "/repo/big \"x\".js": the file is larger than 16 MiB)"});
}

}  // namespace
}  // namespace vireloom::scanner
