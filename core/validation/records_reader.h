#pragma once
// The strict reader of a stored `ValidationOutput` (object or array form),
// used by `diff` to read its base and head documents back.

#include <expected>
#include <string>
#include <string_view>

#include "core/validation/records.h"

namespace vireloom::validation {

// The whole text must hold exactly one JSON document. The error is the JSON
// reader's message with its position, e.g.
// "missing field `circles` at line 3 column 1".
std::expected<ValidationOutput, std::string> read_validation_output(std::string_view text);

}  // namespace vireloom::validation
