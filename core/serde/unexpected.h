#pragma once
// The "unexpected" parts of the readers' invalid-type and invalid-value texts,
// worded as serde words them. Shared by the JSON and the YAML source.

#include <string>
#include <string_view>

#include "core/serde/record_reader.h"

namespace vireloom::serde::detail {

// `string "a\"b"`: the text quoted and escaped the way Rust's `{:?}` does.
std::string unexpected_string(std::string_view text);
// "integer `5`", "integer `-5`".
std::string unexpected_integer(const Integer& value);
// "floating point `5.0`" with the shortest digits that read back, in the
// JSON reader's layout (exponent beyond 16 digits: "1e20").
std::string unexpected_float_json(double value);
// The same in the YAML reader's layout (plain decimal, never an exponent).
std::string unexpected_float_yaml(double value);
std::string unexpected_bool(bool value);

std::string invalid_type(std::string_view unexpected, std::string_view expected);
std::string invalid_value(std::string_view unexpected, std::string_view expected);

}  // namespace vireloom::serde::detail
