/*
 * Turns Rust source into tree-sitter trees and reads module declarations, use paths and path
 * segments out of them. parse_source rejects a tree whose error recovery reached the top level;
 * ItemMacros then reparses macro bodies that may hold items and keeps those trees. items_of
 * splices the kept bodies back among the surrounding items, and mod_declarations_of filters that
 * flat list. The use-tree walkers are separate entry points, built on path_segments and a stack of
 * nodes paired with the prefix reached so far. Nodes carry positions rather than text, so callers
 * must pass the same source that was parsed.
 */
#include "scanner/rust/syntax.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace vireloom::scanner::rust::syntax {

namespace {

bool is_comment(TSNode node) {
  const std::string_view k = kind(node);
  return k == "line_comment" || k == "block_comment";
}

// An outer doc comment ("///" or "/**") is an attribute of the item below it.
bool is_outer_doc_comment(TSNode node) {
  if (!is_comment(node)) return false;
  // The grammar marks an outer doc comment with a named child; an ordinary `//` comment or an
  // inner `//!` one lacks that child and gives false.
  const std::uint32_t count = ts_node_named_child_count(node);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (kind(ts_node_named_child(node, i)) == "outer_doc_comment_marker") return true;
  }
  return false;
}

// The length is passed along because a string_view need not end in a NUL. A node without the field
// gives a null node, which callers test before reading its kind.
TSNode field(TSNode node, std::string_view name) {
  return ts_node_child_by_field_name(node, name.data(), static_cast<std::uint32_t>(name.size()));
}

bool is_segment_leaf(std::string_view k) {
  return k == "identifier" || k == "type_identifier" || k == "self" || k == "super" ||
         k == "crate" || k == "metavariable" || k == "primitive_type";
}

std::string joined(const std::vector<std::string_view>& segments) {
  std::string out;
  for (std::string_view segment : segments) {
    if (!out.empty()) out += "::";
    out += segment;
  }
  return out;
}

// The separator is written even after an empty prefix: "" and "a::b" give "::a::b".
// extract_use_paths_from_tree keeps that leading "::" in its results, while
// extract_glob_source_path checks for an empty prefix first to avoid it.
std::string with_prefix(std::string_view prefix, std::string_view rest) {
  std::string out;
  out.reserve(prefix.size() + 2 + rest.size());
  out += prefix;
  out += "::";
  out += rest;
  return out;
}

}  // namespace

std::optional<ts::Tree> parse_file(std::string_view source) {
  auto tree = parse_source(source);
  // The stop reason is dropped here; a caller that must tell TooComplex from Failed has to use
  // parse_source.
  if (!tree) return std::nullopt;
  return std::move(*tree);
}

std::expected<ts::Tree, ts::ParseStop> parse_source(std::string_view source) {
  auto tree = ts::parse(ts::Grammar::Rust, source);
  if (!tree) return tree;
  const TSNode root = tree->root();
  // The error flag covers the whole subtree, so a tree without errors returns at once, and the
  // child scan below runs only to find out where an error lies.
  if (!ts_node_has_error(root)) return tree;
  const auto failed = std::unexpected(ts::ParseStop::Failed);
  // The root itself is an error node when the parser could not form a source file at all, so its
  // children need no look.
  if (ts_node_is_error(root)) return failed;
  // The grammar stumbles inside some valid items (2015-edition `try!`,
  // unusual macro input) and recovers within them; such a file still has all
  // its items. Broken text leaves the recovery at the file's top level.
  for (const TSNode child : ts::children(root)) {
    if (ts_node_is_error(child) || ts_node_is_missing(child)) return failed;
  }
  return tree;
}

// The view points at the grammar's own type name, not at the tree, so it stays valid after the
// tree is gone.
std::string_view kind(TSNode node) { return ts_node_type(node); }

std::string_view identifier_name(std::string_view written) {
  if (written.starts_with("r#")) written.remove_prefix(2);
  return written;
}

