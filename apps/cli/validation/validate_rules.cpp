// `validate-rules`: rule violations only, against the top-level rule set,
// for the language the user must name.

#include <chrono>
#include <string>
#include <utility>

#include "analysis/scan.h"
#include "apps/cli/commands.h"
#include "apps/cli/terminal.h"
#include "apps/cli/validation/output.h"
#include "apps/cli/validation/rules_report.h"
#include "config_io/read.h"
#include "core/log.h"
#include "core/validation/markdown.h"

namespace vireloom::cli::validation::rules {

// Checks the language first, then loads the configuration, then scans, and stops at the first step
// that fails. A configuration that cannot be loaded has its own exit code; the other two failures
// share the general one.
int run_validate_rules(const GlobalOptions& globals, const ValidateRulesCommand& options) {
  if (!globals.language) {
    log::error("--language is required for validate-rules command");
    return kExitFailure;
  }
  const auto path = globals.workspace_path();
  auto config = config_io::load_config(path);
  if (!config) {
    log::error("Error loading config: {}", config.error().message);
    return kExitConfig;
  }
  // The configuration has to be loaded before the scan, because its ignore paths are merged with
  // those from the command line.
  auto workspace = vireloom::analysis::scan::scan_with_ignores(
      path, globals.language, config_io::merge_ignore_paths(globals.ignores, *config));
  if (!workspace) {
    log::error("Error scanning workspace: {}", workspace.error().detail);
    return kExitFailure;
  }

  // The elapsed time covers the rule check alone.
  const auto start = std::chrono::steady_clock::now();
  std::string out;
  vireloom::validation::ValidationResult result;
  // The outer check above dealt with a failed load; an empty inner value means there is no
  // configuration. The result then keeps its empty violation list, so the run goes on and counts
  // as having no findings.
  if (!*config) {
    if (options.pretty) out += "No rule configuration file found, skipping rule validation.\n";
  } else {
    result = vireloom::validation::find_rule_violations(*workspace, (*config)->rule_config());
  }
  const auto elapsed = elapsed_since(start);

  // Computed before the JSON branch moves the violations out of the result; afterwards the list
  // could no longer be relied on.
  const int status = findings_status(!result.violations.empty(), options.ci);
  if (options.pretty) {
    const Painter painter(report_colour_enabled());
    print_rules_validation_header(out, painter);
    display_rules_validation_result(out, painter, result, elapsed, config_io::config_file_name(path));
    print_stdout(out);
    return status;
  }
  const auto format = parse_output_format(options.format);
  if (!format) return report_unknown_format(options.format);
  if (*format == OutputFormat::Json) {
    // The second list, for circular dependencies, stays empty because this command does not look
    // for them.
    const vireloom::validation::ValidationOutput output{std::move(result.violations), {}};
    return print_json_document(pretty_json(vireloom::validation::to_json(output)),
                               "Error serializing rule violations to JSON: ", status);
  }
  print_stdout(vireloom::validation::render_rules_markdown(result));
  return status;
}

}  // namespace vireloom::cli::validation::rules
