/*
 * Parses source text with a chosen tree-sitter grammar and runs queries over the resulting trees,
 * applying the text predicates that the C library only stores. A parse makes its own parser, feeds
 * it the text and charges progress to a meter, which stops the run once an allowance scaled to the
 * text's size is spent. Query compilation turns the raw predicate steps into prepared predicates,
 * kept by pattern index. The query runners then pull matches from a cursor, filter them through
 * those predicates and copy the survivors into plain values. These values hold views into the
 * source, the query and the tree, so all three must outlive them.
 */
#include "scanner/tree_sitter.h"

// Must stand before the include: pcre2.h uses it to map the generic names, such as pcre2_compile,
// to the 8-bit library, whose code units are the bytes of UTF-8.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "scanner/performance/tree_memory.h"

extern "C" {
// Declared by hand with C linkage, so that the names match the symbols in the generated grammars;
// a grammar that is not linked in shows up as a link error.
const TSLanguage* tree_sitter_javascript(void);
const TSLanguage* tree_sitter_typescript(void);
const TSLanguage* tree_sitter_tsx(void);
const TSLanguage* tree_sitter_svelte(void);
const TSLanguage* tree_sitter_python(void);
const TSLanguage* tree_sitter_php(void);
const TSLanguage* tree_sitter_java(void);
const TSLanguage* tree_sitter_kotlin(void);
const TSLanguage* tree_sitter_go(void);
const TSLanguage* tree_sitter_c_sharp(void);
const TSLanguage* tree_sitter_dart(void);
const TSLanguage* tree_sitter_rust(void);
}

namespace vireloom::scanner::ts {

namespace {
// Trees are allocated apart from the rest of the process (see tree_memory.h),
// from before the first parse: while the program starts, on one thread.
[[maybe_unused]] const bool tree_memory_installed = (tree_memory::install(), true);
}  // namespace

// ---------------------------------------------------------------------------
// Grammars: each generated grammar function answers a pointer to static data,
// so the handles are process-wide by construction.

const TSLanguage* javascript() { return tree_sitter_javascript(); }
const TSLanguage* typescript() { return tree_sitter_typescript(); }
const TSLanguage* tsx() { return tree_sitter_tsx(); }
const TSLanguage* svelte() { return tree_sitter_svelte(); }
const TSLanguage* python() { return tree_sitter_python(); }
const TSLanguage* php() { return tree_sitter_php(); }
const TSLanguage* java() { return tree_sitter_java(); }
const TSLanguage* kotlin() { return tree_sitter_kotlin(); }
const TSLanguage* go() { return tree_sitter_go(); }
const TSLanguage* c_sharp() { return tree_sitter_c_sharp(); }
const TSLanguage* dart() { return tree_sitter_dart(); }
const TSLanguage* rust() { return tree_sitter_rust(); }

// A new enumerator needs a case here and in grammar_name, and an entry in kAllGrammars. The switch
// has no default, so a compiler that warns about unhandled enumerators can point out a forgotten
// one.
const TSLanguage* grammar(Grammar which) {
  switch (which) {
    case Grammar::JavaScript: return javascript();
    case Grammar::TypeScript: return typescript();
    case Grammar::Tsx: return tsx();
    case Grammar::Svelte: return svelte();
    case Grammar::Python: return python();
    case Grammar::Php: return php();
    case Grammar::Java: return java();
    case Grammar::Kotlin: return kotlin();
    case Grammar::Go: return go();
    case Grammar::CSharp: return c_sharp();
    case Grammar::Dart: return dart();
    case Grammar::Rust: return rust();
  }
  // Reached only by a value outside the enumerators, such as one made by a cast; Query::compile
  // turns the null into an error.
  return nullptr;
}

std::string_view grammar_name(Grammar which) {
  switch (which) {
    case Grammar::JavaScript: return "javascript";
    case Grammar::TypeScript: return "typescript";
    case Grammar::Tsx: return "tsx";
    case Grammar::Svelte: return "svelte";
    case Grammar::Python: return "python";
    case Grammar::Php: return "php";
    case Grammar::Java: return "java";
    case Grammar::Kotlin: return "kotlin";
    case Grammar::Go: return "go";
    case Grammar::CSharp: return "c_sharp";
    case Grammar::Dart: return "dart";
    case Grammar::Rust: return "rust";
  }
  return "";
}

// The end byte is exclusive: a node from byte 4 to byte 9 gives the five bytes 4 to 8. The result
// is a view, valid as long as the text behind the source.
std::string_view node_text(TSNode node, std::string_view source) {
  const std::uint32_t start = ts_node_start_byte(node);
  const std::uint32_t end = ts_node_end_byte(node);
  // Without this test a node from a longer text would make substr throw or cut the text short, and
  // a start past the end would wrap the unsigned length.
  if (start > end || end > source.size()) return {};
  return source.substr(start, end - start);
}

// ---------------------------------------------------------------------------
// Work bound.

namespace {

// tree-sitter calls a progress callback once every this many operations, in
// the parser and in a query cursor alike.
constexpr std::uint64_t kOperationsPerReport = 100;

// Counts progress reports against an allowance; answering true stops the run.
struct Meter {
  // Rounded down to whole reports: an allowance of 20,320 operations gives 203 reports.
  std::uint64_t allowed_reports = 0;
  std::uint64_t reports = 0;
  // Once set it stays set, so callers can still read after the run why it ended.
  bool exceeded = false;

