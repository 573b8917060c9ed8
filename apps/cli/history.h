#pragma once
// `history`: the circular-dependency count and the code size of the
// source-touching commits of a date range, as a Markdown table.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/history.h"
#include "apps/cli/commands.h"
#include "apps/cli/upload/client.h"

namespace vireloom::cli::history {

// The first 7 characters of a commit hash.
std::string_view short_sha(std::string_view sha);

struct ReportOptions {
  std::string since;
  bool all = false;
  // The service already holds a window of this history that was skipped.
  bool window_skipped = false;
};

// The whole report: heading, summary line, the table of shown points and the
// net change between the first and the last measured points.
std::string render_report(const std::vector<vireloom::analysis::history::MetricPoint>& points,
                          const ReportOptions& options);

// The points worth uploading: the first measured one (when no previous count
// is given), every change of the count, and the last point when `force_last`
// says so; unmeasured points are skipped. Counts keep their low 32 bits.
std::vector<upload::client::MetricPoint> points_to_upload(
    const std::vector<vireloom::analysis::history::MetricPoint>& points,
    std::optional<std::uint64_t> previous_count, bool force_last);

}  // namespace vireloom::cli::history
