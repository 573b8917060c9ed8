#include "scanner/rust/syntax.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vireloom::scanner::rust::syntax {
namespace {

// The argument of the first use item of `source`.
struct UseTree {
  std::string source;
  std::optional<ts::Tree> tree;
  TSNode argument() const {
    TSNode item = ts_node_named_child(tree->root(), 0);
    return ts_node_child_by_field_name(item, "argument", 8);
  }
};

UseTree use_tree(std::string source) {
  UseTree out{std::move(source), std::nullopt};
  out.tree = parse_file(out.source);
  return out;
}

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
  EXPECT_EQ(extract_mod_declarations("mod a;\nfn broken( {\n"), std::vector<std::string>{});
}

TEST(RustSyntax, ParseFailsOnlyForRecoveryAtTheTop) {
  EXPECT_TRUE(parse_file("fn f() { let x = try!(g()); }\n"));
  EXPECT_FALSE(parse_file("struct {\n"));
  EXPECT_FALSE(parse_file("}}\n"));
  EXPECT_TRUE(parse_file(""));
}

}  // namespace
}  // namespace vireloom::scanner::rust::syntax
