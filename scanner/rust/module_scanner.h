#pragma once
// The module pass of the Rust scanner: every package's source directory
// becomes a tree of `Module` blocks, one per module file reached from the
// top-level files, with line counts and the references of each file.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/performance/presence.h"
#include "scanner/rust/package_finder.h"

namespace vireloom::scanner::rust::module_scanner {

// Package name → the directory of its "Cargo.toml", for every package
// manifest below the root (a later manifest of a name replacing an earlier).
using PackageDirectories = std::map<std::string, std::filesystem::path>;
// Package name → its renamed dependencies, for the packages that have any.
using PackageRenames = std::map<std::string, package_finder::CrateRenames, std::less<>>;

struct PackageManifests {
  PackageDirectories directories;
  // An inherited entry (`{ workspace = true }`) is read against the nearest
  // workspace manifest above the package, within the root.
  PackageRenames renames;
};

// Every package manifest below `root` (depth 15, exclusions applied, links
// not followed). A manifest that cannot be read fails the scan with the read
// error; one that does not parse or names no package is skipped silently, and
// a link leading outside the root with a WARN.
ScanResult<PackageManifests> find_package_directories(const std::filesystem::path& root,
                                                      const ScanConfig& config);

// Where a `mod name;` declared in `declaring_file` lives, as the compiler
// looks for it: beside a crate root or "mod.rs" file, otherwise in the
// directory named after the declaring file; none outside `source_directory`.
// Candidates are looked up in the listings of `presence` where it can tell.
std::optional<std::filesystem::path> find_submodule_file(
    const std::filesystem::path& declaring_file, std::string_view name,
    const std::filesystem::path& source_directory, const Presence& presence = Presence());

// Fills every package with its module tree and line count, then applies the
// reference fix-ups over all of them. A package's top-level module files are
// its trees' roots; each `mod` declaration leads one level down. The files
// of one level, in every package, are scanned together; the log lines come
// out package by package, tree by tree, level by level.
ScanResult<std::vector<BuildingBlock>> scan_workspace_modules(std::vector<BuildingBlock> packages,
                                                              const std::filesystem::path& root,
                                                              const ScanConfig& config);

// Block paths and the files of reference locations, of the block and all
// below it, made relative to `root` ("/"-separated, without a trailing "/");
// paths not under `root` are left as they are.
void make_paths_and_locations_relative(BuildingBlock& block, const std::filesystem::path& root);

}  // namespace vireloom::scanner::rust::module_scanner
