/*
 * Turns one Rust source into dependency references. With a parse tree, a visitor first gathers the
 * modules declared at the top of the file, because later lookups read that set, and then walks the
 * tree; without one it reads whole lines. A path it finds is matched against those modules or the
 * renamed dependencies, made crate-rooted by `normalize_use_path`, mapped through the re-export
 * tables and split by `parse_dependency_path`, which drops outside crates unless they are to be
 * kept. The references build up in the visitor until `take` hands them over.
 */
#include "scanner/rust/use_paths.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "core/text.h"
#include "scanner/line_count.h"
#include "scanner/rust/syntax.h"

namespace vireloom::scanner::rust {

namespace {

// Passing `admits` through this list does not yet keep a path: `parse_dependency_path` still drops
// `std::mem::swap` unless the scan is nested or a scanned package has that name.
constexpr std::array<std::string_view, 4> kStandardCrates = {"std", "core", "alloc", "proc_macro"};

// Joins the half-open range from `from` up to but not including `to`, so an empty range gives an
// empty string. Segments `a`, `b`, `C` with 0 and 2 give `a::b`.
std::string join_segments(const std::vector<std::string_view>& segments, std::size_t from,
                          std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += "::";
    out += segments[i];
  }
  return out;
}

std::string underscores_to_dashes(std::string_view name) {
  std::string out(name);
  std::ranges::replace(out, '_', '-');
  return out;
}

// Manifests may spell a package `net-util` where Rust code has to write `net_util`, so the name is
// tried as written and then with dashes. The second lookup is skipped when there is no underscore
// to change.
bool names_workspace_package(std::string_view first,
                             const std::unordered_set<std::string>& names) {
  if (names.contains(std::string(first))) return true;
  return first.find('_') != std::string_view::npos && names.contains(underscores_to_dashes(first));
}

std::string_view first_segment(std::string_view path) {
  const std::size_t end = path.find("::");
  return end == std::string_view::npos ? path : path.substr(0, end);
}

// A `mod.rs` file stands for its directory, so `app::net::mod` becomes `app::net`. Without this,
// `super` would climb only from `mod` to `net` and stay one level too deep.
std::string_view without_mod_suffix(std::string_view module) {
  if (module.size() >= 5 && module.ends_with("::mod")) module.remove_suffix(5);
  return module;
}

// One file's walk: the references found so far and what resolving them needs.
class UseStatementVisitor {
 public:
  // The visitor stores views and references, not copies: the source, both contexts, the tables and
  // the macros must outlive it.
  UseStatementVisitor(std::string_view source, const FileContext& file, const UseContext& scan,
                      const ReExportTables& tables, const syntax::ItemMacros& macros)
      : source_(source), lines_(lines::split_lines(source)), file_(file), scan_(scan),
        tables_(tables), macros_(macros), wanted_(source, {"::", "use", "extern"}) {}

  // Must run before `walk`, since `admits` and `localize_path` look names up in the set filled
  // here. It takes the items that `macros_` lists for the root, so modules nested in an inline
  // module are not entered.
  void collect_local_modules(TSNode root) {
    for (TSNode item : macros_.items_of(root)) {
      if (syntax::kind(item) != "mod_item") continue;
      TSNode name = ts_node_child_by_field_name(item, "name", 4);
      if (!ts_node_is_null(name)) local_modules_.emplace(syntax::identifier_text(name, source_));
    }
  }

