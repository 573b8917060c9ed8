#pragma once
// The program's log subscriber: one line per event on standard error, the
// level right-aligned in five characters, a space and the message. DEBUG
// lines are never shown.

#include <string>
#include <string_view>

#include "apps/cli/terminal.h"
#include "core/log.h"

namespace vireloom::cli {

// Whether the subscriber prints lines of this level (ERROR, WARN and INFO).
bool is_shown(log::Level level);

// "ERROR", " WARN", " INFO", "DEBUG".
std::string_view level_label(log::Level level);

// A message as the log prints it. Messages carry names, paths and import
// texts read from the scanned repository, which must not steer the terminal
// that shows the log: invalid UTF-8 becomes U+FFFD, and control characters
// other than tab and newline are written as "\u{1b}" (`escape_for_terminal`).
// Text without such characters is unchanged.
std::string log_message_text(std::string_view message);

// One log line with its newline; with colour on, only the label is coloured
// (ERROR red, WARN yellow, INFO green, DEBUG blue) and followed by a reset.
std::string format_log_line(log::Level level, std::string_view message, bool colour);

// Installs the process-wide subscriber on standard error. Its colour decision
// is made here, once, from the environment (`decide_log_colour`).
void install_log_subscriber(const ColourEnvironment& env);

// The start-up line for a terminal: fixed ANSI sequences, whatever NO_COLOR says.
std::string_view banner();

}  // namespace vireloom::cli
