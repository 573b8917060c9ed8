#include "config_io/formats.h"

#include "core/text.h"

namespace vireloom::config_io {
namespace {

// The extension as the file name's text: after the last ".", none when the
// only "." is the first character or there is no "." at all. A name ending in
// "." has an empty extension.
std::optional<std::string> extension_of(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (name == ".." || dot == std::string::npos || dot == 0) return std::nullopt;
  std::string extension = name.substr(dot + 1);
  if (!text::is_valid_utf8(extension)) return std::nullopt;
  return extension;
}

}  // namespace

std::optional<ConfigFormat> ConfigFormat::from_path(const std::filesystem::path& path) {
  const auto extension = extension_of(path);
  if (!extension) return std::nullopt;
  if (*extension == "yaml" || *extension == "yml") return ConfigFormat::Yaml;
  if (*extension == "json") return ConfigFormat::Json;
  return std::nullopt;
}

std::expected<ConfigFormat, ConfigError> ConfigFormat::from_str(std::string_view name) {
  const std::string lowered = text::to_lower(name);
  if (lowered == "yaml" || lowered == "yml") return ConfigFormat::Yaml;
  if (lowered == "json") return ConfigFormat::Json;
  return std::unexpected(
      ConfigError{"Unknown format: '" + std::string(name) + "'. Use 'yaml' or 'json'"});
}

std::string extension_for_message(const std::filesystem::path& path) {
  return extension_of(path).value_or("none");
}

}  // namespace vireloom::config_io
