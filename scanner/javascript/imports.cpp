#include "scanner/javascript/imports.h"

#include <algorithm>
#include <array>
#include <expected>
#include <functional>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "scanner/contract.h"
#include "scanner/parallel.h"
#include "scanner/tree_sitter.h"
#include "scanner/path_probe.h"

namespace vireloom::scanner::javascript::module_scanner {

namespace {

constexpr std::array<std::string_view, 10> kJsSuffixes = {
    ".svelte.ts", ".svelte.js", ".svelte", ".vue", ".tsx", ".jsx", ".mts", ".mjs", ".ts", ".js"};

constexpr std::array<std::string_view, 7> kIndexFileNames = {
    "index.ts", "index.js", "index.tsx", "index.jsx", "index.mjs", "index.svelte", "index.vue"};

constexpr std::string_view kImportQuery = "(import_statement) @import_stmt";
constexpr std::string_view kGlobImportQuery =
    "(call_expression function: (member_expression) @func arguments: (arguments . (string) "
    "@source))";
constexpr std::string_view kDynamicImportQuery =
    "(call_expression function: (import) arguments: (arguments (string) @source))";

// The compiled queries of one grammar that most files need, built once per
// process and only read afterwards.
struct GrammarQueries {
  const TSLanguage* language;
  ts::Query imports;
  ts::Query dynamic_imports;
};

// Compiling a query against a large grammar takes milliseconds (tens for the
// TypeScript one), so the two are compiled side by side.
GrammarQueries build_queries(const TSLanguage* language) {
  std::optional<ts::Query> imports;
  std::optional<ts::Query> dynamic_imports;
  parallel::invoke(
      [&] { imports = ts::Query::compile_or_abort(language, kImportQuery, "valid import query"); },
      [&] {
        dynamic_imports =
            ts::Query::compile_or_abort(language, kDynamicImportQuery, "valid dynamic query");
      });
  return GrammarQueries{language, std::move(*imports), std::move(*dynamic_imports)};
}

const GrammarQueries& javascript_queries() {
  static const GrammarQueries queries = build_queries(ts::javascript());
  return queries;
}

const GrammarQueries& typescript_queries() {
  static const GrammarQueries queries = build_queries(ts::typescript());
  return queries;
}

// The glob query, the costliest to compile, is compiled by the first file
// that names "import.meta.glob": most workspaces have none.
const ts::Query& glob_query(bool typescript) {
  if (typescript) {
    static const ts::Query query =
        ts::Query::compile_or_abort(ts::typescript(), kGlobImportQuery, "valid glob query");
    return query;
  }
  static const ts::Query query =
      ts::Query::compile_or_abort(ts::javascript(), kGlobImportQuery, "valid glob query");
  return query;
}

std::vector<std::string_view> split_on(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  while (true) {
    std::size_t found = text.find(separator, pos);
    if (found == std::string_view::npos) break;
    pieces.push_back(text.substr(pos, found - pos));
    pos = found + separator.size();
  }
  pieces.push_back(text.substr(pos));
  return pieces;
}

std::string join_segments(const std::vector<std::string_view>& segments) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out.append("::");
    out.append(segments[i]);
  }
  return out;
}

// The specifier of a string node: surrounding double quotes, then surrounding
// apostrophes, removed.
std::string_view specifier_of(std::string_view literal) {
  auto strip = [](std::string_view text, char quote) {
    while (!text.empty() && text.front() == quote) text.remove_prefix(1);
    while (!text.empty() && text.back() == quote) text.remove_suffix(1);
    return text;
  };
  return strip(strip(literal, '"'), '\'');
}

// Whether `relative` (a "/"-separated path below the package root) stays
// inside the scanned root once the package's own place below it is counted.
bool stays_inside_scanned_root(std::string_view relative, std::string_view package_path) {
  if (relative.starts_with('/') || relative.starts_with('\\')) return false;
  const std::string from_scanned_root =
      package_path.empty() ? std::string(relative) : fmt::format("{}/{}", package_path, relative);
  return join_within_root({}, from_scanned_root).has_value();
}

