#pragma once
// The `scan` command: the workspace document of the scanned directory as JSON.

#include <expected>
#include <string>
#include <string_view>

#include "core/workspace.h"

namespace vireloom::cli::scan {

// "json-pretty" exactly gives the indented form; every other value, known or
// not, the compact one.
JsonStyle scan_document_style(std::string_view format);

// The workspace document; the error is the JSON writer's message.
std::expected<std::string, std::string> serialize_workspace(const Workspace& workspace, JsonStyle style);

}  // namespace vireloom::cli::scan
