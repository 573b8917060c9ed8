#pragma once
// `history`: the circular-dependency count and the code size of the
// source-touching commits of a date range, as a Markdown table.

#include <string>
#include <string_view>
#include <vector>

#include "analysis/history.h"
#include "apps/cli/commands.h"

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

}  // namespace vireloom::cli::history
