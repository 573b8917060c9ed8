#include "scanner/source_size.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/testing/test_support.h"

namespace vireloom::scanner {
namespace {

TEST(ParseImportsOf, UpToTheLimitWithoutAWordAboveItWithOneWarn) {
  testing::LogCapture log;
  EXPECT_TRUE(parse_imports_of("/repo/a.js", 0));
  EXPECT_TRUE(parse_imports_of("/repo/a.js", kMaxParsedSourceBytes));
  EXPECT_EQ(log.lines(), std::vector<std::string>{});

  EXPECT_FALSE(parse_imports_of("/repo/big \"x\".js", kMaxParsedSourceBytes + 1));
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{
                R"(WARN:Skipping the imports of "/repo/big \"x\".js": the file is larger than 16 MiB)"});
}

}  // namespace
}  // namespace vireloom::scanner