  // Depth first in source order, on an explicit stack: `module_stack_`
  // follows the inline modules through "leave" frames.
  void walk(TSNode root) {
    std::vector<Frame> pending;
    auto push_children = [&](TSNode node) {
      const std::vector<TSNode> children = syntax::named_children(node);
      const syntax::SiblingFacts facts = syntax::sibling_facts(children);
      // Pushed last to first, so that the stack pops the children in source order; the order of
      // the references and which duplicate survives depend on it.
      for (std::size_t i = children.size(); i-- > 0;) {
        if (facts.attribute_of_use[i]) continue;  // a use item's own attributes are not walked
        // A leaf (an identifier, a literal) is a path of one segment at most.
        if (ts_node_child_count(children[i]) == 0) continue;
        // A path holds "::" and a use item "use": a node with neither holds no
        // reference (nor an inline module that does).
        if (!wanted_.within(children[i])) continue;
        // The start row travels with the frame because the attributes are siblings of the item and
        // can't be found again from the node alone.
        pending.push_back(Frame{children[i], false, facts.start_rows[i]});
      }
    };
    push_children(root);
    while (!pending.empty()) {
      const Frame frame = pending.back();
      pending.pop_back();
      // Everything inside the module's body has been popped by now, so its name comes off and
      // later siblings resolve against the enclosing module again.
      if (frame.leave_module) {
        module_stack_.pop_back();
        continue;
      }
      const TSNode node = frame.node;
      const std::string_view k = syntax::kind(node);
      if (k == "use_declaration") {
        visit_item_use(node, frame.start_row);
      } else if (k == "extern_crate_declaration") {
        visit_extern_crate(node, frame.start_row);
      } else if (k == "mod_item") {
        TSNode body = ts_node_child_by_field_name(node, "body", 4);
        TSNode name = ts_node_child_by_field_name(node, "name", 4);
        if (!ts_node_is_null(body) && !ts_node_is_null(name)) {
          module_stack_.emplace_back(syntax::identifier_text(name, source_));
          // The leave frame goes below the body's children and is therefore popped after the last
          // of them. Pushing it later would end the module before its contents were read.
          pending.push_back(Frame{node, true});
          push_children(body);
        }
        for (TSNode child : syntax::named_children(node)) {
          if (syntax::kind(child) == "visibility_modifier") pending.push_back(Frame{child});
        }
      } else if (syntax::is_path_node(node)) {
        // The path yields at most one reference itself; what it returns are inner nodes such as
        // `crate::c::D` in `crate::a::B<crate::c::D>`, pushed in reverse to be walked in source
        // order.
        std::vector<TSNode> nested = visit_path(node);
        for (auto it = nested.rbegin(); it != nested.rend(); ++it) pending.push_back(Frame{*it});
      } else if (k == "token_tree" || k == "line_comment" || k == "block_comment" ||
                 k == "string_literal" || k == "raw_string_literal" || k == "macro_definition") {
        // Raw macro tokens, comments and literals may contain `::` or `use` as plain text, so they
        // pass the `wanted_` test but must not be descended into.
        continue;
      } else {
        // An item macro's body items come after the macro's own path.
        const std::span<const TSNode> bodies = macros_.bodies(node);
        // Bodies are pushed before the node's own children, so the children are popped first.
        for (auto body = bodies.rbegin(); body != bodies.rend(); ++body) push_children(*body);
        push_children(node);
      }
    }
  }

  // Empties the visitor, so it is meant to be called once, after the walk or the line reading.
  // With `deduplicate`, the first of equal references stays, with its location, and the order is
  // kept.
  std::vector<DependencyReference> take(bool deduplicate) {
    if (!deduplicate) return std::move(references_);
    std::unordered_set<DependencyReference, DependencyReferenceHash> seen;
    std::vector<DependencyReference> kept;
    kept.reserve(references_.size());
    for (DependencyReference& reference : references_) {
      // The set takes a copy before the move; moving first would put an emptied reference into
      // `seen`.
      if (seen.insert(reference).second) kept.push_back(std::move(reference));
    }
    return kept;
  }

  // The plain `use` lines of a file that does not parse.
  void read_lines() {
    for (std::size_t row = 0; row < lines_.size(); ++row) {
      const std::string_view line = text::trim(lines_[row]);
      if (line.size() < 4 || !line.starts_with("use ") || !line.ends_with(';')) continue;
      std::string_view rest = line.substr(4);
      rest.remove_suffix(1);
      // A braced list is cut down to its prefix, giving one reference for the whole line:
      // `crate::net::{Tcp, Udp}` becomes `crate::net`, so the item is `net`.
      if (const std::size_t brace = rest.find('{'); brace != std::string_view::npos) {
        rest = text::trim(rest.substr(0, brace));
        while (rest.ends_with("::")) rest.remove_suffix(2);
      }
      // The alias is local to the file; `crate::codec::Decoder as D` depends on `Decoder`.
      if (const std::size_t as = rest.find(" as "); as != std::string_view::npos) {
        rest = text::trim(rest.substr(0, as));
      }
      if (rest.empty()) continue;
      // No tree means no module stack, so each line is read against the file's own module, even
      // one written inside an inline module.
      resolve(through_renames(syntax::path_of_names(rest)), file_.current_module,
              SourceLocation{std::string(file_.file_path), row + 1, std::string(line)});
    }
    // This is a second pass over the lines, so `extern crate` references follow those of all `use`
    // lines, whatever their rows.
    read_extern_crate_lines();
  }

