/*
 * Checks that import targets are grouped in order of first occurrence and that a line is found
 * from an offset anywhere in it.
 */
#include "scanner/import_occurrences.h"

#include <gtest/gtest.h>

namespace vireloom::scanner {
namespace {

TEST(ImportOccurrences, GroupsByTargetInOrderOfFirstOccurrence) {
  ImportOccurrences imports;
  imports.add("b", {2, "two"});
  imports.add("a", {3, "three"});
  imports.add("b", {5, "five"});
  EXPECT_EQ(imports.entries(),
            (std::vector<ImportEntry>{{"b", {{2, "two"}, {5, "five"}}}, {"a", {{3, "three"}}}}));
}

TEST(ImportOccurrences, LineTextAtAnOffset) {
  const std::string_view source = "first\r\n  second line \t\nlast";
  EXPECT_EQ(line_text_at(source, 0), "first");
  EXPECT_EQ(line_text_at(source, 3), "first");
  EXPECT_EQ(line_text_at(source, 9), "second line");
  EXPECT_EQ(line_text_at(source, source.size() - 1), "last");
  // An offset equal to the size would still give "last"; one more is past the end and gives
  // nothing.
  EXPECT_EQ(line_text_at(source, source.size() + 1), "");
}

}  // namespace
}  // namespace vireloom::scanner