std::string_view identifier_text(TSNode node, std::string_view source) {
  return identifier_name(ts::node_text(node, source));
}

std::string path_of_names(std::string_view written) {
  std::string out;
  out.reserve(written.size());
  // The bound is `<=` so that an empty last segment is still visited: "a::" has size 3, the second
  // pass starts at 3 and writes the closing "::". A leading "::" survives as an empty first
  // segment, so "::r#a" becomes "::a". For "r#type::Kind" the passes start at 0 and 8, and 14 ends
  // the loop.
  for (std::size_t at = 0; at <= written.size();) {
    const std::size_t end = std::min(written.find("::", at), written.size());
    if (at > 0) out += "::";
    out += identifier_name(written.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

std::vector<TSNode> named_children(TSNode node) {
  std::vector<TSNode> children = ts::children(node);
  std::erase_if(children, [](TSNode child) { return !ts_node_is_named(child); });
  return children;
}

bool is_plain_public(TSNode item, std::string_view source) {
  const std::uint32_t count = ts_node_named_child_count(item);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_named_child(item, i);
    // The comparison is with the modifier's whole text, so `pub(crate)` and `pub(in a)` give
    // false. An item without a modifier falls through to false as well.
    if (kind(child) == "visibility_modifier") return ts::node_text(child, source) == "pub";
  }
  return false;
}

SiblingFacts sibling_facts(const std::vector<TSNode>& siblings) {
  SiblingFacts facts;
  facts.start_rows.resize(siblings.size());
  facts.attribute_of_use.assign(siblings.size(), false);
  // Forwards: an item starts at the first attribute or doc comment of the
  // run directly above it (plain comments inside the run do not end it).
  bool in_run = false;
  std::uint32_t run_start = 0;
  for (std::size_t i = 0; i < siblings.size(); ++i) {
    const TSNode node = siblings[i];
    const std::uint32_t row = ts_node_start_point(node).row;
    facts.start_rows[i] = row;
    if (kind(node) == "attribute_item" || is_outer_doc_comment(node)) {
      // Only the first attribute or doc comment sets the row; later ones in the same run must not
      // move it down. With `#[a]` on row 0, a plain comment on row 1 and `fn` on row 2, the start
      // rows are 0, 1 and 0.
      if (!in_run) run_start = row;
      in_run = true;
    } else if (!is_comment(node)) {
      if (in_run) facts.start_rows[i] = run_start;
      // The item closes the run, so the next sibling does not inherit these attributes. A plain
      // comment takes neither branch and leaves the run open.
      in_run = false;
    }
  }
  // Backwards: the kind of the next item below each attribute.
  bool next_is_use = false;
  // The index is unsigned, so the test and decrement are combined: the body sees size - 1 down to
  // 0, and an empty list is skipped. An attribute with no item below it keeps false.
  for (std::size_t i = siblings.size(); i-- > 0;) {
    const std::string_view k = kind(siblings[i]);
    if (k == "attribute_item") {
      facts.attribute_of_use[i] = next_is_use;
    } else if (!is_comment(siblings[i])) {
      next_is_use = k == "use_declaration";
    }
  }
  return facts;
}

bool is_global_path(TSNode node, std::string_view source) {
  // path_segments drops a leading "::", since the outermost scope then simply has no path field,
  // so this has to be read from the text.
  return ts::node_text(node, source).starts_with("::");
}

bool is_path_node(TSNode node) {
  const std::string_view k = kind(node);
  return k == "scoped_identifier" || k == "scoped_type_identifier";
}

// Walks from the last segment towards the first, because the tree nests to the left: `a::b::c` is
// the name `c` over the path `a::b`. The segments are collected as c, b, a and reversed at the
// end. The views in the result point into `source`.
PathSegments path_segments(TSNode path, std::string_view source) {
  PathSegments out;
  TSNode node = path;
  while (!ts_node_is_null(node)) {
    const std::string_view k = kind(node);
    if (k == "scoped_identifier" || k == "scoped_type_identifier") {
      TSNode name = field(node, "name");
      if (!ts_node_is_null(name)) out.segments.push_back(identifier_text(name, source));
      node = field(node, "path");
    } else if (k == "generic_type") {
      // Arguments are set aside rather than read as segments: `Vec<T>::new` gives the segments Vec
      // and new, with `<T>` in `nested`.
      TSNode arguments = field(node, "type_arguments");
      if (!ts_node_is_null(arguments)) out.nested.push_back(arguments);
      node = field(node, "type");
    } else if (k == "bracketed_type") {
      TSNode inner = ts_node_named_child(node, 0);
      if (ts_node_is_null(inner)) break;
      // A plain `<T>::f` has no trait to continue into, so T is handed back whole and the segments
      // are just f.
      if (kind(inner) != "qualified_type") {
        out.nested.push_back(inner);
        break;
      }
      TSNode self_type = field(inner, "type");
      if (!ts_node_is_null(self_type)) out.nested.push_back(self_type);
      // The walk goes on through the trait: `<T as Trait>::f` gives the segments Trait and f, and
      // T in `nested`.
      node = field(inner, "alias");
    } else {
      // A leaf is the leftmost segment. A node of another kind also ends the walk, but adds
      // nothing, so the result may be empty.
      if (is_segment_leaf(k)) out.segments.push_back(identifier_text(node, source));
      break;
    }
  }
  std::ranges::reverse(out.segments);
  std::ranges::reverse(out.nested);
  return out;
}

void extract_use_paths_from_tree(TSNode tree, std::string_view source, std::string_view prefix,
                                 std::vector<std::string>& out, Globs globs) {
  // Each entry carries the full prefix its node lies under, so the members of one group do not
  // affect each other's paths.
  std::vector<std::pair<TSNode, std::string>> pending{{tree, std::string(prefix)}};
  while (!pending.empty()) {
    // The pair is moved into a local before the pop, which destroys the stack's element.
    auto [node, at] = std::move(pending.back());
    pending.pop_back();
    const std::string_view k = kind(node);
    if (k == "use_list") {
      std::vector<TSNode> members = named_children(node);
      // Members are pushed last to first so that they pop in source order, which is the order of
      // `out`.
      for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (!is_comment(*it)) pending.emplace_back(*it, at);
      }
    } else if (k == "scoped_use_list") {
      TSNode list = field(node, "list");
      if (ts_node_is_null(list)) continue;
      TSNode path = field(node, "path");
      // The group's path is folded into the prefix: in `a::{b::{c, d}}` with an empty prefix, it
      // grows from "" to "::a" to "::a::b", and c comes out as "::a::b::c". A group without a path
      // keeps the prefix as it is.
      std::string inner =
          ts_node_is_null(path) ? at : with_prefix(at, joined(path_segments(path, source).segments));
      pending.emplace_back(list, std::move(inner));
    } else if (k == "use_as_clause") {
      TSNode path = field(node, "path");
      // Only the path field is read, so `c::d as e` gives c::d and the alias is lost.
      if (!ts_node_is_null(path)) out.push_back(with_prefix(at, joined(path_segments(path, source).segments)));
    } else if (k == "use_wildcard") {
      if (globs == Globs::Skip) continue;
      TSNode path = ts_node_named_child(node, 0);
      // A bare `*` has no path child, but a comment inside the wildcard is a named child too and
      // must not be taken for one.
      const bool has_path = !ts_node_is_null(path) && !is_comment(path);
      std::string opened = has_path ? with_prefix(at, joined(path_segments(path, source).segments)) : at;
      // With an empty prefix, `use *;` opens nothing that can be named. A prefix made only of
      // colons is dropped the same way, which keeps a bare "*" or "::*" out of the results.
      if (opened.find_first_not_of(':') == std::string::npos) continue;
      out.push_back(opened + "::*");
    } else if (is_comment(node)) {
      continue;
    } else if (is_path_node(node) || is_segment_leaf(k)) {
      out.push_back(with_prefix(at, joined(path_segments(node, source).segments)));
    }
  }
}

std::optional<std::string> extract_glob_source_path(TSNode tree, std::string_view source) {
  std::vector<std::pair<TSNode, std::string>> pending{{tree, std::string()}};
  while (!pending.empty()) {
    auto [node, at] = std::move(pending.back());
    pending.pop_back();
    const std::string_view k = kind(node);
    if (k == "use_wildcard") {
      TSNode path = ts_node_named_child(node, 0);
      if (ts_node_is_null(path) || is_comment(path)) continue;
      const std::string own = joined(path_segments(path, source).segments);
      // The first glob popped ends the search, and the reversed pushes below make that the first
      // in source order. In `crate::{a::B, deep::{x::*}}` the prefix is "crate::deep" on reaching
      // `x::*`, giving "crate::deep::x".
      return at.empty() ? own : with_prefix(at, own);
    }
    if (k == "use_list") {
      std::vector<TSNode> members = named_children(node);
      // Comments need no filter here, as their kind matches no branch and they are simply popped.
      for (auto it = members.rbegin(); it != members.rend(); ++it) pending.emplace_back(*it, at);
    } else if (k == "scoped_use_list") {
      TSNode list = field(node, "list");
      if (ts_node_is_null(list)) continue;
      TSNode path = field(node, "path");
      if (ts_node_is_null(path)) {
        pending.emplace_back(list, at);
      } else {
        const std::string own = joined(path_segments(path, source).segments);
        pending.emplace_back(list, at.empty() ? own : with_prefix(at, own));
      }
    }
  }
  return std::nullopt;
}

namespace {

// Nested item macros are followed this deep: wrappers nest two or three
// levels in real crates, and each level parses part of the text again.
constexpr int kMacroDepth = 4;

// Packs both 32-bit byte offsets into one number. This identifies an invocation across trees
// because bodies are parsed in place, so nodes of a kept body have offsets in the file and cannot
// clash with those of another body.
std::uint64_t node_key(TSNode node) {
  return (static_cast<std::uint64_t>(ts_node_start_byte(node)) << 32) | ts_node_end_byte(node);
}

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether `text` holds the word `mod` or `use` followed by white space: a
// body without one holds no item this scan reads, and is not parsed.
bool holds_mod_or_use(std::string_view text) {
  for (std::string_view word : {std::string_view("mod"), std::string_view("use")}) {
    for (std::size_t at = text.find(word); at != std::string_view::npos;
         at = text.find(word, at + 1)) {
      const std::size_t end = at + word.size();
      // Part of a longer word does not count: `my_mod ` is rejected here, and `model` by the white
      // space test below.
      if (at > 0 && is_word_byte(text[at - 1])) continue;
      if (end < text.size() && (text[end] == ' ' || text[end] == '\t' || text[end] == '\n' ||
                                text[end] == '\r')) {
        return true;
      }
    }
  }
  return false;
}

// The macro invocation an item-level node stands for: the node itself, or
// the one an expression statement (`wrapper!(...);`) holds.
TSNode item_macro(TSNode item) {
  const std::string_view k = kind(item);
  if (k == "macro_invocation") return item;
  if (k == "expression_statement" && ts_node_named_child_count(item) == 1) {
    TSNode inner = ts_node_named_child(item, 0);
    if (kind(inner) == "macro_invocation") return inner;
  }
  // A null node means that the item is no macro; callers must test for it before asking its kind.
  return TSNode{};
}

// The last segment of the invoked macro's path (`cfg_if` for
// `cfg_if::cfg_if!`).
std::string_view macro_name(TSNode invocation, std::string_view source) {
  TSNode name = field(invocation, "macro");
  if (ts_node_is_null(name)) return {};
  if (kind(name) == "scoped_identifier") name = field(name, "name");
  return ts_node_is_null(name) ? std::string_view() : ts::node_text(name, source);
}

// The delimited token trees of an invocation that may hold items: each
// braced branch of `cfg_if!`, the whole body of any other macro.
std::vector<TSNode> candidate_bodies(TSNode invocation, std::string_view source) {
  std::vector<TSNode> bodies;
  TSNode body{};
  for (TSNode child : named_children(invocation)) {
    // Overwriting keeps the last token tree among the children.
    if (kind(child) == "token_tree") body = child;
  }
  if (ts_node_is_null(body)) return bodies;
  if (macro_name(invocation, source) != "cfg_if") return {body};
  for (TSNode branch : named_children(body)) {
    if (kind(branch) != "token_tree" || ts_node_child_count(branch) < 2) continue;
    // A branch condition such as `[cfg(unix)]` is a token tree too; only the opening brace tells a
    // branch's body from it.
    if (kind(ts_node_child(branch, 0)) == std::string_view("{")) bodies.push_back(branch);
  }
  return bodies;
}

// The text between a token tree's delimiters parsed as items, in place; none
// when it does not read as items.
std::optional<ts::Tree> parse_body(TSNode body, std::string_view source) {
  const std::uint32_t count = ts_node_child_count(body);
  if (count < 2) return std::nullopt;
  const TSNode open = ts_node_child(body, 0);
  const TSNode close = ts_node_child(body, count - 1);
  // The range starts after the opening delimiter and stops before the closing one. TSRange takes
  // both points first, then both bytes. Nodes parsed this way have positions in the whole file,
  // which node_key and node_text need.
  const TSRange range{ts_node_end_point(open), ts_node_start_point(close), ts_node_end_byte(open),
                      ts_node_start_byte(close)};
  if (range.end_byte <= range.start_byte) return std::nullopt;
  if (!holds_mod_or_use(source.substr(range.start_byte, range.end_byte - range.start_byte))) {
    return std::nullopt;
  }
  // The allowance is the body's own, not the whole file's.
  ts::ParseOptions options;
  options.included = range;
  auto tree = ts::parse(ts::Grammar::Rust, source, options);
  if (!tree) return std::nullopt;
  const TSNode root = tree->root();
  if (ts_node_is_error(root)) return std::nullopt;
  // The same rule as in parse_source: an error within an item is accepted, one at the top level
  // means that the body is not a list of items.
  for (const TSNode child : ts::children(root)) {
    if (ts_node_is_error(child) || ts_node_is_missing(child)) return std::nullopt;
  }
  return std::move(*tree);
}

}  // namespace

ItemMacros::ItemMacros(TSNode root, std::string_view source) {
  // Item scopes still to look through, with the macro depth they lie at.
  std::vector<std::pair<TSNode, int>> scopes{{root, 0}};
  while (!scopes.empty()) {
    const auto [scope, depth] = scopes.back();
    scopes.pop_back();
    for (TSNode item : named_children(scope)) {
      if (kind(item) == "mod_item") {
        TSNode body = field(item, "body");
        // An inline module is not a macro level, so its body keeps the depth. Function bodies are
        // not entered.
        if (!ts_node_is_null(body)) scopes.emplace_back(body, depth);
        continue;
      }
      const TSNode invocation = item_macro(item);
      // The root lies at depth 0 and a kept body one deeper than its invocation. Invocations at
      // depths 0 to 3 are followed, so bodies are kept at depths 1 to 4, and one met at depth 4
      // stays unexpanded.
      if (ts_node_is_null(invocation) || depth >= kMacroDepth) continue;
      std::vector<TSNode> roots;
      for (TSNode body : candidate_bodies(invocation, source)) {
        std::optional<ts::Tree> tree = parse_body(body, source);
        if (!tree) continue;
        roots.push_back(tree->root());
        scopes.emplace_back(tree->root(), depth + 1);
        // The nodes in `roots` and `scopes` point into this tree, so it must be kept for as long
        // as they are used. Nodes that bodies and items_of return from it are likewise valid only
        // while this object lives.
        trees_.push_back(std::move(*tree));
      }
      // Only invocations with a kept body get an entry, so a failed lookup covers both a rejected
      // body and an invocation outside the item scopes.
      if (!roots.empty()) bodies_.emplace(node_key(invocation), std::move(roots));
    }
  }
}

std::span<const TSNode> ItemMacros::bodies(TSNode invocation) const {
  // The key holds only a byte range, which an enclosing statement may share with its macro; the
  // kind check keeps such a node from matching. items_of unwraps the statement first.
  if (bodies_.empty() || kind(invocation) != "macro_invocation") return {};
  auto found = bodies_.find(node_key(invocation));
  if (found == bodies_.end()) return {};
  return found->second;
}

std::vector<TSNode> ItemMacros::items_of(TSNode scope) const {
  std::vector<TSNode> items;
  std::vector<TSNode> pending = named_children(scope);
  std::ranges::reverse(pending);
  while (!pending.empty()) {
    const TSNode item = pending.back();
    pending.pop_back();
    const TSNode invocation = bodies_.empty() ? TSNode{} : item_macro(item);
    const std::span<const TSNode> roots =
        ts_node_is_null(invocation) ? std::span<const TSNode>() : bodies(invocation);
    // An invocation without kept bodies stays in the list as an item itself.
    if (roots.empty()) {
      items.push_back(item);
      continue;
    }
    for (auto root = roots.rbegin(); root != roots.rend(); ++root) {
      std::vector<TSNode> inner = named_children(*root);
      // The items go back on the stack rather than into the result, so that nested invocations are
      // expanded as well. Roots and items are both pushed in reverse: for `mod a; m! { mod b; mod
      // c; } mod d;` the list comes out as a, b, c, d.
      pending.insert(pending.end(), inner.rbegin(), inner.rend());
    }
  }
  return items;
}

std::vector<std::string> extract_mod_declarations(std::string_view source) {
  std::optional<ts::Tree> tree = parse_file(source);
  if (!tree) return {};
  const ItemMacros macros(tree->root(), source);
  return mod_declarations_of(tree->root(), source, macros).names;
}

ModDeclarations mod_declarations_of(TSNode root, std::string_view source,
                                    const ItemMacros& macros) {
  ModDeclarations declared;
  // Branches of one `cfg_if!` may each declare the same module: it is one.
  std::unordered_set<std::string_view> seen;
  std::unordered_set<std::string_view> values;
  for (TSNode item : macros.items_of(root)) {
    const std::string_view k = kind(item);
    if (k == "function_item" || k == "const_item" || k == "static_item") {
      TSNode name = field(item, "name");
      if (!ts_node_is_null(name)) values.insert(identifier_text(name, source));
      continue;
    }
    // A module with a body is defined in place and so declares nothing.
    if (k != "mod_item" || !ts_node_is_null(field(item, "body"))) continue;
    TSNode name = field(item, "name");
    if (ts_node_is_null(name)) continue;
    const std::string_view text = identifier_text(name, source);
    // The first declaration of a name fixes its position and is the one whose visibility is read.
    if (!seen.insert(text).second) continue;
    declared.names.emplace_back(text);
    if (is_plain_public(item, source)) declared.plain_public.emplace_back(text);
  }
  // This waits for the first loop to finish, since a function or constant may stand below the
  // module whose name it shares.
  for (const std::string& name : declared.names) {
    if (values.contains(name)) declared.named_like_values.push_back(name);
  }
  return declared;
}

}  // namespace vireloom::scanner::rust::syntax