// Package, module path and the item an import without names gets.
struct Resolution {
  std::string package;
  std::optional<std::string> module_path;
  std::string default_item;
};

Resolution own_module(const ResolutionContext& context, std::string module_path) {
  std::string item = extract_item_from_path(module_path);
  return {std::string(context.package_name), std::move(module_path), std::move(item)};
}

Resolution resolve_scoped(std::string_view specifier, const ResolutionContext& context) {
  std::size_t first_slash = specifier.find('/');
  if (first_slash == std::string_view::npos) {
    return {std::string(specifier), std::nullopt, "default"};
  }
  std::size_t second_slash = specifier.find('/', first_slash + 1);
  std::string package(specifier.substr(0, second_slash));
  std::optional<std::string> rest;
  if (second_slash != std::string_view::npos) rest = std::string(specifier.substr(second_slash + 1));
  if (context.workspace_packages.contains(package)) {
    std::string module_path = rest.value_or("index");
    return {std::move(package), std::move(module_path), rest.value_or("default")};
  }
  return {std::move(package), std::nullopt, rest.value_or("default")};
}

Resolution resolve_bare_with_path(std::string_view specifier, std::size_t slash,
                                  const ResolutionContext& context) {
  std::string package(specifier.substr(0, slash));
  std::string rest(specifier.substr(slash + 1));
  if (context.workspace_packages.contains(package)) {
    std::string item = rest;
    return {std::move(package), std::move(rest), std::move(item)};
  }
  std::string item = context.declared_packages.contains(package) ? rest : "default";
  return {std::move(package), std::nullopt, std::move(item)};
}

Resolution resolve_specifier(std::string_view specifier, const ResolutionContext& context) {
  if (specifier.starts_with('.')) {
    return own_module(context,
                      resolve_to_index_if_directory(
                          normalize_relative_path(specifier, context.importing_module_path),
                          context));
  }
  if (specifier == "$lib") return {std::string(context.package_name), "lib::index", "default"};
  if (specifier.starts_with("$lib/")) {
    return own_module(context, resolve_to_index_if_directory(
                                   normalize_sveltekit_lib_path(specifier.substr(5)), context));
  }
  if (specifier.starts_with("~/") || specifier.starts_with("@/")) {
    std::string module_path = replace_all(strip_js_extensions(specifier.substr(2)), "/", "::");
    return own_module(context, resolve_to_index_if_directory(module_path, context));
  }
  if (specifier.starts_with('@')) return resolve_scoped(specifier, context);
  if (std::size_t slash = specifier.find('/'); slash != std::string_view::npos) {
    return resolve_bare_with_path(specifier, slash, context);
  }
  std::string package(specifier);
  if (context.workspace_packages.contains(package)) {
    return {std::move(package), "index", "default"};
  }
  return {std::move(package), std::nullopt, "default"};
}

DependencyReference make_reference(Resolution resolution, std::string item) {
  if (resolution.module_path) {
    return DependencyReference::make(std::move(resolution.package),
                                     std::move(resolution.module_path), std::move(item));
  }
  return DependencyReference::external(std::move(resolution.package), std::move(item));
}

// The lines of a source, split on first use: most files import nothing
// dynamically and every static import needs them.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  // Rows `first` to `last` joined with "\n"; "" when `last` lies beyond the text.
  std::string span(std::uint32_t first, std::uint32_t last) {
    const auto& lines = get();
    if (last >= lines.size() || first > last) return {};
    std::string out;
    for (std::uint32_t row = first; row <= last; ++row) {
      if (row > first) out.push_back('\n');
      out.append(lines[row]);
    }
    return out;
  }

 private:
  const std::vector<std::string_view>& get() {
    if (!lines_) lines_ = split_lines(text_);
    return *lines_;
  }

  std::string_view text_;
  std::optional<std::vector<std::string_view>> lines_;
};

