#include "apps/cli/app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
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

// A package whose two modules import each other: `check-circles --ci`
// answers 1 and prints one circle.
const std::string kCycle =
    (std::filesystem::path(VIRELOOM_SOURCE_DIR) / "tests/fixtures/commands/module-cycle").string();

TEST(RunProgram, ACallerGetsEveryRunBack) {
  // A caller gets the status back, with the report written, run after run.
  const std::vector<const char*> argv = {"vireloom", "-q", "-p", kCycle.c_str(), "check-circles",
                                         "--ci"};
  for (int run = 0; run < 2; ++run) {
    ::testing::internal::CaptureStdout();
    const int status = run_program(static_cast<int>(argv.size()), argv.data());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1) << run;
    EXPECT_NE(out.find("Found 1 circular dependency."), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace vireloom::cli
