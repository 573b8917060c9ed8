/*
 * Checks how documents, format names, findings and analysis errors turn into output text and exit
 * statuses. The printing tests pass temporary files in place of the standard streams and read them
 * back afterwards. The test for analysis errors installs a log sink that collects the lines.
 */
#include "apps/cli/validation/output.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "apps/cli/commands.h"
#include "core/log.h"

namespace vireloom::cli {
namespace {

// What was written to a temporary stream.
std::string contents(std::FILE* stream) {
  // Going back to the start is needed to read what was written, and C also requires a flush or a
  // repositioning between writing and reading on the same stream.
  std::rewind(stream);
  std::string text;
  char buffer[256];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) text.append(buffer, got);
  return text;
}

// Opens a fresh pair of files that are removed when closed. The destructor closes both, so a
// Streams object must not be copied: the copy would close the same files again.
struct Streams {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ~Streams() {
    std::fclose(out);
    std::fclose(err);
  }
};

TEST(OutputTest, DocumentIsPrintedWithOneNewlineAndTheFindingsStatus) {
  Streams streams;
  const int status = print_json_document(std::string("{}"), "Error serializing circles to JSON: ",
                                         kExitFindings, streams.out, streams.err);
  // A status other than zero shows that the caller's value is passed through and not replaced by
  // plain success.
  EXPECT_EQ(status, kExitFindings);
  EXPECT_EQ(contents(streams.out), "{}\n");
  EXPECT_EQ(contents(streams.err), "");
}

// A run that printed nothing must not pass: the failure ends with status 2
// whatever was found, not with the findings status.
TEST(OutputTest, SerialisationFailureFailsTheRun) {
  // Both possible incoming statuses are tried, to show that the failure status replaces either
  // one.
  for (const int findings : {kExitSuccess, kExitFindings}) {
    Streams streams;
    const int status = print_json_document(std::unexpected(std::string("invalid UTF-8 byte")),
                                           "Error serializing validation results to JSON: ", findings,
                                           streams.out, streams.err);
    EXPECT_EQ(status, kExitFailure);
    EXPECT_EQ(contents(streams.out), "");
    EXPECT_EQ(contents(streams.err), "Error serializing validation results to JSON: invalid UTF-8 byte\n");
  }
}

TEST(OutputTest, FormatsMatchExactly) {
  EXPECT_EQ(parse_output_format("markdown"), OutputFormat::Markdown);
  EXPECT_EQ(parse_output_format("json"), OutputFormat::Json);
  // Neither case nor surrounding space is forgiven, and the empty string is not a default.
  for (const char* other : {"JSON", "Markdown", "md", "json ", ""}) {
    EXPECT_EQ(parse_output_format(other), std::nullopt) << other;
  }
}

TEST(OutputTest, FindingsFailOnlyUnderCi) {
  // Plain numbers are used here on purpose of the contract: scripts that call the tool see 0 and
  // 1, not the constants' names.
  EXPECT_EQ(findings_status(false, false), 0);
  EXPECT_EQ(findings_status(false, true), 0);
  EXPECT_EQ(findings_status(true, false), 0);
  EXPECT_EQ(findings_status(true, true), 1);
}

TEST(OutputTest, AnalysisErrorsAreLoggedOnceWithTheirStatus) {
  std::vector<std::pair<log::Level, std::string>> lines;
  // The sink holds a reference to the local vector, so it must be removed before the test returns.
  log::install([&](log::Level level, std::string_view text) { lines.emplace_back(level, text); });
  EXPECT_EQ(report_analysis_error(vireloom::analysis::AnalysisError::config("bad")), kExitConfig);
  EXPECT_EQ(report_analysis_error(vireloom::analysis::AnalysisError::scan("gone")), kExitFailure);
  EXPECT_EQ(report_analysis_error(vireloom::analysis::AnalysisError::other("odd")), kExitFailure);
  // Comes before the assertions because a failing ASSERT_EQ leaves the test at once and would
  // leave the sink installed with a dangling reference.
  log::uninstall();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].second, "Failed to load configuration: bad");
  EXPECT_EQ(lines[1].second, "Failed to scan workspace: gone");
  // This kind prints its bare message, while the other two put a sentence in front.
  EXPECT_EQ(lines[2].second, "odd");
  for (const auto& line : lines) EXPECT_EQ(line.first, log::Level::Error);
}

}  // namespace
}  // namespace vireloom::cli
