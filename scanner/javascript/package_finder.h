#pragma once
// JavaScript package discovery: the packages of a workspace from
// "pnpm-workspace.yaml" and "package.json", one `Package` block per package
// with the dependencies its manifest declares.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/serde/record_reader.h"
#include "core/workspace.h"
#include "scanner/contract.h"

namespace vireloom::scanner::javascript::package_finder {

// The contents of "pnpm-workspace.yaml".
struct PnpmWorkspaceConfig {
  std::optional<std::vector<std::string>> packages;  // member patterns

  bool operator==(const PnpmWorkspaceConfig&) const = default;
};

serde::Result read_value(serde::Source& source, PnpmWorkspaceConfig& out);

// Reads "pnpm-workspace.yaml" text; the error is the YAML reader's text. A
// text without any document (empty, or comments only) is an error.
ScanResult<PnpmWorkspaceConfig> parse_pnpm_workspace_config(std::string_view text);

// Parses a manifest; the error is the JSON reader's text. Nesting is capped so
// that a hostile manifest cannot exhaust the stack.
ScanResult<nlohmann::json> parse_manifest(std::string_view text);

// Reads and parses the manifest file at `manifest_file`; a UTF-8 byte-order
// mark at its start is skipped. The error names the file ("Failed to read
// {}: {}", "Failed to parse {}: {}").
ScanResult<nlohmann::json> read_manifest(const std::filesystem::path& manifest_file);

// One external reference per key of an object section, in ascending key order.
std::vector<DependencyReference> parse_dependencies_section(const nlohmann::json& value);

ScanResult<BuildingBlock> read_package_from_json(const std::filesystem::path& package_directory,
                                                 const std::filesystem::path& root,
                                                 const nlohmann::json& manifest);
ScanResult<BuildingBlock> read_package_from_path(const std::filesystem::path& package_directory,
                                                 const std::filesystem::path& root);

// The packages one member pattern names. A plain pattern names one folder.
// In a wildcard pattern ("*" or "?" in a segment) the segments are matched
// against folder names at their depths (`path_glob`): with "**" every
// segment, "**" standing for any number of folders ("packages/**/*");
// otherwise every segment before the last ("packages/*/*"), the last naming
// every folder within two levels of the folders they reach. A wildcard
// sweeps up no hidden folder; a segment starting with "." names them
// ("examples/.*/*"). A negated pattern ("!...") names none. A pattern that
// is absolute or climbs above the root names none (logged), and no manifest
// is read through a link that leads out of the root
// (`ScanConfig::link_boundary`; skipped with a WARN): the scanned repository
// is untrusted.
ScanResult<std::vector<BuildingBlock>> resolve_workspace_member(const std::filesystem::path& root,
                                                                std::string_view pattern,
                                                                const ScanConfig& config = {});

// The package at the workspace root itself when members were found beside it
// (pnpm always counts it, and it often holds scripts and benchmarks of its
// own): none when a package of its name is among `packages` (the root alone,
// or a member named like it) or its manifest gives no package.
std::optional<BuildingBlock> workspace_root_package(const std::filesystem::path& root,
                                                    const std::vector<BuildingBlock>& packages);

// The packages of the workspace at `root`, in discovery order, each package
// folder once however many entries reach it. Negated entries take members
// away: in "pnpm-workspace.yaml" wherever they stand, in the manifest's
// "workspaces" those the entries before them added.
ScanResult<std::vector<BuildingBlock>> read_javascript_workspace(const std::filesystem::path& root,
                                                                 const ScanConfig& config = {});

// Whether the exclusion rules drop a member: the names of its path against
// the excluded directory names, then the configured patterns. Hidden names
// are not held against it: the member search sweeps up no hidden folder, so
// one in a member's path is a folder its entry names.
bool excluded_member(const BuildingBlock& package,
                     const std::optional<std::vector<std::string>>& ignore_paths);

}  // namespace vireloom::scanner::javascript::package_finder
