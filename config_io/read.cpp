/*
 * Turns a directory or a path into a parsed configuration. `load_config` searches the directory,
 * refuses a link that leads outside it and hands the path to `load_config_from_file`, which picks
 * the format, reads the text and passes both to `parse_config`. The first failure ends the chain
 * and its message reaches the caller.
 */
#include "config_io/read.h"

#include <string>
#include <system_error>

#include "config_io/file_io.h"
#include "core/file_read.h"
#include "core/text.h"

namespace vireloom::config_io {

std::optional<std::filesystem::path> find_config_file(const std::filesystem::path& directory) {
  for (std::string_view name : kConfigFileNames) {
    std::filesystem::path candidate = directory / name;
    std::error_code error;
    // Any entry counts; a dangling link or a denied look-up counts as absent.
    if (std::filesystem::exists(std::filesystem::status(candidate, error))) return candidate;
  }
  return std::nullopt;
}

std::string config_file_name(const std::filesystem::path& directory) {
  const auto found = find_config_file(directory);
  return found ? text::lossy_utf8(found->filename().native()) : std::string("vireloom.yaml");
}

std::expected<std::optional<ConfigFile>, ConfigError> load_config(
    const std::filesystem::path& directory) {
  const auto path = find_config_file(directory);
  // No file is a success holding an empty optional, which callers must tell apart from an error.
  if (!path) return std::optional<ConfigFile>{};
  // Checked before anything opens the file, because the read follows links.
  if (auto refusal = file_io::outside_link_refusal(*path, directory)) return std::unexpected(std::move(*refusal));
  auto config = load_config_from_file(*path);
  if (!config) return std::unexpected(std::move(config.error()));
  return std::optional<ConfigFile>(std::move(*config));
}

std::expected<ConfigFile, ConfigError> load_config_from_file(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::status(path, error))) {
    return std::unexpected(ConfigError{"Config file not found: " + path.string()});
  }
  // The format is settled before the read, so a wrong extension is reported even when the content
  // is unreadable too.
  const auto format = ConfigFormat::from_path(path);
  if (!format) {
    return std::unexpected(unknown_config_format(path));
  }
  auto text = file_read::read_utf8_file(path);
  if (!text) return std::unexpected(ConfigError{std::move(text.error().message)});
  return parse_config(*text, *format);
}

std::expected<ConfigFile, ConfigError> parse_config(std::string_view text, ConfigFormat format) {
  switch (format) {
    case ConfigFormat::Json: return config_from_json(text);
    case ConfigFormat::Yaml: return config_from_yaml(text);
  }
  // Both enumerators return above; this answers only a value outside the enumeration.
  return std::unexpected(ConfigError{"unknown configuration format"});
}

}  // namespace vireloom::config_io
