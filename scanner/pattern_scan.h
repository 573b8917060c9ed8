#pragma once
// Regular-expression scanning of manifest texts (solution and project files,
// build scripts) with PCRE2 in UTF and Unicode-class mode, so that `\s` and
// `\w` cover all of Unicode. The texts come from the scanned repository and
// are untrusted: PCRE2 keeps its backtracking state on the heap (no recursion
// per character), and every match runs under a step and memory limit; a match
// that hits a limit ends the search as if nothing more were found.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vireloom::scanner::pattern {

class Pattern {
 public:
  // For the program's own constant patterns: a pattern that does not compile
  // is a build defect, so it prints `failure_text` to standard error and aborts.
  static Pattern compile_or_abort(std::string_view source, std::string_view failure_text);

  Pattern(Pattern&&) noexcept;
  Pattern& operator=(Pattern&&) noexcept;
  ~Pattern();

  // The text of capture group `group` of every non-overlapping match, left to
  // right; a match in which that group took no part is passed over. The views
  // point into `text`.
  std::vector<std::string_view> captures(std::string_view text, std::uint32_t group = 1) const;

  // Whether the pattern matches somewhere in `text`.
  bool finds(std::string_view text) const;

  struct State;

 private:
  explicit Pattern(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vireloom::scanner::pattern
