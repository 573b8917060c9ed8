/*
 * Turns one Java source file into a class block in two stages. Reading parses the text with
 * tree-sitter, takes the package name and the imported names, and counts lines of code. Later,
 * once the package and type indexes exist, the imports are mapped to the modules that declare them
 * and stored as dependencies of the block. The compiled queries are shared by the calls through
 * function-local statics, so they may be compiled ahead of the first parse. Queries run under a
 * work budget, and a file that exceeds it is kept without package or imports.
 */
#include "scanner/java/source_file.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/file_read.h"
#include "core/text.h"
#include "scanner/line_count.h"
#include "scanner/performance/parallel.h"
#include "scanner/regex.h"
#include "scanner/tree_sitter.h"

namespace vireloom::scanner::java::source_file {

namespace {

namespace fs = std::filesystem;

// Compiled once, on first use; initialization of a local static is thread-safe, so concurrent
// parses can share it. Both node kinds are needed: "a.b" is a scoped identifier, a one-part
// package "a" a plain one.
const ts::Query& package_query() {
  static const ts::Query query = ts::Query::compile_or_abort(
      ts::java(), "(package_declaration [(scoped_identifier) (identifier)] @package_name)",
      "valid package query");
  return query;
}

// Also matches static imports, whose names add_imports has to filter out again.
const ts::Query& import_query() {
  static const ts::Query query = ts::Query::compile_or_abort(
      ts::java(), "(import_declaration (scoped_identifier) @import_path)", "valid import query");
  return query;
}

const ts::Query& static_import_query() {
  static const ts::Query query = ts::Query::compile_or_abort(
      ts::java(), "(import_declaration \"static\" (scoped_identifier) @static_import)",
      "valid static import query");
  return query;
}

// A dotted name as written, with the blanks and line breaks it may be
// spread over taken out.
std::string compact_name(std::string_view text) {
  // For example "com . acme" gives "com.acme".
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\n') out.push_back(c);
  }
  return out;
}

// The nodes that can hold package and import declarations, in document order:
// those declarations themselves (they stand at the top level) and any subtree
// with a syntax error, inside which error recovery may have put one. Querying
// only these, rather than the whole tree, skips the class bodies that make up
// nearly all of a file.
std::vector<TSNode> declaration_nodes(TSNode root) {
  std::vector<TSNode> nodes;
  for (const TSNode child : ts::children(root)) {
    const std::string_view type = ts_node_type(child);
    // The error check comes last on purpose: a class body without errors is skipped, one with a
    // syntax error is searched as well.
    if (type == "package_declaration" || type == "import_declaration" || ts_node_has_error(child)) {
      nodes.push_back(child);
    }
  }
  return nodes;
}

// Whether a static import's declaration ends in ".*" (all members of the type).
bool imports_all_members(TSNode name) {
  // The captured name is a child of the import declaration and the asterisk is its sibling, so the
  // star is not part of the captured text and has to be looked for through the parent.
  const TSNode declaration = ts_node_parent(name);
  if (ts_node_is_null(declaration)) return false;
  return std::ranges::any_of(ts::children(declaration), [](TSNode child) {
    return std::string_view(ts_node_type(child)) == "asterisk";
  });
}

// False when a query ran out of its work budget. A static import names a
// type (its members are no blocks): `a.b.C.m` and `a.b.C.*` both give `a.b.C`.
bool add_imports(TSNode node, std::string_view content, std::set<std::string>& imports) {
  // Static imports go first because the plain query matches them too; their positions are needed
  // to leave them out of the second pass.
  auto statics = ts::captures_named_bounded(static_import_query(), node, content, "static_import");
  if (!statics) return false;
  std::set<std::uint32_t> static_names;
  for (const ts::Capture& capture : *statics) {
    // Recorded before the UTF-8 check, so a static import with an unreadable name is not picked up
    // again as a plain one.
    static_names.insert(ts_node_start_byte(capture.node));
    if (!text::is_valid_utf8(capture.text)) continue;
    std::string name = compact_name(capture.text);
    if (!imports_all_members(capture.node)) {
      // Cuts off the member: "a.b.C.m" becomes "a.b.C". A name without a dot becomes empty and is
      // dropped below.
      const std::size_t dot = name.rfind('.');
      name.resize(dot == std::string::npos ? 0 : dot);
    }
    if (!name.empty()) imports.insert(std::move(name));
  }
  auto plain = ts::captures_named_bounded(import_query(), node, content, "import_path");
  if (!plain) return false;
  for (const ts::Capture& capture : *plain) {
    // Both queries capture the same name node, so an equal start byte identifies a static import
    // already handled.
    if (static_names.contains(ts_node_start_byte(capture.node))) continue;
    if (!text::is_valid_utf8(capture.text)) continue;
    std::string name = compact_name(capture.text);
    if (name.size() >= 2 && name.ends_with(".*")) name.resize(name.size() - 2);
    if (!name.empty()) imports.insert(std::move(name));
  }
  return true;
}

// The dot that ends each prefix keeps the match to whole segments: "java.util.List" is a JDK
// import, "javafoo.Bar" is not.
bool is_jdk_import(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kPrefixes{"java.", "javax.", "sun.", "com.sun.",
                                                             "jdk."};
  return std::ranges::any_of(kPrefixes, [&](std::string_view p) { return name.starts_with(p); });
}

// ASCII letters are decided without a regex. Other first characters go through a Unicode pattern
// compiled once; if that compilation failed, the segment counts as not upper case.
bool starts_upper_case(std::string_view segment) {
  if (segment.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(segment.front());
  if (first < 0x80) return first >= 'A' && first <= 'Z';
  static const std::optional<regex::Pattern> upper = regex::Pattern::compile(R"(\A\p{Uppercase})");
  return upper && upper->first_match(segment).has_value();
}

// The type an import names, judged by Java's naming convention: "a.b.C" gives "C", while "a.b.c"
// gives an empty string because its last segment looks like a package. A name without a dot gives
// an empty string too.
std::string item_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view last = name.substr(dot + 1);
  return starts_upper_case(last) ? std::string(last) : std::string();
}

// Finds the module an imported name belongs to. declared_package first finds the package part;
// then the segment after it is tried as a type, since a package may be declared by several modules
// and the type tells which one is meant. If that type is not indexed, the package's own declarer
// is used.
std::optional<std::string> module_by_package(std::string_view name,
                                             const jvm_modules::Importer& importer,
                                             const MappingInputs& inputs) {
  const auto type_declarer = [&](std::string_view type) -> const jvm_modules::Declarer* {
    auto declared = inputs.type_index.find(std::string(type));
    if (declared == inputs.type_index.end()) return nullptr;
    // Several modules may declare the same type, so the choice depends on who imports it.
    return jvm_modules::chosen_declarer(declared->second, importer);
  };
  const std::optional<jvm_modules::PackageMatch> match = jvm_modules::declared_package(
      name, inputs.package_index, importer,
      [&](std::string_view type) { return type_declarer(type) != nullptr; });
  if (!match) return std::nullopt;
  if (match->package.size() < name.size()) {
    // Finds the end of the segment after the package. For "a.b.C.D" with package "a.b" the search
    // starts at index 4 and stops at 5, giving "a.b.C". Without a further dot the result is npos,
    // and substr takes the whole name.
    const std::size_t next = name.find('.', match->package.size() + 1);
    if (const jvm_modules::Declarer* declarer = type_declarer(name.substr(0, next))) {
      return declarer->module;
    }
  }
  return match->declarer->module;
}

// Coordinates are compared as dotted text: "org.x:my-lib" becomes "org.x.my.lib" and has to occur
// somewhere in the imported name.
bool names_declared_external(std::string_view name, const MappingInputs& inputs) {
  return std::ranges::any_of(inputs.declared_externals, [&](const std::string& coordinates) {
    std::string dotted = coordinates;
    std::ranges::replace(dotted, ':', '.');
    std::ranges::replace(dotted, '-', '.');
    return name.find(dotted) != std::string_view::npos;
  });
}

}  // namespace

