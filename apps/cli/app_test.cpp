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
  // Only the program's own `main` lets a command end the process: a caller
  // of its own gets the status back, with the report written, run after run.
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

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kEndsInsideTheCommand = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
constexpr bool kEndsInsideTheCommand = false;
#else
constexpr bool kEndsInsideTheCommand = true;
#endif
#else
constexpr bool kEndsInsideTheCommand = true;
#endif

TEST(RunProgramDeathTest, MainsRunEndsInsideTheCommandWithItsStatus) {
  const std::vector<const char*> argv = {"vireloom", "-q", "-p", kCycle.c_str(), "check-circles",
                                         "--ci"};
  // A run that came back would end with 100 more than the status. Under the
  // address and leak sanitizers every run comes back, for their check at exit.
  EXPECT_EXIT(std::exit(100 + run_program(static_cast<int>(argv.size()), argv.data(),
                                          ProcessEnd::AfterOutput)),
              ::testing::ExitedWithCode(kEndsInsideTheCommand ? 1 : 101), "");
}

}  // namespace
}  // namespace vireloom::cli
