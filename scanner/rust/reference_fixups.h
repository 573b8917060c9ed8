#pragma once
// Passes over the finished module trees of a scan that a single file cannot
// make: an import of a module (`use crate::net;`, `use super::udp;`) gets
// the module as its module path, a path through a type
// (`crate::error::Kind::Missing`) is cut back to the module that holds the
// type, and a reference into a directory module with submodules points at
// its "mod" block, which carries the "mod.rs" file's own contents.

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

// What the file of one module declares, for telling whether a path ending in
// one of its submodules names that module.
struct DeclaredModules {
  std::unordered_set<std::string> plain_public;       // `pub mod x;`
  std::unordered_set<std::string> named_like_values;  // `mod x;` beside `fn x`, `const x`, `static x`
};
// A package's modules by block path; the library root's declarations are
// under "", where the top-level modules it declares sit.
using DeclarationsByPath = std::unordered_map<std::string, DeclaredModules>;
// Every package's, by package name with "-" and "_" alike.
using ModuleDeclarations = std::unordered_map<std::string, DeclarationsByPath>;

// In the blocks of package `package_name`, a reference whose item is a module
// declared in the module its module path names (a top-level module when it
// has none) gets that module as its module path. A module named like a
// function, constant or static of its parent module is not taken (the name
// brings both), nor a module of another package that code outside that
// package cannot reach: every module from its library root down to it must
// be declared plain `pub`. The crate root's own values are not looked at:
// the name of a top-level module is its module.
void promote_module_imports(std::vector<BuildingBlock>& blocks, std::string_view package_name,
                            const PackageBlockPaths& paths, const ModuleDeclarations& declarations);

// `promote_module_imports` below every package.
void resolve_module_imports(std::vector<BuildingBlock>& packages,
                            const ModuleDeclarations& declarations);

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