std::string_view node_type(TSNode node) { return ts_node_type(node); }

struct StaticImport {
  std::optional<std::string_view> specifier;
  bool has_default = false;
  bool has_namespace = false;
  std::vector<std::string> names;
};

std::string imported_name(TSNode specifier_node, std::string_view source) {
  TSNode name = ts_node_child_by_field_name(specifier_node, "name", 4);
  if (!ts_node_is_null(name)) return std::string(ts::node_text(name, source));
  const std::uint32_t count = ts_node_child_count(specifier_node);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(specifier_node, i);
    if (node_type(child) == "identifier") return std::string(ts::node_text(child, source));
  }
  return {};
}

void read_import_clause(TSNode clause, std::string_view source, StaticImport& out) {
  const std::uint32_t count = ts_node_child_count(clause);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(clause, i);
    std::string_view type = node_type(child);
    if (type == "identifier") {
      out.has_default = true;
    } else if (type == "namespace_import") {
      out.has_namespace = true;
    } else if (type == "named_imports") {
      const std::uint32_t names = ts_node_child_count(child);
      for (std::uint32_t j = 0; j < names; ++j) {
        TSNode specifier = ts_node_child(child, j);
        if (node_type(specifier) == "import_specifier") {
          out.names.push_back(imported_name(specifier, source));
        }
      }
    }
  }
}

StaticImport read_static_import(TSNode statement, std::string_view source) {
  StaticImport out;
  const std::uint32_t count = ts_node_child_count(statement);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(statement, i);
    std::string_view type = node_type(child);
    if (type == "string") {
      out.specifier = specifier_of(ts::node_text(child, source));
    } else if (type == "import_clause") {
      read_import_clause(child, source, out);
    }
  }
  return out;
}

void append_static_imports(const ts::Capture& capture, std::string_view source, Lines& lines,
                           const ResolutionContext& context, const LocationContext& location,
                           std::vector<DependencyReference>& out) {
  StaticImport statement = read_static_import(capture.node, source);
  if (!statement.specifier) return;
  SourceLocation where{std::string(location.file), capture.start.row + 1 + location.line_offset,
                       lines.span(capture.start.row, capture.end.row)};
  auto add = [&](DependencyReference reference) {
    out.push_back(DependencyReference::with_location(std::move(reference), where));
  };
  if (statement.has_namespace ||
      (!statement.has_default && statement.names.empty())) {
    add(parse_import_path(*statement.specifier, context));
    return;
  }
  if (statement.has_default) add(parse_import_with_item(*statement.specifier, "default", context));
  for (std::string& name : statement.names) {
    add(parse_import_with_item(*statement.specifier, std::move(name), context));
  }
}

