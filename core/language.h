#pragma once
// The nine source languages the scanners understand, in their fixed order.

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace vireloom {

enum class Language : std::uint8_t {
  Rust = 0,
  JavaScript = 1,
  Php = 2,
  Python = 3,
  Kotlin = 4,
  Java = 5,
  Go = 6,
  CSharp = 7,
  Dart = 8,
};

// Every language, in detection and scan order.
inline constexpr std::array<Language, 9> kAllLanguages = {
    Language::Rust,   Language::JavaScript, Language::Php,
    Language::Python, Language::Kotlin,     Language::Java,
    Language::Go,     Language::CSharp,     Language::Dart};

// "C#", "PHP", ...: for human-readable texts.
std::string_view display_name(Language language);
// "csharp", "php", ...: the JSON form, the group name and the `workspaces` key.
std::string_view identifier(Language language);
// "CSharp", "Php", ...: the enumerator's own spelling, for diagnostics.
std::string_view diagnostic_name(Language language);

// Parses an identifier or alias, ignoring case (full Unicode lower-casing).
// The error is the message to show the user.
std::expected<Language, std::string> language_from_str(std::string_view text);

// Value parser of the `--language` option; same answer as `language_from_str`.
std::expected<Language, std::string> parse_language_argument(std::string_view text);

}  // namespace vireloom

// `fmt::format("{}", language)` writes the display name, and only that: a
// width, fill or alignment in the replacement field is accepted and ignored,
// so a language never comes out padded.
template <>
struct fmt::formatter<vireloom::Language> {
  constexpr auto parse(fmt::format_parse_context& context) -> decltype(context.begin()) {
    auto it = context.begin();
    while (it != context.end() && *it != '}') ++it;
    return it;
  }
  template <typename FormatContext>
  auto format(vireloom::Language language, FormatContext& context) const
      -> decltype(context.out()) {
    const std::string_view name = vireloom::display_name(language);
    return std::copy(name.begin(), name.end(), context.out());
  }
};
