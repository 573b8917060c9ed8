#pragma once
// Unicode lower-case mapping tables, generated into core/unicode_tables.cpp by
// scripts/gen_unicode_tables.py. Used by core/text.cpp only.

#include <cstddef>
#include <cstdint>

namespace vireloom::text::tables {

// Code points start..end, every `stride`-th one from start, lower-case to
// code point + delta. Sorted by start; ranges do not overlap.
struct LowerRange {
  char32_t start;
  char32_t end;
  std::int32_t delta;
  std::uint8_t stride;
};

// A code point whose lower case is several code points.
struct LowerSpecial {
  char32_t code_point;
  std::uint8_t length;
  char32_t lower[3];
};

// Code points start..end, all of them. Sorted by start; no overlaps.
struct CodePointRange {
  char32_t start;
  char32_t end;
};

extern const LowerRange kLowerRanges[];
extern const std::size_t kLowerRangeCount;
extern const LowerSpecial kLowerSpecials[];
extern const std::size_t kLowerSpecialCount;
// For the final sigma rule: Case_Ignorable code points, and Cased ones that
// are not also case ignorable.
extern const CodePointRange kCaseIgnorable[];
extern const std::size_t kCaseIgnorableCount;
extern const CodePointRange kCased[];
extern const std::size_t kCasedCount;

}  // namespace vireloom::text::tables