 private:
  struct Frame {
    TSNode node;
    bool leave_module = false;
    std::uint32_t start_row = 0;  // for items: where their attributes begin
  };

  // The source lines from `first` to `last` (1-based), as written.
  std::string statement_lines(std::uint64_t first, std::uint64_t last) const {
    std::string statement;
    // A range that ends past the last line gives an empty statement rather than an index out of
    // bounds.
    if (last <= lines_.size()) {
      for (std::uint64_t row = first; row <= last; ++row) {
        if (row > first) statement += '\n';
        statement += lines_[row - 1];
      }
    }
    return statement;
  }

  // `extern crate x;`, `extern crate x as y;`, `pub extern crate x as y;`
  // (2015-edition crates, facade crates re-exporting their members) depend
  // on crate x as `use x;` does.
  void visit_extern_crate(TSNode item, std::uint32_t start_row) {
    // The alias is left aside and `self` skipped, as it names the own crate. The name goes
    // straight to `resolve_normalized`, because it is a crate name and must not be taken for a
    // module of the file.
    TSNode name = ts_node_child_by_field_name(item, "name", 4);
    if (ts_node_is_null(name) || ts::node_text(name, source_) == "self") return;
    const std::uint64_t first = static_cast<std::uint64_t>(start_row) + 1;
    resolve_normalized(through_renames(syntax::identifier_text(name, source_)),
                       SourceLocation{std::string(file_.file_path), first,
                                      statement_lines(first, ts_node_end_point(item).row + 1)});
  }

  // The `extern crate` lines of a file that does not parse, read as the
  // `use` lines are: whole, on one line, of any visibility.
  void read_extern_crate_lines() {
    for (std::size_t row = 0; row < lines_.size(); ++row) {
      const std::string_view line = text::trim(lines_[row]);
      std::string_view rest = line;
      if (rest.starts_with("pub ")) rest = text::trim(rest.substr(4));
      if (!rest.starts_with("extern crate ") || !rest.ends_with(';')) continue;
      // 13 is the length of `extern crate ` and the 14th character dropped is the semicolon. The
      // two checks above guarantee both are there, so the subtraction can't wrap around.
      rest = text::trim(rest.substr(13, rest.size() - 14));
      if (const std::size_t as = rest.find(" as "); as != std::string_view::npos) {
        rest = text::trim(rest.substr(0, as));
      }
      if (rest.empty() || rest == "self") continue;
      resolve_normalized(through_renames(syntax::identifier_name(rest)),
                         SourceLocation{std::string(file_.file_path), row + 1, std::string(line)});
    }
  }

  // One declaration can give several references: `use crate::{codec::Decoder, stats};` yields two
  // paths, which share one location that starts at the item's first attribute.
  void visit_item_use(TSNode item, std::uint32_t start_row) {
    const std::uint64_t first = static_cast<std::uint64_t>(start_row) + 1;
    const std::uint64_t last = ts_node_end_point(item).row + 1;
    const std::string statement = statement_lines(first, last);
    TSNode tree = ts_node_child_by_field_name(item, "argument", 8);
    if (ts_node_is_null(tree)) return;
    std::vector<std::string> paths;
    syntax::extract_use_paths_from_tree(tree, source_, "", paths, syntax::Globs::AsPrefix);
    const std::string module = effective_module();
    // A leading `::` means a crate, never a module of the file. It has to be noted here, since the
    // loop below strips the `::` from the text.
    const bool global = syntax::is_global_path(tree, source_);
    for (const std::string& written : paths) {
      std::string_view path = written;
      while (path.starts_with("::")) path.remove_prefix(2);
      if (path.empty()) continue;
      resolve(global ? through_renames(path) : localize_path(path), module,
              SourceLocation{std::string(file_.file_path), first, statement});
    }
  }