// Exceeding a work budget, in the parse or in a query, is reported as an error and discards what
// was gathered. If the parse stops for another reason, the result is an empty ParsedFile, which
// means no package and no imports.
std::expected<ParsedFile, ts::TooComplex> parse_file(std::string_view content) {
  ParsedFile parsed;
  auto tree = ts::parse(ts::Grammar::Java, content);
  if (!tree) {
    if (tree.error() == ts::ParseStop::TooComplex) return std::unexpected(ts::TooComplex{});
    return parsed;
  }
  bool package_found = false;
  for (const TSNode node : declaration_nodes(tree->root())) {
    if (!package_found) {
      // Runs per declaration node until one yields a match; after that the remaining nodes are
      // searched for imports only.
      auto packages = ts::run_query_bounded(package_query(), node, content);
      if (!packages) return std::unexpected(ts::TooComplex{});
      if (!packages->empty()) {
        for (const ts::Capture& capture : packages->front().captures) {
          if (!text::is_valid_utf8(capture.text)) continue;
          std::string name = compact_name(capture.text);
          if (!name.empty()) {
            parsed.package = std::move(name);
            break;
          }
        }
        // Only the first package declaration counts, named or not.
        package_found = true;
      }
    }
    if (!add_imports(node, content, parsed.imports)) return std::unexpected(ts::TooComplex{});
  }
  return parsed;
}

