/*
 * Runs the scan command: loads the configuration, scans the workspace, and prints it as one JSON
 * document. Each step passes its failure back as a value; it is logged here and ends the command
 * with kExitFailure.
 */
#include "apps/cli/scan.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "analysis/scan.h"
#include "apps/cli/commands.h"
#include "apps/cli/validation/output.h"
#include "config_io/read.h"
#include "core/log.h"

namespace vireloom::cli::scan {

JsonStyle scan_document_style(std::string_view format) {
  return format == "json-pretty" ? JsonStyle::Pretty : JsonStyle::Compact;
}

std::expected<std::string, std::string> serialize_workspace(const Workspace& workspace, JsonStyle style) {
  // Turns the JSON library's exceptions into an error value; exceptions of other types pass
  // through to the caller.
  try {
    return workspace_document(workspace, style);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

std::optional<ScannedWorkspace> load_config_and_scan(const GlobalOptions& globals) {
  const auto path = globals.workspace_path();
  auto config = config_io::load_config(path);
  if (!config) {
    // Unlike the validation commands, scan and upload report a broken
    // configuration with the generic failure status.
    log::error("Error loading config: {}", config.error().message);
    return std::nullopt;
  }
  // A missing configuration file is no error: config then holds an empty optional, and the merge
  // receives that.
  auto workspace = vireloom::analysis::scan::scan_with_ignores(
      path, globals.language, config_io::merge_ignore_paths(globals.ignores, *config));
  if (!workspace) {
    log::error("Error scanning workspace: {}", workspace.error().detail);
    return std::nullopt;
  }
  // The count is of root blocks: a two-language scan reports 2.
  log::info("Successfully scanned workspace with {} packages", workspace->roots.size());
  // The moves come last, after the root count has been read from the workspace.
  return ScannedWorkspace{std::move(*workspace), std::move(*config)};
}

int scan(const GlobalOptions& globals, const ScanCommand& options) {
  const auto scanned = load_config_and_scan(globals);
  if (!scanned) return kExitFailure;
  const Workspace* workspace = &scanned->workspace;
  const auto document = serialize_workspace(*workspace, scan_document_style(options.format));
  if (!document) {
    log::error("Failed to serialize workspace to JSON: {}", document.error());
    return kExitFailure;
  }
  // The document is complete before anything is printed, so a serialization failure leaves no
  // partial JSON on standard output.
  print_stdout(*document);
  print_stdout("\n");
  return kExitSuccess;
}

}  // namespace vireloom::cli::scan