// The directory a glob pattern searches, when it names one other than "."
// and "..".
std::optional<std::string_view> glob_directory(std::string_view pattern) {
  std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return std::nullopt;
  std::size_t slash = pattern.substr(0, star).rfind('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  std::string_view directory = pattern.substr(0, slash);
  if (directory == "." || directory == "..") return std::nullopt;
  return directory;
}

SourceLocation line_location(const ts::Capture& capture, Lines& lines,
                             const LocationContext& location) {
  return SourceLocation{std::string(location.file), capture.start.row + 1 + location.line_offset,
                        lines.span(capture.start.row, capture.start.row)};
}

// Where a query can match: every node its pattern matches begins with a
// keyword ("import", or "import.meta.glob" for globs), so a part of the tree
// whose text holds none of them cannot hold a match. Running the query only
// over the parts that do gives the same matches in the same document order,
// and spares walking the bulk of a large tree (each full walk costs a good
// part of the parse).
class QueryScope {
 public:
  // `pattern_root` is the node type at the root of the query's pattern.
  QueryScope(std::string_view source, std::string_view keyword, std::string_view pattern_root)
      : keyword_size_(keyword.size()), pattern_root_(pattern_root) {
    for (std::size_t at = source.find(keyword); at != std::string_view::npos;
         at = source.find(keyword, at + 1)) {
      offsets_.push_back(at);
    }
  }

  // Calls `run` on each node, in document order, whose subtree must be queried.
  template <typename Run>
  void for_each_node(TSNode node, const Run& run, std::size_t depth = 0) const {
    if (!holds_keyword(node)) return;
    const std::uint32_t size = ts_node_end_byte(node) - ts_node_start_byte(node);
    if (size <= kWholeQueryBytes || depth >= kMaxDepth || ts_node_child_count(node) == 0 ||
        std::string_view(ts_node_type(node)) == pattern_root_) {
      run(node);
      return;
    }
    TSTreeCursor cursor = ts_tree_cursor_new(node);
    if (ts_tree_cursor_goto_first_child(&cursor)) {
      do {
        for_each_node(ts_tree_cursor_current_node(&cursor), run, depth + 1);
      } while (ts_tree_cursor_goto_next_sibling(&cursor));
    }
    ts_tree_cursor_delete(&cursor);
  }

 private:
  // Parts this small are queried whole.
  static constexpr std::uint32_t kWholeQueryBytes = 4096;
  // Deeper parts are queried whole too: hostile nesting must not exhaust the
  // stack (the query cursor itself keeps its stack on the heap).
  static constexpr std::size_t kMaxDepth = 64;

  bool holds_keyword(TSNode node) const {
    const std::size_t start = ts_node_start_byte(node);
    const std::size_t end = ts_node_end_byte(node);
    auto first = std::lower_bound(offsets_.begin(), offsets_.end(), start);
    return first != offsets_.end() && *first + keyword_size_ <= end;
  }

  std::vector<std::size_t> offsets_;
  std::size_t keyword_size_;
  std::string_view pattern_root_;
};

// Texts at least this large run their query passes side by side.
constexpr std::size_t kConcurrentPassBytes = 256 * 1024;

// Every import statement begins with the keyword itself.
bool may_hold_static_import(std::string_view source) {
  return source.find("import") != std::string_view::npos;
}

// A dynamic import is the keyword followed, past white space and comments, by
// "(": an "import" followed by anything else at every occurrence rules it out.
bool may_hold_dynamic_import(std::string_view source) {
  constexpr std::string_view kKeyword = "import";
  for (std::size_t at = source.find(kKeyword); at != std::string_view::npos;
       at = source.find(kKeyword, at + 1)) {
    std::size_t next = at + kKeyword.size();
    while (next < source.size() && (source[next] == ' ' || source[next] == '\t' ||
                                    source[next] == '\n' || source[next] == '\r' ||
                                    source[next] == '\v' || source[next] == '\f')) {
      ++next;
    }
    if (next == source.size()) return false;
    const unsigned char c = static_cast<unsigned char>(source[next]);
    if (c == '(' || c == '/' || c >= 0x80) return true;
  }
  return false;
}

// Only a callee written exactly "import.meta.glob" counts.
bool may_hold_glob_import(std::string_view source) {
  return source.find("import.meta.glob") != std::string_view::npos;
}

using Pass = std::expected<std::vector<DependencyReference>, ts::TooComplex>;

Pass static_imports(const ts::Query& query, TSNode root, std::string_view source,
                    const ResolutionContext& context, const LocationContext& location) {
  Lines lines(source);
  std::vector<DependencyReference> references;
  bool too_complex = false;
  QueryScope(source, "import", "import_statement").for_each_node(root, [&](TSNode node) {
    if (too_complex) return;
    auto captures = ts::captures_named_bounded(query, node, source, "import_stmt");
    if (!captures) {
      too_complex = true;
      return;
    }
    for (const ts::Capture& capture : *captures) {
      append_static_imports(capture, source, lines, context, location, references);
    }
  });
  if (too_complex) return std::unexpected(ts::TooComplex{});
  return references;
}

Pass dynamic_imports(const ts::Query& query, TSNode root, std::string_view source,
                     const ResolutionContext& context, const LocationContext& location) {
  Lines lines(source);
  std::vector<DependencyReference> references;
  bool too_complex = false;
  QueryScope(source, "import", "call_expression").for_each_node(root, [&](TSNode node) {
    if (too_complex) return;
    auto captures = ts::captures_named_bounded(query, node, source, "source");
    if (!captures) {
      too_complex = true;
      return;
    }
    for (const ts::Capture& capture : *captures) {
      references.push_back(DependencyReference::with_location(
          parse_import_path(specifier_of(capture.text), context),
          line_location(capture, lines, location)));
    }
  });
  if (too_complex) return std::unexpected(ts::TooComplex{});
  return references;
}

Pass glob_imports(const ts::Query& query, TSNode root, std::string_view source,
                  const ResolutionContext& context, const LocationContext& location) {
  Lines lines(source);
  std::vector<DependencyReference> references;
  bool too_complex = false;
  QueryScope(source, "import.meta.glob", "call_expression").for_each_node(root, [&](TSNode node) {
    if (too_complex) return;
    auto matches = ts::run_query_bounded(query, node, source);
    if (!matches) {
      too_complex = true;
      return;
    }
    for (const ts::Match& match : *matches) {
      const ts::Capture* function = match.find("func");
      const ts::Capture* pattern = match.find("source");
      if (function == nullptr || pattern == nullptr || function->text != "import.meta.glob") {
        continue;
      }
      std::optional<std::string_view> directory = glob_directory(specifier_of(pattern->text));
      if (!directory) continue;
      references.push_back(DependencyReference::with_location(
          parse_import_path(*directory, context), line_location(*pattern, lines, location)));
    }
  });
  if (too_complex) return std::unexpected(ts::TooComplex{});
  return references;
}

}  // namespace

