#pragma once
// The module pass of the Dart scanner: each package's directory becomes a tree
// of `Module` blocks (directories) and `File` blocks (Dart sources) with line
// counts, and the URIs of each file's import, export and part directives
// become references into its own package, another package of the scan, or
// (in nested scans) an outside package.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/import_occurrences.h"
#include "scanner/source_tree.h"
#include "scanner/tree_sitter.h"

namespace vireloom::scanner::dart::module_scanner {

// Log lines a file's scan wants written; files are scanned on the work pool
// and their lines written afterwards in walk order.
using source_tree::Warnings;

// The exact names of the packages of one scan.
using PackageNames = std::unordered_set<std::string>;

// Completes the packages in place (children, line count, package-level
// references to the other packages their sources use), in order; the files
// of all of them are scanned together on the work pool.
std::vector<BuildingBlock> scan_workspace_modules(std::vector<BuildingBlock> packages,
                                                  const std::filesystem::path& root,
                                                  const ScanConfig& config);

// What one package's walk shares.
struct PackageContext {
  std::filesystem::path directory;  // the package directory
  std::filesystem::path root;       // the scanned root
  std::string name;
  const PackageNames& workspace_packages;
  const ScanConfig& config;
};

// The `Module` block of `directory` with its Dart files (sorted by name) and
// the subdirectories that hold any, other packages' directories and (without
// tests) the package's "test" and "integration_test" directories left out.
BuildingBlock build_module_tree(const std::filesystem::path& directory,
                                const PackageContext& package);

// The URIs of a Dart source's import, export and part directives (every
// alternative of a conditional one), by the grammar, or by the line scan when
// the grammar cannot be used (noted in `warnings`); TooComplex when the source
// needs more parse or query work than its budget allows.
std::expected<ImportOccurrences, ts::TooComplex> extract_uris(std::string_view source,
                                                              Warnings& warnings);
// One URI per line that begins with "import ", "export " or "part " (not
// "part of").
ImportOccurrences fallback_extract_uris(std::string_view source);

// The references of one file: `file_in_package` is its path relative to the
// package directory, `file_path` relative to the scanned root (the location
// file). A relative URI that climbs out of the package is skipped with a
// line in `warnings`.
std::vector<DependencyReference> convert_uris_to_dependencies(
    const ImportOccurrences& uris, std::string_view package_name,
    const PackageNames& workspace_packages, std::string_view file_in_package, bool nested_scan,
    std::string_view file_path, Warnings& warnings);

using source_tree::collect_cross_package_deps;
using source_tree::loc_recursive;

// Code generators' output (".g.dart", ".freezed.dart", ".pb.dart", ...).
bool is_generated(std::string_view path);
// The text after the last "/" without its trailing ".dart" repetitions.
std::string file_stem_of(std::string_view path);
// The normal components of a "/"-separated path ("", "." and ".." dropped).
std::vector<std::string> resolve_relative(std::string_view path);

}  // namespace vireloom::scanner::dart::module_scanner