  explicit Meter(std::uint64_t operations) : allowed_reports(operations / kOperationsPerReport) {}

  bool charge() {
    // The report that uses up the allowance still passes and the next one stops the run: with 203
    // allowed, the 204th answers true.
    if (++reports > allowed_reports) exceeded = true;
    return exceeded;
  }
  // Counts whole reports only, so a run that ends before its first report gives 0, and other
  // figures are multiples of 100.
  std::uint64_t operations() const { return reports * kOperationsPerReport; }
};

// The payload is the address of the caller's Meter, handed in with the options, so that meter must
// stay in place until the run ends.
bool on_parse_progress(TSParseState* state) {
  return static_cast<Meter*>(state->payload)->charge();
}

bool on_query_progress(TSQueryCursorState* state) {
  return static_cast<Meter*>(state->payload)->charge();
}

// The text a parse reads, handed over whole on the first read.
const char* read_text(void* payload, std::uint32_t byte, TSPoint, std::uint32_t* length) {
  // The payload points at the string_view itself, not at its bytes; parse keeps that view alive
  // for the whole run.
  const std::string_view text = *static_cast<const std::string_view*>(payload);
  if (byte >= text.size()) {
    *length = 0;
    // A length of zero tells the parser that the input has ended; the pointer is then not read,
    // but stays valid.
    return "";
  }
  *length = static_cast<std::uint32_t>(text.size() - byte);
  // The rest of the text goes out in one piece without a copy: a read at byte 4 of a 10-byte text
  // answers 6 bytes. The length fits 32 bits because parse refuses larger texts first.
  return text.data() + byte;
}

}  // namespace

std::string too_complex_warning(const std::filesystem::path& file) {
  // The debug format quotes the path and escapes characters such as a newline, so a strange file
  // name cannot break the warning into several lines.
  return fmt::format("Skipping the imports of {:?}: the file is too complex to parse",
                     text::lossy_utf8(file.native()));
}

TextOccurrences::TextOccurrences(std::string_view source,
                                 const std::vector<std::string_view>& needles) {
  for (std::string_view needle : needles) {
    // An empty needle is found at every position, which would make every node with any bytes count
    // as holding a text.
    if (needle.empty()) continue;
    // Each search resumes one byte after the last hit, not after its end, so overlapping hits
    // count: "aa" in "aaa" gives offsets 0 and 1.
    for (std::size_t at = source.find(needle); at != std::string_view::npos;
         at = source.find(needle, at + 1)) {
      offsets_.push_back(static_cast<std::uint32_t>(at));
    }
  }
  // Offsets were gathered needle by needle, so they are in order only within one needle; the
  // binary search in within needs them sorted as a whole.
  std::ranges::sort(offsets_);
}

// Finds the first offset at or after the node's start and asks whether it lies before the node's
// end. With offsets 5 and 40, a node over bytes 10 to 30 finds 40 and answers false. Only the
// start of a text counts: it may run on past the node's end.
bool TextOccurrences::within(TSNode node) const {
  auto first = std::ranges::lower_bound(offsets_, ts_node_start_byte(node));
  return first != offsets_.end() && *first < ts_node_end_byte(node);
}

// Anonymous nodes such as punctuation are included, and a leaf gives an empty list. The nodes
// point into their tree and are valid only while it lives.
std::vector<TSNode> children(TSNode node) {
  std::vector<TSNode> found;
  TSTreeCursor cursor = ts_tree_cursor_new(node);
  if (ts_tree_cursor_goto_first_child(&cursor)) {
    do {
      found.push_back(ts_tree_cursor_current_node(&cursor));
    } while (ts_tree_cursor_goto_next_sibling(&cursor));
  }
  // The cursor owns heap memory that nothing else releases.
  ts_tree_cursor_delete(&cursor);
  return found;
}


// ---------------------------------------------------------------------------
// Parsing.

namespace {

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
using OwnedParser = std::unique_ptr<TSParser, ParserDeleter>;

// A parser set to `grammar`. A grammar this runtime cannot load is a build
// defect.
OwnedParser parser_for(Grammar grammar) {
  OwnedParser parser(ts_parser_new());
  // The call refuses a grammar whose ABI version lies outside the range this runtime supports. The
  // qualified name is needed because the parameter hides the function of the same name.
  if (!ts_parser_set_language(parser.get(), ts::grammar(grammar))) {
    fmt::print(stderr, "tree-sitter cannot load the {} grammar: this build is broken\n",
               grammar_name(grammar));
    std::abort();
  }
  return parser;
}

}  // namespace

std::expected<Tree, ParseStop> parse(Grammar grammar, std::string_view source,
                                     const ParseOptions& options) {
  // The parser is freed on return; the tree it made does not depend on it.
  const OwnedParser parser = parser_for(grammar);
  WorkBudget budget = options.budget;
  if (options.included) {
    const TSRange& range = *options.included;
    // A single range is refused when its end lies before its start. This comes before the size is
    // computed below, where such a range would wrap to a huge allowance.
    if (!ts_parser_set_included_ranges(parser.get(), &range, 1)) {
      return std::unexpected(ParseStop::Failed);
    }
    // The range's allowance is folded into the base and the rate per byte set to zero, so the
    // whole text's size adds nothing when the meter is built. With the defaults, a 10-byte range
    // gets 20,000 + 320 = 20,320 operations, whatever the size of the file around it.
    budget = {.operations_per_byte = 0,
              .base_operations = options.budget.operations_for(range.end_byte - range.start_byte),
              .query_states = options.budget.query_states};
  }
  Meter meter(budget.operations_for(source.size()));
  const auto report_operations = [&] {
    if (options.operations != nullptr) *options.operations = meter.operations();
  };
  // tree-sitter counts bytes in 32 bits. The meter has not been charged yet, so the caller is told
  // 0 operations.
  if (source.size() > UINT32_MAX) {
    report_operations();
    return std::unexpected(ParseStop::Failed);
  }
  // Taken before the parse, so that the ticket covers the parsing as well as the finished tree. On
  // success it moves into the Tree; otherwise it is released on return.
  large_source::Ticket ticket = large_source::admit(source);
  const TSInput input{&source, read_text, TSInputEncodingUTF8, nullptr};
  TSTree* tree = ts_parser_parse_with_options(parser.get(), nullptr, input,
                                              TSParseOptions{&meter, on_parse_progress});
  report_operations();
  if (tree != nullptr) return Tree(tree, std::move(ticket));
  // A null tree does not say why the parser stopped; the meter's flag tells an overrun from other
  // failures.
  return std::unexpected(meter.exceeded ? ParseStop::TooComplex : ParseStop::Failed);
}

QueryCursor::QueryCursor() : handle_(ts_query_cursor_new()) {}

// ---------------------------------------------------------------------------
// Query with its predicates.

namespace {

struct RegexDeleter {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using Regex = std::unique_ptr<pcre2_code, RegexDeleter>;

// Negation and the "any-" prefix are flags on the predicate, not operators of their own, so three
// operators cover every supported name.
enum class PredicateOp { Eq, Match, AnyOf };

// As parse_predicate builds it, an Eq has either another capture or exactly one value, a Match has
// one value and its compiled regex, and an AnyOf has at least one value. The evaluation code
// relies on this and does not check again.
struct Predicate {
  PredicateOp op = PredicateOp::Eq;
  bool negated = false;
  bool any = false;  // one node of a quantified capture suffices
  std::uint32_t capture = 0;
  std::optional<std::uint32_t> other_capture;  // #eq? @a @b
  std::vector<std::string> values;             // literal, or the #any-of? set
  Regex regex;
};

struct StepReader {
  const TSQuery* query;
  // Only valid for a step of type String, whose value id indexes the query's string table; a
  // capture step's id indexes the capture names. The view points into the query's own memory.
  std::string_view string(const TSQueryPredicateStep& step) const {
    std::uint32_t length = 0;
    const char* text = ts_query_string_value_for_id(query, step.value_id, &length);
    return {text, length};
  }
};

std::expected<Regex, std::string> compile_regex(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // UCP makes classes such as \w and \d follow Unicode properties. MATCH_INVALID_UTF is needed
  // because source files can hold bytes that are not valid UTF-8, which would otherwise make the
  // match fail with an error.
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                    PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error, buffer, sizeof buffer);
    return std::unexpected(fmt::format("invalid regular expression \"{}\": {}", pattern,
                                       reinterpret_cast<const char*>(buffer)));
  }
  return Regex(code);
}

// Turns one predicate's steps (name first, without the final Done) into a
// `Predicate`; directives answer none.
std::expected<std::optional<Predicate>, std::string> parse_predicate(
    const StepReader& reader, const TSQueryPredicateStep* steps, std::uint32_t count) {
  // The count is tested first, so an empty predicate never reads a step.
  if (count == 0 || steps[0].type != TSQueryPredicateStepTypeString) {
    return std::unexpected(std::string("predicate without a name"));
  }
  std::string name(reader.string(steps[0]));
  // An empty optional is a success with nothing to apply, which the caller skips; it is distinct
  // from the error cases.
  if (name.ends_with('!')) return std::optional<Predicate>{};

  Predicate predicate;
  std::string base = name;
  // "any-of?" is an operator in its own right and must keep its prefix. The order of the two
  // strips fixes the spelling: "any-not-eq?" becomes "not-eq?" and then "eq?" with both flags set,
  // while "not-any-eq?" ends as "any-eq?" and is refused.
  if (base.starts_with("any-") && base != "any-of?") {
    predicate.any = true;
    base = base.substr(4);
  }
  if (base.starts_with("not-")) {
    predicate.negated = true;
    base = base.substr(4);
  }
  if (base == "eq?") {
    predicate.op = PredicateOp::Eq;
  } else if (base == "match?") {
    predicate.op = PredicateOp::Match;
  } else if (base == "any-of?" && !predicate.any) {
    // Requiring the flag to be clear refuses names such as "any-any-of?", which would otherwise
    // strip down to this operator.
    predicate.op = PredicateOp::AnyOf;
  } else {
    return std::unexpected(fmt::format("unsupported predicate #{}", name));
  }

  // The count includes the name, so three steps mean a name, a capture and one value.
  if (count < 3 || steps[1].type != TSQueryPredicateStepTypeCapture) {
    return std::unexpected(fmt::format("#{} needs a capture and a value", name));
  }
  predicate.capture = steps[1].value_id;
  if (predicate.op != PredicateOp::AnyOf && count != 3) {
    return std::unexpected(fmt::format("#{} takes exactly two arguments", name));
  }
  for (std::uint32_t i = 2; i < count; ++i) {
    if (steps[i].type == TSQueryPredicateStepTypeCapture) {
      // Only equality can compare two captures; the other operators need their strings now, to be
      // stored or compiled.
      if (predicate.op != PredicateOp::Eq) {
        return std::unexpected(fmt::format("#{} compares with strings only", name));
      }
      predicate.other_capture = steps[i].value_id;
    } else {
      predicate.values.emplace_back(reader.string(steps[i]));
    }
  }
  if (predicate.op == PredicateOp::Match) {
    // The checks above leave exactly one string here. Compiling it once, with the query, reports a
    // bad pattern early and spares each match the cost.
    auto regex = compile_regex(predicate.values.front());
    if (!regex) return std::unexpected(std::move(regex.error()));
    predicate.regex = std::move(*regex);
  }
  return std::optional<Predicate>(std::move(predicate));
}

std::string_view query_error_name(TSQueryError kind) {
  switch (kind) {
    case TSQueryErrorSyntax: return "syntax error";
    case TSQueryErrorNodeType: return "unknown node type";
    case TSQueryErrorField: return "unknown field";
    case TSQueryErrorCapture: return "unknown capture";
    case TSQueryErrorStructure: return "impossible pattern";
    case TSQueryErrorLanguage: return "incompatible grammar";
    default: return "error";
  }
}

// Searches anywhere in the text, since the pattern is not anchored. The match data is made for
// each call, so the compiled regex is only read and threads can share it.
bool regex_finds(const pcre2_code* regex, std::string_view text) {
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(regex, nullptr);
  const int rc = pcre2_match(regex, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                             data, nullptr);
  pcre2_match_data_free(data);
  return rc >= 0;
}

}  // namespace

