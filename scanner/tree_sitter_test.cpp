/*
 * Checks the scanner's tree-sitter wrapper from grammar loading and parsing up to queries, work
 * budgets, tree walks and node texts. In most tests a snippet goes through parse into an owned
 * tree, and its root then goes, with the same source text, to a query or a walk. Nodes carry
 * positions and not text, so the source has to stay unchanged and alive as long as texts are read
 * through the tree. The budget tests first measure what a run costs, then repeat it with half of
 * that, so they hold no fixed operation counts that a grammar update would break.
 */
#include "scanner/tree_sitter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "scanner/performance/parallel.h"
#include "scanner/performance/tree_memory.h"

namespace vireloom::scanner::ts {
namespace {

// Gives the S-expression of the subtree, which shows node types and structure but no source text.
// Two trees with equal results have the same shape, which is how the tests below compare parses.
std::string tree_text(TSNode node) {
  char* raw = ts_node_string(node);
  // Copied before the release, because the result must not point into the freed buffer.
  std::string text(raw);
  // Allocated the way tree-sitter allocates, not by the C library.
  tree_memory::release(raw);
  return text;
}

// One row of the parameterized grammar test: the snippet has to parse without errors and yield
// both node types.
struct GrammarCase {
  Grammar grammar;
  std::string snippet;
  std::string expected_root;   // the root node's type
  std::string expected_node;   // a node type the snippet must produce
};

// Rows stand in the order of kAllGrammars, since TableCoversEveryGrammarOnce compares the two
// index by index. The table is a function-local static, built on the first call, so gtest can read
// it while registering cases without depending on the initialization order of globals.
const std::vector<GrammarCase>& grammar_cases() {
  static const std::vector<GrammarCase> cases = {
      {Grammar::JavaScript, "import a from './a';\n", "program", "import_statement"},
      {Grammar::TypeScript, "import type { A } from './a';\nlet x: A;\n", "program",
       "import_statement"},
      {Grammar::Tsx, "import type { A } from './a';\nconst v = <A x={1 as number} />;\n", "program",
       "jsx_self_closing_element"},
      {Grammar::Svelte, "<script>\nimport A from './A.svelte';\n</script>\n<A />\n", "document",
       "script_element"},
      {Grammar::Python, "import os\nfrom a.b import c\n", "module", "import_from_statement"},
      {Grammar::Php, "<?php\nuse App\\Models\\User;\n", "program",
       "namespace_use_declaration"},
      {Grammar::Java, "package a.b;\nimport java.util.List;\nclass C {}\n", "program",
       "import_declaration"},
      {Grammar::Kotlin, "package a.b\nimport kotlin.math.max\n", "source_file", "import"},
      {Grammar::Go, "package main\nimport \"fmt\"\n", "source_file", "import_declaration"},
      {Grammar::CSharp, "using System.Text;\nnamespace A { class B {} }\n", "compilation_unit",
       "using_directive"},
      {Grammar::Dart, "import 'package:a/b.dart';\n", "program", "import_or_export"},
      {Grammar::Rust, "use std::collections::HashMap;\nmod a;\n", "source_file",
       "use_declaration"},
  };
  return cases;
}

// Depth-first search that counts the node itself and ends at the first hit. It goes through
// ts_node_child, so anonymous nodes such as keywords and punctuation are searched too. The
// recursion is as deep as the tree, which suits short snippets.
bool has_node_of_type(TSNode node, std::string_view type) {
  if (type == ts_node_type(node)) return true;
  const std::uint32_t count = ts_node_child_count(node);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (has_node_of_type(ts_node_child(node, i), type)) return true;
  }
  return false;
}

class GrammarTest : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(GrammarTest, LoadsAndParsesASnippetWithoutErrors) {
  const GrammarCase& c = GetParam();
  const TSLanguage* language = grammar(c.grammar);
  ASSERT_NE(language, nullptr);
  auto tree = parse(c.grammar, c.snippet);
  // tree-sitter refuses a language whose ABI version it does not support, so the version in the
  // message helps to tell that case from other parse failures.
  ASSERT_TRUE(tree) << grammar_name(c.grammar) << " ABI " << ts_language_abi_version(language);
  TSNode root = tree->root();
  EXPECT_EQ(std::string(ts_node_type(root)), c.expected_root);
  // tree-sitter recovers from syntax errors and still returns a tree, so a tree alone proves
  // little. The flag on the root covers errors anywhere below it.
  EXPECT_FALSE(ts_node_has_error(root)) << tree_text(root);
  EXPECT_TRUE(has_node_of_type(root, c.expected_node)) << grammar_name(c.grammar);
}

INSTANTIATE_TEST_SUITE_P(AllGrammars, GrammarTest, ::testing::ValuesIn(grammar_cases()),
                         [](const ::testing::TestParamInfo<GrammarCase>& info) {
                           // gtest accepts only letters, digits and underscores in these names and
                           // wants them unique, so grammar_name has to return such a text for each
                           // grammar in the table.
                           return std::string(grammar_name(info.param.grammar));
                         });

// Equal sizes and equal entries at each index mean that a grammar added to kAllGrammars fails here
// until it has a row at the same place in the table.
TEST(Grammars, TableCoversEveryGrammarOnce) {
  EXPECT_EQ(grammar_cases().size(), kAllGrammars.size());
  for (std::size_t i = 0; i < kAllGrammars.size(); ++i) {
    EXPECT_EQ(grammar_cases()[i].grammar, kAllGrammars[i]);
  }
}

// Moves the tree out of the parse result, so the caller owns it. The caller keeps the source as
// well and hands it in again when texts are read.
Tree parse_js(std::string_view source) {
  auto tree = parse(Grammar::JavaScript, source);
  EXPECT_TRUE(tree);
  return std::move(*tree);
}

// Four kinds of bad query, each reported through the returned value: an unknown node type, a
// missing closing parenthesis, an unknown predicate and an invalid regular expression.
TEST(Query, CompileErrorsAreValues) {
  auto bad = Query::compile(javascript(), "(no_such_node) @x");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, TSQueryErrorNodeType);
  EXPECT_FALSE(bad.error().message.empty());

