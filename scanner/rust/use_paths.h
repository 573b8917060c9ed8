#pragma once
// The references of one Rust source file: every `use` item and every
// qualified path in the code that names the own crate, a module of the file,
// a workspace package, a declared dependency or a standard crate, brought to
// a crate-rooted form and mapped through the re-export tables.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/rust/package_finder.h"
#include "scanner/rust/re_exports.h"
#include "scanner/tree_sitter.h"

namespace vireloom::scanner::rust {

namespace syntax {
class ItemMacros;
}

// What every file of one scan shares, read-only.
struct UseContext {
  // The package names of the scan, as written in the manifests.
  std::unordered_set<std::string> workspace_packages;
  // The crates that the manifests of the workspace declare.
  std::unordered_set<std::string> referenced_packages;
  // Keep references to crates outside the workspace (a nested scan).
  bool nested_scan = false;
  const ReExportTables* re_exports = nullptr;
};

// What is fixed for one file.
struct FileContext {
  std::string_view file_path;       // the `file` of every location
  std::string_view current_module;  // "app::net::tcp", "app::net::mod", "app::lib"
  std::string_view package_name;    // as in the manifest
  // The package's renamed dependencies: a path starting with one stands for
  // the crate it names. Null when there are none.
  const package_finder::CrateRenames* renames = nullptr;
};

std::vector<DependencyReference> extract_use_statements_with_re_exports(std::string_view source,
                                                                        const FileContext& file,
                                                                        const UseContext& scan);
// The same for a file already parsed: `tree` is the file's clean parse, or
// null when the file does not parse (its plain `use` and `extern crate` lines
// are read instead); `macros`, the item macros of that parse, when known.
std::vector<DependencyReference> extract_use_statements_from_tree(
    const ts::Tree* tree, std::string_view source, const FileContext& file,
    const UseContext& scan, const syntax::ItemMacros* macros = nullptr);

// `path` with a leading `self`, `super` (each one climbing a module) or
// `crate` read against `module`; other paths unchanged. None when the path
// climbs above the crate root or names no module at all.
std::optional<std::string> normalize_use_path(std::string_view path, std::string_view module,
                                              std::string_view package_name);

// The reference a crate-rooted path stands for: into the own package or a
// workspace package (with a module path from three segments on), or, with
// `keep_external`, into any crate. None otherwise.
std::optional<DependencyReference> parse_dependency_path(std::string_view path,
                                                         std::string_view package_name,
                                                         bool keep_external,
                                                         const std::unordered_set<std::string>& workspace_packages);

}  // namespace vireloom::scanner::rust
