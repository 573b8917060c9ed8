/*
 * Checks the syntax readers on small Rust snippets, mostly as tables of source text and expected
 * result. The use-tree tests parse through use_tree and pass the item's argument node to the
 * extractors; the module tests go through extract_mod_declarations or build ItemMacros by hand.
 * Together they pin the result order, the handling of globs and raw names, the macro depth and the
 * line between tolerated and rejected syntax errors.
 */
#include "scanner/rust/syntax.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace vireloom::scanner::rust::syntax {
namespace {

// The argument of the first use item of `source`.
struct UseTree {
  // Kept beside the tree because the extractors cut names out of this text by the nodes' byte
  // offsets.
  std::string source;
  std::optional<ts::Tree> tree;
  // Needs a parsed tree whose first named child is the use item, so each test asserts `tree`
  // before calling it. The 8 is the length of "argument".
  TSNode argument() const {
    TSNode item = ts_node_named_child(tree->root(), 0);
    return ts_node_child_by_field_name(item, "argument", 8);
  }
};

UseTree use_tree(std::string source) {
  UseTree out{std::move(source), std::nullopt};
  // Parses the stored copy after the move, as the parameter no longer holds the text by then.
  out.tree = parse_file(out.source);
  return out;
}

// The prefix is empty, so each path begins with "::". That makes `use ::std::fmt;` come out in the
// same form as a path without the leading colons. The cases also show that a rename yields the
// imported path, that `self` stays a segment and that a comment in a group is skipped.
TEST(RustSyntax, UseTreesFlattenToTheirPaths) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"use a::{b, c::d as e, f::*};", {"::a::b", "::a::c::d"}},
      {"use crate::a::{self, B};", {"::crate::a::self", "::crate::a::B"}},
      {"use ::std::fmt;", {"::std::fmt"}},
      {"use a::{b::{c, d}, /* note */ e};", {"::a::b::c", "::a::b::d", "::a::e"}},
      {"use x as y;", {"::x"}},
      {"use *;", {}},
  };
  for (const auto& [source, expected] : cases) {
    const UseTree parsed = use_tree(source);
    ASSERT_TRUE(parsed.tree) << source;
    std::vector<std::string> paths;
    extract_use_paths_from_tree(parsed.argument(), parsed.source, "", paths);
    EXPECT_EQ(paths, expected) << source;
  }
}

// In `a::{b, c::*, *}` the inner `*` has no path of its own and takes the group's prefix, giving
// "::a::*". In `{*, x}` there is no prefix to take, so only x remains.
TEST(RustSyntax, GlobsGiveTheirPrefixWhenAsked) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"use a::b::*;", {"::a::b::*"}},
      {"use a::{b, c::*, *};", {"::a::b", "::a::c::*", "::a::*"}},
      {"use ::std::*;", {"::std::*"}},
      {"use *;", {}},
      {"use {*, x};", {"::x"}},
  };
  for (const auto& [source, expected] : cases) {
    const UseTree parsed = use_tree(source);
    ASSERT_TRUE(parsed.tree) << source;
    std::vector<std::string> paths;
    extract_use_paths_from_tree(parsed.argument(), parsed.source, "", paths, Globs::AsPrefix);
    EXPECT_EQ(paths, expected) << source;
  }
}

// Unlike the flattened paths, these have no leading "::". With two globs in a group the first one
// wins, and a `*` without its own path is passed over in favour of a later glob that has one.
TEST(RustSyntax, GlobSourcePaths) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"use crate::pool::*;", "crate::pool"},
      {"use crate::{pool::*, codec::*};", "crate::pool"},
      {"use crate::{a::B, deep::{x::*}};", "crate::deep::x"},
      {"use crate::{*, late::*};", "crate::late"},
      {"use crate::pool::Pool;", std::nullopt},
      {"use pool;", std::nullopt},
  };
  for (const auto& [source, expected] : cases) {
    const UseTree parsed = use_tree(source);
    ASSERT_TRUE(parsed.tree) << source;
    EXPECT_EQ(extract_glob_source_path(parsed.argument(), parsed.source), expected) << source;
  }
}

TEST(RustSyntax, ModuleDeclarationsWithoutBodiesAtTheTop) {
  EXPECT_EQ(extract_mod_declarations("#[cfg(test)]\nmod tests;\npub(crate) mod a;\n"
                                     "mod inline { mod nested; }\nfn f() {}\npub mod b;\n"),
            (std::vector<std::string>{"tests", "a", "b"}));
  // The recovery reaches the top level, so the whole file is rejected and even the intact `mod a;`
  // is not reported.
  EXPECT_EQ(extract_mod_declarations("mod a;\nfn broken( {\n"), std::vector<std::string>{});
}

