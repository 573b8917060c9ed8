#pragma once
// One small owning layer over the tree-sitter C API, shared by every scanner.
//
// Sharing rules: grammars (`const TSLanguage*`) and compiled `Query` objects are
// immutable once built and may be read by any number of threads at once; build
// a query once per process, e.g. as a function-local static:
//
//   const ts::Query& import_query() {
//     static const ts::Query query =
//         ts::Query::compile_or_abort(ts::javascript(), "(import_statement) @stmt",
//                                     "valid import query");
//     return query;
//   }
//
// A `Tree` and a `QueryCursor` belong to one thread: make one per call
// (or per worker) and drop it afterwards.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <tree_sitter/api.h>

#include "scanner/performance/large_source.h"

namespace vireloom::scanner::ts {

// ---------------------------------------------------------------------------
// Grammars. Each accessor answers the same process-wide handle on every call.

const TSLanguage* javascript();
const TSLanguage* typescript();  // the variant without JSX: `<T>x` is a cast
const TSLanguage* tsx();         // TypeScript with JSX, for ".tsx" files
const TSLanguage* svelte();
const TSLanguage* python();
const TSLanguage* php();
const TSLanguage* java();
const TSLanguage* kotlin();
const TSLanguage* go();
const TSLanguage* c_sharp();
const TSLanguage* dart();
const TSLanguage* rust();

enum class Grammar : std::uint8_t {
  JavaScript, TypeScript, Tsx, Svelte, Python, Php, Java, Kotlin, Go, CSharp, Dart, Rust,
};

inline constexpr std::array<Grammar, 12> kAllGrammars = {
    Grammar::JavaScript, Grammar::TypeScript, Grammar::Tsx, Grammar::Svelte,
    Grammar::Python, Grammar::Php, Grammar::Java, Grammar::Kotlin,
    Grammar::Go, Grammar::CSharp, Grammar::Dart, Grammar::Rust};

const TSLanguage* grammar(Grammar which);
// "javascript", "typescript", "svelte", ...: for diagnostics and test names.
std::string_view grammar_name(Grammar which);

// ---------------------------------------------------------------------------
// Work bound. Broken input can drive a grammar's error recovery, or a query
// cursor over the tree it leaves, into work without end. Every parse and query
// therefore runs on an allowance of tree-sitter operations proportional to the
// size of the text it covers. Operations are counted, not timed, so the same
// input gives the same answer on any machine under any load.

struct WorkBudget {
  // Measured on real code (bench_parse_work) parses and query walks take at
  // most 3.3 operations a byte, and a file under 1 KB at most 2,500: the
  // allowance is some 8 to 10 times both, small enough that a runaway (whose
  // every operation is costly) stops within a second even in a sanitized build.
  std::uint64_t operations_per_byte = 32;
  std::uint64_t base_operations = 20'000;
  // Partial matches one query cursor holds at once; real queries hold a
  // handful. The cursor steps through them all at each node it visits, work
  // the operation count does not see, so this bounds that work too.
  std::uint32_t query_states = 64;

