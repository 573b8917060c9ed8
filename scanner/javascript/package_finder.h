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

// One external reference per key of an object section, in ascending key order.
std::vector<DependencyReference> parse_dependencies_section(const nlohmann::json& value);

ScanResult<BuildingBlock> read_package_from_json(const std::filesystem::path& package_directory,
                                                 const std::filesystem::path& root,
                                                 const nlohmann::json& manifest);
ScanResult<BuildingBlock> read_package_from_path(const std::filesystem::path& package_directory,
                                                 const std::filesystem::path& root);

// The packages one member pattern names. A pattern with "**" names the
// folders below its wildcard-free front whose names match the rest of it, "**"
// standing for any number of folders ("packages/**/*", "apps/**/web"); another
// wildcard pattern names every folder within two levels of the folder above
// its last component. A negated pattern ("!...") names none. A pattern that
// is absolute or climbs above the root names none (logged), and no manifest is read through a link
// that leads out of the root (`ScanConfig::link_boundary`; skipped with a
// WARN): the scanned repository is untrusted.
ScanResult<std::vector<BuildingBlock>> resolve_workspace_member(const std::filesystem::path& root,
                                                                std::string_view pattern,
                                                                const ScanConfig& config = {});

// The package at the workspace root itself when members were found beside it
// (pnpm always counts it, and it often holds scripts and benchmarks of its
// own): none when a package of its name is among `packages` (the root alone,
// or a member named like it) or its manifest gives no package.
std::optional<BuildingBlock> workspace_root_package(const std::filesystem::path& root,
                                                    const std::vector<BuildingBlock>& packages);

// The packages of the workspace at `root`, in discovery order.
ScanResult<std::vector<BuildingBlock>> read_javascript_workspace(const std::filesystem::path& root,
                                                                 const ScanConfig& config = {});

}  // namespace vireloom::scanner::javascript::package_finder
