// Compiles patterns with PCRE2 and runs them over text under fixed limits. `Pattern::Compiled`
// holds two forms of a pattern, and its `search` loop hands each match to a callback that says
// whether to go on; the public methods collect from that loop. Matches are views into the searched
// text. `for_each_match` and `first_match` may search a temporary lossy copy, so their views last
// no longer than the search, while `captures` searches the caller's own text and returns views
// into it. The code unit width has to be defined before the PCRE2 header is included.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "scanner/regex.h"

#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/text.h"

namespace vireloom::scanner::regex {

namespace {

// Bounds for one match attempt over untrusted text: far above what the
// program's patterns need on real files, far below what would stall a scan.
constexpr std::uint32_t kMatchLimit = 10'000'000;
// PCRE2 takes this limit in KiB: 64 * 1024 KiB are 64 MiB.
constexpr std::uint32_t kHeapLimitKiB = 64 * 1024;

// Frees the match data on every way out of `search`. It is created from the pattern, so it has
// room for each group, and it can be null when memory runs out, which the user has to check.
// Copying is barred because two owners would free it twice.
struct MatchData {
  explicit MatchData(const pcre2_code* code)
      : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* data;
};

}  // namespace

// Owns both codes and the context. Copies of a `Pattern` share one constant instance; what changes
// during a match lives in the match data that each search creates.
struct Pattern::Compiled {
  Compiled(pcre2_code* utf_code, pcre2_code* tolerant_code, pcre2_match_context* match_context)
      : code(utf_code), invalid_utf_code(tolerant_code), context(match_context) {}
  ~Compiled() {
    pcre2_match_context_free(context);
    pcre2_code_free(invalid_utf_code);
    pcre2_code_free(code);
  }
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;

  // Every match from the start; `visit` answers whether to go on. Valid UTF-8
  // is searched without the matcher checking it again at every resumption
  // (which would cost the whole text per match); other text with the code
  // that matches invalid sequences as they are, by nothing. That code is kept
  // apart because it forgoes optimisations the plain one makes.
  void search(std::string_view text, const std::function<bool(const Match&)>& visit) const {
    const bool valid = text::is_valid_utf8(text);
    const pcre2_code* searched = valid ? code : invalid_utf_code;
    MatchData match_data(searched);
    if (match_data.data == nullptr) return;
    std::uint32_t group_count = 0;
    pcre2_pattern_info(searched, PCRE2_INFO_CAPTURECOUNT, &group_count);
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    // Skipping the check is allowed only for text known to be valid, as PCRE2 leaves the behaviour
    // undefined otherwise.
    const std::uint32_t options = valid ? PCRE2_NO_UTF_CHECK : 0;
    std::size_t position = 0;
    // The end itself is a permitted start, since a pattern like "x*" still matches the empty text
    // there.
    while (position <= text.size()) {
      const int rc =
          pcre2_match(searched, subject, text.size(), position, options, match_data.data, context);
      // Reaching a limit is not reported: the caller just gets the matches found so far.
      if (rc < 0) return;  // no further match, or a limit reached
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match_data.data);
      Match match;
      match.start = ovector[0];
      match.whole = text.substr(ovector[0], ovector[1] - ovector[0]);
      match.groups.resize(group_count);
      // `rc` is one more than the highest group that took part. For "(a)|(b)" on "a" it is 2, so
      // the second entry stays empty.
      for (std::uint32_t g = 1; g <= group_count && static_cast<int>(g) < rc; ++g) {
        // A group below `rc` can still be unset: on "b" the same pattern gives 3, and group 1 took
        // no part.
        if (ovector[2 * g] == PCRE2_UNSET) continue;
        match.groups[g - 1] = text.substr(ovector[2 * g], ovector[2 * g + 1] - ovector[2 * g]);
      }
      if (!visit(match)) return;
      // An empty match would be found again at the same place for ever, so the search moves on by
      // one whole character. For "x*" on a single two-byte character, the matches lie at 0 and 2.
      // Stopping at 1 would start inside a character, which PCRE2 must not be given when its check
      // is off.
      if (ovector[1] > ovector[0]) {
        position = ovector[1];
      } else {
        if (ovector[1] >= text.size()) return;
        position = ovector[1] + text::decode_utf8_at(text, ovector[1]).length;
      }
    }
  }

  // The search over the text in its lossy form when it is not valid UTF-8.
  void search_lossy(std::string_view subject, const std::function<bool(const Match&)>& visit) const {
    if (text::is_valid_utf8(subject)) {
      search(subject, visit);
    } else {
      // The temporary copy lives until `search` returns, so views kept by the callback beyond that
      // point would dangle.
      search(text::lossy_utf8(subject), visit);
    }
  }

