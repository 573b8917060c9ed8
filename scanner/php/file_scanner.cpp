#include "scanner/php/file_scanner.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/file_read.h"
#include "core/text.h"
#include "scanner/contract.h"
#include "scanner/line_count.h"
#include "scanner/performance/link_guard.h"
#include "scanner/performance/presence.h"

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
  ts::QueryOptions options;
  options.max_start_depth = kDeclarationDepth;
  auto matches = ts::run_query_bounded(query, node, text, options);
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

// `use function ...` and `use const ...`, or a group member so marked: the
// text begins with the keyword.
UseKind kind_of(std::string_view text) {
  const std::string_view bare = trimmed(text);
  return without_kind_keyword(bare).size() == bare.size() ? UseKind::ClassOrNamespace
                                                          : UseKind::FunctionOrConst;
}

// The kind a declaration gives all its names: the keyword after "use".
UseKind declaration_kind(std::string_view statement) {
  const std::string_view bare = trimmed(statement);
  return starts_with_keyword(bare, "use") ? kind_of(bare.substr(3)) : UseKind::ClassOrNamespace;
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
// qualified one, is imported below the group's prefix, as a function or
// constant when the declaration or the member says so.
std::vector<UsedName> grouped_names(TSNode declaration, TSNode group, std::string_view text,
                                    UseKind kind) {
  std::vector<UsedName> names;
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
    const UseKind member_kind =
        kind == UseKind::FunctionOrConst ? kind : kind_of(ts::node_text(clause, text));
    names.push_back({prefix.empty() ? std::string(*member) : prefix + "\\" + std::string(*member),
                     member_kind});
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

// The path below a mapping directory that the pieces after the first `k`
// name ("Sub/Name"), or none when a piece could step out of the directory
// (names are PHP identifiers; these are never looked up).
std::optional<std::string> path_below_prefix(const std::vector<std::string_view>& pieces,
                                             std::size_t k) {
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
  return rest;
}

enum class Wanted { File, Directory };

// Whether `relative` below `base` is a regular file or a directory, as
// wanted. The scan's listings answer most of these without a stat; otherwise
// the file system is asked, and what it finds counts only when it lies inside
// the root once links are resolved: a link could make the probe answer for a
// place elsewhere.
bool present_below(const FileContext& context, const fs::path& base, std::string_view relative,
                   Wanted wanted) {
  const PathKind kind_wanted = wanted == Wanted::File ? PathKind::File : PathKind::Directory;
  if (!relative.empty()) {
    const Presence listings(context.directory_index);
    if (const std::optional<PathKind> listed = listings.listed(base, relative)) {
      return *listed == kind_wanted;
    }
  }
  const fs::path candidate = relative.empty() ? base : base / relative;
  if (Presence().kind(candidate) != kind_wanted) return false;
  const std::optional<fs::path> boundary =
      context.link_boundary ? context.link_boundary : link_guard::resolved_root(context.root);
  return link_guard::resolves_within(candidate, boundary);
}

// The first of `directories` that holds what the name whose first `k` pieces
// are the prefix stands for: its file, or also its folder when `folders`.
std::optional<std::string_view> directory_holding(const std::vector<std::string>& directories,
                                                  const std::vector<std::string_view>& pieces,
                                                  std::size_t k, bool folders,
                                                  const FileContext& context) {
  const std::optional<std::string> rest = path_below_prefix(pieces, k);
  if (!rest) return std::nullopt;
  for (const std::string& directory : directories) {
    const fs::path base = directory.empty() ? context.root : context.root / directory;
    if (!rest->empty() && present_below(context, base, *rest + ".php", Wanted::File)) {
      return directory;
    }
    if (folders && present_below(context, base, *rest, Wanted::Directory)) return directory;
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

// The members of a grouped declaration read from its text, for the forms the
// grammar does not parse (a fully qualified prefix, "use \\App\\{A, B};"):
// the prefix before "{", then each member up to its alias.
std::vector<UsedName> grouped_names_from_text(std::string_view statement) {
  std::vector<UsedName> names;
  const std::size_t open = statement.find('{');
  const std::size_t close = statement.find('}', open);
  if (open == std::string_view::npos || close == std::string_view::npos) return names;
  std::string_view head = trimmed(statement.substr(0, open));
  if (!starts_with_keyword(head, "use")) return names;
  const UseKind kind = kind_of(head.substr(3));
  head = without_kind_keyword(trimmed(head.substr(3)));
  while (head.ends_with('\\')) head.remove_suffix(1);
  if (!is_php_name(head)) return names;
  std::string_view body = statement.substr(open + 1, close - open - 1);
  while (!body.empty()) {
    const std::size_t comma = body.find(',');
    const std::string_view text = trimmed(body.substr(0, comma));
    std::string_view member = without_kind_keyword(text);
    member = member.substr(0, member.find_first_of(" \t\r\n"));
    if (is_php_name(member)) {
      names.push_back({std::string(head) + "\\" + std::string(member),
                       kind == UseKind::FunctionOrConst ? kind : kind_of(text)});
    }
    if (comma == std::string_view::npos) break;
    body.remove_prefix(comma + 1);
  }
  return names;
}

}  // namespace

std::string relative_text(const fs::path& path, const fs::path& root) {
  std::optional<fs::path> rest = strip_path_prefix(path, root);
  std::string out = text::lossy_utf8(rest ? rest->native() : path.native());
  std::ranges::replace(out, '\\', '/');
  return out;
}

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
  return ts::parse(ts::Grammar::Php, text);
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
    const UseKind kind = declaration_kind(declaration.statement);
    TSNode group = child_of_type(node, "namespace_use_group");
    if (!ts_node_is_null(group)) {
      declaration.names = grouped_names(node, group, text, kind);
    } else if (ts_node_has_error(node) &&
               declaration.statement.find('{') != std::string::npos) {
      declaration.names = grouped_names_from_text(declaration.statement);
    } else {
      auto names = ts::captures_named_bounded(use_clause_query(), node, text, "use_name");
      if (!names) return std::unexpected(names.error());
      for (const ts::Capture& name : *names) declaration.names.push_back({std::string(name.text), kind});
    }
    std::erase_if(declaration.names, [](const UsedName& used) { return !is_php_name(used.name); });
    declarations.push_back(std::move(declaration));
  }
  return declarations;
}

namespace {

// A function or constant: the longest prefix decides; of its directories the
// one that holds a file of the name, tried on shorter prefixes too, else the
// longest prefix's first directory.
std::optional<DependencyReference> symbol_reference(const std::vector<std::string_view>& pieces,
                                                    const FileContext& context) {
  std::optional<std::pair<std::size_t, std::string_view>> undecided;
  for (std::size_t k = pieces.size(); k >= 1 && !context.prefixes.empty(); --k) {
    const auto hit = context.prefixes.find(joined(pieces, 0, k, "\\"));
    if (hit == context.prefixes.end() || hit->second.empty()) continue;
    const std::vector<std::string>& directories = hit->second;
    if (directories.size() == 1 || k == pieces.size()) {
      return prefix_reference(pieces, k, directories.front(), context.package_name);
    }
    if (std::optional<std::string_view> found =
            directory_holding(directories, pieces, k, false, context)) {
      return prefix_reference(pieces, k, *found, context.package_name);
    }
    if (!undecided) undecided.emplace(k, directories.front());
  }
  if (!undecided) return std::nullopt;
  return prefix_reference(pieces, undecided->first, undecided->second, context.package_name);
}

// Whether the root holds what the namespace rule names: the file
// "<pieces>.php" or the folder "<pieces>". Without either, the name is some
// other package's that happens to share the file's top-level namespace (a
// sibling in a monorepo, a library under vendor/).
bool named_below_root(const std::vector<std::string_view>& pieces, const FileContext& context) {
  static const std::vector<std::string> kRootOnly{""};
  return directory_holding(kRootOnly, pieces, 0, true, context).has_value();
}

}  // namespace

std::optional<DependencyReference> parse_use_statement(std::string_view use_name,
                                                       std::string_view file_namespace,
                                                       const FileContext& context, UseKind kind) {
  const std::vector<std::string_view> pieces = name_pieces(use_name);
  if (pieces.empty()) return std::nullopt;

  bool mapped = false;
  if (kind == UseKind::FunctionOrConst) {
    if (std::optional<DependencyReference> reference = symbol_reference(pieces, context)) {
      return reference;
    }
  } else {
    for (std::size_t k = pieces.size(); k >= 1 && !context.prefixes.empty(); --k) {
      const auto hit = context.prefixes.find(joined(pieces, 0, k, "\\"));
      if (hit == context.prefixes.end() || hit->second.empty()) continue;
      mapped = true;
      if (std::optional<std::string_view> found =
              directory_holding(hit->second, pieces, k, true, context)) {
        return prefix_reference(pieces, k, *found, context.package_name);
      }
    }
  }
  // Mapped by a prefix yet found nowhere: the class is another package's,
  // whatever namespace the file shares with it.
  if (mapped) return std::nullopt;

  if (pieces.size() >= 2 && first_namespace_piece(file_namespace) == pieces.front() &&
      named_below_root(pieces, context)) {
    return DependencyReference::make(context.package_name, joined(pieces, 0, pieces.size(), "::"),
                                     "");
  }
  // A name of no package of this scan; in a scan of several roots too, where
  // a reference to a made-up package would meet a package really named so.
  return std::nullopt;
}

namespace {

// The references of the file's `use` declarations, or TooComplex when the
// text needs more work to parse or query than its budget allows. A text too
// large for the parser gives none.
std::expected<std::vector<DependencyReference>, ts::TooComplex> use_references(
    std::string_view text, const std::string& path, const FileContext& context) {
  std::vector<DependencyReference> references;
  auto tree = parse_php(text);
  if (!tree) {
    if (tree.error() == ts::ParseStop::TooComplex) return std::unexpected(ts::TooComplex{});
    return references;
  }
  auto space = file_namespace(*tree, text);
  if (!space) return std::unexpected(space.error());
  // A file without a namespace resolves its `use` names as any other; only
  // the namespace rule, which wants one, has nothing to go by.
  const std::string namespace_name = space->value_or("");
  auto declarations = use_declarations(*tree, text);
  if (!declarations) return std::unexpected(declarations.error());
  for (UseDeclaration& declaration : *declarations) {
    for (const UsedName& used : declaration.names) {
      std::optional<DependencyReference> reference =
          parse_use_statement(used.name, namespace_name, context, used.kind);
      if (!reference) continue;
      references.push_back(DependencyReference::with_location(
          std::move(*reference), SourceLocation{path, declaration.line, declaration.statement}));
    }
  }
  return references;
}

}  // namespace

module_pass::FileOutcome scan_php_file(const fs::path& file, const FileContext& context) {
  module_pass::FileOutcome outcome;
  if (!is_php_file(file)) return outcome;
  auto text = file_read::read_source_file(file);
  if (!text) return outcome;

  const std::string path = relative_text(file, context.root);
  const std::string stem_bytes = file.stem().native();
  BuildingBlock block =
      BuildingBlock::with_path(text::is_valid_utf8(stem_bytes) ? stem_bytes : "unknown", path,
                               BuildingBlockKind::Module, Language::Php);
  block.loc = count_lines(*text);
  if (auto references = use_references(*text, path, context)) {
    block.dependencies = std::move(*references);
  } else {
    outcome.warnings.push_back(ts::too_complex_warning(file));
  }
  outcome.block = std::move(block);
  return outcome;
}

}  // namespace vireloom::scanner::php::file_scanner