  auto syntax = Query::compile(javascript(), "(import_statement");
  ASSERT_FALSE(syntax.has_value());
  EXPECT_EQ(syntax.error().kind, TSQueryErrorSyntax);

  // tree-sitter parses predicates but leaves their meaning to its user, so it accepts any name.
  // The refusal therefore has to come from Query::compile, and the message has to name the
  // predicate.
  auto unknown = Query::compile(javascript(), "((identifier) @i (#frobnicate? @i \"x\"))");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_NE(unknown.error().message.find("frobnicate"), std::string::npos);

  // The pattern is valid for tree-sitter; only the regular expression with its open group is not.
  // It must be refused at compile time and not when the query first runs.
  auto regex = Query::compile(javascript(), "((identifier) @i (#match? @i \"(\"))");
  ASSERT_FALSE(regex.has_value());
}

TEST(Query, CapturesCarryNamesTextsAndPositions) {
  // Holds a static and a dynamic import. Only the second is a call_expression whose function is
  // import, so the query matches once.
  const std::string source = "import a from './a';\nimport('./b');\n";
  Tree tree = parse_js(source);
  Query query = *Query::compile(
      javascript(), "(call_expression function: (import) arguments: (arguments (string) @source))");
  EXPECT_EQ(query.capture_count(), 1u);
  EXPECT_EQ(query.capture_index("source"), 0u);
  EXPECT_EQ(query.capture_index("absent"), std::nullopt);

  std::vector<Match> matches = run_query(query, tree.root(), source);
  ASSERT_EQ(matches.size(), 1u);
  const Capture* capture = matches[0].find("source");
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(capture->text, "'./b'");
  // Rows and columns count from zero and the end is exclusive. In the second line "import(" fills
  // columns 0 to 6, so the string starts at 7, and its five characters with quotes end at 12.
  EXPECT_EQ(capture->start, (Point{1, 7}));
  EXPECT_EQ(capture->end, (Point{1, 12}));
  // Byte offsets count from the start of the source: the first line takes 21 bytes with its
  // newline, so the capture runs from byte 28 to 33.
  EXPECT_EQ(source.substr(capture->start_byte, capture->end_byte - capture->start_byte), "'./b'");
  EXPECT_EQ(matches[0].find("nothing"), nullptr);
}

