/*
 * Loads two stored validation outputs, compares them and prints the difference as a JSON document
 * or as a coloured report. The comparison result feeds both forms and also the exit status, which
 * depends only on whether something was added. The report is put together in one string by helpers
 * that append to it, and is written in a single call. Its count lines come from the diff's summary
 * and its sections from the diff's lists, so the two have to agree.
 */
#include "apps/cli/validation/diff.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "apps/cli/commands.h"
#include "apps/cli/terminal.h"
#include "apps/cli/validation/output.h"
#include "apps/cli/validation/rules_report.h"
#include "core/file_read.h"
#include "core/validation/records_reader.h"

namespace vireloom::cli::validation::diff {
namespace {

using vireloom::validation::ChangeStatus;

// Both views refer to string literals, so a StatusLine can be returned by value without owning
// text. The emoji is kept apart from the label because only the label is painted.
struct StatusLine {
  std::string_view emoji;
  std::string_view label;
  Style style;
};

// There is no default label, so a compiler that warns about switches can point out an enumerator
// added later. Until it is handled here, such a value would fall through to an empty, unstyled
// heading.
StatusLine status_line(ChangeStatus status) {
  switch (status) {
    case ChangeStatus::Clean: return {"✅", "No Issues Found", bold_green};
    case ChangeStatus::Worsened: return {"❌", "New Issues Introduced", bold_red};
    case ChangeStatus::Improved: return {"🎉", "Issues Fixed", bold_green};
    case ChangeStatus::Unchanged: return {"⚠️", "Existing Issues Unchanged", Style{Colour::Yellow, true}};
    case ChangeStatus::Mixed: return {"🔄", "Mixed Changes", Style{Colour::Yellow, true}};
  }
  return {"", "", plain};
}

// Completes the stem "dependenc": 1 gives "dependency", 2 gives "dependencies".
std::string_view dependency_suffix(std::uint64_t count) { return count == 1 ? "y" : "ies"; }

// A zero count prints no line, so a diff without changes leaves the summary heading bare.
// Additions carry a red plus and removals a green minus.
void print_counts(std::string& out, const Painter& painter,
                  const vireloom::validation::DiffSummary& summary) {
  if (summary.rule_violations_added_count > 0) {
    out += fmt::format("  {} {} new rule violation(s)\n", painter.paint("+", bold_red),
                       painter.paint(std::to_string(summary.rule_violations_added_count), red));
  }
  if (summary.rule_violations_removed_count > 0) {
    out += fmt::format("  {} {} rule violation(s) fixed\n", painter.paint("-", bold_green),
                       painter.paint(std::to_string(summary.rule_violations_removed_count), green));
  }
  if (summary.circles_added_count > 0) {
    out += fmt::format("  {} {} new circular dependenc{}\n", painter.paint("+", bold_red),
                       painter.paint(std::to_string(summary.circles_added_count), red),
                       dependency_suffix(summary.circles_added_count));
  }
  if (summary.circles_removed_count > 0) {
    out += fmt::format("  {} {} circular dependenc{} fixed\n", painter.paint("-", bold_green),
                       painter.paint(std::to_string(summary.circles_removed_count), green),
                       dependency_suffix(summary.circles_removed_count));
  }
}

// An empty list prints nothing, not even the blank line. Since each section brings its own leading
// blank line, a skipped section leaves no gap.
void print_violations(std::string& out, const Painter& painter, std::string_view heading,
                      Style heading_style,
                      const std::vector<vireloom::validation::RuleViolation>& violations) {
  if (violations.empty()) return;
  out += "\n";
  out += fmt::format("{}\n", painter.paint(heading, heading_style));
  for (const auto& violation : violations) display_violation_detail(out, painter, violation);
}

// The icon and the loop have separate styles because the two uses differ: a new loop gets a red
// icon and yellow text, a fixed one a green icon and dimmed text. Loop names come from the stored
// files and go through paint_data, unlike the fixed heading.
void print_circles(std::string& out, const Painter& painter, std::string_view heading,
                   Style heading_style, Style icon_style, Style loop_style,
                   const std::vector<vireloom::validation::CircularDependency>& circles) {
  if (circles.empty()) return;
  out += "\n";
  out += fmt::format("{}\n", painter.paint(heading, heading_style));
  for (const auto& circle : circles) {
    out += fmt::format("  {} {}\n", painter.paint("🔄", icon_style),
                       painter.paint_data(circle.display(), loop_style));
  }
}

// Looks at additions only. One new loop beside ten fixed violations still counts as a finding,
// while a diff made up of fixes or unchanged issues does not.
bool adds_anything(const vireloom::validation::ValidationDiff& diff) {
  return !diff.rule_violations_added.empty() || !diff.circles_added.empty();
}

}  // namespace

std::expected<vireloom::validation::ValidationOutput, int> load_validation_output(
    const std::filesystem::path& path) {
  const auto text = file_read::read_utf8_named_file(path);
  if (!text) {
    print_stderr(
        fmt::format("Error reading file '{}': {}\n", path.string(), text.error().message));
    return std::unexpected(kExitFailure);
  }
  auto output = vireloom::validation::read_validation_output(*text);
  if (!output) {
    print_stderr(fmt::format("Error parsing JSON '{}': {}\n", path.string(), output.error()));
    return std::unexpected(kExitFailure);
  }
  // The dereferenced value is not a plain local name, so without std::move the whole output would
  // be copied into the result.
  return std::move(*output);
}

int run_diff(const GlobalOptions& /*globals*/, const DiffCommand& options) {
  // The base is loaded first and a failure returns at once, so when both files are bad only the
  // base is reported.
  const auto base = load_validation_output(options.base);
  if (!base) return base.error();
  const auto head = load_validation_output(options.head);
  if (!head) return head.error();

  const auto diff = vireloom::validation::ValidationDiff::compare(*base, *head);
  // Decided before the output form is chosen, so the report and the JSON document lead to the same
  // status for the same diff.
  const int status = adds_anything(diff) ? kExitFindings : kExitSuccess;
  if (options.pretty) {
    std::string out;
    display_diff_report(out, Painter(report_colour_enabled()), diff);
    print_stdout(out);
    return status;
  }
  // The status passes through only if serialisation worked; otherwise print_json_document writes
  // the message and answers the failure status in its place.
  return print_json_document(pretty_json(vireloom::validation::to_json(diff)),
                             "Error serializing diff to JSON: ", status);
}

void display_diff_report(std::string& out, const Painter& painter,
                         const vireloom::validation::ValidationDiff& diff) {
  const StatusLine status = status_line(diff.summary.status);
  out += "\n";
  out += fmt::format("{} {}\n", status.emoji, painter.paint(status.label, status.style));
  out += "\n";
  out += fmt::format("{}\n", painter.paint("📊 Summary:", bold_blue));
  print_counts(out, painter, diff.summary);

  print_violations(out, painter, "❌ New Rule Violations:", bold_red, diff.rule_violations_added);
  print_violations(out, painter, "✅ Fixed Rule Violations:", bold_green, diff.rule_violations_removed);
  print_circles(out, painter, "❌ New Circular Dependencies:", bold_red, red, yellow, diff.circles_added);
  print_circles(out, painter, "✅ Fixed Circular Dependencies:", bold_green, green, dimmed,
                diff.circles_removed);

  // Unchanged issues are not listed one by one. Two violations and one loop end up as "3 existing
  // issue(s) unchanged", and a total of zero drops the line.
  const std::size_t unchanged = diff.rule_violations_unchanged.size() + diff.circles_unchanged.size();
  if (unchanged > 0) {
    out += "\n";
    out += fmt::format("{}\n",
                       painter.paint(fmt::format("⚠️  {} existing issue(s) unchanged", unchanged), yellow));
  }
  out += "\n";
}

}  // namespace vireloom::cli::validation::diff