// Defined here rather than in the header, which keeps PCRE2 out of the files that include it. It
// stays at one address when the Query moves, so views and pointers into it survive the move.
struct Query::State {
  struct QueryDeleter {
    void operator()(TSQuery* query) const { ts_query_delete(query); }
  };
  std::unique_ptr<TSQuery, QueryDeleter> query;
  // A pattern without predicates has an empty list, which accepts each of its matches.
  std::vector<std::vector<Predicate>> predicates;  // by pattern index
  std::vector<std::string> capture_names;          // by capture index
};

Query::Query(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here and not in the header, because destroying the unique_ptr needs the complete State
// type.
Query::Query(Query&&) noexcept = default;
Query& Query::operator=(Query&&) noexcept = default;
Query::~Query() = default;

std::expected<Query, QueryError> Query::compile(const TSLanguage* language,
                                                std::string_view source) {
  if (language == nullptr) {
    return std::unexpected(QueryError{TSQueryErrorLanguage, 0, "no grammar"});
  }
  std::uint32_t offset = 0;
  TSQueryError kind = TSQueryErrorNone;
  TSQuery* raw = ts_query_new(language, source.data(), static_cast<std::uint32_t>(source.size()),
                              &offset, &kind);
  if (raw == nullptr) {
    return std::unexpected(QueryError{
        kind, offset, fmt::format("{} at offset {}", query_error_name(kind), offset)});
  }
  auto state = std::make_unique<State>();
  // Ownership passes at once, so the early return for a bad predicate below also frees the query.
  state->query.reset(raw);

  const std::uint32_t captures = ts_query_capture_count(raw);
  // Names are stored in id order, so a capture id from a match indexes this vector directly.
  for (std::uint32_t i = 0; i < captures; ++i) {
    std::uint32_t length = 0;
    const char* name = ts_query_capture_name_for_id(raw, i, &length);
    state->capture_names.emplace_back(name, length);
  }

  const StepReader reader{raw};
  const std::uint32_t patterns = ts_query_pattern_count(raw);
  state->predicates.resize(patterns);
  for (std::uint32_t pattern = 0; pattern < patterns; ++pattern) {
    std::uint32_t step_count = 0;
    const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(raw, pattern, &step_count);
    std::uint32_t begin = 0;
    // All predicates of a pattern come in one flat array, each closed by a Done step. For (#eq? @a
    // "x") the steps are name, capture, string and Done: at i = 3 the parser gets 3 steps from
    // index 0, and the next predicate begins at 4.
    for (std::uint32_t i = 0; i < step_count; ++i) {
      if (steps[i].type != TSQueryPredicateStepTypeDone) continue;
      auto predicate = parse_predicate(reader, steps + begin, i - begin);
      if (!predicate) {
        // Predicate steps carry no position, so the error points at the start of the pattern that
        // holds the predicate.
        const std::uint32_t at = ts_query_start_byte_for_pattern(raw, pattern);
        return std::unexpected(QueryError{TSQueryErrorSyntax, at, std::move(predicate.error())});
      }
      if (*predicate) state->predicates[pattern].push_back(std::move(**predicate));
      begin = i + 1;
    }
  }
  return Query(std::move(state));
}

Query Query::compile_or_abort(const TSLanguage* language, std::string_view source,
                              std::string_view failure_text) {
  auto query = compile(language, source);
  if (!query) {
    // The precision bounds the read, as a string_view need not end in a null byte.
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(failure_text.size()),
                 failure_text.data(), query.error().message.c_str());
    std::abort();
  }
  return std::move(*query);
}

