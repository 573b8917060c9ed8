// `architecture` (a compact architecture summary) and `suggest-layers` (a
// layering inferred from the package graph): exactly "markdown" or "json".

#include <string>

#include "analysis/architecture.h"
#include "apps/cli/analysis.h"
#include "apps/cli/commands.h"
#include "apps/cli/validation/output.h"
#include "core/log.h"

namespace vireloom::cli::architecture {
namespace {

namespace entry = vireloom::analysis::architecture;

int unknown_format(const std::string& format) {
  log::error("Unknown format: '{}'. Expected 'markdown' or 'json'.", format);
  return kExitFailure;
}

int print_json(const nlohmann::ordered_json& document, std::string_view failure_prefix) {
  return analysis::print_json(document, failure_prefix) ? kExitSuccess : kExitFailure;
}

}  // namespace

int run_architecture(const GlobalOptions& globals, const ArchitectureCommand& options) {
  if (options.depth > entry::kMaxDepth && !globals.quiet) {
    log::info("Depth {} exceeds maximum, clamping to {}", options.depth, entry::kMaxDepth);
  }
  auto report = entry::architecture(globals.workspace_path(), globals.language, globals.ignores, options.depth);
  if (!report) return report_analysis_error(report.error());
  const auto format = parse_output_format(options.format);
  if (!format) return unknown_format(options.format);
  if (*format == OutputFormat::Markdown) {
    print_stdout(report->markdown);
    return kExitSuccess;
  }
  return print_json(architecture_view::to_json(report->view), "Failed to serialize architecture view to JSON: ");
}

int run_suggest_layers(const GlobalOptions& globals, const SuggestLayersCommand& options) {
  auto report = entry::suggest_layers(globals.workspace_path(), globals.language, globals.ignores);
  if (!report) return report_analysis_error(report.error());
  const auto format = parse_output_format(options.format);
  if (!format) return unknown_format(options.format);
  if (*format == OutputFormat::Markdown) {
    print_stdout(report->markdown);
    return kExitSuccess;
  }
  return print_json(layer_inference::to_json(report->result), "Failed to serialize layer suggestion to JSON: ");
}

}  // namespace vireloom::cli::architecture
