// `validate`: rule violations and circular dependencies together.

#include <chrono>
#include <filesystem>
#include <string>

#include "analysis/validation.h"
#include "apps/cli/commands.h"
#include "apps/cli/terminal.h"
#include "apps/cli/validation/circles_report.h"
#include "apps/cli/validation/output.h"
#include "apps/cli/validation/rules_report.h"
#include "config_io/read.h"

namespace vireloom::cli::validation {
namespace {

// Builds the whole report in one string and prints it once at the end. The same elapsed time
// appears in the rule section, the cycle section and the summary, because the analysis is timed as
// a whole.
void print_pretty_validation(const vireloom::analysis::validation::ValidationReport& report,
                             std::chrono::nanoseconds elapsed, const std::filesystem::path& workspace) {
  const Painter painter(report_colour_enabled());
  std::string out;
  // The notice does not replace the rule section: the header and the result follow it even without
  // a configuration file.
  if (!report.config_found) out += "No rule configuration file found, skipping rule validation.\n";
  print_rules_validation_header(out, painter);
  display_rules_validation_result(out, painter, report.rule_result, elapsed, config_io::config_file_name(workspace));
  print_circular_dependency_header(out, painter);
  display_circular_dependency_result(out, painter, report.circles, elapsed);
  print_validation_summary(out, painter, report.rule_result, report.circles, elapsed);
  print_stdout(out);
}

}  // namespace

int run_validation(const GlobalOptions& globals, const ValidateCommand& options) {
  const auto start = std::chrono::steady_clock::now();
  auto report = vireloom::analysis::validation::validate(globals.workspace_path(), globals.language,
                                                         globals.ignores);
  // Taken before the error check and before any rendering, so the figure covers the analysis
  // alone.
  const auto elapsed = elapsed_since(start);
  if (!report) return report_analysis_error(report.error());

  // Either kind of finding is enough to count, and the status is settled here once for all three
  // output forms.
  const bool found = !report->rule_result.violations.empty() || !report->circles.empty();
  const int status = findings_status(found, options.ci);
  // Pretty output returns before the format option is parsed, so that option has no effect
  // together with it.
  if (options.pretty) {
    print_pretty_validation(*report, elapsed, globals.workspace_path());
    return status;
  }
  const auto format = parse_output_format(options.format);
  if (!format) return report_unknown_format(options.format);
  if (*format == OutputFormat::Json) {
    const vireloom::validation::ValidationOutput output{report->rule_result.violations,
                                                        report->circles};
    return print_json_document(pretty_json(vireloom::validation::to_json(output)),
                               "Error serializing validation results to JSON: ", status);
  }
  // The Markdown text was already rendered as part of the report, so it is only printed here.
  print_stdout(report->markdown);
  return status;
}

}  // namespace vireloom::cli::validation
