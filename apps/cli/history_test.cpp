/*
 * Pins down the exact Markdown of the history report and the choice of points for upload, using
 * hand-built points with no repository or server. The report tests compare whole strings, so a
 * change of wording or spacing in the renderer fails them. The upload test compares commit hashes
 * first and then one converted point in full.
 */
#include "apps/cli/history.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vireloom::cli::history {
namespace {

namespace ah = vireloom::analysis::history;

// Takes circles before loc, while `ah::Metric` is initialised with loc first. The full timestamp
// lets the tests see the date cut to its first ten characters.
ah::MetricPoint measured(std::string sha, std::string subject, std::uint64_t circles,
                         std::uint64_t loc) {
  return {{std::move(sha), "2025-03-04T10:20:30+01:00", std::move(subject)},
          ah::Metric{loc, circles}};
}

// Stores a string as the outcome in place of a metric, which is how a commit that could not be
// scanned is represented.
ah::MetricPoint failed(std::string sha, std::string subject, std::string error) {
  return {{std::move(sha), "2025-03-04T10:20:30+01:00", std::move(subject)}, std::move(error)};
}

// Being a `std::string`, it also lets the adjacent literals be joined with `+`.
const std::string kHeader =
    "| Date | Commit | Circles | LOC | Subject |\n|---|---|---:|---:|---|\n";

// The counts run 2, 2, 3, 3, 3: the first row, the change at the third and the last are shown. The
// net change is 3 - 2 = 1 circles and 90 - 100 = -10 lines, though the code size peaked at 130 in
// between.
TEST(HistoryReport, ShowsTheFirstTheLastAndEveryChange) {
  const std::vector<ah::MetricPoint> points = {
      measured("1111111aaaa", "one", 2, 100), measured("2222222bbbb", "two", 2, 110),
      measured("3333333cccc", "three", 3, 120), measured("4444444dddd", "four", 3, 130),
      measured("5555555eeee", "five", 3, 90)};
  EXPECT_EQ(render_report(points, {"12 months ago", false, false}),
            "# Circular-dependency history\n\n"
            "Since: 12 months ago. 5 source-touching commits scanned; listing the first, the "
            "last and every change.\n\n" +
                kHeader +
                "| 2025-03-04 | 1111111 | 2 | 100 | one |\n"
                "| 2025-03-04 | 3333333 | 3 | 120 | three |\n"
                "| 2025-03-04 | 5555555 | 3 | 90 | five |\n"
                "\nNet change: 1 circles (2 → 3), -10 LOC.\n");

  // With `all` set, the second and fourth points appear although their counts equal those before
  // them.
  const std::string all = render_report(points, {"2025-01-01", true, true});
  EXPECT_NE(all.find("Since: 2025-01-01. 5 source-touching commits scanned (the window the "
                     "server already has is skipped); all listed.\n"),
            std::string::npos);
  EXPECT_NE(all.find("| 2025-03-04 | 2222222 | 2 | 110 | two |\n"), std::string::npos);
  EXPECT_NE(all.find("| 2025-03-04 | 4444444 | 3 | 130 | four |\n"), std::string::npos);
}

// The second failure is hidden because it follows another failure. "ddd" is shown because a
// missing count differs from 4, and its error text is escaped like a subject. The net change skips
// the failures: 1 - 4 = -3 circles and 70 - 50 = 20 lines.
TEST(HistoryReport, FailedScansNetChangeAndCellsThatCannotBreakTheTable) {
  const std::vector<ah::MetricPoint> points = {
      failed("aaaaaaa1", "first | try", "Failed to scan workspace: No supported language"),
      failed("bbbbbbb2", "again", "Failed to scan workspace: No supported language"),
      measured("ccccccc3", "Fix a|b\nsecond line", 4, 50),
      failed("ddd", "broken", "a|b\nc"),
      measured("eeeeeee5", "last", 1, 70)};
  EXPECT_EQ(render_report(points, {"1 week ago", false, false}),
            "# Circular-dependency history\n\n"
            "Since: 1 week ago. 5 source-touching commits scanned; listing the first, the last "
            "and every change.\n\n" +
                kHeader +
                "| 2025-03-04 | aaaaaaa | - (Failed to scan workspace: No supported language) | - "
                "| first \\| try |\n"
                "| 2025-03-04 | ccccccc | 4 | 50 | Fix a\\|b second line |\n"
                "| 2025-03-04 | ddd | - (a\\|b c) | - | broken |\n"
                "| 2025-03-04 | eeeeeee | 1 | 70 | last |\n"
                "\nNet change: -3 circles (4 → 1), 20 LOC.\n");
}

// A single point is both first and last, yet must be listed once, and its three-character hash is
// printed whole.
TEST(HistoryReport, OnePointAndNone) {
  EXPECT_TRUE(render_report({measured("abc", "only", 0, 5)}, {"x", false, false})
                  .ends_with("| 2025-03-04 | abc | 0 | 5 | only |\n"
                             "\nNet change: 0 circles (0 → 0), 0 LOC.\n"));
  EXPECT_EQ(render_report({}, {"12 months ago", false, false}),
            "# Circular-dependency history\n\n"
            "Since: 12 months ago. 0 source-touching commits scanned; listing the first, the "
            "last and every change.\n\n" +
                kHeader);
  // Without a measured point there is no net change.
  EXPECT_FALSE(render_report({failed("abc", "s", "e")}, {"x", false, false}).contains("Net"));
}

}  // namespace
}  // namespace vireloom::cli::history

