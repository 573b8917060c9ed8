#include "core/serde/yaml_emitter.h"

#include <cstdint>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/text.h"

namespace vireloom::serde {
namespace {

using Json = nlohmann::ordered_json;

// YAML readers refuse implicit keys longer than 1024 characters; longer keys
// are written in the explicit "? key" form.
constexpr std::size_t kLongestImplicitKey = 1000;

// The code points of `text`, or none at its first invalid sequence (overlong
// forms, surrogates and values above U+10FFFF included).
std::optional<std::vector<char32_t>> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    const text::Utf8Step step = text::decode_utf8_at(text, offset);
    if (!step.code_point) return std::nullopt;
    out.push_back(*step.code_point);
    offset += step.length;
  }
  return out;
}

// Characters a plain scalar may not hold: controls, the characters YAML
// reads as line breaks, the byte-order mark and the non-characters.
bool must_escape(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
         c == 0xFEFF || c == 0xFFFE || c == 0xFFFF;
}

bool is_indicator(char32_t c) {
  static constexpr std::string_view kIndicators = "-?:,[]{}#&*!|>'\"%@`";
  return c < 0x80 && kIndicators.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Words that YAML 1.1 or 1.2 readers resolve to null or a boolean, and the
// merge and value keys of YAML 1.1. The one-letter y/n booleans of the YAML
// 1.1 draft are left out: common readers take them as text, and quoting them
// would quote every "y" coordinate of a layout.
bool is_reserved_word(std::string_view text) {
  static constexpr std::string_view kWords[] = {
      "~",   "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE",
      "yes", "Yes",  "YES",  "no",   "No",   "NO",   "on",   "On",    "ON",    "off",
      "Off", "OFF",  "<<",   "="};
  for (std::string_view word : kWords) {
    if (word == text) return true;
  }
  return false;
}

// Anything that a reader might take for a number: an optional sign followed by
// a digit or by "." and a digit, and the infinities and not-a-number.
bool looks_like_number(std::string_view text) {
  std::string_view rest = text;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
  if (rest.empty()) return false;
  if (is_digit(rest.front())) return true;
  if (rest.front() == '.') {
    if (rest.size() > 1 && is_digit(rest[1])) return true;
    std::string lowered(rest);
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered == ".inf" || lowered == ".nan";
  }
  return false;
}

bool needs_quotes(std::string_view text, const std::vector<char32_t>& code_points) {
  if (text.empty()) return true;
  for (char32_t c : code_points) {
    if (must_escape(c)) return true;
  }
  if (text.front() == ' ' || text.back() == ' ') return true;
  if (is_indicator(code_points.front())) return true;
  if (text.starts_with("...")) return true;
  if (text.back() == ':') return true;
  if (text.find(": ") != std::string_view::npos) return true;
  if (text.find(" #") != std::string_view::npos) return true;
  return is_reserved_word(text) || looks_like_number(text);
}

void append_double_quoted(const std::vector<char32_t>& code_points, std::string& out) {
  out += '"';
  for (char32_t c : code_points) {
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case 0x00: out += "\\0"; continue;
      case 0x07: out += "\\a"; continue;
      case 0x08: out += "\\b"; continue;
      case 0x09: out += "\\t"; continue;
      case 0x0A: out += "\\n"; continue;
      case 0x0B: out += "\\v"; continue;
      case 0x0C: out += "\\f"; continue;
      case 0x0D: out += "\\r"; continue;
      case 0x1B: out += "\\e"; continue;
      case 0x85: out += "\\N"; continue;
      case 0x2028: out += "\\L"; continue;
      case 0x2029: out += "\\P"; continue;
      default: break;
    }
    if (must_escape(c)) {
      out += c <= 0xFF ? fmt::format("\\x{:02X}", static_cast<unsigned>(c))
                       : fmt::format("\\u{:04X}", static_cast<unsigned>(c));
      continue;
    }
    text::append_utf8(out, c);
  }
  out += '"';
}

