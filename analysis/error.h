#pragma once
// The one failure type of the analysis entry points. The front end turns the
// kind into an exit status (configuration failures are told apart so that CI
// can distinguish a broken config from a broken scan); everyone else only
// shows `message()`.

#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace vireloom::analysis {

enum class AnalysisErrorKind : std::uint8_t {
  // The configuration file exists but cannot be read or parsed.
  Config,
  // The scanner framework or a language scanner failed.
  Scan,
  // Anything an analysis operation reports in its own words.
  Other,
};

struct AnalysisError {
  AnalysisErrorKind kind = AnalysisErrorKind::Other;
  // The underlying failure's own text, without this type's prefix.
  std::string detail;

  static AnalysisError config(std::string detail);
  static AnalysisError scan(std::string detail);
  static AnalysisError other(std::string detail);

  // The display text: "Failed to load configuration: {}",
  // "Failed to scan workspace: {}", or the detail alone.
  std::string message() const;

  bool operator==(const AnalysisError&) const = default;
};

}  // namespace vireloom::analysis

template <>
struct fmt::formatter<vireloom::analysis::AnalysisError> : fmt::formatter<std::string> {
  auto format(const vireloom::analysis::AnalysisError& error, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(error.message(), ctx);
  }
};