void prepare_import_queries() {
  parallel::invoke([] { (void)javascript_queries(); }, [] { (void)typescript_queries(); });
}

std::string strip_js_extensions(std::string_view name) {
  for (std::string_view suffix : kJsSuffixes) {
    if (name.ends_with(suffix)) return std::string(name.substr(0, name.size() - suffix.size()));
  }
  return std::string(name);
}

std::string extract_item_from_path(std::string_view module_path) {
  std::size_t last = module_path.rfind("::");
  if (last == std::string_view::npos) return std::string(module_path);
  return std::string(module_path.substr(last + 2));
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t found = text.find(from, pos);
    if (found == std::string_view::npos) break;
    out.append(text.substr(pos, found - pos));
    out.append(to);
    pos = found + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string normalize_relative_path(std::string_view specifier,
                                    std::string_view importing_module_path) {
  const std::string target = strip_js_extensions(specifier);
  std::string_view rest;
  if (std::size_t first = importing_module_path.find("::"); first != std::string_view::npos) {
    rest = importing_module_path.substr(first + 2);
  }
  std::vector<std::string_view> base;
  if (std::size_t last = rest.rfind("::"); last != std::string_view::npos && last != 0) {
    base = split_on(rest.substr(0, last), "::");
  }
  for (std::string_view piece : split_on(target, "/")) {
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (!base.empty()) base.pop_back();
      continue;
    }
    base.push_back(piece);
  }
  return join_segments(base);
}

std::string normalize_sveltekit_lib_path(std::string_view rest) {
  return "lib::" + replace_all(strip_js_extensions(rest), "/", "::");
}

