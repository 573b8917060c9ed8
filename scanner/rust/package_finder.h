#pragma once
// Cargo package discovery: the packages of a workspace from its "Cargo.toml"
// manifests, one `Package` block per package carrying one reference per
// declared dependency.

#include <filesystem>
#include <map>
#include <string>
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

// The `[workspace.dependencies]` table of a workspace manifest, or null. A
// member's `{ workspace = true }` entry takes the crate it names from there.
const toml::table* workspace_dependencies(const toml::table& manifest);

// The crate a dependency entry names: its `package` (`tui = { package =
// "helix-tui" }`), the `package` of the workspace entry it inherits, else
// its key.
std::string dependency_crate(std::string_view key, const toml::node& entry,
                             const toml::table* workspace_dependencies);

// One external reference per key of a dependency table, keys ascending,
// naming the crate of the entry; a value that is not a table gives none.
std::vector<DependencyReference> parse_dependencies_section(
    const toml::node* value, const toml::table* workspace_dependencies = nullptr);

// A renamed dependency's name in code (its key, "-" read as "_") → the crate
// it stands for, as the manifest names it.
using CrateRenames = std::map<std::string, std::string, std::less<>>;

// The renamed dependencies of a package manifest, over its dependencies,
// dev-dependencies and build-dependencies.
CrateRenames crate_renames(const toml::table& manifest, const toml::table* workspace_dependencies);

// `path` with a first segment that names a renamed dependency replaced by
// the crate, written as code writes it ("tui::Buffer" → "helix_tui::Buffer");
// other paths unchanged.
std::string through_renames(std::string_view path, const CrateRenames& renames);

// The block of the package whose manifest is `manifest`, with `directory` as
// its path: its name and its dependencies, dev-dependencies and
// build-dependencies in that order.
ScanResult<BuildingBlock> read_package_from_toml(const std::filesystem::path& directory,
                                                 const toml::table& manifest,
                                                 const toml::table* workspace_dependencies = nullptr);
// The same, reading "Cargo.toml" in `directory`.
ScanResult<BuildingBlock> read_package_from_path(const std::filesystem::path& directory,
                                                 const toml::table* workspace_dependencies = nullptr);

// The packages one `members` entry names, as Cargo reads it: a path glob
// matched segment by segment against folder names (`path_glob`, with
// "[...]" classes; "**" any number of folders), a plain path naming one
// folder. A folder whose manifest declares a workspace of its own is none of
// them. An entry that leads outside `root`, lexically or through a link,
// names none (logged). `workspace_dependencies` are those of the workspace
// manifest at `root`.
ScanResult<std::vector<BuildingBlock>> resolve_workspace_member(
    const std::filesystem::path& root, std::string_view member, const ScanConfig& config,
    const toml::table* workspace_dependencies = nullptr);

// The packages of the workspace or single package at `root`, in discovery
// order, the first of each name kept: the `members` entries in order (what a
// glob matches is taken back when `exclude` lists it or a folder above it),
// the root package, then the packages that their `path` dependencies name
// below the root, transitively, as Cargo makes them members. Only the ignore
// patterns of `config` are read.
ScanResult<std::vector<BuildingBlock>> read_rust_workspace(const std::filesystem::path& root,
                                                           const ScanConfig& config);

}  // namespace vireloom::scanner::rust::package_finder
