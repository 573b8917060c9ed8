#include "core/text.h"

#include <gtest/gtest.h>

namespace {

using namespace vireloom::text;

TEST(Text, LowerCasesFullUnicode) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"RUST", "rust"},
      {"C#", "c#"},
      {"\xE2\x84\xAA", "k"},                       // U+212A KELVIN SIGN
      {"\xC4\xB0", "i\xCC\x87"},                   // U+0130: "i" + U+0307
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},  // ÉTÉ
      {"\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF"},    // ΣΟ
      {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},  // ПРИ
      {"\xC4\x80\xC4\x81", "\xC4\x81\xC4\x81"},    // Āā: alternating range
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},    // U+10400 DESERET
      {"\xE1\xBA\x9E", "\xC3\x9F"},                // U+1E9E capital sharp s
      {"\xE2\x85\xA0", "\xE2\x85\xB0"},            // U+2160 Roman numeral one
      {"already lower 123", "already lower 123"},
      // Final sigma: ΟΔΟΣ → οδος with U+03C2; a lone Σ, or one inside a word, is σ.
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},
      {"\xCE\xA3", "\xCF\x83"},
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},
      // Case-ignorable marks are skipped on both sides: "ΑΣ'" and "ΑΣ'Β".
      {"\xCE\x91\xCE\xA3'", "\xCE\xB1\xCF\x82'"},
      {"\xCE\x91\xCE\xA3'\xCE\x92", "\xCE\xB1\xCF\x83'\xCE\xB2"},
      {"\xCE\x91\xCE\xA3 x", "\xCE\xB1\xCF\x82 x"},
      {"A\xFF" "B", "a\xFF" "b"},                  // invalid bytes pass through
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_lower(c.input), c.expected) << c.input;
  }
}

TEST(Text, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim("  a b \t\n"), "a b");
  EXPECT_EQ(trim("\xC2\xA0x\xE3\x80\x80"), "x");              // U+00A0, U+3000
  EXPECT_EQ(trim("\xE2\x80\xA8\xC2\x85x\xE2\x80\x8A"), "x");  // U+2028, U+0085, U+200A
  EXPECT_EQ(trim("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");          // U+200B is not white space
  EXPECT_EQ(trim("\x1Fx"), "\x1Fx");                          // nor is U+001F
  EXPECT_EQ(trim(" \t "), "");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim(" \xFF "), "\xFF");
}

TEST(Text, ValidatesUtf8) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(is_valid_utf8("\xE2\x82"));          // cut short
  EXPECT_FALSE(is_valid_utf8("\x80"));
}

TEST(Text, LossyUtf8ReplacesEachMaximalInvalidSubpart) {
#define FFFD "\xEF\xBF\xBD"
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"ok \xC3\xA9", "ok \xC3\xA9"},
      {"a\xFF" "b", "a" FFFD "b"},
      // A truncated sequence is one maximal subpart.
      {"\xE2\x82" "x", FFFD "x"},
      {"\xF0\x9F\x98", FFFD},
      // Bytes that can never start or continue a sequence are one each.
      {"\xC0\xAF", FFFD FFFD},
      {"\xED\xA0\x80", FFFD FFFD FFFD},
      {"\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD},
      {"\xE2\x82\xE2\x82\xAC", FFFD "\xE2\x82\xAC"},
      {"\x80\x80", FFFD FFFD},
  };
#undef FFFD
  for (const Case& c : cases) {
    EXPECT_EQ(lossy_utf8(c.input), c.expected);
  }
}

TEST(Utf8Primitives, EncodeDecodeCountAndCut) {
  std::string encoded;
  for (char32_t c : {U'a', U'\u00e9', U'\u20ac', U'\U0001F600'}) append_utf8(encoded, c);
  EXPECT_EQ(encoded, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(char_count(encoded), 4u);

  const Utf8Step euro = decode_utf8_at(encoded, 3);
  EXPECT_EQ(euro.code_point, U'\u20ac');
  EXPECT_EQ(euro.length, 3u);
  const Utf8Step broken = decode_utf8_at("\xE2\x82x", 0);
  EXPECT_FALSE(broken.code_point.has_value());
  EXPECT_EQ(broken.length, 2u);

  // A cut never splits a character: 5 bytes end inside the euro sign.
  EXPECT_EQ(prefix_at_char_boundary(encoded, 5), "a\xC3\xA9");
  EXPECT_EQ(prefix_at_char_boundary(encoded, 6), "a\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(prefix_at_char_boundary(encoded, 100), encoded);
}

}  // namespace
