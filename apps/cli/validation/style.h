#pragma once
// Coloured pieces of the terminal reports and the duration format they share.
// Whether colour is on is decided once per process elsewhere; a `Painter`
// only carries that answer, so the renderers stay pure and testable.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vireloom::cli {

enum class Colour : std::uint8_t {
  None = 0,
  Red = 31,
  Green = 32,
  Yellow = 33,
  Blue = 34,
  Cyan = 36,
  White = 37,
};

struct Style {
  Colour colour = Colour::None;
  bool bold = false;
  bool dimmed = false;
  bool italic = false;
};

// Shorthands so that call sites read like the report they draw.
inline constexpr Style plain{};
inline constexpr Style red{Colour::Red};
inline constexpr Style green{Colour::Green};
inline constexpr Style yellow{Colour::Yellow};
inline constexpr Style blue{Colour::Blue};
inline constexpr Style cyan{Colour::Cyan};
inline constexpr Style white{Colour::White};
inline constexpr Style dimmed{Colour::None, false, true};
inline constexpr Style bold{Colour::None, true};
inline constexpr Style bold_red{Colour::Red, true};
inline constexpr Style bold_green{Colour::Green, true};
inline constexpr Style bold_blue{Colour::Blue, true};
inline constexpr Style bold_cyan{Colour::Cyan, true};
inline constexpr Style dimmed_italic{Colour::None, false, true, true};

class Painter {
 public:
  explicit Painter(bool colour) : colour_(colour) {}

  bool colour() const { return colour_; }

  // ESC "[" + style codes (bold 1, dimmed 2, italic 3) + ";" + colour code +
  // "m" + text + ESC "[0m"; the text alone when colour is off or the style is
  // plain.
  std::string paint(std::string_view text, Style style) const;
  // For text read from a scanned repository (names, paths, statements):
  // control characters are escaped first so that a hostile file cannot drive
  // the terminal, then the piece is painted.
  std::string paint_data(std::string_view text, Style style) const;

 private:
  bool colour_;
};

// Text from a scanned repository with its control characters escaped, for
// pieces that are not painted.
std::string terminal_text(std::string_view text);

// Two decimals and a unit ("s", "ms", "µs", "ns"), the unit chosen by the
// magnitude, the second decimal rounded half up.
std::string format_duration(std::chrono::nanoseconds elapsed);

}  // namespace vireloom::cli
