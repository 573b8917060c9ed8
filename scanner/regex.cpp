#define PCRE2_CODE_UNIT_WIDTH 8
#include "scanner/regex.h"

#include <pcre2.h>

#include <cstdint>
#include <utility>

#include "core/text.h"

namespace vireloom::scanner::regex {

std::string_view Match::group(std::size_t number) const {
  if (number == 0 || number > groups.size() || !groups[number - 1]) return {};
  return *groups[number - 1];
}

Pattern::Pattern(pcre2_code* code) : code_(code, [](pcre2_code* c) { pcre2_code_free(c); }) {}

std::optional<Pattern> Pattern::compile(std::string_view pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
  if (code == nullptr) return std::nullopt;
  return Pattern(code);
}

namespace {

struct MatchData {
  explicit MatchData(const pcre2_code* code)
      : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~MatchData() { pcre2_match_data_free(data); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* data;
};

// Runs the search over text already known to be valid UTF-8, so the matcher
// need not check it again at every resumption (which would cost the whole
// text per match).
// `visit` answers whether to go on.
void search(const pcre2_code* code, std::string_view text,
            const std::function<bool(const Match&)>& visit) {
  MatchData match_data(code);
  if (match_data.data == nullptr) return;
  std::uint32_t group_count = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &group_count);
  const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
  std::size_t position = 0;
  while (position <= text.size()) {
    const int rc = pcre2_match(code, subject, text.size(), position, PCRE2_NO_UTF_CHECK,
                               match_data.data, nullptr);
    if (rc < 0) return;  // no further match, or a limit reached
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match_data.data);
    Match match;
    match.start = ovector[0];
    match.whole = text.substr(ovector[0], ovector[1] - ovector[0]);
    match.groups.resize(group_count);
    for (std::uint32_t g = 1; g <= group_count && static_cast<int>(g) < rc; ++g) {
      if (ovector[2 * g] == PCRE2_UNSET) continue;
      match.groups[g - 1] = text.substr(ovector[2 * g], ovector[2 * g + 1] - ovector[2 * g]);
    }
    if (!visit(match)) return;
    if (ovector[1] > ovector[0]) {
      position = ovector[1];
    } else {
      if (ovector[1] >= text.size()) return;
      position = ovector[1] + text::decode_utf8_at(text, ovector[1]).length;
    }
  }
}

}  // namespace

void Pattern::for_each_match(std::string_view subject,
                             const std::function<void(const Match&)>& visit) const {
  const auto each = [&](const Match& match) {
    visit(match);
    return true;
  };
  if (text::is_valid_utf8(subject)) {
    search(code_.get(), subject, each);
  } else {
    const std::string lossy = text::lossy_utf8(subject);
    search(code_.get(), lossy, each);
  }
}

std::optional<std::vector<std::string>> Pattern::first_match(std::string_view subject) const {
  std::optional<std::vector<std::string>> found;
  const auto first = [&](const Match& match) {
    std::vector<std::string> groups{std::string(match.whole)};
    for (const auto& group : match.groups) groups.emplace_back(group.value_or(std::string_view{}));
    found = std::move(groups);
    return false;
  };
  if (text::is_valid_utf8(subject)) {
    search(code_.get(), subject, first);
  } else {
    search(code_.get(), text::lossy_utf8(subject), first);
  }
  return found;
}

std::string Pattern::without_first_match(std::string_view subject) const {
  std::string text = text::is_valid_utf8(subject) ? std::string(subject) : text::lossy_utf8(subject);
  std::optional<std::pair<std::size_t, std::size_t>> span;
  search(code_.get(), text, [&](const Match& match) {
    span.emplace(match.start, match.whole.size());
    return false;
  });
  if (span) text.erase(span->first, span->second);
  return text;
}

}  // namespace vireloom::scanner::regex