namespace vireloom::cli::history {
namespace {

// Covers the selection rules and the narrowing to 32 bits.
TEST(HistoryUpload, FirstMeasuredEveryChangeAndTheForcedLast) {
  const auto point = [](std::string sha, std::uint64_t circles) {
    return ah::MetricPoint{{sha, "d-" + sha, "s"}, ah::Metric{100, circles}};
  };
  const auto shas = [](const std::vector<upload::client::MetricPoint>& points) {
    std::vector<std::string> out;
    for (const auto& p : points) out.push_back(p.sha);
    return out;
  };
  // A failure followed by counts 2, 2, 3, 3.
  const std::vector<ah::MetricPoint> run = {
      {{"f", "d-f", "s"}, std::string("failed")}, point("a", 2), point("b", 2), point("c", 3),
      point("d", 3)};
  // "f" has no metric, so "a" is the first measured point; "c" is the one change after it.
  EXPECT_EQ(shas(points_to_upload(run, std::nullopt, false)),
            (std::vector<std::string>{"a", "c"}));
  // Forcing adds "d" although its count still equals that of "c".
  EXPECT_EQ(shas(points_to_upload(run, std::nullopt, true)),
            (std::vector<std::string>{"a", "c", "d"}));
  // After a stored window whose newest count is 4.
  EXPECT_EQ(shas(points_to_upload({point("a", 4), point("b", 4), point("c", 5), point("d", 5)},
                                  4, true)),
            (std::vector<std::string>{"c", "d"}));
  // Forcing the last point must not invent one when there are none.
  EXPECT_TRUE(points_to_upload({}, std::nullopt, true).empty());

  // The code size 2^32 + 7 keeps its low 32 bits, giving 7. The metric lists loc before circles
  // and the uploaded point the reverse, so this also catches swapped fields.
  const auto converted = points_to_upload({ah::MetricPoint{{"x", "2025-01-01", "s"},
                                                          ah::Metric{(1ull << 32) + 7, 3}}},
                                          std::nullopt, false);
  // Stops the test here on a wrong size, before the first element is accessed.
  ASSERT_EQ(converted.size(), 1u);
  EXPECT_EQ(converted[0], (upload::client::MetricPoint{"x", "2025-01-01", 3, 7}));
}

}  // namespace
}  // namespace vireloom::cli::history
