#pragma once
// Reading Rust syntax trees: parsing with the tree-sitter grammar, and the
// pieces of items that the module scan, the use-path extraction and the
// re-export tables read. Every walk here is a loop over an explicit stack or a
// chain: a deeply nested file cannot drive any of them into the call stack.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <string_view>
#include <vector>

#include <expected>

#include <tree_sitter/api.h>

#include "scanner/tree_sitter.h"

namespace vireloom::scanner::rust::syntax {

// The file's tree, or none when the text does not parse as a Rust file: the
// parser had to recover at the file's top level (an error it recovers from
// inside one item leaves the file's items intact and counts as parsed).
std::optional<ts::Tree> parse_file(std::string_view source);
// The same, telling a text too complex to parse within its work budget
// (TooComplex) from one that does not parse as a Rust file (Failed).
std::expected<ts::Tree, ts::ParseStop> parse_source(std::string_view source);

// The node's kind as text ("use_declaration", ...).
std::string_view kind(TSNode node);

// The named children of a node, in source order.
std::vector<TSNode> named_children(TSNode node);

// The name an identifier stands for: a raw identifier (`r#type`) names
// `type`, and is the module `type` whose file is "type.rs".
std::string_view identifier_name(std::string_view written);
// The same for the text of an identifier node.
std::string_view identifier_text(TSNode node, std::string_view source);
// A path as written ("r#type::Kind") with each segment's name ("type::Kind").
std::string path_of_names(std::string_view written);

// Whether an item's visibility is exactly `pub`, without a restriction.
bool is_plain_public(TSNode item, std::string_view source);

// For the named children of one node, in order: the row (0-based) on which
// each item's tokens begin, its outer attributes and doc comments included
// (tree-sitter gives them as preceding siblings), and whether each attribute
// belongs to a `use` item (the next item after it, past further attributes
// and comments, is a use declaration).
struct SiblingFacts {
  std::vector<std::uint32_t> start_rows;
  std::vector<bool> attribute_of_use;
};
SiblingFacts sibling_facts(const std::vector<TSNode>& siblings);

// The segment texts of a path node (identifier, self, super, crate,
// scoped_identifier, scoped_type_identifier, generic_type, ...), outermost
// last. Generic arguments met on the way are handed back for the caller to
// walk; a qualified root (`<T as Trait>::f`) contributes the trait's
// segments, and its self type is handed back with the arguments.
struct PathSegments {
  std::vector<std::string_view> segments;
  std::vector<TSNode> nested;  // type arguments and qualified self types
};
PathSegments path_segments(TSNode path, std::string_view source);

// Whether a path or use tree is written from the crate roots (`::core::x`):
// such a path names an external crate, never a module of the file.
bool is_global_path(TSNode node, std::string_view source);

// Whether a node is one of the path forms that `path_segments` reads.
bool is_path_node(TSNode node);

// What a glob of a use tree gives: nothing (a re-export table cannot name
// what it brings), or its prefix with the item "*" (a dependency on the
// module or crate it opens).
enum class Globs { Skip, AsPrefix };

// Every path a use tree names, each starting with `prefix` followed by "::"
// (renames give the imported name; globs as `globs` says, never a bare "*").
void extract_use_paths_from_tree(TSNode tree, std::string_view source, std::string_view prefix,
                                 std::vector<std::string>& out, Globs globs = Globs::Skip);

// The path before the first glob of a use tree ("crate::pool" for
// crate::pool::*), searching braced groups in order; none without a glob.
std::optional<std::string> extract_glob_source_path(TSNode tree, std::string_view source);

// The item-level macro invocations of a file whose bodies read as items.
// Wrappers such as `cfg_if! { if #[cfg(unix)] { mod unix; } else { mod other; } }`
// or a crate's own `cfg_rt! { pub mod runtime; }` hold a large share of the
// modules and imports of some crates. A body (each braced branch of
// `cfg_if!`) is parsed where its text holds a `mod` or `use` item, and kept
// where it parses as a file's items would. Each parse is of the file's own
// text limited to the body, so its nodes carry the file's bytes and lines.
// Invocations are looked for at the top of the file, in inline modules and
// in the bodies kept, these down to a fixed depth.
class ItemMacros {
 public:
  ItemMacros() = default;
  ItemMacros(TSNode root, std::string_view source);

  // The roots of the kept bodies of `invocation` (a `macro_invocation` node
  // of the file or of a kept body), whose named children are its items; empty
  // for any other node.
  std::span<const TSNode> bodies(TSNode invocation) const;

  // The named children of `scope`, with every kept macro body among them
  // replaced by its items (in source order, nested bodies too).
  std::vector<TSNode> items_of(TSNode scope) const;

 private:
  std::vector<ts::Tree> trees_;
  std::unordered_map<std::uint64_t, std::vector<TSNode>> bodies_;
};

// The names of the module declarations without a body at the file's top
// level (item-level macro bodies included), in source order; none when the
// file does not parse.
std::vector<std::string> extract_mod_declarations(std::string_view source);

// The module declarations without a body at a parsed file's top level (item
// macro bodies included), each name once, in source order.
struct ModDeclarations {
  std::vector<std::string> names;
  // Those declared exactly `pub`: the modules that code outside the crate
  // can reach through this one.
  std::vector<std::string> plain_public;
  // Those whose name is also a function, constant or static of the file's
  // top level: a `use` of the name imports both, so it names no module alone.
  std::vector<std::string> named_like_values;
};
ModDeclarations mod_declarations_of(TSNode root, std::string_view source,
                                    const ItemMacros& macros);

}  // namespace vireloom::scanner::rust::syntax
