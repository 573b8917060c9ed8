#include "scanner/csharp/usings.h"

#include <algorithm>
#include <optional>
#include <span>

#include "scanner/regex.h"
#include "scanner/tree_sitter.h"

namespace vireloom::scanner::csharp::usings {

namespace {

// The node kinds one pass over the tree looks for, resolved once per process.
struct Symbols {
  TSSymbol using_directive;
  TSSymbol namespace_declaration;
  TSSymbol file_scoped_namespace_declaration;
  TSFieldId name;
};

TSSymbol symbol_of(std::string_view kind) {
  return ts_language_symbol_for_name(ts::c_sharp(), kind.data(),
                                     static_cast<std::uint32_t>(kind.size()), true);
}

const Symbols& symbols() {
  static const Symbols table{symbol_of("using_directive"), symbol_of("namespace_declaration"),
                             symbol_of("file_scoped_namespace_declaration"),
                             ts_language_field_id_for_name(ts::c_sharp(), "name", 4)};
  return table;
}

const regex::Pattern& uppercase_start() {
  static const regex::Pattern pattern =
      regex::Pattern::compile_or_abort(R"re(^\p{Uppercase})re", "valid uppercase pattern");
  return pattern;
}

// Names can be written across lines and with blanks around the dots.
std::string without_blanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != ' ' && c != '\n') out.push_back(c);
  }
  return out;
}

bool has_too_many_segments(std::string_view name) {
  return static_cast<std::size_t>(std::ranges::count(name, '.')) >= kMaxNameSegments;
}

// The namespace name of a declaration, blanks and line feeds taken out.
std::optional<std::string> namespace_name(TSNode declaration, std::string_view text) {
  const TSNode name = ts_node_child_by_field_id(declaration, symbols().name);
  if (ts_node_is_null(name) || !ts_node_is_named(name)) return std::nullopt;
  return without_blanks(ts::node_text(name, text));
}

// The target of one using directive: its last named child that is a
// qualified name or an identifier (for an alias, the aliased name after "=").
std::optional<std::string> using_target(TSNode directive, std::string_view text) {
  const std::uint32_t count = ts_node_named_child_count(directive);
  for (std::uint32_t i = count; i > 0; --i) {
    const TSNode child = ts_node_named_child(directive, i - 1);
    const std::string_view kind = ts_node_type(child);
    if (kind == "qualified_name" || kind == "identifier") {
      std::string target = without_blanks(ts::node_text(child, text));
      if (target.empty() || has_too_many_segments(target)) return std::nullopt;
      return target;
    }
  }
  return std::nullopt;
}

}  // namespace

std::expected<ParsedFile, ts::TooComplex> parse_file(std::string_view text) {
  ParsedFile parsed;
  auto tree = ts::parse(ts::Grammar::CSharp, text);
  if (!tree && tree.error() == ts::ParseStop::TooComplex) return std::unexpected(ts::TooComplex{});
  if (!tree) return parsed;
  const Symbols& kinds = symbols();
  // Every node is visited, so directives and namespaces are found wherever
  // the parser put them (inside error nodes too), in document order: the
  // first namespace declaration met is the first in the text and, with
  // nested blocks, the outermost.
  std::optional<std::string> first_namespace;
  ts::walk(tree->root(), [&](std::span<const TSNode> path) {
    const TSNode node = path.back();
    const TSSymbol kind = ts_node_symbol(node);
    if (kind == kinds.using_directive) {
      if (std::optional<std::string> target = using_target(node, text)) {
        parsed.using_targets.insert(std::move(*target));
      }
    } else if (!first_namespace && (kind == kinds.namespace_declaration ||
                                    kind == kinds.file_scoped_namespace_declaration)) {
      first_namespace = namespace_name(node, text);
    }
  });
  if (first_namespace && !first_namespace->empty() && !has_too_many_segments(*first_namespace)) {
    parsed.namespace_name = std::move(*first_namespace);
  }
  return parsed;
}

std::vector<std::string_view> split_segments(std::string_view name) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    if (dot == std::string_view::npos) {
      segments.push_back(name.substr(start));
      return segments;
    }
    segments.push_back(name.substr(start, dot - start));
    start = dot + 1;
  }
}

