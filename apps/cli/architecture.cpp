// `architecture` (a compact architecture summary) and `suggest-layers` (a
// layering inferred from the package graph): exactly "markdown" or "json".

#include <string>

#include "analysis/architecture.h"
#include "analysis/scan.h"
#include "apps/cli/analysis.h"
#include "apps/cli/commands.h"
#include "apps/cli/validation/output.h"
#include "core/log.h"

namespace vireloom::cli::architecture {
namespace {

namespace entry = vireloom::analysis::architecture;

// Logs and returns the failure status together, so a caller can report and leave in one statement.
int unknown_format(const std::string& format) {
  log::error("Unknown format: '{}'. Expected 'markdown' or 'json'.", format);
  return kExitFailure;
}

// Prints a report as `format` asks: its markdown, or the JSON `to_json` makes.
template <typename ToJson>
int print_report(const std::string& format, const std::string& markdown, const ToJson& to_json,
                 std::string_view failure_prefix) {
  // Nothing is printed until the format parses, so an unknown one leaves no partial report on
  // standard output.
  const auto parsed = parse_output_format(format);
  if (!parsed) return unknown_format(format);
  if (*parsed == OutputFormat::Markdown) {
    print_stdout(markdown);
    return kExitSuccess;
  }
  // `to_json` is a callable so that the JSON is built on this path alone; a false result from
  // `print_json` becomes the failing status.
  return analysis::print_json(to_json(), failure_prefix) ? kExitSuccess : kExitFailure;
}

}  // namespace

int run_architecture(const GlobalOptions& globals, const ArchitectureCommand& options) {
  // This only informs the user: `options.depth` itself goes on to `entry::summarize` unchanged.
  if (options.depth > entry::kMaxDepth && !globals.quiet) {
    log::info("Depth {} exceeds maximum, clamping to {}", options.depth, entry::kMaxDepth);
  }
  auto context = vireloom::analysis::scan::load_and_scan(globals.workspace_path(),
                                                         globals.language, globals.ignores);
  if (!context) return report_analysis_error(context.error());
  const entry::ArchitectureReport report =
      entry::summarize(context->workspace, context->config, globals.language, options.depth);
  // The lambda holds `report` by reference, which works because `print_report` calls it, if at
  // all, before returning and while the local is alive.
  return print_report(options.format, report.markdown,
                      [&] { return architecture_view::to_json(report.view); },
                      "Failed to serialize architecture view to JSON: ");
}

int run_suggest_layers(const GlobalOptions& globals, const SuggestLayersCommand& options) {
  // Takes the workspace path directly, so unlike `run_architecture` there is no scan context to
  // keep here; a failure still ends in `report_analysis_error`.
  auto report = entry::suggest_layers(globals.workspace_path(), globals.language, globals.ignores);
  if (!report) return report_analysis_error(report.error());
  return print_report(options.format, report->markdown,
                      [&] { return layer_inference::to_json(report->result); },
                      "Failed to serialize layer suggestion to JSON: ");
}

}  // namespace vireloom::cli::architecture
