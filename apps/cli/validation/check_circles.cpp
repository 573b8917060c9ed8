// `check-circles`: circular dependencies only.

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "analysis/scan.h"
#include "analysis/validation.h"
#include "apps/cli/commands.h"
#include "apps/cli/terminal.h"
#include "apps/cli/validation/circles_report.h"
#include "apps/cli/validation/output.h"

namespace vireloom::cli::validation::circles {

int run_check_circles(const GlobalOptions& globals, const CheckCirclesCommand& options) {
  const auto start = std::chrono::steady_clock::now();
  // The scanned workspace stays here until the report is printed, so that
  // the program's own run can end without freeing it.
  auto context = vireloom::analysis::scan::load_and_scan(globals.workspace_path(),
                                                         globals.language, globals.ignores);
  if (!context) return report_analysis_error(context.error());
  const auto report = vireloom::analysis::validation::circles_report(context->workspace);
  const auto elapsed = elapsed_since(start);

  const int status = findings_status(!report.circles.empty(), options.ci);
  if (options.pretty) {
    const Painter painter(report_colour_enabled());
    std::string out;
    print_circular_dependency_header(out, painter);
    display_circular_dependency_result(out, painter, report.circles, elapsed);
    print_stdout(out);
    return status;
  }
  const auto format = parse_output_format(options.format);
  if (!format) return report_unknown_format(options.format);
  if (*format == OutputFormat::Json) {
    // A generic value, so every object's keys come out in ascending order.
    nlohmann::json document = nlohmann::json::object();
    document["circles"] = vireloom::validation::to_generic_json(report.circles);
    return print_json_document(pretty_json(document), "Error serializing circles to JSON: ",
                               status);
  }
  print_stdout(report.markdown);
  return status;
}

}  // namespace vireloom::cli::validation::circles
