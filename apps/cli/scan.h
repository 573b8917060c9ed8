#pragma once
// The `scan` command: the workspace document of the scanned directory as JSON.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "apps/cli/commands.h"
#include "config_io/types.h"
#include "core/workspace.h"

namespace vireloom::cli::scan {

// "json-pretty" exactly gives the indented form; every other value, known or
// not, the compact one.
JsonStyle scan_document_style(std::string_view format);

// The workspace document; the error is the JSON writer's message.
std::expected<std::string, std::string> serialize_workspace(const Workspace& workspace, JsonStyle style);

struct ScannedWorkspace {
  Workspace workspace;
  std::optional<config_io::ConfigFile> config;  // absent without a configuration file
};

// What `scan` and `upload` share: the configuration loaded, its ignore list
// merged with the command line's, the workspace scanned and the package count
// logged. A failure is logged ("Error loading config: {}", "Error scanning
// workspace: {}") and none is returned; both commands then end with status 2.
std::optional<ScannedWorkspace> load_config_and_scan(const GlobalOptions& globals);

}  // namespace vireloom::cli::scan
