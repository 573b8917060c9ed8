#pragma once
// The module pass of the Rust scanner: every package's source directory
// becomes a tree of `Module` blocks, one per module file reached from the
// top-level files, with line counts and the references of each file.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/rust/use_paths.h"

namespace vireloom::scanner::rust::module_scanner {

// Package name → the directory of its "Cargo.toml", for every package
// manifest below the root (a later manifest of a name replacing an earlier).
using PackageDirectories = std::map<std::string, std::filesystem::path>;

// What one package's module files share while they are scanned.
struct ModuleContext {
  std::filesystem::path source_directory;
  std::string package_name;
  const ScanConfig& config;
  const UseContext& uses;
  // The files of the package's top-level modules: a `mod` declaration that
  // leads to one of them is not followed (the module is scanned at the top
  // level). One that merely repeats a top-level name (`mod util;` in
  // net/mod.rs beside a top-level util.rs) is followed to its own file.
  const std::unordered_set<std::string>& top_level_files;
  // The scanned root with its links resolved: module files whose links lead
  // outside it are not read.
  const std::filesystem::path& canonical_root;
};

// Every package manifest below `root` (depth 15, exclusions applied, links
// not followed). A manifest that cannot be read fails the scan with the read
// error; one that does not parse or names no package is skipped silently, and
// a link leading outside the root with a WARN.
ScanResult<PackageDirectories> find_package_directories(const std::filesystem::path& root,
                                                        const ScanConfig& config);

// Where a `mod name;` declared in `declaring_file` lives, as the compiler
// looks for it: beside a crate root or "mod.rs" file, otherwise in the
// directory named after the declaring file; none outside `source_directory`.
std::optional<std::filesystem::path> find_submodule_file(
    const std::filesystem::path& declaring_file, std::string_view name,
    const std::filesystem::path& source_directory);

// The module block of one file with the blocks of the submodules it declares,
// followed down to any depth without recursion. A file reached again along
// its own chain of declarations gives an incomplete block (logged). The error
// is that of reading the file itself.
ScanResult<BuildingBlock> scan_module_file_with_re_exports(const std::filesystem::path& file,
                                                           const ModuleContext& context);

// Fills every package with its module tree and line count, then applies the
// reference fix-ups over all of them.
ScanResult<std::vector<BuildingBlock>> scan_workspace_modules(std::vector<BuildingBlock> packages,
                                                              const std::filesystem::path& root,
                                                              const ScanConfig& config);

// Block paths and location files of the block and all below it made relative
// to `root` ("/"-separated); paths not under `root` are left as they are.
void relativize_block_paths(BuildingBlock& block, const std::filesystem::path& root);

}  // namespace vireloom::scanner::rust::module_scanner
