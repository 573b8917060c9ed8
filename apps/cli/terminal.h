#pragma once
// What the program may write to a terminal: the two colour decisions and the
// escaping of untrusted text.

#include <optional>
#include <string>
#include <string_view>

namespace vireloom::cli {

// The colour-related environment, read once; absent means "not set".
struct ColourEnvironment {
  std::optional<std::string> no_color = std::nullopt;
  std::optional<std::string> clicolor = std::nullopt;
  std::optional<std::string> clicolor_force = std::nullopt;

  static ColourEnvironment from_process();
};

// Log lines: coloured unless NO_COLOR is set to a non-empty value, whether or
// not standard error is a terminal.
bool decide_log_colour(const ColourEnvironment& env);

// Reports (`--pretty` output): CLICOLOR_FORCE other than "0" forces colour on;
// else NO_COLOR set, even empty, turns it off; else it is on when CLICOLOR is
// unset or not "0" and standard output is a terminal.
bool decide_report_colour(const ColourEnvironment& env, bool stdout_is_terminal);

// The report-colour decision for this process, made on the first call from
// the real environment and standard output, and kept for the rest of the run.
bool report_colour_enabled();

// Text taken from a scanned repository (names, paths, statements), made safe
// to print: every control character except tab (C0, DEL and the C1 range
// U+0080..U+009F) is replaced by its code point written as "\u{1b}" (lower-case
// hex, no padding), so a hostile file cannot move the cursor, retitle the
// window or change colours. Newlines are escaped too: split multi-line text
// into lines before escaping it. A byte that is not part of valid UTF-8 is
// written as "\x9b" (two lower-case hex digits), since some terminals read a
// lone 0x9B as a control sequence. Everything else is kept as is.
std::string escape_for_terminal(std::string_view text);

}  // namespace vireloom::cli