  std::uint64_t operations_for(std::size_t bytes) const {
    return base_operations + operations_per_byte * static_cast<std::uint64_t>(bytes);
  }
};

// The children of a node, in order. Walks them with a tree cursor:
// `ts_node_child(node, i)` steps over the i earlier siblings each time, so a
// loop over it is quadratic in a node with many children (as broken text can
// give the root).
std::vector<TSNode> children(TSNode node);

// What a walk does after visiting a node.
enum class Step : std::uint8_t {
  Into,  // on into the node's children
  Over,  // on past the node, leaving its children unvisited
  Stop,  // end the walk
};

// Visits `top` and every node below it in document order, a node before its
// children, with the nodes from `top` down to it (`path.back()` is the node
// itself, `path[path.size() - 2]` its parent). The visitor answers a `Step`
// (one that answers nothing goes into every node). Walks with a tree cursor
// and no recursion: deep nesting cannot exhaust the stack, and a parent is
// known without asking the tree for it (which searches down from the root).
template <class Visit>
void walk(TSNode top, Visit&& visit) {
  const auto step_after = [&](std::span<const TSNode> path) {
    if constexpr (std::is_void_v<std::invoke_result_t<Visit&, std::span<const TSNode>>>) {
      visit(path);
      return Step::Into;
    } else {
      return visit(path);
    }
  };
  std::vector<TSNode> path{top};
  TSTreeCursor cursor = ts_tree_cursor_new(top);
  Step step = step_after(path);
  while (step != Step::Stop) {
    if (step == Step::Into && ts_tree_cursor_goto_first_child(&cursor)) {
      path.push_back(ts_tree_cursor_current_node(&cursor));
      step = step_after(path);
      continue;
    }
    // Done below this node: on to the next sibling of it or of an ancestor.
    bool moved = false;
    while (!(moved = ts_tree_cursor_goto_next_sibling(&cursor))) {
      if (path.size() == 1 || !ts_tree_cursor_goto_parent(&cursor)) break;
      path.pop_back();
    }
    if (!moved) break;
    path.back() = ts_tree_cursor_current_node(&cursor);
    step = step_after(path);
  }
  ts_tree_cursor_delete(&cursor);
}

// Where some texts occur in a source. A node that must hold one of them (an
// import keyword, a path separator) lies in a node where one starts, so a walk
// may pass over every other node and all below it without changing what it
// finds: most of a file's expressions are never visited.
class TextOccurrences {
 public:
  TextOccurrences(std::string_view source, const std::vector<std::string_view>& needles);

  // Whether one of the texts starts within the node's bytes.
  bool within(TSNode node) const;

 private:
  std::vector<std::uint32_t> offsets_;
};

// Why a bounded parse answered no tree.
enum class ParseStop : std::uint8_t {
  Failed,      // the text is too large for tree-sitter, or its range is not one
  TooComplex,  // the text needs more work than its budget allows
};

// A bounded query that ran out of budget: its matches so far are dropped.
struct TooComplex {
  bool operator==(const TooComplex&) const = default;
};

// The one warning every scanner gives for a file whose parse or query ran out
// of budget; the file stays a module, without the references it would have
// given. Scanners hand it back with the file's outcome rather than log it from
// the worker that parsed the file, so that it comes out in walk order.
std::string too_complex_warning(const std::filesystem::path& file);

// ---------------------------------------------------------------------------
// Owned handles. All move-only.

// Zero-based row and byte column, as tree-sitter counts them.
struct Point {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
  bool operator==(const Point&) const = default;
};

inline Point point_of(TSPoint point) { return {point.row, point.column}; }

// The source bytes a node spans; empty when the node lies outside `source`.
std::string_view node_text(TSNode node, std::string_view source);

class Tree {
 public:
  explicit Tree(TSTree* handle) : handle_(handle) {}
  // A tree of a large source holds its share of the budget until it is freed.
  Tree(TSTree* handle, large_source::Ticket ticket)
      : ticket_(std::move(ticket)), handle_(handle) {}
  TSNode root() const { return ts_tree_root_node(handle_.get()); }
  TSTree* get() const { return handle_.get(); }

 private:
  struct Deleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
  };
  // Declared first so that it is released after the tree is deleted.
  large_source::Ticket ticket_;
  std::unique_ptr<TSTree, Deleter> handle_;
};

// How `parse` reads a text.
struct ParseOptions {
  WorkBudget budget{};
  // When set, only these bytes are parsed (a macro's body inside a file);
  // node positions stay those of the whole text, and the allowance is for
  // the range's own size.
  std::optional<TSRange> included{};
  // When set, receives the operations the parse took.
  std::uint64_t* operations = nullptr;
};

// The one way the scanners parse: `source` with `grammar`, within the work
// budget for its size. A tree with syntax errors is still a tree; the error
// tells a text too large for tree-sitter (`Failed`) from one over its budget
// (`TooComplex`). A grammar this runtime cannot load is a build defect: the
// program says so on standard error and aborts, as for an invalid built-in
// query. Each call makes its own parser: a parser kept per thread holds small
// blocks of tree memory between parses, which keep whole chunks alive (on the
// vite repository the scan's peak rose from 8.7 to 10.2 times its source
// bytes), while making one costs little next to the parse.
std::expected<Tree, ParseStop> parse(Grammar grammar, std::string_view source,
                                     const ParseOptions& options = {});

