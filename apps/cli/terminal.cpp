/*
 * Decides whether log lines and reports are coloured, and rewrites text so that control characters
 * and broken UTF-8 show up as visible escapes. The decision functions work only on the
 * ColourEnvironment they are given, so tests need not touch the real environment; from_process and
 * report_colour_enabled are the parts that read the process.
 */
#include "apps/cli/terminal.h"

#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

#include "core/text.h"

namespace vireloom::cli {

namespace {

// Keeps unset (nullopt) apart from set but empty, a difference the NO_COLOR rules depend on.
std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool is_set_to_other_than_zero(const std::optional<std::string>& value) {
  return value.has_value() && *value != "0";
}

bool is_escaped_control(char32_t code_point) {
  if (code_point == U'\t') return false;
  return code_point < 0x20 || code_point == 0x7F || (code_point >= 0x80 && code_point <= 0x9F);
}

}  // namespace

ColourEnvironment ColourEnvironment::from_process() {
  return ColourEnvironment{environment_value("NO_COLOR"), environment_value("CLICOLOR"),
                           environment_value("CLICOLOR_FORCE")};
}

bool decide_log_colour(const ColourEnvironment& env) {
  return !(env.no_color.has_value() && !env.no_color->empty());
}

bool decide_report_colour(const ColourEnvironment& env, bool stdout_is_terminal) {
  if (is_set_to_other_than_zero(env.clicolor_force)) return true;
  if (env.no_color.has_value()) return false;
  const bool clicolor_allows = !env.clicolor.has_value() || *env.clicolor != "0";
  return clicolor_allows && stdout_is_terminal;
}

bool report_colour_enabled() {
  static const bool enabled =
      decide_report_colour(ColourEnvironment::from_process(), isatty(STDOUT_FILENO) == 1);
  return enabled;
}

std::string escape_for_terminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto step = vireloom::text::decode_utf8_at(text, at);
    if (!step.code_point) {
      // Each byte of an invalid sequence on its own: none of them can start a
      // valid sequence, so nothing readable is swallowed.
      for (std::size_t i = 0; i < step.length; ++i) {
        out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[at + i]));
      }
    } else if (is_escaped_control(*step.code_point)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(*step.code_point));
    } else {
      out.append(text.substr(at, step.length));
    }
    // Progress relies on decode_utf8_at giving a length of at least 1 for invalid input too; a
    // zero would loop forever.
    at += step.length;
  }
  return out;
}

}  // namespace vireloom::cli
