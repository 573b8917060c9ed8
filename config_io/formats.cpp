#include "config_io/formats.h"

#include "core/text.h"

namespace vireloom::config_io {
namespace {

// The last component's name: trailing separators and "." components do not
// count ("dir/x.yaml/." names "x.yaml"); ".." names nothing.
std::string last_component(const std::filesystem::path& path) {
  const std::string text = path.generic_string();
  std::string_view rest = text;
  while (true) {
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    const auto slash = rest.rfind('/');
    std::string_view name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (name != "." || slash == std::string_view::npos) {
      return name == "." || name == ".." ? std::string() : std::string(name);
    }
    rest = rest.substr(0, slash);
  }
}

// The text after the last "." of the last component's name; none when the
// only "." is the first character or there is no "." at all. A name ending in
// "." has an empty extension.
std::optional<std::string> extension_of(const std::filesystem::path& path) {
  const std::string name = last_component(path);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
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

ConfigError unknown_config_format(const std::filesystem::path& path) {
  return ConfigError{"Unknown config format: '" + extension_for_message(path) +
                     "'. Use .yaml or .json"};
}

}  // namespace vireloom::config_io