class Emitter {
 public:
  std::expected<std::string, std::string> run(const Json& value) {
    if (is_block(value)) {
      write_block(value, 0, /*inline_first=*/false);
    } else {
      write_flow_or_scalar(value);
      out_ += '\n';
    }
    if (error_) return std::unexpected(*error_);
    return std::move(out_);
  }

 private:
  // Non-empty objects and arrays are written as blocks; everything else fits
  // on the line of its key or dash.
  static bool is_block(const Json& value) {
    return (value.is_object() || value.is_array()) && !value.empty();
  }

  void indent(int columns) { out_.append(static_cast<std::size_t>(columns), ' '); }

  // Writes a block collection whose first line starts at the current position
  // when `inline_first` (after "- "), else at `column`.
  void write_block(const Json& value, int column, bool inline_first) {
    if (value.is_object()) {
      write_mapping(value, column, inline_first);
    } else {
      write_sequence(value, column, inline_first);
    }
  }

  void write_mapping(const Json& object, int column, bool inline_first) {
    bool first = true;
    for (const auto& [key, child] : object.items()) {
      if (!(first && inline_first)) indent(column);
      first = false;
      write_key(key, column);
      write_mapping_value(child, column);
    }
  }

  void write_key(const std::string& key, int column) {
    // The limit holds for the key as written, quotes and escapes included: a
    // key of 600 tabs is 1,200 characters once each is written as "\t".
    const std::size_t start = out_.size();
    write_string(key);
    if (out_.size() - start <= kLongestImplicitKey) {
      out_ += ':';
      return;
    }
    const std::string written = out_.substr(start);
    out_.resize(start);
    out_ += "? ";
    out_ += written;
    out_ += '\n';
    indent(column);
    out_ += ':';
  }

  void write_mapping_value(const Json& child, int column) {
    if (!is_block(child)) {
      out_ += ' ';
      write_flow_or_scalar(child);
      out_ += '\n';
    } else if (child.is_object()) {
      out_ += '\n';
      write_mapping(child, column + 2, false);
    } else {
      out_ += '\n';
      write_sequence(child, column, false);
    }
  }

  void write_sequence(const Json& array, int column, bool inline_first) {
    bool first = true;
    for (const Json& item : array) {
      if (!(first && inline_first)) indent(column);
      first = false;
      out_ += '-';
      if (is_block(item)) {
        out_ += ' ';
        write_block(item, column + 2, /*inline_first=*/true);
      } else {
        out_ += ' ';
        write_flow_or_scalar(item);
        out_ += '\n';
      }
    }
  }

  void write_flow_or_scalar(const Json& value) {
    switch (value.type()) {
      case Json::value_t::object: out_ += "{}"; return;
      case Json::value_t::array: out_ += "[]"; return;
      case Json::value_t::null: out_ += "null"; return;
      case Json::value_t::boolean: out_ += value.get<bool>() ? "true" : "false"; return;
      case Json::value_t::number_integer:
      case Json::value_t::number_unsigned:
      case Json::value_t::number_float: out_ += value.dump(); return;
      case Json::value_t::string: write_string(value.get_ref<const std::string&>()); return;
      case Json::value_t::binary:
      case Json::value_t::discarded: fail("binary data cannot be written as YAML"); return;
    }
  }

  void write_string(std::string_view text) {
    auto scalar = yaml_scalar(text);
    if (!scalar) {
      fail(scalar.error());
      return;
    }
    out_ += *scalar;
  }

  void fail(std::string message) {
    if (!error_) error_ = std::move(message);
  }

  std::string out_;
  std::optional<std::string> error_;
};

}  // namespace

bool yaml_needs_quotes(std::string_view text) {
  auto code_points = decode_utf8(text);
  return !code_points || needs_quotes(text, *code_points);
}

std::expected<std::string, std::string> yaml_scalar(std::string_view text) {
  auto code_points = decode_utf8(text);
  if (!code_points) return std::unexpected(std::string("string is not valid UTF-8"));
  if (!needs_quotes(text, *code_points)) return std::string(text);
  std::string out;
  append_double_quoted(*code_points, out);
  return out;
}

std::expected<std::string, std::string> emit_yaml(const nlohmann::ordered_json& value) {
  return Emitter().run(value);
}

}  // namespace vireloom::serde
