/*
 * Translates between languages and their names through two constant tables. One is indexed by the
 * enumerator's value and gives the names; the other is searched in order to parse user input. A
 * new language needs a row in both, and a place in the error text.
 */
#include "core/language.h"

#include <fmt/format.h>

#include "core/text.h"

namespace vireloom {

namespace {
struct LanguageNames {
  Language language;
  std::string_view display;
  std::string_view identifier;
  std::string_view diagnostic;
};

// Rows must follow the enumerator values, because names_of uses the value as the index and never
// reads the language field. CSharp is 7 and so takes the eighth row.
constexpr std::array<LanguageNames, 9> kNames = {{
    {Language::Rust, "Rust", "rust", "Rust"},
    {Language::JavaScript, "JavaScript", "javascript", "JavaScript"},
    {Language::Php, "PHP", "php", "Php"},
    {Language::Python, "Python", "python", "Python"},
    {Language::Kotlin, "Kotlin", "kotlin", "Kotlin"},
    {Language::Java, "Java", "java", "Java"},
    {Language::Go, "Go", "go", "Go"},
    {Language::CSharp, "C#", "csharp", "CSharp"},
    {Language::Dart, "Dart", "dart", "Dart"},
}};

// The text has to be lower case, since it is compared with lowered input.
struct Spelling {
  std::string_view text;
  Language language;
};

// Identifiers and aliases, in the order they are tried.
constexpr std::array<Spelling, 16> kSpellings = {{
    {"rust", Language::Rust},     {"javascript", Language::JavaScript},
    {"js", Language::JavaScript}, {"php", Language::Php},
    {"python", Language::Python}, {"py", Language::Python},
    {"kotlin", Language::Kotlin}, {"kt", Language::Kotlin},
    {"java", Language::Java},     {"go", Language::Go},
    {"golang", Language::Go},     {"csharp", Language::CSharp},
    {"cs", Language::CSharp},     {"c#", Language::CSharp},
    {"dart", Language::Dart},     {"flutter", Language::Dart},
}};

// Expects a declared enumerator; the index is not range-checked.
const LanguageNames& names_of(Language language) {
  return kNames[static_cast<std::size_t>(language)];
}
}  // namespace

std::string_view display_name(Language language) { return names_of(language).display; }
std::string_view identifier(Language language) { return names_of(language).identifier; }
std::string_view diagnostic_name(Language language) { return names_of(language).diagnostic; }

std::expected<Language, std::string> language_from_str(std::string_view text) {
  // "JS" becomes "js" and gives JavaScript. Spaces are not stripped here.
  const std::string lowered = text::to_lower(text);
  for (const auto& spelling : kSpellings) {
    if (spelling.text == lowered) return spelling.language;
  }
  // Quotes the input as typed, not lowered, and lists identifiers without their aliases.
  return std::unexpected(fmt::format(
      "Unknown language: {}. Supported: rust, javascript, php, python, kotlin, java, go, "
      "csharp, dart",
      text));
}

std::expected<Language, std::string> parse_language_argument(std::string_view text) {
  return language_from_str(text);
}

}  // namespace vireloom
