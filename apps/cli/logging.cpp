#include "apps/cli/logging.h"

#include <cstdio>

#include <fmt/format.h>

namespace vireloom::cli {

namespace {
std::string_view level_colour(log::Level level) {
  switch (level) {
    case log::Level::Error: return "\x1b[31m";
    case log::Level::Warn: return "\x1b[33m";
    case log::Level::Info: return "\x1b[32m";
    case log::Level::Debug: return "\x1b[34m";
  }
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

std::string format_log_line(log::Level level, std::string_view message, bool colour) {
  if (!colour) return fmt::format("{} {}\n", level_label(level), message);
  return fmt::format("{}{}\x1b[0m {}\n", level_colour(level), level_label(level), message);
}

void install_log_subscriber(const ColourEnvironment& env) {
  const bool colour = decide_log_colour(env);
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
