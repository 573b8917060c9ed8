#pragma once
// Kotlin source files of one module: their package names, line counts and
// imports, and the tree of `Package` and `File` blocks they make, with each
// import resolved to the module that declares its package.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/jvm_modules.h"

namespace vireloom::scanner::kotlin::module_scanner {

// What one parse of a source file gives.
struct KotlinFile {
  std::filesystem::path path;
  std::string package;               // "default" for a file without a package header
  std::vector<std::string> imports;  // cleaned, each once, in document order
  std::uint64_t loc = 0;
  // The names of its top-level declarations (classes, objects, interfaces,
  // functions, properties, type aliases), each once, in document order.
  std::vector<std::string> declarations;
};

// Declared package name → the source sets declaring it: the main sources of
// every module in module order, then the test sets.
using PackageIndex = jvm_modules::DeclaredPackages;

// A file that declares a top-level name.
struct DeclaringFile {
  std::string module;
  // The source set block it lies in: "" for main sources, else "test" or
  // "androidTest".
  std::string source_set;
  // Its block's path below its module: the source set block, the package's
  // segments and the file's name, joined by "::".
  std::string block_path;
};

// Where the workspace declares what imports name, main sources first.
struct Declarations {
  // "package.name" → every file declaring that top-level name.
  std::unordered_map<std::string, std::vector<DeclaringFile>> by_name;
  // "package.FileName" → the files of that name in that package.
  std::unordered_map<std::string, std::vector<DeclaringFile>> by_file_name;
};

// What the import resolution of every module of one scan shares, read-only.
struct ResolveContext {
  // An import resolves only through the packages the workspace declares: a
  // package segment named like a module says nothing of who declares it.
  const PackageIndex& package_index;
  // Names the module blocks' own references give that are no module's name
  // (library coordinates in practice), sorted.
  const std::vector<std::string>& external_names;
  bool nested_scan = false;
  // When given, an import goes to the file that declares what it names, and
  // an import through a package shorter than the imported one must name a
  // type declared in it.
  const Declarations* declarations = nullptr;
};

// The package a source text declares; "default" without a header. The error
// is the parser's ("Failed to parse Kotlin content" for a text too large for
// it, or "Kotlin content too complex to parse" when it needs more work than
// its budget allows).
std::expected<std::string, std::string> extract_package_name(std::string_view text);

// Reads and parses one file (bytes that are not UTF-8 read as U+FFFD); none
// when it cannot be read. A text the parser rejects keeps its line count, in
// the "default" package, without imports; so does a text too complex to parse
// within its work budget, with a warning naming the file added to `warnings`.
std::optional<KotlinFile> read_kotlin_file(const std::filesystem::path& path,
                                           std::vector<std::string>& warnings);
KotlinFile analyse_kotlin_source(std::filesystem::path path, std::string_view text,
                                 std::vector<std::string>& warnings);

// A file block's name: the file's stem, or "unknown" when it has none or it
// is not UTF-8.
std::string file_block_name(const std::filesystem::path& path);

// Lines that, trimmed, are neither empty nor begin with "//".
std::uint64_t count_code_lines(std::string_view text);

// The reference one import makes, written in `importer`'s sources, or none
// (platform packages, imports of no workspace module outside a nested scan).
std::optional<DependencyReference> import_reference(std::string_view import,
                                                    const ResolveContext& context,
                                                    const jvm_modules::Importer& importer);

// Appends the package tree of `files` to `children`, groups in package-name
// order, files in the order given; a package segment is matched only among
// `Package` blocks, so a file named like a sub-package stays beside it.
// Imports are resolved as written in `importer`'s sources.
void build_package_hierarchy(const std::vector<KotlinFile>& files, const ResolveContext& context,
                             const jvm_modules::Importer& importer,
                             std::vector<BuildingBlock>& children);

// Sets the count of every block with children to its own count plus its
// children's, bottom up.
void bubble_up_loc(std::vector<BuildingBlock>& blocks);

// Puts the module path in front of the paths of the blocks and all their
// descendants ("::" becomes "/"); a block without a path takes the module's.
void fix_module_paths_recursive(std::vector<BuildingBlock>& blocks, std::string_view module_path);

// Adds every package that a reference below `blocks` names, other than the
// empty one and `module_name`.
void collect_module_dependencies(const std::vector<BuildingBlock>& blocks,
                                 std::string_view module_name, std::set<std::string>& names);

// Whether the first character has the Unicode upper-case property.
bool starts_with_upper_case(std::string_view text);

}  // namespace vireloom::scanner::kotlin::module_scanner
