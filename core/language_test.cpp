/*
 * Pins down the text forms of `Language`: which spellings parse, the exact error for those that
 * don't, and the display, identifier and diagnostic names written back. The parsing tests run each
 * text through both `language_from_str` and `parse_language_argument`, so the two entry points
 * must agree on value and error text. The remaining tests cover the enum's order, its `fmt` output
 * and its form in the workspace JSON.
 */
#include "core/language.h"

#include <gtest/gtest.h>

#include "core/workspace.h"

namespace {

using vireloom::Language;

TEST(Language, ParsesIdentifiersAndAliasesIgnoringCase) {
  struct Case {
    const char* text;
    Language expected;
  };
  const Case cases[] = {
      {"Rust", Language::Rust},         {"RUST", Language::Rust},
      {"rust", Language::Rust},         {"C#", Language::CSharp},
      {"CS", Language::CSharp},         {"csharp", Language::CSharp},
      {"Golang", Language::Go},         {"go", Language::Go},
      {"Flutter", Language::Dart},      {"JS", Language::JavaScript},
      {"javascript", Language::JavaScript}, {"py", Language::Python},
      {"KT", Language::Kotlin},         {"Java", Language::Java},
      {"PHP", Language::Php},
      // U+212A KELVIN SIGN lower-cases to "k".
      {"\xE2\x84\xAA" "otlin", Language::Kotlin},
  };
  for (const Case& c : cases) {
    auto parsed = vireloom::language_from_str(c.text);
    // Stops the test on a failed parse, since the next line dereferences `parsed`.
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, c.expected) << c.text;
    EXPECT_EQ(vireloom::parse_language_argument(c.text), parsed) << c.text;
  }
}

TEST(Language, RejectsOtherTextsQuotingThemAsTyped) {
  // Aliases are matched whole and untrimmed: "rs" fails although "py" and "KT" parse, and the
  // leading space makes " rust" fail.
  for (const char* text : {"typescript", "ts", "node", "rs", " rust", "TypeScript", ""}) {
    auto parsed = vireloom::language_from_str(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), std::string("Unknown language: ") + text +
                                  ". Supported: rust, javascript, php, python, kotlin, java, "
                                  "go, csharp, dart");
    EXPECT_EQ(vireloom::parse_language_argument(text).error(), parsed.error());
  }
}

TEST(Language, Spellings) {
  struct Case {
    Language language;
    const char* display;
    const char* identifier;
    // Differs from `display` only for PHP ("Php") and C# ("CSharp").
    const char* diagnostic;
  };
  const Case cases[] = {
      {Language::Rust, "Rust", "rust", "Rust"},
      {Language::JavaScript, "JavaScript", "javascript", "JavaScript"},
      {Language::Php, "PHP", "php", "Php"},
      {Language::Python, "Python", "python", "Python"},
      {Language::Kotlin, "Kotlin", "kotlin", "Kotlin"},
      {Language::Java, "Java", "java", "Java"},
      {Language::Go, "Go", "go", "Go"},
      {Language::CSharp, "C#", "csharp", "CSharp"},
      {Language::Dart, "Dart", "dart", "Dart"},
  };
  // Must hold before the loop, which indexes `kAllLanguages` by row; a language added there
  // without a row here fails at this point.
  ASSERT_EQ(std::size(cases), vireloom::kAllLanguages.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(vireloom::kAllLanguages[i], c.language);
    // Enumerator values double as positions in `kAllLanguages`: `CSharp` is in row 7, so its value
    // must be 7.
    EXPECT_EQ(static_cast<std::size_t>(c.language), i);
    EXPECT_EQ(vireloom::display_name(c.language), c.display);
    EXPECT_EQ(vireloom::identifier(c.language), c.identifier);
    EXPECT_EQ(vireloom::diagnostic_name(c.language), c.diagnostic);
  }
}

TEST(Language, FormatsAsItsDisplayNameIgnoringWidthAndAlignment) {
  EXPECT_EQ(fmt::format("{}", Language::CSharp), "C#");
  // A width of 8 would normally pad "PHP" with five spaces; the spec is accepted but has no
  // effect.
  EXPECT_EQ(fmt::format("[{:>8}]", Language::Php), "[PHP]");
  EXPECT_EQ(fmt::format("[{:*^12}]", Language::JavaScript), "[JavaScript]");
  EXPECT_EQ(fmt::format("{:<3} and {}", Language::Go, Language::Dart), "Go and Dart");
}

TEST(Language, WrittenAsIdentifierInTheWorkspaceDocument) {
  vireloom::Workspace workspace{{vireloom::BuildingBlock::make(
      "svc", vireloom::BuildingBlockKind::Package, Language::CSharp)}};
  const std::string document =
      vireloom::workspace_document(workspace, vireloom::JsonStyle::Compact);
  // C# has three distinct spellings, so a match proves the identifier was written, not "C#" or
  // "CSharp". The pattern has no space after the colon, which is why the compact style is
  // requested.
  EXPECT_NE(document.find(R"("language":"csharp")"), std::string::npos) << document;
}

}  // namespace