std::uint64_t calculate_file_loc(std::string_view content) {
  std::uint64_t count = 0;
  bool in_block_comment = false;
  lines::for_each_line(content, [&](std::string_view line, std::uint64_t) {
    const std::string_view trimmed = text::trim(line);
    if (in_block_comment) {
      if (trimmed.find("*/") != std::string_view::npos) in_block_comment = false;
      return;
    }
    if (trimmed.empty()) return;
    // A single character, such as a closing brace, is too short to start a comment.
    if (trimmed.size() == 1) {
      ++count;
      return;
    }
    if (trimmed.starts_with("/*")) {
      in_block_comment = trimmed.find("*/") == std::string_view::npos;
      return;
    }
    if (trimmed.starts_with("//")) return;
    ++count;
  });
  return count;
}

// Maps each import to at most one reference, in the sorted order of the set. JDK names are dropped
// first, then a declaring module is looked for, and only in a nested scan does a declared outside
// library count. Names that fit none of these leave no reference.
std::vector<DependencyReference> convert_imports_to_dependencies(
    const std::set<std::string>& imports, const jvm_modules::Importer& importer,
    const MappingInputs& inputs) {
  std::vector<DependencyReference> references;
  for (const std::string& name : imports) {
    if (is_jdk_import(name)) continue;
    // A module's name says nothing of the packages it declares: an outside
    // library's package may well hold a segment named like a module.
    if (std::optional<std::string> module = module_by_package(name, importer, inputs)) {
      references.push_back(
          DependencyReference::make(std::move(*module), jvm_modules::dotted_module_path(name), item_of(name)));
    } else if (inputs.config.nested_scan && names_declared_external(name, inputs)) {
      // An outside library has no module here, so the reference carries an empty name and no path.
      references.push_back(DependencyReference::make(std::string(), std::nullopt, item_of(name)));
    }
  }
  return references;
}

// A file name that is not valid UTF-8 cannot serve as a block name, so it falls back to a fixed
// one.
std::string class_name(const fs::path& path) {
  const std::string stem = path.stem().string();
  if (stem.empty() || !text::is_valid_utf8(stem)) return "unknown";
  return stem;
}

// Calling each accessor once fills its static. A parse that starts meanwhile waits for the query
// it needs instead of compiling a second copy.
void compile_queries() {
  parallel::invoke([] { package_query(); }, [] { import_query(); },
                   [] { static_import_query(); });
}

// Returns nothing when the content cannot be read. A file too complex to parse still yields a
// result and adds a warning, as its line count comes from the text and needs no syntax tree.
std::optional<ReadFile> read_file(const fs::path& path, std::vector<std::string>& warnings) {
  auto content = file_read::read_source_file(path);
  if (!content) return std::nullopt;
  std::expected<ParsedFile, ts::TooComplex> parsed = parse_file(*content);
  // Too complex: the file keeps the default package and no imports.
  if (!parsed) warnings.push_back(ts::too_complex_warning(path));
  return ReadFile{path, std::move(parsed).value_or(ParsedFile{}), calculate_file_loc(*content)};
}

// Needs the finished indexes in the inputs, so it runs after reading. The package travels beside
// the block, not inside it, so the caller can place the class in its package.
ScannedFile to_class_block(const ReadFile& file, const MappingInputs& inputs,
                           const jvm_modules::Importer& importer) {
  std::string name = class_name(file.path);
  BuildingBlock block =
      BuildingBlock::with_path(name, name, BuildingBlockKind::Class, Language::Java);
  block.loc = file.loc;
  block.dependencies =
      convert_imports_to_dependencies(file.parsed.imports, importer, inputs);
  return ScannedFile{file.parsed.package, std::move(block)};
}

}  // namespace vireloom::scanner::java::source_file