struct QueryError {
  TSQueryError kind = TSQueryErrorNone;
  std::uint32_t offset = 0;  // byte offset in the query text
  std::string message;
};

// A compiled query with its text predicates prepared. The C API parses
// `#eq?`/`#match?`-style predicates but applies none of them; `run_query` does.
// Supported: #eq? #not-eq? #any-eq? #any-not-eq? (capture vs string or
// capture), #match? #not-match? #any-match? #any-not-match? (PCRE2, UTF, Unicode
// classes), #any-of? #not-any-of?. Directives ending in "!" are ignored; any
// other predicate fails compilation.
class Query {
 public:
  static std::expected<Query, QueryError> compile(const TSLanguage* language,
                                                  std::string_view source);
  // For the fixed query texts of the program itself: a failure is a build
  // defect, so it prints `failure_text` to standard error and aborts.
  static Query compile_or_abort(const TSLanguage* language, std::string_view source,
                                std::string_view failure_text);

  Query(Query&&) noexcept;
  Query& operator=(Query&&) noexcept;
  ~Query();

  const TSQuery* get() const;
  std::uint32_t capture_count() const;
  std::optional<std::uint32_t> capture_index(std::string_view name) const;
  std::string_view capture_name(std::uint32_t index) const;

  struct State;  // compiled predicates; opaque

 private:
  explicit Query(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  friend bool match_satisfies_predicates(const Query&, const TSQueryMatch&, std::string_view);
};

class QueryCursor {
 public:
  QueryCursor();
  TSQueryCursor* get() const { return handle_.get(); }

 private:
  struct Deleter {
    void operator()(TSQueryCursor* cursor) const { ts_query_cursor_delete(cursor); }
  };
  std::unique_ptr<TSQueryCursor, Deleter> handle_;
};

// ---------------------------------------------------------------------------
// Query runner.

struct Capture {
  std::string_view name;  // the capture's name in the query, without "@"
  TSNode node;
  std::string_view text;  // the source bytes of the node
  std::uint32_t start_byte = 0;
  std::uint32_t end_byte = 0;
  Point start;
  Point end;
};

struct Match {
  std::uint32_t pattern_index = 0;
  std::vector<Capture> captures;  // in the order tree-sitter reports them

  // The first capture of that name, or null.
  const Capture* find(std::string_view name) const;
};

struct QueryOptions {
  WorkBudget budget{};
  // Matches start no deeper than this below the node; none: at any depth.
  std::optional<std::uint32_t> max_start_depth{};
  // When set, receives the operations the run took.
  std::uint64_t* operations = nullptr;
};

// Every match of `query` below `node` whose predicates hold, in document
// order. Capture texts are views into `source`, which must be the text the
// tree was parsed from. Runs within the work budget for the bytes `node`
// spans, with at most `budget.query_states` partial matches at once; beyond
// either, TooComplex.
std::expected<std::vector<Match>, TooComplex> run_query_bounded(const Query& query, TSNode node,
                                                                std::string_view source,
                                                                const QueryOptions& options = {});

// The captures named `name` of every match whose predicates hold, in match
// order, within the work budget (see `captures_named`).
std::expected<std::vector<Capture>, TooComplex> captures_named_bounded(
    const Query& query, TSNode node, std::string_view source, std::string_view name,
    const QueryOptions& options = {});

// Unbounded forms, for callers that trust their text (tests, benchmarks):
// every match of `query` below `node` whose predicates hold, in document order.
std::vector<Match> run_query(const Query& query, TSNode node, std::string_view source);

// The captures named `name` of every match whose predicates hold, in match
// order. Matches without such a capture are skipped: a predicate written
// outside its pattern's parentheses compiles into a pattern of its own with no
// captures, whose matches must not count.
std::vector<Capture> captures_named(const Query& query, TSNode node, std::string_view source,
                                    std::string_view name);

// Whether every text predicate of the match's pattern holds.
bool match_satisfies_predicates(const Query& query, const TSQueryMatch& match,
                                std::string_view source);

}  // namespace vireloom::scanner::ts
