#include "scanner/php/file_scanner.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "config_io/file_io.h"
#include "core/log.h"
#include "core/text.h"
#include "scanner/contract.h"
#include "scanner/line_count.h"
#include "scanner/link_guard.h"

namespace vireloom::scanner::php::file_scanner {

namespace {

namespace fs = std::filesystem;

const ts::Query& namespace_query() {
  static const ts::Query query = ts::Query::compile_or_abort(
      ts::php(), "(namespace_definition name: (namespace_name) @namespace)",
      "valid namespace query");
  return query;
}

const ts::Query& use_decl_query() {
  static const ts::Query query = ts::Query::compile_or_abort(
      ts::php(), "(namespace_use_declaration) @use_decl", "valid use-decl query");
  return query;
}

const ts::Query& use_clause_query() {
  static const ts::Query query = ts::Query::compile_or_abort(
      ts::php(), "(namespace_use_clause (qualified_name) @use_name)", "valid use-clause query");
  return query;
}

// Namespace and `use` declarations stand at the top of a file or inside a
// braced namespace body (program → namespace_definition → compound_statement
// → declaration), a little deeper where error recovery wraps them. The
// queries start no deeper than this, so that they do not visit every node of
// a large file's tree.
constexpr std::uint32_t kDeclarationDepth = 4;

// The nodes captured by a query of one capture, starting no deeper than
// `kDeclarationDepth` below `node`, in document order.
std::expected<std::vector<TSNode>, ts::TooComplex> declaration_captures(const ts::Query& query,
                                                                        TSNode node,
                                                                        std::string_view text) {
  auto matches =
      ts::run_query_bounded(query, node, text, {.max_start_depth = kDeclarationDepth});
  if (!matches) return std::unexpected(matches.error());
  std::vector<TSNode> nodes;
  for (const ts::Match& match : *matches) {
    for (const ts::Capture& capture : match.captures) nodes.push_back(capture.node);
  }
  return nodes;
}

std::vector<std::string_view> name_pieces(std::string_view name) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('\\', start);
    if (end == std::string_view::npos) end = name.size();
    if (end > start) pieces.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

std::string joined(const std::vector<std::string_view>& pieces, std::size_t from, std::size_t to,
                   std::string_view separator) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += separator;
    out += pieces[i];
  }
  return out;
}

std::string first_namespace_piece(std::string_view name) {
  return std::string(name.substr(0, name.find('\\')));
}

TSNode child_of_type(TSNode node, std::string_view type) {
  const std::uint32_t count = ts_node_named_child_count(node);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_named_child(node, i);
    if (ts_node_type(child) == type) return child;
  }
  return TSNode{};
}

// The imported name of a clause: its first name or qualified name (an alias
// comes after it).
std::optional<std::string_view> clause_name(TSNode clause, std::string_view text) {
  const std::uint32_t count = ts_node_named_child_count(clause);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_named_child(clause, i);
    const std::string_view type = ts_node_type(child);
    if (type == "name" || type == "qualified_name") return ts::node_text(child, text);
  }
  return std::nullopt;
}

// `use Prefix\{A, B\C as D};`: every member, whether a single name or a
// qualified one, is imported below the group's prefix.
std::vector<std::string> grouped_names(TSNode declaration, TSNode group, std::string_view text) {
  std::vector<std::string> names;
  TSNode prefix_node = child_of_type(declaration, "namespace_name");
  const std::string prefix =
      ts_node_is_null(prefix_node) ? std::string() : std::string(ts::node_text(prefix_node, text));
  const std::uint32_t count = ts_node_named_child_count(group);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode clause = ts_node_named_child(group, i);
    if (std::string_view(ts_node_type(clause)) != "namespace_use_clause") continue;
    std::optional<std::string_view> member = clause_name(clause, text);
    // A trailing comma leaves a clause whose name the parser made up empty.
    if (!member || member->empty()) continue;
    names.push_back(prefix.empty() ? std::string(*member) : prefix + "\\" + std::string(*member));
  }
  return names;
}

// The reference to the module that `directory` and the pieces after the first
// `k` name.
DependencyReference prefix_reference(const std::vector<std::string_view>& pieces, std::size_t k,
                                     std::string_view directory, const std::string& package) {
  while (directory.ends_with('/')) directory.remove_suffix(1);
  std::string d;
  for (char c : directory) {
    if (c == '/') {
      d += "::";
    } else {
      d += c;
    }
  }
  const std::string r = joined(pieces, k, pieces.size(), "::");
  std::string module_path;
  if (!d.empty() && !r.empty()) {
    module_path = d + "::" + r;
  } else if (!r.empty()) {
    module_path = r;
  } else if (!d.empty()) {
    module_path = d;
  } else {
    module_path = ".";
  }
  return DependencyReference::make(package, std::move(module_path), "");
}

