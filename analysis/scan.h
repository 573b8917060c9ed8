#pragma once
// Load the configuration of a workspace directory and scan it, in one call:
// the first step of every analysis entry point and of the history walk.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/error.h"
#include "config_io/types.h"
#include "core/language.h"
#include "core/validation/rules.h"
#include "core/workspace.h"

namespace vireloom::analysis::scan {

using IgnoreList = std::optional<std::vector<std::string>>;

struct ScanContext {
  Workspace workspace;
  // Absent when the directory has no configuration file.
  std::optional<config_io::ConfigFile> config;
};

// Loads the configuration (a file that exists but cannot be loaded is a
// `Config` error and nothing is scanned), merges the command-line ignore list
// with the configuration's, and scans.
std::expected<ScanContext, AnalysisError> load_and_scan(const std::filesystem::path& path,
                                                        std::optional<Language> language,
                                                        IgnoreList ignore_paths);

// Scans with the given ignore list as is: all detected languages, or only the
// given one. A failure is a `Scan` error carrying the scanner's message; a
// path that does not exist or is not a directory is one too, before any scan:
// "Workspace path does not exist: {}" or "Workspace path is not a directory: {}".
std::expected<Workspace, AnalysisError> scan_with_ignores(const std::filesystem::path& path,
                                                          std::optional<Language> language,
                                                          IgnoreList ignore_paths);

// The top-level rule set; when it declares neither layers nor rules and a
// language is given, that language's `workspaces` entry instead.
validation::RuleConfig flat_rule_config(const config_io::ConfigFile& config,
                                        std::optional<Language> language);

}  // namespace vireloom::analysis::scan