TEST(RustSyntax, PublicModulesAndModulesNamedLikeValues) {
  // Only a plain `pub` opens a module to other crates; inline modules are
  // no declarations, and macro bodies count as for every declaration.
  const std::string source =
      "mod private;\npub mod open;\npub(crate) mod krate;\npub(super) mod up;\n"
      "pub(in crate::a) mod within;\npub mod inline {}\ncfg_rt! { pub mod runtime; mod hidden; }\n"
      "#[cfg(feature = \"x\")]\npub mod gated;\n"
      "fn private() {}\nconst open: u8 = 0;\nstatic r#up: u8 = 0;\n"
      "mod inner { fn gated() {} }\nfn f() { fn hidden() {} }\n";
  const std::optional<ts::Tree> tree = parse_file(source);
  ASSERT_TRUE(tree);
  const ItemMacros macros(tree->root(), source);
  const ModDeclarations declared = mod_declarations_of(tree->root(), source, macros);
  EXPECT_EQ(declared.names, (std::vector<std::string>{"private", "open", "krate", "up", "within",
                                                      "runtime", "hidden", "gated"}));
  EXPECT_EQ(declared.plain_public, (std::vector<std::string>{"open", "runtime", "gated"}));
  // Only values of the file's own top level share a module's name.
  EXPECT_EQ(declared.named_like_values, (std::vector<std::string>{"private", "open", "up"}));
}

TEST(RustSyntax, RawIdentifiersStandForTheirNames) {
  // The repeated `r#type` is reported once, at its first place.
  EXPECT_EQ(extract_mod_declarations("mod r#type;\npub mod r#async;\nmod r#type;\n"),
            (std::vector<std::string>{"type", "async"}));
  EXPECT_EQ(identifier_name("r#try"), "try");
  EXPECT_EQ(identifier_name("raw"), "raw");
  EXPECT_EQ(path_of_names("crate::r#type::r#Kind"), "crate::type::Kind");
  // The empty segment before the leading "::" must survive the rewrite.
  EXPECT_EQ(path_of_names("::r#a"), "::a");
  const UseTree parsed = use_tree("use r#type::{r#Kind, r#loop as l};");
  ASSERT_TRUE(parsed.tree);
  std::vector<std::string> paths;
  extract_use_paths_from_tree(parsed.argument(), parsed.source, "self", paths);
  EXPECT_EQ(paths, (std::vector<std::string>{"self::type::Kind", "self::type::loop"}));
}

// Covers a module repeated across `cfg_if!` branches, the three kinds of delimiter, a macro inside
// a macro, and places that are not searched for top-level names. `cfg_rt!(...);` also tests an
// invocation followed by a semicolon.
TEST(RustSyntax, ModuleDeclarationsInsideItemMacros) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"cfg_if::cfg_if! {\n    if #[cfg(unix)] {\n        mod unix;\n    } else if #[cfg(windows)] {\n"
       "        mod windows;\n    } else {\n        mod unix;\n        mod other;\n    }\n}\n",
       {"unix", "windows", "other"}},
      {"mod first;\ncfg_rt! { pub mod runtime; mod inline { mod hidden; } }\nmod last;\n",
       {"first", "runtime", "last"}},
      {"cfg_rt!(\n    mod paren;\n);\nwrap![ cfg_net! { mod nested; } ];\n", {"paren", "nested"}},
      // Bodies that do not read as items, and bodies in functions, are passed over.
      {"select! { mod x => y, use z }\nfn f() { cfg_rt! { mod inner; } }\n", {}},
      {"mod inline { cfg_rt! { mod in_inline; } }\n", {}},
  };
  for (const auto& [source, expected] : cases) {
    EXPECT_EQ(extract_mod_declarations(source), expected) << source;
  }
  // Nested wrappers are followed four deep.
  std::string nested = "mod zero;\n";
  // Builds `w1! { mod m1; w2! { mod m2; ...`, where the doubled brace is fmt's escape for one. The
  // body of w1 lies at depth 1 and that of w4 at depth 4, where w5 is no longer opened, so m5 is
  // missing from the result.
  for (int depth = 1; depth <= 5; ++depth) nested += fmt::format("w{}! {{ mod m{};\n", depth, depth);
  nested += "}}}}}\n";
  EXPECT_EQ(extract_mod_declarations(nested),
            (std::vector<std::string>{"zero", "m1", "m2", "m3", "m4"}));
}

TEST(RustSyntax, ItemMacroBodiesKeepTheFilesPositions) {
  const std::string source = "fn a() {}\ncfg_rt! {\n    use crate::x::Y;\n}\nwrap! { fn f() {} }\n";
  const std::optional<ts::Tree> tree = parse_file(source);
  ASSERT_TRUE(tree);
  const ItemMacros macros(tree->root(), source);
  const std::vector<TSNode> items = macros.items_of(tree->root());
  // The three are `fn a`, the use item that replaces `cfg_rt!`, and `wrap!`, which stays as it is.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(kind(items[1]), "use_declaration");
  EXPECT_EQ(ts::node_text(items[1], source), "use crate::x::Y;");
  // Rows count from 0 at the top of the file. Counted from the start of the macro body, the row
  // would be 1.
  EXPECT_EQ(ts_node_start_point(items[1]).row, 2u);
  // A body without `mod` or `use` is not parsed: the invocation stays an item.
  EXPECT_EQ(kind(items[2]), "macro_invocation");
  EXPECT_TRUE(macros.bodies(items[2]).empty());
}

// An error inside a function body is tolerated, while an unfinished item or stray braces at the
// top are not. Empty text is a valid file without items.
TEST(RustSyntax, ParseFailsOnlyForRecoveryAtTheTop) {
  EXPECT_TRUE(parse_file("fn f() { let x = try!(g()); }\n"));
  EXPECT_FALSE(parse_file("struct {\n"));
  EXPECT_FALSE(parse_file("}}\n"));
  EXPECT_TRUE(parse_file(""));
}

}  // namespace
}  // namespace vireloom::scanner::rust::syntax