// The first of `directories` that holds the file of the name whose first `k`
// pieces are the prefix. Names are PHP identifiers; a piece that could step
// out of the directory is never looked up.
std::optional<std::string_view> directory_holding(const std::vector<std::string>& directories,
                                                  const std::vector<std::string_view>& pieces,
                                                  std::size_t k, const FileContext& context) {
  std::string rest;
  for (std::size_t i = k; i < pieces.size(); ++i) {
    const std::string_view piece = pieces[i];
    if (piece == "." || piece == ".." || piece.find('/') != std::string_view::npos ||
        piece.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    if (!rest.empty()) rest += '/';
    rest += piece;
  }
  rest += ".php";
  const std::optional<fs::path> boundary =
      context.link_boundary ? context.link_boundary : link_guard::resolved_root(context.root);
  for (const std::string& directory : directories) {
    const fs::path base = directory.empty() ? context.root : context.root / directory;
    const fs::path candidate = base / rest;
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) continue;
    // A link inside the directory could make the probe answer for a file
    // elsewhere: only a file that really lies inside the root counts.
    if (link_guard::resolves_within(candidate, boundary)) {
      return directory;
    }
  }
  return std::nullopt;
}

// Whether the text is a PHP name: identifier characters (ASCII letters,
// digits, "_" and any byte above 0x7f) in pieces joined by "\". Error
// recovery can hand out spans of broken source as names; those are dropped.
bool is_php_name(std::string_view name) {
  if (name.empty()) return false;
  return std::ranges::all_of(name, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || c == '_' || c == '\\' || (c >= '0' && c <= '9') ||
           (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

bool starts_with_keyword(std::string_view text, std::string_view keyword) {
  if (text.size() <= keyword.size()) return false;
  for (std::size_t i = 0; i < keyword.size(); ++i) {
    const char c = text[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != keyword[i]) return false;
  }
  const char after = text[keyword.size()];
  return after == ' ' || after == '\t' || after == '\n' || after == '\r';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::string_view(" \t\r\n").find(text.front()) != std::string_view::npos) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos) {
    text.remove_suffix(1);
  }
  return text;
}

std::string_view without_kind_keyword(std::string_view text) {
  for (std::string_view keyword : {std::string_view("function"), std::string_view("const")}) {
    if (starts_with_keyword(text, keyword)) return trimmed(text.substr(keyword.size()));
  }
  return text;
}

// The members of a grouped declaration read from its text, for the forms the
// grammar does not parse (a fully qualified prefix, "use \App\{A, B};"):
// the prefix before "{", then each member up to its alias.
std::vector<std::string> grouped_names_from_text(std::string_view statement) {
  std::vector<std::string> names;
  const std::size_t open = statement.find('{');
  const std::size_t close = statement.find('}', open);
  if (open == std::string_view::npos || close == std::string_view::npos) return names;
  std::string_view head = trimmed(statement.substr(0, open));
  if (!starts_with_keyword(head, "use")) return names;
  head = without_kind_keyword(trimmed(head.substr(3)));
  while (head.ends_with('\\')) head.remove_suffix(1);
  if (!is_php_name(head)) return names;
  std::string_view body = statement.substr(open + 1, close - open - 1);
  while (!body.empty()) {
    const std::size_t comma = body.find(',');
    std::string_view member = without_kind_keyword(trimmed(body.substr(0, comma)));
    member = member.substr(0, member.find_first_of(" \t\r\n"));
    if (is_php_name(member)) names.push_back(std::string(head) + "\\" + std::string(member));
    if (comma == std::string_view::npos) break;
    body.remove_prefix(comma + 1);
  }
  return names;
}

std::string relative_text(const fs::path& path, const fs::path& root) {
  std::optional<fs::path> rest = strip_path_prefix(path, root);
  std::string out = text::lossy_utf8(rest ? rest->native() : path.native());
  std::ranges::replace(out, '\\', '/');
  return out;
}

std::string quoted_directory_name(const fs::path& directory) {
  const std::vector<std::string_view> parts = os_path_components(directory.native());
  if (parts.empty() || parts.back() == "/" || parts.back() == "." || parts.back() == "..") {
    return "None";
  }
  return fmt::format("{:?}", text::lossy_utf8(parts.back()));
}

}  // namespace

