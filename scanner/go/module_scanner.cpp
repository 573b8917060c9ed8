/*
 * Turns the Go packages of a workspace into trees of building blocks whose files carry their
 * import references. A first pass reads each package's go.mod for its module path; the resulting
 * module list then lets an import be told apart as own module, sibling module, standard library or
 * external. During the scan each file goes through read_go_source, which uses tree-sitter or a
 * line-based fallback, and then through convert_imports_to_dependencies. Files of external test
 * packages are noted in a set shared through the module context while scanning. Once a tree is
 * assembled, that set is used to move them into blocks of their own, so the split must come after
 * the scan.
 */
#include "scanner/go/module_scanner.h"

#include <algorithm>
#include <utility>

#include "core/file_read.h"
#include "core/log.h"
#include "core/text.h"
#include "scanner/go/package_finder.h"
#include "scanner/line_count.h"
#include "scanner/source_paths.h"
#include "scanner/source_tree.h"
#include "scanner/tree_sitter.h"

namespace vireloom::scanner::go::module_scanner {

namespace {

namespace fs = std::filesystem;


// The function-local static is compiled on the first call and shared from then on; C++ makes that
// initialization safe when several threads arrive at once.
const ts::Query& import_query() {
  static const ts::Query query = ts::Query::compile_or_abort(
      ts::go(), "(import_spec path: (interpreted_string_literal) @import_path)",
      "the Go import query compiles");
  return query;
}

// A path without a slash is its own last segment: "net/http" gives "http", "fmt" gives "fmt".
std::string_view last_segment(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Each slash grows the text by one character, so the reserve covers eight slashes without another
// allocation: "api/v1/users" (12) becomes "api::v1::users" (14).
std::string double_colons(std::string_view relative) {
  std::string out;
  out.reserve(relative.size() + 8);
  for (char c : relative) {
    if (c == '/') {
      out += "::";
    } else {
      out += c;
    }
  }
  return out;
}

// The text after the module path and its "/"; "" for the module root.
std::string_view path_below(std::string_view module_path, std::string_view import_path) {
  // The import path must already be known to lie in the module, as module_contains or
  // owning_module establish; substr throws if the module path is the longer one.
  std::string_view rest = import_path.substr(module_path.size());
  while (rest.starts_with('/')) rest.remove_prefix(1);
  return rest;
}

// Removes every quote at either end, so an empty literal comes out as an empty view, which
// read_go_source then drops. The result still points into the caller's text.
std::string_view strip_quotes(std::string_view text) {
  while (text.starts_with('"')) text.remove_prefix(1);
  while (text.ends_with('"')) text.remove_suffix(1);
  return text;
}

// The workspace module that holds an import path: the longest module path
// that contains it. Modules nest (a "go.work" may use "." beside "./api"), and
// the enclosing module's walk leaves a nested module's directory to that
// module, so an import into it belongs to the nested module.
const ModuleInfo* owning_module(std::string_view import_path, const std::vector<ModuleInfo>& modules) {
  // With modules "app" and "app/api", the import "app/api/v1" matches both and the second wins on
  // length. The result is null when no module matches; otherwise it points into the list and lasts
  // only as long as the list is unchanged.
  const ModuleInfo* best = nullptr;
  for (const ModuleInfo& module : modules) {
    if (!module_contains(module.module_path, import_path)) continue;
    if (best == nullptr || module.module_path.size() > best->module_path.size()) best = &module;
  }
  return best;
}

// The package name of a module of the list (named apart from others that end
// alike), or the one its path gives.
std::string package_name_of(std::string_view module_path, const std::vector<ModuleInfo>& modules) {
  // The lookup needs the exact module path, not a prefix, and the listed name takes precedence
  // over the derived one so that references use the name the workspace gave the package.
  const auto found = std::ranges::find(modules, module_path, &ModuleInfo::module_path);
  return found == modules.end() ? std::string(package_finder::module_name(module_path)) : found->name;
}

// A name that ends in "_test" after at least one other character.
bool is_test_stem(std::string_view stem) {
  return text::char_count(stem) >= 5 && stem.ends_with("_test");
}

// Only the last extension is cut: "client.pb.go" gives "client.pb". A name whose only dot comes
// first is kept whole, since cutting it would leave nothing.
std::string file_stem_name(std::string_view file_name) {
  if (!text::is_valid_utf8(file_name)) return "unknown";
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(file_name);
  return std::string(file_name.substr(0, dot));
}

bool is_go_file(std::string_view file_name) { return name_extension(file_name) == "go"; }

// The Go import path of a directory of the module.
std::string directory_import_path(const fs::path& directory, const ModuleContext& module) {
  // The relative text is empty for the module's own directory, and that must not leave a trailing
  // slash: the result is compared for equality with import paths to spot a package importing
  // itself.
  const std::string relative = relative_path_text(directory, module.module_directory);
  if (relative.empty()) return module.module_path;
  return module.module_path + "/" + relative;
}

source_tree::FileOutcome scan_go_file(const fs::path& file, const ModuleContext& module) {
  std::string stem = file_stem_name(file.filename().native());
  // Worked out before the call below, because the stem is moved into it and can't be read
  // afterwards.
  const bool test_file = is_test_stem(stem);
  return source_tree::scan_source_file(
      file, module.root, std::move(stem), Language::Go,
      [&](std::string_view text, const std::string& path, Warnings& warnings) {
        auto source = read_go_source(text, warnings);
        // A missing source here means the input was too complex. The file then yields a warning
        // and no references; an ordinary parser failure has already been handled by the fallback.
        if (!source) {
          warnings.push_back(ts::too_complex_warning(file));
          return std::vector<DependencyReference>{};
        }
        std::string directory_path = directory_import_path(file.parent_path(), module);
        // Both conditions are needed: a test file may belong to the folder's normal package, and a
        // package name ending in "_test" alone doesn't make a file a test.
        if (test_file && is_test_stem(source->package_name)) {
          // The path recorded here is later compared with the path of the file's block in
          // split_external_tests, so both must have the same form.
          module.external_tests->add(path);
          // Go's own import path of such a package: it imports its folder's
          // package like any other, so that import is a reference.
          directory_path += "_test";
        }
        return convert_imports_to_dependencies(source->imports, directory_path,
                                               module.module_path, module.modules,
                                               module.config.nested_scan, path);
      });
}

// A block without a line count adds nothing, so a missing count and a count of zero give the same
// sum.
std::uint64_t summed_loc(const std::vector<BuildingBlock>& blocks) {
  std::uint64_t total = 0;
  for (const BuildingBlock& block : blocks) total += block.loc.value_or(0);
  return total;
}

// Puts the root's external test package beside the root files' group: the
// package's completion places the group first, then the other children in
// their order.
void place_root_external_tests(BuildingBlock& tree, const ExternalTestFiles& tests,
                               const std::string& package_name) {
  // With no recorded files the tree is left untouched, which spares the recursive walk.
  if (tests.empty()) return;
  std::optional<BuildingBlock> root_tests = split_external_tests(tree, tests, package_name + "_test");
  if (!root_tests) return;
  const auto first_directory = std::ranges::find_if(
      tree.children, [](const BuildingBlock& child) { return child.kind != BuildingBlockKind::File; });
  tree.children.insert(first_directory, std::move(*root_tests));
}

std::vector<ModuleInfo> module_list(const std::vector<BuildingBlock>& packages,
                                    const std::vector<std::string>& module_paths) {
  std::vector<ModuleInfo> modules;
  for (std::size_t i = 0; i < packages.size(); ++i) {
    if (!module_paths[i].empty()) modules.push_back(ModuleInfo{packages[i].name, module_paths[i]});
  }
  return modules;
}

// An empty package path stands for the workspace root itself.
fs::path package_directory(const BuildingBlock& package, const fs::path& root) {
  return package.path.empty() ? root : root / fs::path(package.path);
}

// The callbacks hold the context by reference, so it must stay alive and at the same address for
// as long as the rules are in use.
source_tree::TreeRules module_tree_rules(const ModuleContext& module) {
  const auto excluded = [&module](const walk::DirEntry& entry) {
    return package_finder::leaves_out_of_module(entry, module.root, module.config);
  };
  source_tree::TreeRules rules;
  rules.language = Language::Go;
  rules.root = module.root;
  rules.skip_entry = excluded;
  rules.is_source_file = [&module](const walk::DirEntry& entry) {
    if (!is_go_file(entry.name)) return false;
    // With tests switched off, test files are rejected by name before they are read, so no
    // external test package is recorded for them.
    return module.config.include_tests || !is_test_stem(file_stem_name(entry.name));
  };
  // A directory that belongs to another package is left to that package's own walk; otherwise its
  // files would appear and be counted under both. Paths are compared relative to the workspace
  // root, as the package paths are.
  rules.skip_subdirectory = [&module, excluded](const walk::DirEntry& entry) {
    return excluded(entry) ||
           module.other_package_paths.contains(relative_path_text(entry.path, module.root));
  };
  rules.scan_file = [&module](const fs::path& file) { return scan_go_file(file, module); };
  return rules;
}

}  // namespace

// Packages are completed in place and handed back in their original order. The module list is
// built from all of them before any file is scanned, because an import in the first package may
// point to the last.
Workspace scan_workspace_modules(std::vector<BuildingBlock> packages, const fs::path& root,
                                 const ScanConfig& config) {
  std::vector<std::string> module_paths;
  module_paths.reserve(packages.size());
  for (const BuildingBlock& package : packages) {
    auto text = file_read::read_utf8_file(package_directory(package, root) / "go.mod");
    // An unreadable go.mod still pushes an empty string, which keeps this vector aligned with the
    // packages.
    module_paths.push_back(text ? extract_module_path_from_go_mod(*text) : std::string());
  }
  const std::vector<ModuleInfo> modules = module_list(packages, module_paths);
  std::unordered_set<std::string> module_names;
  for (const ModuleInfo& module : modules) module_names.insert(module.name);

  // Every module is listed first and their files are scanned together; the
  // packages are then completed one after another, in order.
  std::vector<ModuleContext> contexts;
  // Required for correctness, not only speed: the rules added to the batch refer to elements of
  // this vector, and a reallocation in the loop would leave those references dangling.
  contexts.reserve(packages.size());
  source_tree::TreeBatch batch(module_pass::Scope::of(root, config));
  for (std::size_t i = 0; i < packages.size(); ++i) {
    ModuleContext& module = contexts.emplace_back(ModuleContext{
        package_directory(packages[i], root), root, module_paths[i], modules, config, {}});
    for (const BuildingBlock& other : packages) {
      if (other.path != packages[i].path) module.other_package_paths.insert(other.path);
    }
    // One directory is added per package, in package order, which is what lets assemble(i) below
    // be paired with packages[i].
    batch.add(module.module_directory, module_tree_rules(module));
  }
  batch.scan();
  for (std::size_t i = 0; i < packages.size(); ++i) {
    BuildingBlock tree = batch.assemble(i);
    // Needs the finished scan, since the file callbacks fill the set, and comes before completion
    // so that the test block is already among the children when the package is completed.
    place_root_external_tests(tree, *contexts[i].external_tests, packages[i].name);
    source_tree::complete_package(packages[i], std::move(tree), Language::Go, module_names);
  }
  return Workspace{std::move(packages)};
}

// Scans a single module. External test files are recorded in the context but stay among their
// folder's children; separating them takes a later call to split_external_tests.
BuildingBlock build_module_tree(const fs::path& directory, const ModuleContext& module) {
  return source_tree::build_tree(directory, module_tree_rules(module),
                                 module_pass::Scope::of(module.root, module.config));
}

// The first matching line wins and later ones are ignored. "module app // note" gives "app"; text
// without such a line gives an empty string, which module_contains treats as containing nothing.
std::string extract_module_path_from_go_mod(std::string_view text) {
  std::string module_path;
  bool found = false;
  lines::for_each_line(text, [&](std::string_view raw, std::uint64_t) {
    if (found) return;
    const std::string_view line = text::trim(raw);
    if (text::char_count(line) <= 6 || !line.starts_with("module ")) return;
    std::string_view rest = line.substr(7);
    if (const std::size_t comment = rest.find("//"); comment != std::string_view::npos) {
      rest = rest.substr(0, comment);
    }
    module_path = std::string(text::trim(rest));
    found = true;
  });
  return module_path;
}

bool module_contains(std::string_view module_path, std::string_view import_path) {
  if (module_path.empty() || !import_path.starts_with(module_path)) return false;
  // The character after the prefix must be a slash, so that "app" contains "app/api" but not
  // "application". The size test comes first and guards the index.
  return import_path.size() == module_path.size() || import_path[module_path.size()] == '/';
}

// The lock lets file callbacks on different threads record into the same set; the two readers
// below take it too.
void ExternalTestFiles::add(std::string path) {
  const std::scoped_lock lock(mutex_);
  paths_.insert(std::move(path));
}

bool ExternalTestFiles::contains(const std::string& path) const {
  const std::scoped_lock lock(mutex_);
  return paths_.contains(path);
}

bool ExternalTestFiles::empty() const {
  const std::scoped_lock lock(mutex_);
  return paths_.empty();
}

// Works bottom-up and changes the directory in place. Suppose folder "api" holds client.go with 40
// lines and client_test.go with 25, the latter in an external test package. Then "api" keeps 40, a
// sibling "api_test" follows it with 25, and the parent still sums to 65. The directory's own test
// block is returned, not inserted, because only the caller can place it beside the directory.
std::optional<BuildingBlock> split_external_tests(BuildingBlock& directory,
                                                  const ExternalTestFiles& tests,
                                                  std::string test_block_name) {
  std::vector<BuildingBlock> kept;
  std::vector<BuildingBlock> external;
  bool changed = false;
  for (BuildingBlock& child : directory.children) {
    if (child.kind == BuildingBlockKind::File) {
      if (tests.contains(child.path)) {
        external.push_back(std::move(child));
        changed = true;
      } else {
        kept.push_back(std::move(child));
      }
      continue;
    }
    // Saved before the recursion, which may rewrite the count. A difference afterwards shows that
    // something deeper moved even when the child returned no block of its own.
    const std::optional<std::uint64_t> before = child.loc;
    std::optional<BuildingBlock> child_tests = split_external_tests(child, tests, child.name + "_test");
    changed = changed || child_tests || child.loc != before;
    // A folder left without children is dropped, so one that held only external tests is replaced
    // by its test block.
    if (!child.children.empty()) kept.push_back(std::move(child));
    if (child_tests) kept.push_back(std::move(*child_tests));
  }
  directory.children = std::move(kept);
  // An untouched folder keeps its count as it was (none for one that could
  // not be listed).
  if (changed) directory.loc = summed_loc(directory.children);
  if (external.empty()) return std::nullopt;
  // The block shares the directory's path, since its files still live there; only its name tells
  // the two apart.
  BuildingBlock block = BuildingBlock::with_path(std::move(test_block_name), directory.path,
                                                 BuildingBlockKind::Module, Language::Go);
  block.loc = summed_loc(external);
  block.children = std::move(external);
  return block;
}

std::expected<ImportOccurrences, ts::TooComplex> extract_imports(std::string_view source,
                                                                 Warnings& warnings) {
  auto read = read_go_source(source, warnings);
  if (!read) return std::unexpected(read.error());
  return std::move(read->imports);
}

// The name ends at the first blank, slash or semicolon, so "package api; import" and "package
// api// note" both give "api". Without a package line the result is empty, which doesn't count as
// a test package.
std::string fallback_package_name(std::string_view source) {
  std::string name;
  bool found = false;
  lines::for_each_line(source, [&](std::string_view raw, std::uint64_t) {
    if (found) return;
    const std::string_view line = text::trim(raw);
    if (!line.starts_with("package ")) return;
    const std::string_view rest = text::trim(line.substr(8));
    name = std::string(rest.substr(0, rest.find_first_of(" \t/;")));
    found = true;
  });
  return name;
}

// There are three outcomes: a source read from the syntax tree, one read line by line with a
// warning when parsing fails, or an error when the parse or a query hits its complexity limit. The
// limit is not answered with the fallback; the caller decides what to report.
std::expected<GoSource, ts::TooComplex> read_go_source(std::string_view source,
                                                       Warnings& warnings) {
  const auto by_lines = [&] {
    return GoSource{fallback_extract_imports(source), fallback_package_name(source)};
  };
  auto tree = ts::parse(ts::Grammar::Go, source);
  if (!tree && tree.error() == ts::ParseStop::TooComplex) return std::unexpected(ts::TooComplex{});
  if (!tree) {
    warnings.push_back("tree-sitter failed to parse Go file — using fallback");
    return by_lines();
  }
  // Imports are top-level declarations: the query runs only over those (and
  // over top-level error nodes that may hold one), not over function bodies.
  GoSource read;
  const TSNode root = tree->root();
  for (const TSNode child : ts::children(root)) {
    const std::string_view type = ts_node_type(child);
    // Only the first clause that yields a name counts, so a stray second clause in broken source
    // can't replace it.
    if (type == "package_clause" && read.package_name.empty()) {
      for (const TSNode part : ts::children(child)) {
        if (std::string_view(ts_node_type(part)) == "package_identifier") {
          read.package_name = std::string(ts::node_text(part, source));
        }
      }
      continue;
    }
    if (type != "import_declaration" && !ts_node_is_error(child)) continue;
    auto captures = ts::captures_named_bounded(import_query(), child, source, "import_path");
    // Hitting the limit discards the imports collected so far, so callers don't mistake a partial
    // list for a complete one.
    if (!captures) return std::unexpected(captures.error());
    for (const ts::Capture& capture : *captures) {
      const std::string_view path = strip_quotes(capture.text);
      if (path.empty()) continue;
      // Tree-sitter rows start at zero while reported lines start at one. The text of the source
      // line is stored with the import as its statement.
      read.imports.add(path, ImportOccurrence{capture.start.row + 1ULL,
                                              std::string(line_text_at(source, capture.start_byte))});
    }
  }
  return read;
}

ImportOccurrences fallback_extract_imports(std::string_view source) {
  ImportOccurrences imports;
  // Carried from line to line: between "import (" and ")" each line is taken as an import spec,
  // while elsewhere a line needs the "import " keyword.
  bool block_open = false;
  lines::for_each_line(source, [&](std::string_view raw, std::uint64_t row) {
    const std::string_view line = text::trim(raw);
    const auto add = [&](std::string_view candidate) {
      // The candidate may have lost its keyword, but the stored statement is the whole trimmed
      // line. For import str "strings" the target is strings and the statement keeps the alias.
      if (std::optional<std::string> path = parse_import_line(candidate)) {
        imports.add(*path, ImportOccurrence{row + 1, std::string(line)});
      }
    };
    if (text::char_count(line) > 1 && line.starts_with("//")) return;
    if (line == "import (") {
      block_open = true;
      return;
    }
    if (block_open) {
      if (line == ")") {
        block_open = false;
      } else {
        add(line);
      }
      return;
    }
    if (text::char_count(line) < 7 || line.starts_with("import (")) return;
    if (line.starts_with("import ")) add(text::trim(line.substr(7)));
  });
  return imports;
}

std::optional<std::string> parse_import_line(std::string_view line) {
  // The comment is cut first, so that a quoted word inside it isn't taken for a path.
  if (const std::size_t comment = line.find("//"); comment != std::string_view::npos) {
    line = line.substr(0, comment);
  }
  line = text::trim(line);
  const std::size_t open = line.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = line.find('"', open + 1);
  if (close == std::string_view::npos || close == open + 1) return std::nullopt;
  // For f "fmt" the quotes sit at 2 and 6, so three characters are taken from position 3 and the
  // alias is ignored.
  return std::string(line.substr(open + 1, close - open - 1));
}

// Sorts each import into own module, other workspace module or external package and makes at most
// one reference per target, in the order of the entries. Standard-library imports and the
// package's import of itself give none, and external ones count only in a nested scan.
std::vector<DependencyReference> convert_imports_to_dependencies(
    const ImportOccurrences& imports, std::string_view directory_import_path,
    std::string_view module_path, const std::vector<ModuleInfo>& modules, bool nested_scan,
    std::string_view file_path) {
  std::vector<DependencyReference> references;
  std::unordered_set<std::string> keys;
  const std::string own_package = package_name_of(module_path, modules);
  for (const ImportEntry& entry : imports.entries()) {
    const std::string_view import_path = entry.target;
    // For an external test package the caller passes the folder's path with "_test" added, so its
    // import of the folder's package passes this check and is kept.
    if (import_path == directory_import_path) continue;
    // Workspace modules are tested before the standard-library rule: a module
    // path without a dot ("myapp", the toolchain's own "cmd") is still the
    // module's, and its imports must not vanish as standard library.
    const ModuleInfo* other = owning_module(import_path, modules);
    // Containment alone isn't enough when modules nest. Scanning "app" with "app/api" also listed,
    // the import "app/api/v1" is contained in "app", but the owner's path is longer (7 against 3),
    // so it becomes a cross-module reference. With no owner in the list, containment decides.
    const bool own = module_contains(module_path, import_path) &&
                     (other == nullptr || other->module_path.size() <= module_path.size());
    const std::string_view first_segment = import_path.substr(0, import_path.find('/'));
    // "net/http" has no dot in its first segment and is dropped as standard library, unless a
    // workspace module claims it.
    if (!own && other == nullptr && first_segment.find('.') == std::string_view::npos) continue;
    std::string key;
    std::optional<DependencyReference> reference;
    if (own) {
      const std::string_view relative = path_below(module_path, import_path);
      // In module "app", the import "app/store/sql" gives the path "store::sql" and the item
      // "sql". Importing the module root leaves no relative path, so the package name serves as
      // the item.
      const std::string item(relative.empty() ? own_package : last_segment(relative));
      key = fmt::format("local:{}:{}", relative, item);
      reference = DependencyReference::make(
          own_package, relative.empty() ? std::nullopt : std::optional(double_colons(relative)), item);
    } else if (other != nullptr) {
      const std::string_view relative = path_below(other->module_path, import_path);
      key = fmt::format("cross:{}:{}", other->name, relative);
      reference = DependencyReference::make(
          other->name, relative.empty() ? std::nullopt : std::optional(double_colons(relative)),
          relative.empty() ? other->name : std::string(last_segment(relative)));
    } else if (nested_scan) {
      key = fmt::format("ext:{}", import_path);
      reference = DependencyReference::external(std::string(first_segment),
                                                std::string(last_segment(import_path)));
    } else {
      continue;
    }
    // The prefixes keep the three kinds of key from colliding. Different spellings can still meet
    // in one key, since path_below drops extra slashes; the first one then supplies the reference.
    if (!keys.insert(std::move(key)).second) continue;
    // Only the first occurrence gives the location, however often the target is imported. front()
    // needs a non-empty list, and both readers above add a target together with an occurrence.
    const ImportOccurrence& first = entry.occurrences.front();
    references.push_back(DependencyReference::with_location(
        std::move(*reference), SourceLocation{std::string(file_path), first.line, first.statement}));
  }
  return references;
}

}  // namespace vireloom::scanner::go::module_scanner