bool is_framework_namespace(std::string_view name) {
  for (std::string_view root : {std::string_view("System"), std::string_view("Microsoft")}) {
    if (name == root) return true;
    if (name.size() > root.size() && name.starts_with(root) && name[root.size()] == '.') return true;
  }
  return false;
}

void NamespaceIndex::add(std::string_view namespace_name, const std::string& project) {
  if (namespace_name == kDefaultNamespace || is_framework_namespace(namespace_name)) return;
  std::size_t end = 0;
  while (true) {
    end = namespace_name.find('.', end);
    const bool whole = end == std::string_view::npos;
    const std::string_view prefix = whole ? namespace_name : namespace_name.substr(0, end);
    auto found = prefixes_.find(prefix);
    if (found == prefixes_.end()) found = prefixes_.emplace(std::string(prefix), Declarers{}).first;
    count(whole ? found->second.exact : found->second.below, project);
    if (whole) return;
    ++end;
  }
}

void NamespaceIndex::count(FileCounts& counts, const std::string& project) {
  auto found = std::ranges::find(counts, project, &FileCounts::value_type::first);
  if (found == counts.end()) {
    counts.emplace_back(project, 1);
  } else {
    ++found->second;
  }
}

const std::string* NamespaceIndex::most_files(const FileCounts& counts) {
  const FileCounts::value_type* best = nullptr;
  for (const auto& entry : counts) {
    if (best == nullptr || entry.second > best->second ||
        (entry.second == best->second && entry.first < best->first)) {
      best = &entry;
    }
  }
  return best == nullptr ? nullptr : &best->first;
}

const std::string* NamespaceIndex::owner(std::string_view prefix, bool whole_target) const {
  auto found = prefixes_.find(prefix);
  if (found == prefixes_.end()) return nullptr;
  if (!found->second.exact.empty()) return most_files(found->second.exact);
  return whole_target ? most_files(found->second.below) : nullptr;
}

UsingResolver::UsingResolver(const NamespaceIndex& index, bool keep_unresolved)
    : index_(index), keep_unresolved_(keep_unresolved) {}

const std::string* UsingResolver::resolve(const std::vector<std::string_view>& segments,
                                          std::string_view target) const {
  // Longest declared prefix first: each shorter prefix ends at an earlier dot.
  // Only the target itself may exist through the namespaces below it: a
  // shorter prefix that no file declares, such as the root that the
  // workspace shares with an outside library ("Acme" of "Acme.Outside"),
  // holds no type the target could name.
  std::string_view prefix = target;
  for (std::size_t k = segments.size(); k > 0; --k) {
    if (const std::string* owner = index_.owner(prefix, k == segments.size())) return owner;
    if (k > 1) prefix = target.substr(0, prefix.size() - segments[k - 1].size() - 1);
  }
  return nullptr;
}

std::vector<DependencyReference> UsingResolver::convert(const std::set<std::string>& targets) const {
  std::vector<DependencyReference> references;
  for (const std::string& target : targets) {
    if (target == "System" || target.starts_with("System.")) continue;
    const std::vector<std::string_view> segments = split_segments(target);
    std::string item = item_of(segments.back());
    if (const std::string* package = resolve(segments, target)) {
      std::string module_path;
      module_path.reserve(target.size() + segments.size());
      for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) module_path += "::";
        module_path += segments[i];
      }
      references.push_back(DependencyReference::make(*package, std::move(module_path), std::move(item)));
    } else if (keep_unresolved_) {
      references.push_back(DependencyReference::make("", std::nullopt, std::move(item)));
    }
  }
  return references;
}

std::vector<DependencyReference> convert_usings_to_dependencies(const std::set<std::string>& targets,
                                                                const NamespaceIndex& index,
                                                                const ScanConfig& config) {
  return UsingResolver(index, config.nested_scan).convert(targets);
}

std::string item_of(std::string_view last_segment) {
  if (last_segment.empty() || !uppercase_start().finds(last_segment)) return "";
  return std::string(last_segment);
}

}  // namespace vireloom::scanner::csharp::usings