TEST(Query, TextPredicatesAreApplied) {
  const std::string source = "foo(); bar(); baz(); foo2();\n";
  Tree tree = parse_js(source);
  struct Case {
    std::string predicate;
    std::vector<std::string> names;
  };
  // Names are listed in source order. The match predicates search within the text unless anchored,
  // so "o\\\\d" finds foo2: C++ and then the query string each take off one level of escaping,
  // which leaves the expression o\d. The set! row is a directive and filters nothing, so all four
  // names stay.
  const std::vector<Case> cases = {
      {"(#eq? @name \"bar\")", {"bar"}},
      {"(#not-eq? @name \"bar\")", {"foo", "baz", "foo2"}},
      {"(#match? @name \"^ba\")", {"bar", "baz"}},
      {"(#match? @name \"o\\\\d\")", {"foo2"}},
      {"(#not-match? @name \"^ba\")", {"foo", "foo2"}},
      {"(#any-of? @name \"foo\" \"baz\")", {"foo", "baz"}},
      {"(#not-any-of? @name \"foo\" \"baz\")", {"bar", "foo2"}},
      {"(#set! kind \"call\")", {"foo", "bar", "baz", "foo2"}},
  };
  for (const Case& c : cases) {
    // The predicate is spliced in before the outer closing parenthesis, which makes it part of the
    // call pattern.
    auto query = Query::compile(
        javascript(), "((call_expression function: (identifier) @name) " + c.predicate + ")");
    // gtest evaluates the streamed message only on failure, so error() is not touched when the
    // query compiled.
    ASSERT_TRUE(query.has_value()) << c.predicate << ": " << query.error().message;
    std::vector<std::string> names;
    for (const Capture& capture : captures_named(*query, tree.root(), source, "name")) {
      names.emplace_back(capture.text);
    }
    EXPECT_EQ(names, c.names) << c.predicate;
  }
}

TEST(Query, EqBetweenTwoCaptures) {
  const std::string source = "a = a; b = c;\n";
  Tree tree = parse_js(source);
  // Both assignments fit the pattern, but only "a = a" has the same text on both sides; "b = c" is
  // dropped by the predicate.
  Query query = *Query::compile(
      javascript(),
      "((assignment_expression left: (identifier) @l right: (identifier) @r) (#eq? @l @r))");
  std::vector<Match> matches = run_query(query, tree.root(), source);
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].find("l")->text, "a");
}

TEST(Query, PredicateOutsideItsPatternYieldsNoCapturesOfThatName) {
  // The predicate stands beside the pattern instead of inside its
  // parentheses, so tree-sitter makes it a pattern of its own.
  const std::string source = "foo(); bar();\n";
  Tree tree = parse_js(source);
  Query query = *Query::compile(javascript(),
                                "(call_expression function: (identifier) @name)\n"
                                "(identifier) @other (#eq? @other \"bar\")");
  std::vector<std::string> names;
  for (const Capture& capture : captures_named(query, tree.root(), source, "name")) {
    names.emplace_back(capture.text);
  }
  // Both calls are kept although the condition asks for "bar": it does not bind @name. Captures of
  // @other are left out because only "name" was asked for.
  EXPECT_EQ(names, (std::vector<std::string>{"foo", "bar"}));
}

TEST(Query, SharedCompiledQueryServesManyThreads) {
  // Static, so the lambda below can use it without a capture and all worker threads read the one
  // compiled query.
  static const Query query = Query::compile_or_abort(javascript(), "(import_statement) @stmt",
                                                     "valid import query");
  std::vector<int> inputs(64);
  for (int i = 0; i < 64; ++i) inputs[i] = i;
  std::vector<std::size_t> counts = parallel::map(inputs, [](int i) {
    std::string source;
    // Writes i % 5 + 1 imports, so i = 7 gives three. Neighbouring inputs differ in their count,
    // which makes results mixed up between threads visible.
    for (int k = 0; k <= i % 5; ++k) source += "import x" + std::to_string(k) + " from 'y';\n";
    auto tree = parse(Grammar::JavaScript, source);
    return captures_named(query, tree->root(), source, "stmt").size();
  });
  // Comparing by index also requires parallel::map to return results in the order of its inputs.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(counts[i], static_cast<std::size_t>(i % 5 + 1));
}

TEST(Query, CompileOrAbortStopsWithTheGivenText) {
  // EXPECT_DEATH runs the statement in a child process and matches the text against what that
  // process writes to standard error.
  EXPECT_DEATH((void)Query::compile_or_abort(javascript(), "(nope) @x", "valid glob query"),
               "valid glob query");
}