const TSQuery* Query::get() const { return state_->query.get(); }

std::uint32_t Query::capture_count() const {
  return static_cast<std::uint32_t>(state_->capture_names.size());
}

std::optional<std::uint32_t> Query::capture_index(std::string_view name) const {
  const auto& names = state_->capture_names;
  auto it = std::ranges::find(names, name);
  if (it == names.end()) return std::nullopt;
  return static_cast<std::uint32_t>(it - names.begin());
}

// An index out of range gives an empty name. Other names are views into the query's state, and
// captures carry them, so the query must outlive its matches.
std::string_view Query::capture_name(std::uint32_t index) const {
  if (index >= state_->capture_names.size()) return {};
  return state_->capture_names[index];
}

// ---------------------------------------------------------------------------
// Running queries.

namespace {

// A quantified capture can give several texts, in the match's order; a capture absent from the
// match gives none.
std::vector<std::string_view> capture_texts(const TSQueryMatch& match, std::uint32_t capture,
                                            std::string_view source) {
  std::vector<std::string_view> texts;
  for (std::uint16_t i = 0; i < match.capture_count; ++i) {
    if (match.captures[i].index == capture) texts.push_back(node_text(match.captures[i].node, source));
  }
  return texts;
}

bool node_satisfies(const Predicate& predicate, std::string_view text,
                    const std::vector<std::string_view>& others) {
  bool holds = false;
  switch (predicate.op) {
    case PredicateOp::Eq:
      if (predicate.other_capture) {
        holds = others.empty() || text == others.front();
      } else {
        holds = text == predicate.values.front();
      }
      break;
    case PredicateOp::Match:
      holds = regex_finds(predicate.regex.get(), text);
      break;
    case PredicateOp::AnyOf:
      holds = std::ranges::find(predicate.values, text) != predicate.values.end();
      break;
  }
  // Negation applies to each node, before the any-or-all choice in predicate_holds. For nodes "a"
  // and "b", #not-eq? "a" fails because the first node equals it, while #any-not-eq? "a" holds
  // through the second.
  return holds != predicate.negated;
}

bool predicate_holds(const Predicate& predicate, const TSQueryMatch& match,
                     std::string_view source) {
  const std::vector<std::string_view> texts = capture_texts(match, predicate.capture, source);
  std::vector<std::string_view> others;
  if (predicate.other_capture) others = capture_texts(match, *predicate.other_capture, source);
  auto satisfied = [&](std::string_view text) { return node_satisfies(predicate, text, others); };
  // A capture absent from the match (an optional node) does not reject it.
  if (predicate.any) return std::ranges::any_of(texts, satisfied);
  return std::ranges::all_of(texts, satisfied);
}

}  // namespace

