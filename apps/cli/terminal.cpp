#include "apps/cli/terminal.h"

#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

namespace vireloom::cli {

namespace {

std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool is_set_to_other_than_zero(const std::optional<std::string>& value) {
  return value.has_value() && *value != "0";
}

// Length of the valid UTF-8 sequence starting at `at` with its code point, or
// 0 when the bytes there are not valid UTF-8 (overlong, surrogate, truncated).
std::size_t utf8_sequence(std::string_view text, std::size_t at, char32_t& code_point) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte(at + i) & 0x3F);
  }
  if (code_point < minimum || code_point > 0x10FFFF) return 0;
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return 0;
  return length;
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
    char32_t code_point = 0;
    const std::size_t length = utf8_sequence(text, at, code_point);
    if (length == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[at]));
      ++at;
      continue;
    }
    if (is_escaped_control(code_point)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(code_point));
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

}  // namespace vireloom::cli
