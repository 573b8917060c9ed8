/*
 * Checks the exact escape sequences for a set of styles, then the duration text around unit
 * borders and rounding points. Each test walks a table of inputs and expected strings, and no
 * state passes between tests.
 */
#include "apps/cli/validation/style.h"

#include <gtest/gtest.h>

namespace vireloom::cli {
namespace {

using std::chrono::nanoseconds;

TEST(PainterTest, WritesStyleCodesBeforeTheColourCode) {
  const Painter on(true);
  const struct {
    Style style;
    std::string expected;
  } cases[] = {
      {red, "\x1b[31mx\x1b[0m"},
      {bold_red, "\x1b[1;31mx\x1b[0m"},
      {dimmed, "\x1b[2mx\x1b[0m"},
      {bold, "\x1b[1mx\x1b[0m"},
      {dimmed_italic, "\x1b[2;3mx\x1b[0m"},
      {Style{Colour::White, true, true, true}, "\x1b[1;2;3;37mx\x1b[0m"},
      {bold_cyan, "\x1b[1;36mx\x1b[0m"},
      {plain, "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(on.paint("x", c.style), c.expected);
}

TEST(PainterTest, ColourOffWritesTheTextAlone) {
  const Painter off(false);
  EXPECT_EQ(off.paint("→", bold_red), "→");
  EXPECT_EQ(off.paint("", cyan), "");
}

// The pairs one step apart fix the rounding: 1,234 ns stays at 1.23µs and 1,235 ns rises to
// 1.24µs. 999,999,999 ns stays in milliseconds because the unit is picked before rounding.
TEST(DurationTest, TwoDecimalsUnitByMagnitudeRoundedHalfUp) {
  const struct {
    std::int64_t nanos;
    std::string expected;
  } cases[] = {
      {0, "0.00ns"},
      {999, "999.00ns"},
      {1'000, "1.00µs"},
      {1'234, "1.23µs"},
      {1'235, "1.24µs"},
      {1'500'000, "1.50ms"},
      {12'344'999, "12.34ms"},
      {12'345'000, "12.35ms"},
      {999'999'999, "1000.00ms"},
      {1'000'000'000, "1.00s"},
      {61'994'999'999, "61.99s"},
      {2'005'000'000, "2.01s"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_duration(nanoseconds(c.nanos)), c.expected) << c.nanos;
}

}  // namespace
}  // namespace vireloom::cli