TEST(WorkBudget, GrowsWithTheTextFromItsBase) {
  const WorkBudget budget{.operations_per_byte = 64, .base_operations = 50'000};
  EXPECT_EQ(budget.operations_for(0), 50'000U);
  // 64 operations for each of 1,000 bytes plus the base of 50,000 make 114,000.
  EXPECT_EQ(budget.operations_for(1'000), 114'000U);
}

TEST(WorkBudget, ParseOverBudgetIsToldFromFailure) {
  const std::string text = "import a.b.C\nclass D { fun e() = listOf(1, 2, 3).map { it * 2 } }\n";
  std::uint64_t needed = 0;
  auto whole = parse(Grammar::Kotlin, text, {.operations = &needed});
  ASSERT_TRUE(whole.has_value());
  // A count of zero would make the halved allowance below equal to the need, and the next parse
  // would not have to stop.
  ASSERT_GT(needed, 0U);

  // The same text on an allowance below its need stops, and says why.
  const WorkBudget tight{.operations_per_byte = 0, .base_operations = needed / 2};
  // With nothing granted per byte the length of the text adds nothing, so the limit is exactly
  // half of what the first parse used.
  auto stopped = parse(Grammar::Kotlin, text, {.budget = tight});
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), ParseStop::TooComplex);

  // A range that ends before it starts is no text to parse.
  const TSRange backwards{{0, 10}, {0, 5}, 10, 5};
  // The range starts at byte 10 and ends at byte 5, which tree-sitter refuses. That has to come
  // back as Failed and not as TooComplex, since no budget was used up.
  auto failed = parse(Grammar::Kotlin, text, {.included = backwards});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), ParseStop::Failed);

  // Each parse starts afresh: the same text on the default allowance takes
  // what it took the first time.
  std::uint64_t again = 0;
  ASSERT_TRUE(parse(Grammar::Kotlin, text, {.operations = &again}).has_value());
  EXPECT_EQ(again, needed);
}

TEST(WorkBudget, QueryOverBudgetAnswersTooComplexInsteadOfPartialMatches) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "import a.b.C" + std::to_string(i) + "\n";
  auto tree = parse(Grammar::Kotlin, text);
  ASSERT_TRUE(tree.has_value());
  const Query query =
      Query::compile_or_abort(kotlin(), "(import (qualified_identifier) @path)", "import query");

  std::uint64_t needed = 0;
  // Counts the work of the query alone; the parse above ran on its own allowance.
  auto all = run_query_bounded(query, tree->root(), text, {.operations = &needed});
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), 200U);
  EXPECT_EQ(captures_named_bounded(query, tree->root(), text, "path")->size(), 200U);
  ASSERT_GT(needed, 0U);

  const WorkBudget tight{.operations_per_byte = 0, .base_operations = needed / 2};
  // The whole result is the error: matches found before the limit are not handed out, so a caller
  // cannot take a part of the imports for all of them.
  EXPECT_EQ(run_query_bounded(query, tree->root(), text, {.budget = tight}),
            std::unexpected(TooComplex{}));
  EXPECT_EQ(captures_named_bounded(query, tree->root(), text, "path", {.budget = tight}),
            std::unexpected(TooComplex{}));
  // A start depth bound still finds the top-level imports.
  EXPECT_EQ(run_query_bounded(query, tree->root(), text, {.max_start_depth = 2})->size(), 200U);
}

TEST(WorkBudget, WarningNamesTheFileEscaped) {
  EXPECT_EQ(too_complex_warning("/repo/src/Main.kt"),
            "Skipping the imports of \"/repo/src/Main.kt\": the file is too complex to parse");
  // The newline and the quote in the path come out as \n and \", which keeps the warning on one
  // line and its quoting unambiguous.
  EXPECT_EQ(too_complex_warning("/repo/a\nb\"c.kt"),
            "Skipping the imports of \"/repo/a\\nb\\\"c.kt\": the file is too complex to parse");
}

TEST(Parse, ThreadParserReadsWholeTextsOrOneRangeOfThem) {
  // The thread's parser serves one text after another, and a range parse
  // leaves it reading whole texts again.
  std::string text = "mod a;\nm! { use b::c; }\nfn f() {}\n";
  // Enough items after the macro for the parse to count its operations.
  for (int i = 0; i < 200; ++i) text += "fn g" + std::to_string(i) + "() { let x = 1 + 2; }\n";
  std::uint64_t operations = 0;
  auto whole = parse(Grammar::Rust, text, {.operations = &operations});
  ASSERT_TRUE(whole.has_value());
  EXPECT_GT(operations, 0U);
  EXPECT_EQ(std::string(ts_node_type(ts_node_child(whole->root(), 0))), "mod_item");

  const auto body = static_cast<std::uint32_t>(text.find("use"));
  const auto end = static_cast<std::uint32_t>(text.find(" }"));
  // The first line, "mod a;" with its newline, takes 7 bytes, so a column in the second line is
  // the byte offset minus 7. The body starts at byte 12, column 5, and ends at byte 21, column 14.
  // Points and bytes have to describe the same place.
  const TSRange range{{1, body - 7}, {1, end - 7}, body, end};
  auto inner = parse(Grammar::Rust, text, {.included = range});
  ASSERT_TRUE(inner.has_value());
  const TSNode item = ts_node_child(inner->root(), 0);
  EXPECT_EQ(std::string(ts_node_type(item)), "use_declaration");
  // Positions in a range parse count from the start of the whole text, so they can be used on that
  // text without shifting.
  EXPECT_EQ(ts_node_start_byte(item), body);
  EXPECT_EQ(ts_node_start_point(item).row, 1U);

  auto again = parse(Grammar::Rust, text);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(tree_text(again->root()), tree_text(whole->root()));

  // Over its allowance a parse says why, and the next one starts afresh.
  const WorkBudget tight{.operations_per_byte = 0, .base_operations = operations / 2};
  // Half of the measured count, with nothing per byte, has to stop this parse midway. The parse
  // after it must not resume from there.
  auto stopped = parse(Grammar::Rust, text, {.budget = tight});
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error(), ParseStop::TooComplex);
  auto after = parse(Grammar::Rust, text);
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(tree_text(after->root()), tree_text(whole->root()));
}

