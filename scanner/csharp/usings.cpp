#include "scanner/csharp/usings.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "scanner/regex.h"
#include "scanner/tree_sitter.h"

namespace vireloom::scanner::csharp::usings {

namespace {

// The node kinds one pass over the tree looks for, resolved once per process.
struct Symbols {
  TSSymbol using_directive;
  TSSymbol namespace_declaration;
  TSSymbol file_scoped_namespace_declaration;
  std::array<TSSymbol, 6> type_declarations;
  TSFieldId name;

  bool is_type_declaration(TSSymbol kind) const {
    return std::ranges::find(type_declarations, kind) != type_declarations.end();
  }
};

TSSymbol symbol_of(std::string_view kind) {
  return ts_language_symbol_for_name(ts::c_sharp(), kind.data(),
                                     static_cast<std::uint32_t>(kind.size()), true);
}

const Symbols& symbols() {
  static const Symbols table{
      symbol_of("using_directive"),
      symbol_of("namespace_declaration"),
      symbol_of("file_scoped_namespace_declaration"),
      {symbol_of("class_declaration"), symbol_of("struct_declaration"),
       symbol_of("interface_declaration"), symbol_of("enum_declaration"),
       symbol_of("record_declaration"), symbol_of("delegate_declaration")},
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

// A static directive names a type; an alias one a type or a namespace. A
// plain one can only name a namespace.
bool may_name_type(TSNode directive) {
  if (!ts_node_is_null(ts_node_child_by_field_id(directive, symbols().name))) return true;
  const std::uint32_t count = ts_node_child_count(directive);
  for (std::uint32_t i = 0; i < count; ++i) {
    const TSNode child = ts_node_child(directive, i);
    if (!ts_node_is_named(child) && std::string_view(ts_node_type(child)) == "static") return true;
  }
  return false;
}

// The namespace declarations a walk over one file has met, and which of
// them encloses a node. A block-bodied declaration encloses the nodes below
// it; a file-scoped one every node after it. Nested declarations are joined,
// so each has its full name.
class NamespaceScopes {
 public:
  // The declaration `path.back()` opens: its full name is recorded (once)
  // and it encloses what comes below it, or after it when file-scoped. A
  // declaration without a name, or whose full name has too many segments,
  // opens nothing.
  void open(std::span<const TSNode> path, bool file_scoped, std::string_view text) {
    const std::optional<std::string> name = namespace_name(path.back(), text);
    if (!name || name->empty()) return;
    const std::optional<std::size_t> outer = enclosing(path);
    std::string full = outer ? declarations_[*outer].name + "." + *name : *name;
    if (has_too_many_segments(full)) return;
    if (!index_of_.contains(full)) {
      if (name_bytes_ + full.size() > kMaxDeclaredNameBytes) return;
      name_bytes_ += full.size();
    }
    const std::size_t declaration = record(std::move(full));
    if (file_scoped) {
      file_scoped_ = declaration;
    } else {
      open_.push_back({path.size() - 1, path.back(), declaration});
    }
  }

  // The innermost declaration around `path.back()`.
  std::optional<std::size_t> enclosing(std::span<const TSNode> path) {
    while (!open_.empty() && !encloses(open_.back(), path)) open_.pop_back();
    if (!open_.empty()) return open_.back().declaration;
    return file_scoped_;
  }

  void mark_holds_type(std::size_t declaration) { declarations_[declaration].holds_type = true; }

  // The namespace of the file's class block (none when nothing was declared).
  std::optional<std::string> class_namespace() const {
    auto holding = std::ranges::find_if(declarations_, &Declaration::holds_type);
    if (holding != declarations_.end()) return holding->name;
    if (!declarations_.empty()) return declarations_.front().name;
    return std::nullopt;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    out.reserve(declarations_.size());
    for (const Declaration& declaration : declarations_) out.push_back(declaration.name);
    return out;
  }

 private:
  struct Declaration {
    std::string name;
    bool holds_type = false;
  };
  struct Open {
    std::size_t depth;  // its index in the walk's path
    TSNode node;
    std::size_t declaration;
  };

  static bool encloses(const Open& open, std::span<const TSNode> path) {
    return open.depth + 1 < path.size() && ts_node_eq(path[open.depth], open.node);
  }

  // A name declared twice (two blocks of one namespace) is one declaration.
  std::size_t record(std::string full) {
    auto [found, added] = index_of_.try_emplace(full, declarations_.size());
    if (added) declarations_.push_back({std::move(full)});
    return found->second;
  }

  std::vector<Declaration> declarations_;  // in file order
  std::unordered_map<std::string, std::size_t> index_of_;  // by name
  std::size_t name_bytes_ = 0;
  std::vector<Open> open_;                 // outermost first
  std::optional<std::size_t> file_scoped_;
};

}  // namespace

std::expected<ParsedFile, ts::TooComplex> parse_file(std::string_view text) {
  ParsedFile parsed;
  auto tree = ts::parse(ts::Grammar::CSharp, text);
  if (!tree && tree.error() == ts::ParseStop::TooComplex) return std::unexpected(ts::TooComplex{});
  if (!tree) return parsed;
  const Symbols& kinds = symbols();
  // Every node is visited, so directives and namespaces are found wherever
  // the parser put them (inside error nodes too), in document order.
  NamespaceScopes scopes;
  ts::walk(tree->root(), [&](std::span<const TSNode> path) {
    const TSSymbol kind = ts_node_symbol(path.back());
    if (kind == kinds.using_directive) {
      std::optional<std::string> target = using_target(path.back(), text);
      if (!target) return;
      const bool names_type = may_name_type(path.back());
      if (const std::optional<std::size_t> scope = scopes.enclosing(path)) {
        parsed.scoped_usings.insert({std::move(*target), *scope, names_type});
      } else {
        if (names_type) parsed.type_targets.insert(*target);
        parsed.using_targets.insert(std::move(*target));
      }
    } else if (kind == kinds.namespace_declaration || kind == kinds.file_scoped_namespace_declaration) {
      scopes.open(path, kind == kinds.file_scoped_namespace_declaration, text);
    } else if (kinds.is_type_declaration(kind)) {
      if (const std::optional<std::size_t> scope = scopes.enclosing(path)) scopes.mark_holds_type(*scope);
    }
  });
  if (std::optional<std::string> name = scopes.class_namespace()) parsed.namespace_name = std::move(*name);
  parsed.declared_namespaces = scopes.names();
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
    if (found == prefixes_.end()) {
      found = prefixes_.emplace(std::string(prefix), Declarers{}).first;
      const std::string_view added = found->first;
      const std::size_t dot = added.rfind('.');
      if (dot != std::string_view::npos) {
        holders_[added.substr(dot + 1)].push_back(added.substr(0, dot));
      }
    }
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

const std::string* NamespaceIndex::most_files(const FileCounts& counts,
                                              const std::unordered_set<std::string>* among) {
  const FileCounts::value_type* best = nullptr;
  for (const auto& entry : counts) {
    if (among != nullptr && !among->contains(entry.first)) continue;
    if (best == nullptr || entry.second > best->second ||
        (entry.second == best->second && entry.first < best->first)) {
      best = &entry;
    }
  }
  return best == nullptr ? nullptr : &best->first;
}

const std::string* NamespaceIndex::owner(std::string_view prefix, bool whole_target,
                                         const Sight* sight) const {
  auto found = prefixes_.find(prefix);
  if (found == prefixes_.end()) return nullptr;
  const Declarers& declarers = found->second;
  const std::unordered_set<std::string>* visible = sight == nullptr ? nullptr : &sight->projects;
  if (sight != nullptr && sight->declares_references) {
    if (const std::string* seen = most_files(declarers.exact, visible)) return seen;
    return whole_target ? most_files(declarers.below, visible) : nullptr;
  }
  const FileCounts* candidates = &declarers.exact;
  if (candidates->empty()) {
    if (!whole_target) return nullptr;
    candidates = &declarers.below;
  }
  if (visible != nullptr) {
    if (const std::string* seen = most_files(*candidates, visible)) return seen;
  }
  return most_files(*candidates, nullptr);
}

std::optional<std::string_view> NamespaceIndex::innermost_holder(std::string_view scope,
                                                                 std::string_view segment) const {
  auto found = holders_.find(segment);
  if (found == holders_.end()) return std::nullopt;
  std::optional<std::string_view> best;
  for (std::string_view holder : found->second) {
    const bool around = scope.starts_with(holder) &&
                        (scope.size() == holder.size() || scope[holder.size()] == '.');
    if (around && (!best || holder.size() > best->size())) best = holder;
  }
  return best;
}

Visibility project_visibility(std::span<const ProjectLinks> projects) {
  std::unordered_map<std::string, std::vector<std::string>> references;
  for (const ProjectLinks& project : projects) references.try_emplace(project.block->name);
  Visibility visibility;
  for (const ProjectLinks& project : projects) {
    const std::string& name = project.block->name;
    std::vector<std::string>& out = references[name];
    for (const std::string& declared : project.declared) {
      if (references.contains(declared)) out.push_back(declared);
    }
    for (const DependencyReference& reference : project.block->dependencies) {
      if (references.contains(reference.package)) out.push_back(reference.package);
    }
    if (!project.declared.empty()) visibility[name].declares_references = true;
  }
  for (const auto& [name, _] : references) {
    std::unordered_set<std::string>& seen = visibility[name].projects;
    std::vector<const std::string*> pending{&name};
    seen.insert(name);
    while (!pending.empty()) {
      const std::string* current = pending.back();
      pending.pop_back();
      for (const std::string& next : references.at(*current)) {
        if (seen.insert(next).second) pending.push_back(&next);
      }
    }
  }
  return visibility;
}

UsingResolver::UsingResolver(const NamespaceIndex& index, bool keep_unresolved,
                             const Visibility* visibility)
    : index_(index), keep_unresolved_(keep_unresolved), visibility_(visibility) {}

const std::string* UsingResolver::resolve(const std::vector<std::string_view>& segments,
                                          std::string_view target, bool may_name_type,
                                          const Sight* sight) const {
  // A plain using names a namespace, which exists as soon as a file declares
  // it or a namespace below it; when none does, it comes from a package even
  // if the workspace declares a namespace around it ("Acme.Web" of a package
  // "Acme.Web.Contracts").
  if (!may_name_type) return index_.owner(target, true, sight);
  // A type: the longest declared prefix is its namespace, each shorter prefix
  // ending at an earlier dot. Only the target itself may exist through the
  // namespaces below it: a shorter prefix that no file declares, such as the
  // root that the workspace shares with an outside library ("Acme" of
  // "Acme.Outside"), holds no type the target could name.
  std::string_view prefix = target;
  for (std::size_t k = segments.size(); k > 0; --k) {
    if (const std::string* owner = index_.owner(prefix, k == segments.size(), sight)) return owner;
    if (k > 1) prefix = target.substr(0, prefix.size() - segments[k - 1].size() - 1);
  }
  return nullptr;
}

std::string UsingResolver::in_scope(std::string_view target, std::string_view scope) const {
  const std::string_view first = split_segments(target).front();
  if (const std::optional<std::string_view> holder = index_.innermost_holder(scope, first)) {
    return fmt::format("{}.{}", *holder, target);
  }
  return std::string(target);
}

std::vector<DependencyReference> UsingResolver::convert(const std::set<std::string>& targets,
                                                        std::string_view project,
                                                        const std::set<std::string>& type_targets) const {
  const Sight* sight = nullptr;
  if (visibility_ != nullptr) {
    auto found = visibility_->find(std::string(project));
    if (found != visibility_->end()) sight = &found->second;
  }
  std::vector<DependencyReference> references;
  for (const std::string& target : targets) {
    if (target == "System" || target.starts_with("System.")) continue;
    const std::vector<std::string_view> segments = split_segments(target);
    std::string item = item_of(segments.back());
    if (const std::string* package = resolve(segments, target, type_targets.contains(target), sight)) {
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

std::vector<DependencyReference> UsingResolver::convert(const ParsedFile& file,
                                                        std::string_view project) const {
  if (file.scoped_usings.empty()) return convert(file.using_targets, project, file.type_targets);
  std::set<std::string> targets = file.using_targets;
  std::set<std::string> type_targets = file.type_targets;
  for (const ScopedUsing& directive : file.scoped_usings) {
    std::string name = in_scope(directive.target, file.declared_namespaces[directive.scope]);
    if (directive.may_name_type) type_targets.insert(name);
    targets.insert(std::move(name));
  }
  return convert(targets, project, type_targets);
}

std::vector<DependencyReference> convert_usings_to_dependencies(
    const std::set<std::string>& targets, const NamespaceIndex& index, const ScanConfig& config,
    const std::set<std::string>& type_targets) {
  return UsingResolver(index, config.nested_scan).convert(targets, {}, type_targets);
}

std::string item_of(std::string_view last_segment) {
  if (last_segment.empty() || !uppercase_start().finds(last_segment)) return "";
  return std::string(last_segment);
}

}  // namespace vireloom::scanner::csharp::usings
