#pragma once
// Python imports: the module names a parsed source file imports (plain and
// from-imports, relative ones resolved against the file's place in its
// package, and `importlib.import_module` calls with a literal name), and the
// classification of each name into a reference to the standard library, the
// package itself, another package of the workspace, or an outside package.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "core/workspace.h"

namespace vireloom::scanner::python::imports {

using NameSet = std::unordered_set<std::string>;

// What the file system says about the items of a from-import: Python takes
// `n` in `from m import n` for the submodule `m.n` when the folder of package
// `m` holds one, and for an attribute of `m` otherwise.
struct SubmoduleLookup {
  // The folder of a module of the scanned package, given by its absolute
  // dotted name; none for modules of other packages.
  std::function<std::optional<std::filesystem::path>(std::string_view module)> folder_of;
  // Whether `folder` holds the submodule `name`.
  std::function<bool(const std::filesystem::path& folder, std::string_view name)> holds;
};

// Where a file sits, for resolving its relative imports.
struct FilePlace {
  std::filesystem::path directory;    // the directory holding the file
  std::filesystem::path module_root;  // the directory module names are relative to
  std::string_view package;           // the current package's name
  // None: no item of a from-import is known to be a submodule.
  const SubmoduleLookup* submodules = nullptr;
};

// Appends the module names of every `import` and `from ... import` statement
// below `node`, in document order, and records in `import_function_names` the
// names that `from importlib import import_module [as x]` binds. A from-import
// gives `m.n` for each item `n` that is a submodule of `m`, and `m` once for
// the other items; `from . import *` gives nothing.
void collect_static_imports(TSNode node, std::string_view source, const FilePlace& place,
                            std::vector<std::string>& imports, NameSet& import_function_names);

// Appends the literal first argument of every `importlib.import_module(...)`
// call (or a call of a name in `import_function_names`) below `node`.
void collect_dynamic_imports(TSNode node, std::string_view source,
                             const NameSet& import_function_names,
                             std::vector<std::string>& imports);

// (name, alias) of one imported item of a from-import: ("*", "*") for a
// wildcard, (name, name) for a plain name; none for any other node.
std::optional<std::pair<std::string, std::string>> imported_item_name_and_alias(
    TSNode item, std::string_view source);

// The absolute module name of a relative one ("..billing.tax"): the package
// name and the file's directories below the module root, less one part per
// dot after the first, then the rest of the text.
std::string resolve_relative_import(std::string_view module_text, const FilePlace& place);

// The top-level names of the standard library that are told apart (closed list).
bool is_stdlib_module(std::string_view name);

// The reference of one imported module name; its item is always "*".
DependencyReference classify_dependency(std::string_view import_text,
                                        std::string_view current_package,
                                        const NameSet& workspace_package_names,
                                        const NameSet& root_module_names);

}  // namespace vireloom::scanner::python::imports
