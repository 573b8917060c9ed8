#pragma once
// One PHP source file as a block of the workspace: its line count, its
// namespace, and a located reference for every name its `use` declarations
// import.

#include <cstdint>
#include <filesystem>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/workspace.h"
#include "scanner/module_pass.h"
#include "scanner/performance/directory_index.h"
#include "scanner/tree_sitter.h"

namespace vireloom::scanner::php::file_scanner {

// Namespace prefix ("App", "App\\Web") → the directories its PSR-4 mapping
// names, relative to the scanned root with "/" between components ("" for the
// root itself), in the manifest's order; most mappings name one.
using PrefixTable = std::unordered_map<std::string, std::vector<std::string>>;

// What a file scan needs to know of its package; shared read-only by the
// workers of one package.
struct FileContext {
  std::filesystem::path root;  // the scanned root, as given
  std::string package_name;
  PrefixTable prefixes;
  // The resolved directory links must stay in; none: the root.
  std::optional<std::filesystem::path> link_boundary = std::nullopt;
  // The scan's directory listings, which answer most presence tests of used
  // names without asking the file system; none: ask it.
  const DirectoryIndex* directory_index = nullptr;
};

// What a `use` imports: a class or namespace, which the class loader finds
// as a file or folder, or a function or constant (`use function`, `use const`),
// which lives in some file of its namespace.
enum class UseKind { ClassOrNamespace, FunctionOrConst };

// One imported name in full (a grouped member carries the group's prefix, an
// alias is left out) and what it imports.
struct UsedName {
  std::string name;
  UseKind kind = UseKind::ClassOrNamespace;

  bool operator==(const UsedName&) const = default;
};

// One `use` declaration: where it stands, its text, and each imported name.
struct UseDeclaration {
  std::uint64_t line = 0;  // from 1
  std::string statement;
  std::vector<UsedName> names;

  bool operator==(const UseDeclaration&) const = default;
};

// A block's path: `path` below `root`, "/"-separated (the whole path when it
// is not below it); bytes that are not UTF-8 are replaced.
std::string relative_text(const std::filesystem::path& path, const std::filesystem::path& root);

// The extension is "php" in any letter case (".PHP" counts, ".phtml" not).
bool is_php_file(const std::filesystem::path& path);

// Lines that are not blank once white space is trimmed; comments, the opening
// tag and HTML text count.
std::uint64_t count_lines(std::string_view text);

// A syntax tree of the text; Failed when the text is too large for the
// parser, TooComplex when it needs more work than its budget allows.
std::expected<ts::Tree, ts::ParseStop> parse_php(std::string_view text);

// The name of the first namespace declaration, in document order. The
// queries of this and `use_declarations` answer TooComplex when they run out
// of their work budget.
std::expected<std::optional<std::string>, ts::TooComplex> file_namespace(const ts::Tree& tree,
                                                                         std::string_view text);

// Every `use` declaration of the file, in document order.
std::expected<std::vector<UseDeclaration>, ts::TooComplex> use_declarations(
    const ts::Tree& tree, std::string_view text);

// The reference a used name stands for, or none: the longest PSR-4 prefix of
// the package that the name starts with, else the file's own top-level
// namespace (none for a file without a namespace). A name neither places in
// the package is another package's and gives no reference.
//
// A class or namespace belongs to the package only where its PSR-4 mapping
// names something that exists: the file ("Prefix\\Sub\\Name" →
// "<dir>/Sub/Name.php") or the folder ("<dir>/Sub/Name") in the first of the
// prefix's directories that holds one, as the class loader looks it up, else
// through a shorter prefix. A name that a prefix maps but that exists in none
// of its directories belongs to another package sharing the prefix (one
// installed under vendor/, say), whatever the file's namespace. The namespace
// rule asks the same of the root: the file "<Name>/<Pieces>.php" or the
// folder "<Name>/<Pieces>" must be there.
//
// A function or constant has no file of its own: its longest prefix decides,
// and of several directories the one holding a file of the name, when there
// is one, else the first.
std::optional<DependencyReference> parse_use_statement(std::string_view use_name,
                                                       std::string_view file_namespace,
                                                       const FileContext& context,
                                                       UseKind kind = UseKind::ClassOrNamespace);

// The `Module` block of a PHP file with its line count and the references of
// its `use` declarations; no block for a file that is not PHP or cannot be
// read (bytes that are not UTF-8 read as U+FFFD). A file too complex to parse keeps its block without
// references and gives the warning that says so. Runs on the work pool.
module_pass::FileOutcome scan_php_file(const std::filesystem::path& file,
                                       const FileContext& context);

}  // namespace vireloom::scanner::php::file_scanner
