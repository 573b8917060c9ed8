#pragma once
// Unicode text helpers. Locale-dependent `tolower`/`isspace` get these wrong:
// lower-casing is full Unicode lower-casing (U+0130 becomes "i" + U+0307,
// U+212A KELVIN SIGN becomes "k"), trimming removes Unicode White_Space.

#include <string>
#include <string_view>

namespace vireloom::text {

// Full Unicode lower-casing of UTF-8 text, with the final sigma rule (a
// capital sigma that ends a word becomes U+03C2); invalid sequences pass
// through as is.
std::string to_lower(std::string_view utf8);

// Removes leading and trailing Unicode White_Space characters.
std::string_view trim(std::string_view utf8);

bool is_valid_utf8(std::string_view bytes);

// Decodes bytes as UTF-8, putting one U+FFFD in place of each invalid sequence.
std::string lossy_utf8(std::string_view bytes);

}  // namespace vireloom::text
