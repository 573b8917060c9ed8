#pragma once
// The module pass of the JavaScript scanner: each package's directory becomes
// a tree of `Directory` and `Module` blocks with line counts and the
// references of each source file's imports.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"

namespace vireloom::scanner::javascript::module_scanner {

// What every package of one pass shares, read-only.
struct PassContext {
  // Names of the packages handed to the pass, compared exactly.
  PackageNameSet workspace_packages;
  // Package names that the packages' manifests declare.
  PackageNameSet declared_packages;
  const ScanConfig& config;
  // The resolved directory no followed link may leave; none: each package's
  // own directory.
  std::optional<std::filesystem::path> link_boundary = std::nullopt;
};

// What is fixed for one package and handed down its walk.
struct PackageContext {
  std::filesystem::path root;  // the package's directory
  std::string name;
  std::string path;  // relative to the scanned root, "" for the root itself
  const PassContext& pass;
};

// Completes every package (children, count, paths), in the order given; the
// first package whose root cannot be listed fails the pass.
ScanResult<std::vector<BuildingBlock>> scan_workspace_modules(std::vector<BuildingBlock> packages,
                                                              const std::filesystem::path& root,
                                                              const ScanConfig& config);

// The `Directory` block of `directory` with its kept entries; the error is that
// of listing `directory`.
ScanResult<BuildingBlock> build_module_tree(const std::filesystem::path& directory,
                                            const PackageContext& package);

// The `Module` block of one source file; the error is that of reading it
// (text that is not UTF-8 included).
ScanResult<BuildingBlock> scan_module_file(const std::filesystem::path& file,
                                           const PackageContext& package);

// Extension exactly "js", "ts", "jsx", "tsx", "mjs", "vue" or "svelte".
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
