#pragma once
// Passes over the finished module trees of a scan that a single file cannot
// make: a bare module import gets the module as its module path, a path
// through a type (`crate::error::Kind::Missing`) is cut back to the module
// that holds the type, and a reference into a directory module with
// submodules points at its "mod" block, which carries the "mod.rs" file's
// own contents.

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/workspace.h"

namespace vireloom::scanner::rust {

// The "::"-joined names of every block below `blocks`, `prefix` in front.
void collect_module_paths(const std::vector<BuildingBlock>& blocks, std::string_view prefix,
                          std::unordered_set<std::string>& out);

// Every package's block paths, by package name with "-" and "_" alike.
using PackageBlockPaths = std::unordered_map<std::string, std::unordered_set<std::string>>;
PackageBlockPaths collect_package_block_paths(const std::vector<BuildingBlock>& packages);

// Every package's modules that its library root declares `pub mod`, the
// only ones other crates can name, by package name with "-" and "_" alike.
using PublicRootModules = std::unordered_map<std::string, std::unordered_set<std::string>>;

// In the blocks of package `package_name`, a reference without a module path
// whose item is a block path of the package it names gets the item as its
// module path: in the own package any block, in another package of the scan
// only a module of its public ones (a private module named like a public
// item leaves the name to the item).
void promote_bare_imports(std::vector<BuildingBlock>& blocks, std::string_view package_name,
                          const PackageBlockPaths& paths, const PublicRootModules& public_modules);

// `promote_bare_imports` below every package.
void resolve_bare_module_imports(std::vector<BuildingBlock>& packages,
                                 const PublicRootModules& public_modules);

// In the blocks below, a reference whose module path is no block path of the
// package it names keeps the longest leading part that is one (none: no
// module path) and takes the segment after it as its item. A reference then
// equal to an earlier one of its block that was written differently goes;
// references written alike all stay.
void cut_paths_through_types(std::vector<BuildingBlock>& blocks, const PackageBlockPaths& paths);

// `cut_paths_through_types` below every package.
void resolve_paths_through_types(std::vector<BuildingBlock>& packages);

// The paths of the blocks below that have a "mod" child and another child.
void collect_mod_rs_modules_recursive(const std::vector<BuildingBlock>& blocks,
                                      std::string_view prefix,
                                      std::unordered_set<std::string>& out);

// Appends "::mod" to every module path that names a directory module with
// submodules in the package the reference names ("-" and "_" equal).
void fix_mod_rs_module_paths(std::vector<BuildingBlock>& packages);

}  // namespace vireloom::scanner::rust
