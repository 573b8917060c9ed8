// `check-circles`: circular dependencies only.

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "analysis/validation.h"
#include "apps/cli/commands.h"
#include "apps/cli/terminal.h"
#include "apps/cli/validation/circles_report.h"
#include "apps/cli/validation/output.h"

namespace vireloom::cli::validation::circles {

int run_check_circles(const GlobalOptions& globals, const CheckCirclesCommand& options) {
  const auto start = std::chrono::steady_clock::now();
  auto report = vireloom::analysis::validation::check_circles(globals.workspace_path(),
                                                              globals.language, globals.ignores);
  const auto elapsed = elapsed_since(start);
  if (!report) return report_analysis_error(report.error());

  const int status = findings_status(!report->circles.empty(), options.ci);
  if (options.pretty) {
    const Painter painter(report_colour_enabled());
    std::string out;
    print_circular_dependency_header(out, painter);
    display_circular_dependency_result(out, painter, report->circles, elapsed);
    print_stdout(out);
    return status;
  }
  const auto format = parse_output_format(options.format);
  if (!format) return report_unknown_format(options.format);
  if (*format == OutputFormat::Json) {
    // A generic value, so every object's keys come out in ascending order.
    nlohmann::json document = nlohmann::json::object();
    document["circles"] = vireloom::validation::to_generic_json(report->circles);
    return print_json_document(pretty_json(document), "Error serializing circles to JSON: ", status);
  }
  print_stdout(report->markdown);
  return status;
}

}  // namespace vireloom::cli::validation::circles
