#include "core/serde/record_reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

#include "core/serde/unexpected.h"
#include "core/text.h"

namespace vireloom::serde {

ReadError::ReadError(std::string text, std::optional<Position> position)
    : text_(std::move(text)), position_(position) {
  message_ = position_ ? fmt::format("{} at line {} column {}", text_, position_->line,
                                     position_->column)
                       : text_;
}

namespace detail {

std::string unexpected_string(std::string_view text) {
  std::string out = "string \"";
  for (std::size_t offset = 0; offset < text.size();) {
    const text::Utf8Step step = text::decode_utf8_at(text, offset);
    const std::string_view bytes = text.substr(offset, step.length);
    offset += step.length;
    if (!step.code_point) {
      out += bytes;
      continue;
    }
    const char32_t c = *step.code_point;
    switch (c) {
      case U'\0': out += "\\0"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\\': out += "\\\\"; continue;
      case U'"': out += "\\\""; continue;
      default: break;
    }
    // The C0 and C1 control characters and DEL.
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else {
      out += bytes;
    }
  }
  out += '"';
  return out;
}

std::string unexpected_integer(const Integer& value) {
  return fmt::format("integer `{}{}`", value.negative && value.magnitude != 0 ? "-" : "",
                     value.magnitude);
}

namespace {
// The shortest decimal digits that read back as `value` (positive, finite,
// non-zero) and the power of ten just above it: value = 0.DIGITS * 10^point.
struct ShortestDigits {
  std::string digits;
  int point = 0;
};

ShortestDigits shortest_digits(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                 std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const auto e = text.find('e');
  ShortestDigits out;
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = text.substr(e + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  out.point = exponent + 1;
  return out;
}
}  // namespace

std::string unexpected_float_json(double value) {
  std::string text;
  if (std::signbit(value)) text += '-';
  value = std::fabs(value);
  if (value == 0) return fmt::format("floating point `{}0.0`", text);
  const auto [digits, kk] = shortest_digits(value);
  const int length = static_cast<int>(digits.size());
  const int k = kk - length;
  if (k >= 0 && kk <= 16) {
    text += digits + std::string(static_cast<std::size_t>(k), '0') + ".0";
  } else if (kk > 0 && kk <= 16) {
    text += digits.substr(0, kk) + "." + digits.substr(kk);
  } else if (kk > -5 && kk <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
  } else if (length == 1) {
    text += digits + "e" + std::to_string(kk - 1);
  } else {
    text += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(kk - 1);
  }
  return fmt::format("floating point `{}`", text);
}

std::string unexpected_float_yaml(double value) {
  if (std::isnan(value)) return "floating point `NaN`";
  if (std::isinf(value)) return value < 0 ? "floating point `-inf`" : "floating point `inf`";
  std::string text;
  if (std::signbit(value)) text += '-';
  value = std::fabs(value);
  if (value == 0) return fmt::format("floating point `{}0.0`", text);
  const auto [digits, kk] = shortest_digits(value);
  const int length = static_cast<int>(digits.size());
  if (kk <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-kk), '0') + digits;
  } else if (kk >= length) {
    text += digits + std::string(static_cast<std::size_t>(kk - length), '0') + ".0";
  } else {
    text += digits.substr(0, kk) + "." + digits.substr(kk);
  }
  return fmt::format("floating point `{}`", text);
}

std::string unexpected_bool(bool value) {
  return value ? "boolean `true`" : "boolean `false`";
}

std::string invalid_type(std::string_view unexpected, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected, expected);
}

std::string invalid_value(std::string_view unexpected, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", unexpected, expected);
}

Result read_record(Source& source, std::string_view name, std::string_view length_name,
                   const std::vector<FieldShape>& fields, const ReadField& read_field) {
  auto form = source.begin_record(name);
  if (!form) return std::unexpected(std::move(form.error()));

  if (*form == RecordForm::Sequence) {
    for (std::size_t index = 0; index < fields.size(); ++index) {
      auto more = source.next_element();
      if (!more) return std::unexpected(std::move(more.error()));
      if (*more) {
        if (auto read = read_field(index, source); !read) return read;
        continue;
      }
      // The array ended early: the first position that has no default decides.
      for (std::size_t missing = index; missing < fields.size(); ++missing) {
        if (fields[missing].presence == Presence::Defaulted) continue;
        if (auto end = source.end_sequence(); !end) return end;
        return std::unexpected(
            source.error(fmt::format("invalid length {}, expected {}", missing, length_name)));
      }
      break;
    }
    return source.end_sequence();
  }

  std::vector<bool> seen(fields.size(), false);
  std::string key;
  while (true) {
    auto more = source.next_key(key, kExpectFieldIdentifier);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    std::size_t index = 0;
    while (index < fields.size() && fields[index].key != key) ++index;
    if (index == fields.size()) {
      if (auto skipped = source.skip_value(); !skipped) return skipped;
      continue;
    }
    if (seen[index]) {
      // The JSON reader reports this after the white space behind the key.
      if (source.format() == Format::Json) (void)source.end_map();
      return std::unexpected(source.error(fmt::format("duplicate field `{}`", key)));
    }
    seen[index] = true;
    if (auto read = read_field(index, source); !read) return read;
  }
  if (auto end = source.end_map(); !end) return end;
  for (std::size_t index = 0; index < fields.size(); ++index) {
    if (!seen[index] && fields[index].presence == Presence::Required) {
      return std::unexpected(
          source.error(fmt::format("missing field `{}`", fields[index].key)));
    }
  }
  return {};
}

}  // namespace detail

namespace {
template <typename T>
Result read_integer_as(Source& source, T& out, std::string_view expected) {
  auto value = source.read_integer(expected);
  if (!value) return std::unexpected(std::move(value.error()));
  const auto out_of_range = [&] {
    return std::unexpected(
        source.error(detail::invalid_value(detail::unexpected_integer(*value), expected)));
  };
  if (value->negative && value->magnitude != 0) {
    if constexpr (std::is_unsigned_v<T>) {
      return out_of_range();
    } else {
      const auto limit =
          static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1;  // |min|
      if (value->magnitude > limit) return out_of_range();
      out = static_cast<T>(-static_cast<std::int64_t>(value->magnitude - 1) - 1);
      return {};
    }
  }
  if (value->magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
    return out_of_range();
  }
  out = static_cast<T>(value->magnitude);
  return {};
}
}  // namespace

Result read_value(Source& source, std::string& out) { return source.read_text(out); }
Result read_value(Source& source, bool& out) { return source.read_bool(out); }
Result read_value(Source& source, std::int32_t& out) {
  return read_integer_as(source, out, "i32");
}
Result read_value(Source& source, std::uint32_t& out) {
  return read_integer_as(source, out, "u32");
}
Result read_value(Source& source, std::int64_t& out) {
  return read_integer_as(source, out, "i64");
}
Result read_value(Source& source, std::uint64_t& out) {
  return read_integer_as(source, out, "u64");
}

}  // namespace vireloom::serde