  pcre2_code* code;
  pcre2_code* invalid_utf_code;
  pcre2_match_context* context;
};

std::string_view Match::group(std::size_t number) const {
  // Groups count from 1. Number 0, a number too high and a group that took no part all give an
  // empty view, the same as a group that matched nothing.
  if (number == 0 || number > groups.size() || !groups[number - 1]) return {};
  return *groups[number - 1];
}

Pattern::Pattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

namespace {

pcre2_code* compile_code(std::string_view pattern, std::uint32_t options, int& error,
                         PCRE2_SIZE& offset) {
  return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                       PCRE2_UTF | PCRE2_UCP | options, &error, &offset, nullptr);
}

}  // namespace

std::optional<Pattern> Pattern::compile(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = compile_code(pattern, 0, error, offset);
  if (code == nullptr) return std::nullopt;
  pcre2_code* invalid_utf_code = compile_code(pattern, PCRE2_MATCH_INVALID_UTF, error, offset);
  pcre2_match_context* context = pcre2_match_context_create(nullptr);
  // The first code exists at this point, so all three are released by hand; the PCRE2 free
  // functions accept null for the one that failed.
  if (invalid_utf_code == nullptr || context == nullptr) {
    pcre2_match_context_free(context);
    pcre2_code_free(invalid_utf_code);
    pcre2_code_free(code);
    return std::nullopt;
  }
  pcre2_set_match_limit(context, kMatchLimit);
  pcre2_set_heap_limit(context, kHeapLimitKiB);
  return Pattern(std::make_shared<const Compiled>(code, invalid_utf_code, context));
}

Pattern Pattern::compile_or_abort(std::string_view pattern, std::string_view failure_text) {
  std::optional<Pattern> compiled = compile(pattern);
  if (!compiled) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    // `compile` drops the error details, so the pattern is compiled once more to get the code and
    // offset for the message.
    pcre2_code_free(compile_code(pattern, 0, error, offset));
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error, buffer, sizeof buffer);
    std::fprintf(stderr, "%.*s: %s at offset %zu\n", static_cast<int>(failure_text.size()),
                 failure_text.data(), reinterpret_cast<const char*>(buffer),
                 static_cast<std::size_t>(offset));
    std::abort();
  }
  return std::move(*compiled);
}

void Pattern::for_each_match(std::string_view subject,
                             const std::function<void(const Match&)>& visit) const {
  compiled_->search_lossy(subject, [&](const Match& match) {
    visit(match);
    return true;
  });
}

std::optional<std::vector<std::string>> Pattern::first_match(std::string_view subject) const {
  std::optional<std::vector<std::string>> found;
  compiled_->search_lossy(subject, [&](const Match& match) {
    // Entry 0 is the whole match and groups follow at their own number; for "(a)|(b)" on "b" the
    // result is "b", "", "b". The texts are copied because the searched text may be temporary.
    std::vector<std::string> groups{std::string(match.whole)};
    for (const auto& group : match.groups) groups.emplace_back(group.value_or(std::string_view{}));
    found = std::move(groups);
    return false;
  });
  return found;
}

std::string Pattern::without_first_match(std::string_view subject) const {
  std::string text = text::is_valid_utf8(subject) ? std::string(subject) : text::lossy_utf8(subject);
  std::optional<std::pair<std::size_t, std::size_t>> span;
  // The search runs on the local copy, so the offsets fit the text that is cut. Just the span is
  // kept, and the cut waits until the search is over, because the match refers to that text.
  compiled_->search(text, [&](const Match& match) {
    span.emplace(match.start, match.whole.size());
    return false;
  });
  if (span) text.erase(span->first, span->second);
  return text;
}

std::vector<std::string_view> Pattern::captures(std::string_view text, std::uint32_t group) const {
  std::vector<std::string_view> found;
  // The text is searched as given, even if it is not valid UTF-8, since views into a converted
  // copy would not outlive the call. Matches in which the group took no part add nothing, so the
  // result can be shorter than the number of matches.
  compiled_->search(text, [&](const Match& match) {
    if (group == 0) {
      found.push_back(match.whole);
    } else if (group <= match.groups.size() && match.groups[group - 1]) {
      found.push_back(*match.groups[group - 1]);
    }
    return true;
  });
  return found;
}

bool Pattern::finds(std::string_view text) const {
  bool found = false;
  compiled_->search(text, [&](const Match&) {
    found = true;
    // The first match settles the answer. A search ended by a limit before any match also gives
    // false.
    return false;
  });
  return found;
}

}  // namespace vireloom::scanner::regex
