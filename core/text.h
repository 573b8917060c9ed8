#pragma once
// Unicode text helpers. Locale-dependent `tolower`/`isspace` get these wrong:
// lower-casing is full Unicode lower-casing (U+0130 becomes "i" + U+0307,
// U+212A KELVIN SIGN becomes "k"), trimming removes Unicode White_Space.

#include <cstddef>
#include <optional>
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

// One step of UTF-8 decoding at a byte offset: the code point and its length
// in bytes, or, for an invalid sequence, the length of its maximal invalid
// subpart (at least one byte).
struct Utf8Step {
  std::optional<char32_t> code_point;
  std::size_t length = 1;
};
Utf8Step decode_utf8_at(std::string_view bytes, std::size_t offset);

// Appends the UTF-8 encoding of a code point.
void append_utf8(std::string& out, char32_t code_point);

// The number of characters (code points) of valid UTF-8 text.
std::size_t char_count(std::string_view utf8);

// The longest prefix of `utf8` of at most `max_bytes` bytes that ends on a
// character boundary.
std::string_view prefix_at_char_boundary(std::string_view utf8, std::size_t max_bytes);

}  // namespace vireloom::text
