#pragma once
// The module pass of the Go scanner: each module's directory becomes a tree of
// `Module` blocks (directories) and `File` blocks (Go sources) with line
// counts, and each file's imports become references classified as the same
// module, another workspace module or (in nested scans) an outside module.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/import_occurrences.h"
#include "scanner/source_tree.h"
#include "scanner/tree_sitter.h"

namespace vireloom::scanner::go::module_scanner {

// A workspace module the classification knows: its package name and the
// module path its "go.mod" declares.
struct ModuleInfo {
  std::string name;
  std::string module_path;

  bool operator==(const ModuleInfo&) const = default;
};

// Log lines that a file's scan wants written. Files are scanned on the work
// pool; their lines are written afterwards in the order a walk one file after
// another would write them.
using source_tree::Warnings;

// Completes the packages in place (children, line count, package-level
// references to the other workspace modules they import), in order; the files
// of all of them are scanned together on the work pool.
Workspace scan_workspace_modules(std::vector<BuildingBlock> packages,
                                 const std::filesystem::path& root, const ScanConfig& config);

// The files of one module whose package clause puts them in an external test
// package ("package db_test" beside "package db"): Go compiles them apart
// from their folder's package, so they may import what imports it. Files are
// scanned on the work pool, hence the lock.
class ExternalTestFiles {
 public:
  void add(std::string path);
  bool contains(const std::string& path) const;
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::string> paths_;
};

// What one module's walk shares.
struct ModuleContext {
  std::filesystem::path module_directory;
  std::filesystem::path root;  // the scanned root
  std::string module_path;     // "" when its "go.mod" is gone
  const std::vector<ModuleInfo>& modules;
  const ScanConfig& config;
  // Directories of the other packages of the scan, relative to the root as
  // block paths are: a module's walk does not enter them, as Go ends a module
  // where another "go.mod" starts, so no file is counted twice.
  std::unordered_set<std::string> other_package_paths;
  // Filled by the walk (block paths of the files).
  std::shared_ptr<ExternalTestFiles> external_tests = std::make_shared<ExternalTestFiles>();
};

// The `Module` block of `directory` with its Go files (sorted by name) and its
// subdirectories that hold any (sorted by path); the block has no count and no
// children when the directory cannot be listed.
BuildingBlock build_module_tree(const std::filesystem::path& directory,
                                const ModuleContext& module);

// The module path of the first `module` line, "" when there is none.
std::string extract_module_path_from_go_mod(std::string_view text);

// Whether `import_path` lies in the module `module_path`: equal to it or below
// it at a "/" boundary. An empty module path names no module.
bool module_contains(std::string_view module_path, std::string_view import_path);

// Moves the files of external test packages out of the module tree below
// `directory` into blocks of their own, one per folder, each placed right
// after its folder's block, named like it with "_test" and given its path; a
// folder left without children is dropped. Answers the block of `directory`'s
// own external test package, named `test_block_name`, for the caller to place.
std::optional<BuildingBlock> split_external_tests(BuildingBlock& directory,
                                                  const ExternalTestFiles& tests,
                                                  std::string test_block_name);

// What the scan reads from one Go source: its imports and the name in its
// package clause ("" when there is none).
struct GoSource {
  ImportOccurrences imports;
  std::string package_name;
};

// The imports and package name of a Go source, from one parse (by the line
// scan when the grammar cannot be used, noted in `warnings`); TooComplex as
// for `extract_imports`.
std::expected<GoSource, ts::TooComplex> read_go_source(std::string_view source,
                                                       Warnings& warnings);
// The package name by the line scan: the first word after the first line
// that begins with "package ".
std::string fallback_package_name(std::string_view source);

// The imports of a Go source, by the grammar, or by the line scan when the
// grammar cannot be used (noted in `warnings`); TooComplex when the source
// needs more parse or query work than its budget allows.
std::expected<ImportOccurrences, ts::TooComplex> extract_imports(std::string_view source,
                                                                 Warnings& warnings);
ImportOccurrences fallback_extract_imports(std::string_view source);
// The quoted path of one import line (an alias, "." or "_" before it is
// skipped); none without a non-empty quoted text.
std::optional<std::string> parse_import_line(std::string_view line);

// The references of one file; standard-library imports and the file's own
// directory give none, outside modules only when `nested_scan` is set.
std::vector<DependencyReference> convert_imports_to_dependencies(
    const ImportOccurrences& imports, std::string_view directory_import_path,
    std::string_view module_path, const std::vector<ModuleInfo>& modules, bool nested_scan,
    std::string_view file_path);

using source_tree::collect_cross_package_deps;
using source_tree::loc_recursive;

}  // namespace vireloom::scanner::go::module_scanner
