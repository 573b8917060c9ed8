#pragma once
// Regular expressions over scanned text (build scripts, project files), with
// Unicode "\w" and "\s". PCRE2 keeps its backtracking state on the heap, so no
// subject length can exhaust the thread's stack the way a recursive matcher
// does on "[\s\S]*?" over a large file.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

namespace vireloom::scanner::regex {

// One match: the whole matched text and each group's text (none for a group
// that took no part). Views point into the text that was searched.
struct Match {
  std::string_view whole;
  std::size_t start = 0;  // byte offset of `whole` in the searched text
  std::vector<std::optional<std::string_view>> groups;  // groups[0] is group 1

  // Group `number` (from 1), or "" when it took no part.
  std::string_view group(std::size_t number) const;
};

class Pattern {
 public:
  // None when the text does not compile.
  static std::optional<Pattern> compile(std::string_view pattern);

  // Every non-overlapping match from the start, leftmost-first, each search
  // resuming where the previous match ended (one character on after an empty
  // match). Text that is not valid UTF-8 is searched in its lossy form; the
  // views then point into that copy, which lives for the call. A matcher
  // failure (its step or memory limits) ends the search quietly: scanned text
  // never stops a scan.
  void for_each_match(std::string_view subject,
                      const std::function<void(const Match&)>& visit) const;

  // The groups of the first match (index 0 the whole match), copied; none
  // without a match.
  std::optional<std::vector<std::string>> first_match(std::string_view subject) const;

  // The subject (in its lossy form when not UTF-8) without its first match.
  std::string without_first_match(std::string_view subject) const;

 private:
  explicit Pattern(pcre2_real_code_8* code);
  std::shared_ptr<pcre2_real_code_8> code_;
};

}  // namespace vireloom::scanner::regex