  // The nodes inside the path still to be walked (generic arguments).
  std::vector<TSNode> visit_path(TSNode node) {
    syntax::PathSegments path = syntax::path_segments(node, source_);
    // Unlike a `use` item, a path in code may begin with a type, as in `HashMap::new()`, so its
    // first segment must be a known name. The nested nodes are returned even when the path itself
    // is refused.
    if (path.segments.size() < 2 || !admits(path.segments.front())) return std::move(path.nested);
    const std::uint64_t line = ts_node_start_point(node).row + 1;
    std::string statement;
    if (!lines_.empty()) {
      const std::size_t row = line < 2 ? 0 : line - 1;
      if (row < lines_.size()) statement = std::string(text::trim(lines_[row]));
    }
    // Only the part before the last segment is normalized, and the last is put back unchanged:
    // `crate::db::connect` goes from `crate::db` to `app::db` and ends as `app::db::connect`.
    const std::string prefix = join_segments(path.segments, 0, path.segments.size() - 1);
    const bool global = syntax::is_global_path(node, source_);
    const std::optional<std::string> normalized = normalize_use_path(
        global ? through_renames(prefix) : localize_path(prefix), effective_module(),
        file_.package_name);
    if (normalized) {
      std::string full = *normalized + "::" + std::string(path.segments.back());
      resolve_normalized(full, SourceLocation{std::string(file_.file_path), line, statement});
    }
    return std::move(path.nested);
  }

  // Decides whether a first segment can be a module or crate at all. Being admitted is no promise
  // of a reference, as later steps may still drop the path.
  bool admits(std::string_view first) const {
    if (first == "self" || first == "crate" || first == "super") return true;
    if (local_modules_.contains(std::string(first))) return true;
    if (names_workspace_package(first, scan_.workspace_packages)) return true;
    if (names_workspace_package(first, scan_.referenced_packages)) return true;
    if (file_.renames && file_.renames->contains(first)) return true;
    return std::ranges::find(kStandardCrates, first) != kStandardCrates.end();
  }

  // A module of the file comes first; otherwise a renamed dependency stands
  // for its crate.
  std::string localize_path(std::string_view path) const {
    // Prefixing `self::` lets `normalize_use_path` do the rest: with `mod util;` in `app::lib`,
    // `util::render` becomes `self::util::render` and then `app::util::render`.
    if (local_modules_.contains(std::string(first_segment(path)))) {
      return "self::" + std::string(path);
    }
    return through_renames(path);
  }

  std::string through_renames(std::string_view path) const {
    if (!file_.renames) return std::string(path);
    return package_finder::through_renames(path, *file_.renames);
  }

  // Adds the open inline modules to the file's module. `app::net::mod` inside `mod tests` gives
  // `app::net::tests`; the `mod` suffix must go first, as it would otherwise end up in the middle,
  // where it is no longer recognised.
  std::string effective_module() const {
    if (module_stack_.empty()) return std::string(file_.current_module);
    std::string out(without_mod_suffix(file_.current_module));
    for (std::string_view name : module_stack_) (out += "::") += name;
    return out;
  }

  void resolve(std::string_view path, std::string_view module, SourceLocation location) {
    std::optional<std::string> normalized = normalize_use_path(path, module, file_.package_name);
    if (normalized) resolve_normalized(*normalized, std::move(location));
  }

  void resolve_normalized(std::string_view path, SourceLocation location) {
    // `self` straight below the own crate (`use crate::{self};`) names the
    // crate itself, no item of it. Another crate imported whole
    // (`use indexmap::{self};`) stays a dependency on that crate.
    if (const std::size_t first = path.find("::");
        first != std::string_view::npos && path.substr(first) == "::self" &&
        names_match(path.substr(0, first), file_.package_name)) {
      return;
    }
    // The order matters: the second lookup works on the path the first one returns. A path that
    // has no resolution, or that `parse_dependency_path` refuses, leaves no reference.
    const ReExportTables& tables = tables_;
    const std::string through_modules =
        resolve_module_re_exports(path, file_.package_name, tables.module_re_exports);
    const std::optional<std::string> resolved = resolve_re_export(
        through_modules, file_.package_name, file_.current_module, tables.workspace_re_exports);
    if (!resolved) return;
    std::optional<DependencyReference> reference = parse_dependency_path(
        *resolved, file_.package_name, scan_.nested_scan, scan_.workspace_packages);
    if (!reference) return;
    references_.push_back(DependencyReference::with_location(std::move(*reference), std::move(location)));
  }

  std::string_view source_;
  std::vector<std::string_view> lines_;
  const FileContext& file_;
  const UseContext& scan_;
  const ReExportTables& tables_;
  const syntax::ItemMacros& macros_;
  const ts::TextOccurrences wanted_;
  // Names of modules declared at the top of the file, complete before the walk starts and
  // unchanged during it.
  std::unordered_set<std::string> local_modules_;
  // Inline modules around the node being walked, outermost first; empty while at file level.
  std::vector<std::string_view> module_stack_;
  std::vector<DependencyReference> references_;
};

// Gives the visitor something to refer to when the scan has no tables. Being static, it outlives
// every visitor.
const ReExportTables& empty_tables() {
  static const ReExportTables tables;
  return tables;
}

}  // namespace

