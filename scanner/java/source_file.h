#pragma once
// One Java source file: its package and imports read from the syntax tree,
// its code-line count, and its imports turned into references to the modules
// of the workspace. Each readable file becomes one `Class` block.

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
#include "scanner/tree_sitter.h"

namespace vireloom::scanner::java::source_file {

// The package a file declares ("default" without one) and its imports: the
// names of single-type and on-demand imports, and for a static import both
// its whole name and the type it names a member of.
struct ParsedFile {
  std::string package = "default";
  std::set<std::string> imports;

  bool operator==(const ParsedFile&) const = default;
};

// What the whole scan knows when it maps imports, built once and shared
// read-only by every file.
struct MappingInputs {
  // The module blocks' names in module order.
  std::vector<std::string> module_names;
  // Every Java package a module declares (in full, not its prefixes), to the
  // source sets declaring it: main sources of every module in module order,
  // then tests.
  jvm_modules::DeclaredPackages package_index;
  // Every top-level type ("package.Type", named after its file) to the
  // source sets declaring it, in the same order: a package may be split over
  // modules (an API module and its implementation), and a test fixture
  // copied into several modules.
  std::unordered_map<std::string, std::vector<jvm_modules::Declarer>> type_index;
  // Declared dependency coordinates that name no module ("group:name").
  std::vector<std::string> declared_externals;
  ScanConfig config;
};

// Text the grammar cannot read gives "default" and no imports; text that
// needs more parse or query work than its budget allows is too complex.
std::expected<ParsedFile, ts::TooComplex> parse_file(std::string_view content);

// Lines that are neither blank, nor line comments, nor inside a block
// comment that starts a line.
std::uint64_t calculate_file_loc(std::string_view content);

// One reference per import that leads to a module of the workspace,
// through the longest package the importer sees declared (see
// `jvm_modules::declared_package`): the module declaring the imported type
// when its file is known, else the one declaring that package; among
// several, the importer's own module first. An import whose package no
// workspace file declares is outside the workspace: JDK imports and the
// others give none, except that with the nested flag set an import matching
// a declared outside library gives an outside reference (empty package).
std::vector<DependencyReference> convert_imports_to_dependencies(
    const std::set<std::string>& imports, const jvm_modules::Importer& importer,
    const MappingInputs& inputs);

// A read file's package and its Class block (name and path the file's stem,
// the line count, the references).
struct ScannedFile {
  std::string package;
  BuildingBlock block;
};

// The parse and line count of one file, before its imports are mapped.
struct ReadFile {
  std::filesystem::path path;
  ParsedFile parsed;
  std::uint64_t loc = 0;
};

// Compiles the queries `read_file` runs, side by side, ahead of the first
// file: a scan starts it while it reads the build files, so that no file of
// the stream waits for them. Safe to call from any thread, any number of
// times.
void compile_queries();

// None when the file cannot be read; bytes that are not UTF-8 read as U+FFFD. A file too complex to
// parse keeps the default package and no imports, and adds its warning to
// `warnings`.
std::optional<ReadFile> read_file(const std::filesystem::path& path,
                                  std::vector<std::string>& warnings);

// The Class block of a read file, with its imports mapped as written in
// `importer`.
ScannedFile to_class_block(const ReadFile& file, const MappingInputs& inputs,
                           const jvm_modules::Importer& importer);

// The file's stem, or "unknown" when it has none or it is not UTF-8.
std::string class_name(const std::filesystem::path& path);

}  // namespace vireloom::scanner::java::source_file
