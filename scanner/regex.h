#pragma once
// Regular expressions over scanned text (build scripts, solution and project
// files), with PCRE2 in UTF and Unicode-class mode, so that `\s` and `\w`
// cover all of Unicode. The texts come from the scanned repository and are
// untrusted: PCRE2 keeps its backtracking state on the heap (no subject length
// can exhaust the thread's stack the way a recursive matcher does on
// "[\s\S]*?" over a large file), and every match runs under a step and memory
// limit; a match that hits a limit ends the search as if nothing more were
// found, so scanned text never stops a scan.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // For the program's own constant patterns: a pattern that does not compile
  // is a build defect, so it prints `failure_text` to standard error and aborts.
  static Pattern compile_or_abort(std::string_view pattern, std::string_view failure_text);

  // Every non-overlapping match from the start, leftmost-first, each search
  // resuming where the previous match ended (one character on after an empty
  // match). Text that is not valid UTF-8 is searched in its lossy form; the
  // views then point into that copy, which lives for the call.
  void for_each_match(std::string_view subject,
                      const std::function<void(const Match&)>& visit) const;

  // The groups of the first match (index 0 the whole match), copied; none
  // without a match.
  std::optional<std::vector<std::string>> first_match(std::string_view subject) const;

  // The subject (in its lossy form when not UTF-8) without its first match.
  std::string without_first_match(std::string_view subject) const;

  // The text of capture group `group` of every non-overlapping match, left to
  // right; a match in which that group took no part is passed over. The text
  // is searched as it is: bytes that are not valid UTF-8 match nothing, and
  // the views point into `text`.
  std::vector<std::string_view> captures(std::string_view text, std::uint32_t group = 1) const;

  // Whether the pattern matches somewhere in `text` (searched as it is).
  bool finds(std::string_view text) const;

  struct Compiled;

 private:
  explicit Pattern(std::shared_ptr<const Compiled> compiled);
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace vireloom::scanner::regex
