#pragma once
// The module pass of the JavaScript scanner: each package's directory becomes
// a tree of `Directory` and `Module` blocks with line counts and the
// references of each source file's imports. The listing, the scanning of the
// files and the order of the log lines are the module pass's
// (scanner/module_pass.h); this adds which entries are sources and the
// blocks' shape.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/javascript/entry_points.h"

namespace vireloom::scanner::javascript::module_scanner {

// Completes every package (children, count, paths), in the order given: every
// package is listed first, then the files of all of them are scanned together,
// then the packages are put together in order. A package whose directory is
// not there is empty; the first package whose directory is there but cannot be
// listed fails the pass. A subdirectory that cannot be listed is left out.
// Imports of a package by name, and "#" imports inside it, resolve through
// the entry points its manifest gives.
//
// The packages of `kept_when_holding_sources` follow (the workspace root
// beside its members). They, and any package named after its folder for want
// of a "name", are kept only when their tree holds a module; one left out
// takes no part in resolving the imports of the others.
ScanResult<std::vector<BuildingBlock>> scan_workspace_modules(
    std::vector<BuildingBlock> packages, const std::filesystem::path& root,
    const ScanConfig& config, std::vector<BuildingBlock> kept_when_holding_sources = {});

// The entry points of each package's manifest, in order.
std::vector<EntryPoints> read_package_entry_points(const std::vector<BuildingBlock>& packages,
                                                   const std::filesystem::path& root);

// Extension exactly "js", "ts", "jsx", "tsx", "mjs", "cjs", "mts", "cts", "vue" or "svelte".
bool is_javascript_file(const std::filesystem::path& path);
// A tool's configuration ("vite.config.ts"): the stem ends with ".config".
bool is_config_file(const std::filesystem::path& path);
// A directory other than the package root that holds its own "package.json".
// Answered from the scan's listings where they hold the directory.
bool is_nested_package(const std::filesystem::path& directory,
                       const std::filesystem::path& package_root,
                       const DirectoryIndex* index = nullptr);

// Code lines: non-blank lines that do not start with "//", "/*" or "*".
std::uint64_t count_code_lines(std::string_view text);

// Drops one leading "src::" (or "src/") from the module path of every
// reference in the blocks and all their descendants.
void strip_transparent_prefix_from_deps(std::vector<BuildingBlock>& blocks);

// Replaces a top-level `Directory` named "src" by its children, in place.
void dissolve_src_directory(std::vector<BuildingBlock>& children);

// Makes block paths and location files of the blocks and all their
// descendants relative to the scanned root by putting the package path first.
void fix_module_paths_recursive(std::vector<BuildingBlock>& blocks, std::string_view package_path);

}  // namespace vireloom::scanner::javascript::module_scanner
