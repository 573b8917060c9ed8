/*
 * Turns text and a style into a terminal escape sequence, and a time span into a short figure with
 * a unit. Repository text passes through the escaping step before it is painted; the other order
 * would escape the painter's own codes as well. The duration format stands apart from both and
 * keeps no state.
 */
#include "apps/cli/validation/style.h"

#include <array>

#include <fmt/format.h>

#include "apps/cli/terminal.h"

namespace vireloom::cli {

std::string Painter::paint(std::string_view text, Style style) const {
  const bool styled = style.bold || style.dimmed || style.italic || style.colour != Colour::None;
  if (!colour_ || !styled) return std::string(text);
  std::string codes;
  auto add = [&codes](int code) {
    if (!codes.empty()) codes += ';';
    codes += std::to_string(code);
  };
  if (style.bold) add(1);
  if (style.dimmed) add(2);
  if (style.italic) add(3);
  if (style.colour != Colour::None) add(static_cast<int>(style.colour));
  return fmt::format("\x1b[{}m{}\x1b[0m", codes, text);
}

std::string Painter::paint_data(std::string_view text, Style style) const {
  return paint(terminal_text(text), style);
}

std::string terminal_text(std::string_view text) { return escape_for_terminal(text); }

std::string format_duration(std::chrono::nanoseconds elapsed) {
  struct Unit {
    std::int64_t nanos;
    std::string_view suffix;
  };
  static constexpr std::array<Unit, 4> units = {
      Unit{1'000'000'000, "s"}, Unit{1'000'000, "ms"}, Unit{1'000, "µs"}, Unit{1, "ns"}};
  const std::int64_t total = elapsed.count() < 0 ? 0 : elapsed.count();
  for (const auto& unit : units) {
    // The nanosecond entry is exempt from the size test, so that a total of 0 still finds a unit.
    if (total < unit.nanos && unit.nanos != 1) continue;
    std::int64_t whole = total / unit.nanos;
    const std::int64_t rest = total % unit.nanos;
    // Hundredths of the unit, then half-up on what remains below them.
    std::int64_t hundredths = rest * 100 / unit.nanos;
    const std::int64_t below = rest * 100 % unit.nanos;
    if (below * 2 >= unit.nanos) ++hundredths;
    // Rounding can fill the whole unit: 999,999,999 ns gives 999 ms and 99 hundredths, rounds up
    // to 100 and carries to "1000.00ms". The unit is not chosen again.
    if (hundredths == 100) {
      ++whole;
      hundredths = 0;
    }
    return fmt::format("{}.{:02}{}", whole, hundredths, unit.suffix);
  }
  return "0.00ns";
}

}  // namespace vireloom::cli