std::string resolve_to_index_if_directory(const std::string& module_path,
                                          const ResolutionContext& context) {
  const std::string relative = replace_all(module_path, "::", "/");
  if (!stays_inside_scanned_root(relative, context.package_path)) {
    log::warn("Not resolving import path {} of {}: it leads outside the scanned root",
              module_path, context.importing_module_path);
    return module_path;
  }
  // Joined component by component: a leading "/" must not turn the probe into
  // an absolute path.
  std::filesystem::path directory = context.package_root;
  for (std::string_view part : os_path_components(relative)) directory /= std::string(part);
  if (!directory_exists(directory)) return module_path;
  for (std::string_view index : kIndexFileNames) {
    if (regular_file_exists(directory / index)) return module_path + "::index";
  }
  return module_path;
}

DependencyReference parse_import_path(std::string_view specifier,
                                      const ResolutionContext& context) {
  Resolution resolution = resolve_specifier(specifier, context);
  std::string item = resolution.default_item;
  return make_reference(std::move(resolution), std::move(item));
}

DependencyReference parse_import_with_item(std::string_view specifier, std::string item,
                                           const ResolutionContext& context) {
  return make_reference(resolve_specifier(specifier, context), std::move(item));
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t newline = text.find('\n', pos);
    if (newline == std::string_view::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    std::string_view line = text.substr(pos, newline - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    pos = newline + 1;
  }
  return lines;
}

std::vector<DependencyReference> extract_imports_from_js_content(
    std::string_view source, bool typescript, const ResolutionContext& context,
    const LocationContext& location) {
  // Parsed before the queries are asked for: at the start of a scan they may
  // still be compiling (see `prepare_import_queries`).
  ts::Parser parser;
  if (!parser.set_language(typescript ? ts::typescript() : ts::javascript())) {
    log::warn("Failed to set tree-sitter language for JS/TS content");
    return {};
  }
  auto tree = parser.parse_bounded(source);
  if (!tree) {
    if (tree.error() == ts::ParseStop::TooComplex) {
      ts::warn_too_complex(std::filesystem::path(location.file));
    } else {
      log::warn("Failed to parse JS/TS content");
    }
    return {};
  }

  const GrammarQueries& queries = typescript ? typescript_queries() : javascript_queries();
  // A pass whose query cannot match the text is not run at all; the others
  // walk only the parts of the tree that can hold a match (`QueryScope`).
  std::array<std::function<Pass(TSNode)>, 3> passes;
  std::size_t pass_count = 0;
  if (may_hold_static_import(source)) {
    passes[pass_count++] = [&](TSNode root) {
      return static_imports(queries.imports, root, source, context, location);
    };
  }
  if (may_hold_dynamic_import(source)) {
    passes[pass_count++] = [&](TSNode root) {
      return dynamic_imports(queries.dynamic_imports, root, source, context, location);
    };
  }
  if (may_hold_glob_import(source)) {
    passes[pass_count++] = [&](TSNode root) {
      return glob_imports(glob_query(typescript), root, source, context, location);
    };
  }

  std::array<Pass, 3> found;
  if (pass_count > 1 && source.size() >= kConcurrentPassBytes) {
    // A large text would otherwise hold up the end of a scan: its passes run
    // side by side, each over its own copy of the tree (copies share nodes).
    parallel::for_each_index(pass_count, [&](std::size_t i) {
      ts::Tree copy(ts_tree_copy(tree->get()));
      found[i] = passes[i](copy.root());
    });
  } else {
    for (std::size_t i = 0; i < pass_count; ++i) found[i] = passes[i](tree->root());
  }

  std::vector<DependencyReference> references;
  for (std::size_t i = 0; i < pass_count; ++i) {
    if (!found[i]) {
      // Part of the text was never looked at: the file gives no references.
      ts::warn_too_complex(std::filesystem::path(location.file));
      return {};
    }
    references.insert(references.end(), std::make_move_iterator(found[i]->begin()),
                      std::make_move_iterator(found[i]->end()));
  }
  return references;
}

}  // namespace vireloom::scanner::javascript::module_scanner