TEST(Walk, VisitsInDocumentOrderAndStepsIntoOverOrStops) {
  const std::string text = "import a.b\nclass C {\n  fun d() {}\n}\nclass E\n";
  auto tree = parse(Grammar::Kotlin, text);
  ASSERT_TRUE(tree.has_value());
  // Every node, parents before children, each with the path to it.
  std::vector<std::string> all;
  // The path runs from the root to the current node, so the last entry is the node and the one
  // before it its parent. This visitor returns nothing and the walk goes on into every node; the
  // later visitors return a Step.
  walk(tree->root(), [&](std::span<const TSNode> path) {
    if (path.size() > 1) {
      EXPECT_TRUE(ts_node_eq(ts_node_parent(path.back()), path[path.size() - 2]));
    }
    if (ts_node_is_named(path.back())) all.push_back(ts_node_type(path.back()));
  });
  ASSERT_GE(all.size(), 6U);
  EXPECT_EQ(all.front(), "source_file");

  // Each case decides by node type how the walk goes on. A node that answers Over or Stop has
  // itself been visited already.
  const struct {
    std::string name;
    std::function<Step(TSNode)> decide;
    std::vector<std::string> classes_seen;
    bool function_seen;
  } cases[] = {
      {"into every node", [](TSNode) { return Step::Into; }, {"C", "E"}, true},
      {"over class bodies",
       [](TSNode node) {
         // The class body is visited but not entered, so d is missed. The class names stand
         // outside the body and are still seen.
         return std::string_view(ts_node_type(node)) == "class_body" ? Step::Over : Step::Into;
       },
       {"C", "E"}, false},
      {"stop at the first class",
       [](TSNode node) {
         // The walk ends at the class node, before the identifier below it is reached, so not even
         // C is recorded.
         return std::string_view(ts_node_type(node)) == "class_declaration" ? Step::Stop
                                                                            : Step::Into;
       },
       {}, false},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    std::vector<std::string> classes;
    bool function_seen = false;
    walk(tree->root(), [&](std::span<const TSNode> path) {
      const std::string_view type = ts_node_type(path.back());
      // An identifier is never the root here, so the path has at least two entries. The check of
      // the parent leaves out identifiers in the import and in the function.
      if (type == "identifier" &&
          std::string_view(ts_node_type(path[path.size() - 2])) == "class_declaration") {
        classes.emplace_back(node_text(path.back(), text));
      }
      if (type == "function_declaration") function_seen = true;
      return each.decide(path.back());
    });
    EXPECT_EQ(classes, each.classes_seen);
    EXPECT_EQ(function_seen, each.function_seen);
  }
}

TEST(Children, AreTheNodeChildrenInOrder) {
  const std::string text = "package p\nimport a.B\nimport c.D\n";
  auto tree = parse(Grammar::Kotlin, text);
  ASSERT_TRUE(tree.has_value());
  const std::vector<TSNode> found = children(tree->root());
  // Counts anonymous children too, and has to hold before the loop indexes the node's children by
  // the same numbers.
  ASSERT_EQ(found.size(), ts_node_child_count(tree->root()));
  for (std::uint32_t i = 0; i < found.size(); ++i) {
    EXPECT_TRUE(ts_node_eq(found[i], ts_node_child(tree->root(), i)));
  }
  EXPECT_TRUE(children(found.front()).size() > 0);
}

TEST(NodeText, OutOfRangeGivesEmpty) {
  const std::string source = "let a = 1;\n";
  Tree tree = parse_js(source);
  EXPECT_EQ(node_text(tree.root(), source), source);
  // The root ends at byte 11, beyond a text cut to three characters. The answer is empty and not
  // the part that would fit.
  EXPECT_EQ(node_text(tree.root(), std::string_view(source).substr(0, 3)), "");
}

}  // namespace
}  // namespace vireloom::scanner::ts
