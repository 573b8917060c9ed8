/*
 * Turns log events into lines on standard error. The installed handler drops hidden levels, then
 * format_log_line joins the label with the message as cleaned by log_message_text. Whether to
 * colour is decided once, at installation.
 */
#include "apps/cli/logging.h"

#include <cstdio>

#include <fmt/format.h>

#include "core/text.h"

namespace vireloom::cli {

namespace {
std::string_view level_colour(log::Level level) {
  switch (level) {
    case log::Level::Error: return "\x1b[31m";
    case log::Level::Warn: return "\x1b[33m";
    case log::Level::Info: return "\x1b[32m";
    case log::Level::Debug: return "\x1b[34m";
  }
  // Reached only for a value that matches no case above.
  return "";
}
}  // namespace

bool is_shown(log::Level level) { return level != log::Level::Debug; }

std::string_view level_label(log::Level level) {
  switch (level) {
    case log::Level::Error: return "ERROR";
    case log::Level::Warn: return " WARN";
    case log::Level::Info: return " INFO";
    case log::Level::Debug: return "DEBUG";
  }
  return "";
}

// Repairs the encoding first, then escapes line by line, so that newlines are copied as they are
// and never reach escape_for_terminal. "a\nb" takes two passes; the last one finds no newline and
// takes the whole rest.
std::string log_message_text(std::string_view message) {
  const std::string valid = text::lossy_utf8(message);
  std::string out;
  out.reserve(valid.size());
  std::string_view rest = valid;
  while (true) {
    const std::size_t newline = rest.find('\n');
    out += escape_for_terminal(rest.substr(0, newline));
    if (newline == std::string_view::npos) break;
    out += '\n';
    rest.remove_prefix(newline + 1);
  }
  return out;
}

std::string format_log_line(log::Level level, std::string_view message, bool colour) {
  const std::string shown = log_message_text(message);
  if (!colour) return fmt::format("{} {}\n", level_label(level), shown);
  return fmt::format("{}{}\x1b[0m {}\n", level_colour(level), level_label(level), shown);
}

void install_log_subscriber(const ColourEnvironment& env) {
  const bool colour = decide_log_colour(env);
  // Captures the decision by value, because the handler runs after this function has returned.
  log::install([colour](log::Level level, std::string_view message) {
    if (!is_shown(level)) return;
    // One write per line, so lines from scanner workers never interleave.
    const std::string line = format_log_line(level, message, colour);
    std::fwrite(line.data(), 1, line.size(), stderr);
  });
}

std::string_view banner() {
  return "\x1b[1;35m\u25C6\x1b[0m \x1b[1mVireloom\x1b[0m \x1b[2mv0.22.0\x1b[0m\n";
}

}  // namespace vireloom::cli
