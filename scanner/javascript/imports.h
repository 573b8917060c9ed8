#pragma once
// Import extraction and resolution for JavaScript and TypeScript sources: the
// static imports, re-exports (`export ... from`), `require` calls, dynamic and
// `import.meta.glob` imports of one text, each resolved to a package, a module
// path and an item.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/javascript/workspace_layout.h"
#include "scanner/module_pass.h"
#include "scanner/performance/directory_index.h"

namespace vireloom::scanner::javascript::module_scanner {

using module_pass::Warnings;

// What an import is resolved against; all of it is read-only and outlives the
// call.
struct ResolutionContext {
  // The package name, "::" and the file's module path ("web::src::routes::+page").
  std::string_view importing_module_path;
  std::string_view package_name;
  // Names of every package of the scan, compared exactly.
  const PackageNameSet& workspace_packages;
  // Package names that the packages' manifests declare.
  const PackageNameSet& declared_packages;
  // The package's directory.
  const std::filesystem::path& package_root;
  // The package directory relative to the scanned root ("" for the root
  // itself): index probes that would climb above the scanned root are refused.
  std::string_view package_path;
  // The scan's listings: index probes answer from them where they can. None:
  // every probe asks the file system.
  const DirectoryIndex* directory_index = nullptr;
  // The packages of the scan and the source files it reads, and the
  // importing package among them. None: an import is resolved from its text
  // and the package's own folder alone (no manifest entry points, no
  // declaration files, no relative path into another package).
  const WorkspaceLayout* layout = nullptr;
  const LayoutPackage* package = nullptr;
};

// The grammar a text is read with: JavaScript (JSX included), TypeScript
// without JSX (where `<number>x` is a cast), or TypeScript with JSX.
enum class Dialect : std::uint8_t { JavaScript, TypeScript, Tsx };

// Where the references of one text are recorded.
struct LocationContext {
  std::string_view file;
  // Lines of the file before the text (a script block's start line minus 1).
  std::uint64_t line_offset = 0;
};

// The JavaScript suffixes, tried in this order; the first that matches is
// removed and nothing more.
std::string strip_js_extensions(std::string_view name);

// Whether a file name or specifier ends in ".svelte.js" or ".svelte.ts": a
// Svelte runes module.
bool is_runes_module_name(std::string_view name);

// The last "::" segment of a module path (the whole path when it has none).
std::string extract_item_from_path(std::string_view module_path);

// `text` with every occurrence of `from` replaced by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// A relative specifier resolved against the directory of the importing module;
// ".." stops at the package root. The package root itself is the empty path.
std::string normalize_relative_path(std::string_view specifier,
                                    std::string_view importing_module_path);

// The text after "$lib/" as a module path below "lib".
std::string normalize_sveltekit_lib_path(std::string_view rest);

// The reference an import states when it names no item (side-effect,
// namespace, dynamic and glob imports): the item comes from the specifier.
DependencyReference parse_import_path(std::string_view specifier,
                                      const ResolutionContext& context, Warnings& warnings);
// The reference for one imported name.
DependencyReference parse_import_with_item(std::string_view specifier, std::string item,
                                           const ResolutionContext& context, Warnings& warnings);

// Every reference of `source`, parsed in `dialect`: import and re-export
// statements, then `require` calls with one string, then dynamic imports, then
// glob imports, each group in document order. Never fails; a text that cannot
// be parsed, or that needs more parse work than its budget allows, gives none
// and a line for the log (naming `location.file`) in `warnings`.
std::vector<DependencyReference> extract_imports_from_js_content(
    std::string_view source, Dialect dialect, const ResolutionContext& context,
    const LocationContext& location, Warnings& warnings);

// The lines of a text: split at "\n" (a "\r" before it belongs to the line
// ending); the text after the last "\n" is a line only when it is not empty.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace vireloom::scanner::javascript::module_scanner