// All predicates of a pattern must hold together; they are tried in query order and the first that
// fails ends the check.
bool match_satisfies_predicates(const Query& query, const TSQueryMatch& match,
                                std::string_view source) {
  const auto& predicates = query.state_->predicates;
  if (match.pattern_index >= predicates.size()) return true;
  return std::ranges::all_of(predicates[match.pattern_index], [&](const Predicate& predicate) {
    return predicate_holds(predicate, match, source);
  });
}

// The pointer leads into this match's own vector, so it is lost when the match is destroyed or its
// captures change.
const Capture* Match::find(std::string_view name) const {
  auto it = std::ranges::find(captures, name, &Capture::name);
  return it == captures.end() ? nullptr : &*it;
}

namespace {

// The raw captures lie in the cursor's memory, which the next step may reuse, so each is copied
// out here before the loop goes on.
Match match_of(const Query& query, const TSQueryMatch& raw, std::string_view source) {
  Match match;
  match.pattern_index = raw.pattern_index;
  match.captures.reserve(raw.capture_count);
  for (std::uint16_t i = 0; i < raw.capture_count; ++i) {
    const TSQueryCapture& capture = raw.captures[i];
    match.captures.push_back(Capture{
        query.capture_name(capture.index),
        capture.node,
        node_text(capture.node, source),
        ts_node_start_byte(capture.node),
        ts_node_end_byte(capture.node),
        point_of(ts_node_start_point(capture.node)),
        point_of(ts_node_end_point(capture.node)),
    });
  }
  return match;
}

// The copies hold views into the source and the query, not into the matches, so they stay valid
// after the matches are gone.
std::vector<Capture> named_captures(std::vector<Match> matches, std::string_view name) {
  std::vector<Capture> found;
  for (Match& match : matches) {
    for (Capture& capture : match.captures) {
      if (capture.name == name) found.push_back(capture);
    }
  }
  return found;
}

}  // namespace

