#pragma once
// Two passes over the finished module trees of a scan that a single file
// cannot make: a bare module import gets the module as its module path, and
// a reference into a directory module with submodules points at its "mod"
// block, which carries the "mod.rs" file's own contents.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/workspace.h"

namespace vireloom::scanner::rust {

// The "::"-joined names of every block below `blocks`, `prefix` in front.
void collect_module_paths(const std::vector<BuildingBlock>& blocks, std::string_view prefix,
                          std::unordered_set<std::string>& out);

// In the blocks below, a reference into `package_name` without a module path
// whose item is one of `module_paths` gets the item as its module path.
void promote_bare_imports(std::vector<BuildingBlock>& blocks, std::string_view package_name,
                          const std::unordered_set<std::string>& module_paths);

// `promote_bare_imports` for every package with its own module paths.
void resolve_bare_module_imports(std::vector<BuildingBlock>& packages);

// The paths of the blocks below that have a "mod" child and another child.
void collect_mod_rs_modules_recursive(const std::vector<BuildingBlock>& blocks,
                                      std::string_view prefix,
                                      std::unordered_set<std::string>& out);

// Appends "::mod" to every module path that names a directory module with
// submodules in the package the reference names ("-" and "_" equal).
void fix_mod_rs_module_paths(std::vector<BuildingBlock>& packages);

}  // namespace vireloom::scanner::rust
