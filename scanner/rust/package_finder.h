#pragma once
// Cargo package discovery: the packages of a workspace from its "Cargo.toml"
// manifests, one `Package` block per package carrying one reference per
// declared dependency.

#include <filesystem>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "core/workspace.h"
#include "scanner/contract.h"

namespace vireloom::scanner::rust::package_finder {

// A manifest as a TOML document; the error is the TOML reader's text with
// its position.
ScanResult<toml::table> parse_manifest(std::string_view text);

// Reads a manifest whole; only a regular file is opened, so that a FIFO or
// device named like a manifest cannot hang the scan.
ScanResult<std::string> read_manifest_text(const std::filesystem::path& manifest);

// One external reference per key of a dependency table, keys ascending; a
// value that is not a table gives none.
std::vector<DependencyReference> parse_dependencies_section(const toml::node* value);

// The block of the package whose manifest is `manifest`, with `directory` as
// its path: its name and its dependencies, dev-dependencies and
// build-dependencies in that order.
ScanResult<BuildingBlock> read_package_from_toml(const std::filesystem::path& directory,
                                                 const toml::table& manifest);
// The same, reading "Cargo.toml" in `directory`.
ScanResult<BuildingBlock> read_package_from_path(const std::filesystem::path& directory);

// The packages one `members` entry names: a directory, or with a "*"
// anywhere every package up to two levels below the entry's parent. An entry
// that leads outside `root`, lexically or through a link, names none (logged).
ScanResult<std::vector<BuildingBlock>> resolve_workspace_member(const std::filesystem::path& root,
                                                                std::string_view member,
                                                                const ScanConfig& config);

// The packages of the workspace or single package at `root`, in discovery
// order, the first of each name kept. Only the ignore patterns of `config`
// are read.
ScanResult<std::vector<BuildingBlock>> read_rust_workspace(const std::filesystem::path& root,
                                                           const ScanConfig& config);

}  // namespace vireloom::scanner::rust::package_finder
