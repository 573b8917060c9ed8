#pragma once
// The two text formats of the configuration file and how a path or a name
// given on the command line selects one.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vireloom::config_io {

// A failure of the configuration library, shown through its message.
struct ConfigError {
  std::string message;

  bool operator==(const ConfigError&) const = default;
};

class ConfigFormat {
 public:
  enum Value : std::uint8_t { Yaml, Json };

  constexpr ConfigFormat(Value value) : value_(value) {}  // NOLINT: implicit by design
  constexpr operator Value() const { return value_; }     // NOLINT: usable in switch

  // The format named by the extension of the path's last component, compared
  // case-sensitively: "yaml" and "yml" give Yaml, "json" gives Json; none for
  // any other extension and for a name without one (".yaml" has none).
  static std::optional<ConfigFormat> from_path(const std::filesystem::path& path);

  // A format name given by a user, in any letter case, not trimmed. Fails
  // with "Unknown format: '{}'. Use 'yaml' or 'json'" holding the text as given.
  static std::expected<ConfigFormat, ConfigError> from_str(std::string_view name);

 private:
  Value value_;
};

// The extension that `from_path` looks at, for messages: the text after the
// last "." of the file name, or "none" when there is no extension or it is
// not valid UTF-8.
std::string extension_for_message(const std::filesystem::path& path);

// "Unknown config format: '{ext}'. Use .yaml or .json", the one text that
// loading and saving give for a path whose extension names no format.
ConfigError unknown_config_format(const std::filesystem::path& path);

}  // namespace vireloom::config_io