bool is_php_file(const fs::path& path) {
  const std::string name = path.filename().native();
  std::optional<std::string_view> extension = name_extension(name);
  if (!extension || extension->size() != 3) return false;
  return std::ranges::equal(*extension, std::string_view("php"), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

std::uint64_t count_lines(std::string_view text) { return lines::count_code_lines(text, {}); }

std::expected<ts::Tree, ts::ParseStop> parse_php(std::string_view text) {
  ts::Parser parser;
  if (!parser.set_language(ts::php())) {
    log::warn("Failed to set tree-sitter PHP language");
    return std::unexpected(ts::ParseStop::Failed);
  }
  return parser.parse_bounded(text);
}

std::expected<std::optional<std::string>, ts::TooComplex> file_namespace(const ts::Tree& tree,
                                                                         std::string_view text) {
  auto names = declaration_captures(namespace_query(), tree.root(), text);
  if (!names) return std::unexpected(names.error());
  if (names->empty()) return std::optional<std::string>();
  return std::optional<std::string>(ts::node_text(names->front(), text));
}

std::expected<std::vector<UseDeclaration>, ts::TooComplex> use_declarations(
    const ts::Tree& tree, std::string_view text) {
  auto nodes = declaration_captures(use_decl_query(), tree.root(), text);
  if (!nodes) return std::unexpected(nodes.error());
  std::vector<UseDeclaration> declarations;
  for (TSNode node : *nodes) {
    UseDeclaration declaration{ts_node_start_point(node).row + 1ULL,
                               std::string(ts::node_text(node, text)), {}};
    TSNode group = child_of_type(node, "namespace_use_group");
    if (!ts_node_is_null(group)) {
      declaration.names = grouped_names(node, group, text);
    } else if (ts_node_has_error(node) &&
               declaration.statement.find('{') != std::string::npos) {
      declaration.names = grouped_names_from_text(declaration.statement);
    } else {
      auto names = ts::captures_named_bounded(use_clause_query(), node, text, "use_name");
      if (!names) return std::unexpected(names.error());
      for (const ts::Capture& name : *names) declaration.names.emplace_back(name.text);
    }
    std::erase_if(declaration.names, [](const std::string& name) { return !is_php_name(name); });
    declarations.push_back(std::move(declaration));
  }
  return declarations;
}

std::optional<DependencyReference> parse_use_statement(std::string_view use_name,
                                                       std::string_view file_namespace,
                                                       const FileContext& context) {
  const std::vector<std::string_view> pieces = name_pieces(use_name);
  if (pieces.empty()) return std::nullopt;

  // The longest prefix whose directories could not tell where the file is.
  std::optional<std::pair<std::size_t, std::string_view>> undecided;
  for (std::size_t k = pieces.size(); k >= 1 && !context.prefixes.empty(); --k) {
    const auto hit = context.prefixes.find(joined(pieces, 0, k, "\\"));
    if (hit == context.prefixes.end() || hit->second.empty()) continue;
    const std::vector<std::string>& directories = hit->second;
    if (directories.size() == 1 || k == pieces.size()) {
      return prefix_reference(pieces, k, directories.front(), context.package_name);
    }
    if (std::optional<std::string_view> found = directory_holding(directories, pieces, k, context)) {
      return prefix_reference(pieces, k, *found, context.package_name);
    }
    if (!undecided) undecided.emplace(k, directories.front());
  }
  if (undecided) {
    return prefix_reference(pieces, undecided->first, undecided->second, context.package_name);
  }

  const std::string all = joined(pieces, 0, pieces.size(), "::");
  if (pieces.size() >= 2 && first_namespace_piece(file_namespace) == pieces.front()) {
    return DependencyReference::make(context.package_name, all, "");
  }
  if (!context.nested_scan) return std::nullopt;
  return DependencyReference::make("unknown", all, "");
}

namespace {

// The references of the file's `use` declarations, added to `references`;
// false, with none added, when the text is too complex to parse.
bool add_use_references(std::string_view text, const std::string& path,
                        const FileContext& context,
                        std::vector<DependencyReference>& references) {
  auto tree = parse_php(text);
  if (!tree) return tree.error() != ts::ParseStop::TooComplex;
  auto space = file_namespace(*tree, text);
  if (!space) return false;
  if (!*space) return true;
  auto declarations = use_declarations(*tree, text);
  if (!declarations) return false;
  for (UseDeclaration& declaration : *declarations) {
    for (const std::string& name : declaration.names) {
      std::optional<DependencyReference> reference = parse_use_statement(name, **space, context);
      if (!reference) continue;
      references.push_back(DependencyReference::with_location(
          std::move(*reference), SourceLocation{path, declaration.line, declaration.statement}));
    }
  }
  return true;
}

}  // namespace

std::optional<FileModule> scan_php_file(const fs::path& file, const fs::path& directory,
                                        const FileContext& context) {
  if (!is_php_file(file)) return std::nullopt;
  auto text = config_io::file_io::read_utf8_file(file);
  if (!text) return std::nullopt;

  const std::string path = relative_text(file, context.root);
  const std::string stem_bytes = file.stem().native();
  BuildingBlock block =
      BuildingBlock::with_path(text::is_valid_utf8(stem_bytes) ? stem_bytes : "unknown", path,
                               BuildingBlockKind::Module, Language::Php);
  const std::uint64_t loc = count_lines(*text);
  block.loc = loc;

  if (!add_use_references(*text, path, context, block.dependencies)) {
    ts::warn_too_complex(file);
  }

  log::debug("Created PHP file module: {} in directory: {}", block.name,
             quoted_directory_name(directory));
  return FileModule{std::move(block), loc};
}

}  // namespace vireloom::scanner::php::file_scanner
