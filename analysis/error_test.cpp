/*
 * Checks that each factory sets its kind and that the kind decides the display text, down to an
 * empty detail.
 */
#include "analysis/error.h"

#include <gtest/gtest.h>

namespace vireloom::analysis {
namespace {

struct DisplayCase {
  AnalysisError error;
  std::string expected;
};

TEST(AnalysisErrorTest, DisplayTextCarriesTheKindsPrefix) {
  // `Other` adds no prefix, so its empty detail must give an empty text.
  const DisplayCase cases[] = {
      {AnalysisError::config("bad yaml at line 2"),
       "Failed to load configuration: bad yaml at line 2"},
      {AnalysisError::scan("No supported language detected in workspace: /x"),
       "Failed to scan workspace: No supported language detected in workspace: /x"},
      {AnalysisError::other("Unknown endpoint: a::b"), "Unknown endpoint: a::b"},
      {AnalysisError::other(""), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.expected);
    // The formatter has its own path into fmt, so it is checked against the same text as
    // `message()`.
    EXPECT_EQ(fmt::format("{}", c.error), c.expected);
  }
}

TEST(AnalysisErrorTest, KindIsKeptForTheExitStatus) {
  EXPECT_EQ(AnalysisError::config("x").kind, AnalysisErrorKind::Config);
  EXPECT_EQ(AnalysisError::scan("x").kind, AnalysisErrorKind::Scan);
  EXPECT_EQ(AnalysisError::other("x").kind, AnalysisErrorKind::Other);
}

}  // namespace
}  // namespace vireloom::analysis