std::expected<std::vector<Match>, TooComplex> run_query_bounded(const Query& query, TSNode node,
                                                                std::string_view source,
                                                                const QueryOptions& options) {
  const std::uint32_t start = ts_node_start_byte(node);
  const std::uint32_t end = ts_node_end_byte(node);
  // An empty node still gets the base allowance, and the test keeps the unsigned difference from
  // wrapping. With the defaults, a 1,000-byte node gets 20,000 + 32,000 = 52,000 operations, or
  // 520 reports.
  Meter meter(options.budget.operations_for(end > start ? end - start : 0));
  QueryCursor cursor;
  ts_query_cursor_set_match_limit(cursor.get(), options.budget.query_states);
  if (options.max_start_depth) {
    ts_query_cursor_set_max_start_depth(cursor.get(), *options.max_start_depth);
  }
  // The cursor keeps a pointer to these options and calls back while matches are being fetched, so
  // both they and the meter must live through the loop below.
  const TSQueryCursorOptions cursor_options{&meter, on_query_progress};
  ts_query_cursor_exec_with_options(cursor.get(), query.get(), node, &cursor_options);
  std::vector<Match> matches;
  TSQueryMatch raw;
  while (ts_query_cursor_next_match(cursor.get(), &raw)) {
    // Results of an overrun are dropped anyway, so there is no point in checking predicates for a
    // match that arrives after it.
    if (meter.exceeded) break;
    if (match_satisfies_predicates(query, raw, source)) {
      matches.push_back(match_of(query, raw, source));
    }
  }
  // Written before the outcome is decided, so the caller learns the cost of a run that went over
  // budget too.
  if (options.operations != nullptr) *options.operations = meter.operations();
  // Over the match limit the cursor drops partial matches, so the answer
  // could miss some: it counts as over budget too.
  if (meter.exceeded || ts_query_cursor_did_exceed_match_limit(cursor.get())) {
    return std::unexpected(TooComplex{});
  }
  return matches;
}

std::expected<std::vector<Capture>, TooComplex> captures_named_bounded(
    const Query& query, TSNode node, std::string_view source, std::string_view name,
    const QueryOptions& options) {
  auto matches = run_query_bounded(query, node, source, options);
  if (!matches) return std::unexpected(matches.error());
  return named_captures(std::move(*matches), name);
}

std::vector<Match> run_query(const Query& query, TSNode node, std::string_view source) {
  std::vector<Match> matches;
  QueryCursor cursor;
  // Started without progress options or a match limit, so nothing here ends the run early and no
  // TooComplex can arise.
  ts_query_cursor_exec(cursor.get(), query.get(), node);
  TSQueryMatch raw;
  while (ts_query_cursor_next_match(cursor.get(), &raw)) {
    if (match_satisfies_predicates(query, raw, source)) matches.push_back(match_of(query, raw, source));
  }
  return matches;
}

std::vector<Capture> captures_named(const Query& query, TSNode node, std::string_view source,
                                    std::string_view name) {
  return named_captures(run_query(query, node, source), name);
}

}  // namespace vireloom::scanner::ts
