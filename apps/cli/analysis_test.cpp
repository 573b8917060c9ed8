/*
 * Exercises `print_json` on a stream that takes the text and on one that refuses it. The log is
 * captured as well, because a success must log nothing and a failure exactly one line.
 */
#include "apps/cli/analysis.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"

namespace vireloom::cli::analysis {
namespace {

// Collects the log lines of one test.
class LogCapture {
 public:
  // The installed handler keeps `this`, so it must not outlive the object; the destructor
  // uninstalls it before `lines_` is destroyed.
  LogCapture() {
    log::install([this](log::Level, std::string_view line) { lines_.emplace_back(line); });
  }
  ~LogCapture() { log::uninstall(); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

TEST(PrintJson, WritesPrettyJsonWithOneLineEnd) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  LogCapture log;
  ASSERT_TRUE(print_json(nlohmann::ordered_json{{"b", 1}, {"a", {true}}}, "unused: ", out));
  // A stream open for both needs a repositioning between writing and reading, and the text starts
  // at the beginning.
  std::rewind(out);
  char buffer[256] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, out);
  std::fclose(out);
  // "b" stays ahead of "a" because `ordered_json` keeps insertion order instead of sorting keys.
  EXPECT_EQ(std::string(buffer, n), "{\n  \"b\": 1,\n  \"a\": [\n    true\n  ]\n}\n");
  EXPECT_TRUE(log.lines().empty());
}

TEST(PrintJson, AStreamThatRefusesTheTextIsAFailure) {
  // On Linux this device refuses data with a "no space left" error once it is really written,
  // which here happens at the flush.
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full here";
  LogCapture log;
  EXPECT_FALSE(print_json(nlohmann::ordered_json{{"allowed", true}}, "unused: ", full));
  std::fclose(full);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].rfind("Failed to write JSON to standard output: ", 0), 0u) << log.lines()[0];
}

}  // namespace
}  // namespace vireloom::cli::analysis