std::optional<std::string> normalize_use_path(std::string_view path, std::string_view module,
                                              std::string_view package_name) {
  const std::vector<std::string_view> segments = split_path(path);
  const std::string_view first = segments.front();
  if (first == "crate") {
    std::string out(package_name);
    for (std::size_t i = 1; i < segments.size(); ++i) (out += "::") += segments[i];
    return out;
  }
  // Anything else already starts with a crate name, so a `super` further in, as in
  // `other::super::x`, is left alone.
  if (first != "self" && first != "super") return std::string(path);

  std::vector<std::string_view> base = split_path(without_mod_suffix(module));
  // `lib` and `main` are file names of the crate root, not modules: `self::a` in `app::lib` is
  // `app::a`. Left in, they would also give `super` a level to climb that does not exist.
  if (base.size() > 1 && (base[1] == "lib" || base[1] == "main")) base.erase(base.begin() + 1);
  if (base.empty() || base.front().empty()) return std::nullopt;
  // A leading `self` is stepped over, while a leading `super` must itself be counted as a climb.
  // So `self::super::a` and `super::a` in `app::net::tcp` both give `app::net::a`.
  std::size_t i = first == "self" ? 1 : 0;
  for (; i < segments.size() && segments[i] == "super"; ++i) {
    // The first segment is the crate itself: nothing lies above it.
    if (base.size() <= 1) return std::nullopt;
    base.pop_back();
  }
  std::string out = join_segments(base, 0, base.size());
  for (; i < segments.size(); ++i) (out += "::") += segments[i];
  return out;
}

std::optional<DependencyReference> parse_dependency_path(
    std::string_view path, std::string_view package_name, bool keep_external,
    const std::unordered_set<std::string>& workspace_packages) {
  if (path.empty()) return std::nullopt;
  const std::vector<std::string_view> segments = split_path(path);
  const std::string_view first = segments.front();
  const bool self_relative = first == "self" || first == "crate" || first == "super";
  // The own package is compared exactly as written in the manifest; the dash and underscore
  // spellings are matched by the workspace lookup below.
  const bool internal = first == package_name || self_relative;
  const bool workspace = names_workspace_package(first, workspace_packages);
  if (!keep_external && !internal && !workspace) return std::nullopt;
  std::optional<std::string> module_path;
  // With two segments there is nothing between crate and item. `app::a::b::C` gives module `a::b`
  // and item `C`, whereas an outside `serde::de::Error` keeps only `serde` and `Error`.
  if ((internal || workspace) && segments.size() >= 3) {
    module_path = join_segments(segments, 1, segments.size() - 1);
  }
  return DependencyReference::make(self_relative ? std::string(package_name) : std::string(first),
                                   std::move(module_path), std::string(segments.back()));
}

std::vector<DependencyReference> extract_use_statements_with_re_exports(std::string_view source,
                                                                        const FileContext& file,
                                                                        const UseContext& scan) {
  std::optional<ts::Tree> tree = syntax::parse_file(source);
  if (!tree) return extract_use_statements_from_tree(nullptr, source, file, scan);
  // Built from the tree, and both stay alive in this scope until the extraction has returned.
  const syntax::ItemMacros macros(tree->root(), source);
  return extract_use_statements_from_tree(&*tree, source, file, scan, &macros);
}

std::vector<DependencyReference> extract_use_statements_from_tree(const ts::Tree* tree,
                                                                  std::string_view source,
                                                                  const FileContext& file,
                                                                  const UseContext& scan,
                                                                  const syntax::ItemMacros* macros) {
  static const syntax::ItemMacros none;
  UseStatementVisitor visitor(source, file, scan,
                              scan.re_exports ? *scan.re_exports : empty_tables(),
                              macros ? *macros : none);
  if (!tree) {
    visitor.read_lines();
    // Duplicates are kept for a file read by lines, while the tree route below drops them.
    return visitor.take(false);
  }
  visitor.collect_local_modules(tree->root());
  visitor.walk(tree->root());
  return visitor.take(true);
}

}  // namespace vireloom::scanner::rust
