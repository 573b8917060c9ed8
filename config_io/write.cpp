#include "config_io/write.h"

#include <cerrno>
#include <system_error>

#include "config_io/file_io.h"
#include "core/file_read.h"
#include "config_io/read.h"

namespace vireloom::config_io {
namespace {

// The file's own directory is the workspace it belongs to: a link there that
// leads elsewhere is refused before anything is written, as reading refuses it.
std::expected<void, ConfigError> write_config(const ConfigFile& config,
                                              const std::filesystem::path& path,
                                              ConfigFormat format) {
  const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
  if (auto refusal = file_io::outside_link_refusal(path, directory)) return std::unexpected(std::move(*refusal));
  auto text = serialize_config(config, format);
  if (!text) return std::unexpected(std::move(text.error()));
  return file_io::replace_file(path, *text);
}

}  // namespace

std::expected<std::string, ConfigError> serialize_config(const ConfigFile& config,
                                                         ConfigFormat format) {
  switch (format) {
    case ConfigFormat::Yaml: return to_yaml_text(config);
    case ConfigFormat::Json: return to_pretty_json_text(config);
  }
  return std::unexpected(ConfigError{"unknown configuration format"});
}

std::expected<void, ConfigError> save_config(const ConfigFile& config,
                                             const std::filesystem::path& path) {
  const auto format = ConfigFormat::from_path(path);
  if (!format) {
    return std::unexpected(unknown_config_format(path));
  }
  return write_config(config, path, *format);
}

std::expected<std::filesystem::path, ConfigError> save_config_to_path(
    const ConfigFile& config, const std::filesystem::path& path, ConfigFormat format) {
  std::error_code error;
  std::filesystem::path target = path;
  if (std::filesystem::is_directory(std::filesystem::status(path, error))) {
    target = path / (format == ConfigFormat::Json ? "vireloom.json" : "vireloom.yaml");
  }
  if (auto written = write_config(config, target, format); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return target;
}

std::expected<std::filesystem::path, ConfigError> create_default_config(
    const std::filesystem::path& directory) {
  // An existing file, or another configuration file that the new one would
  // shadow, is the user's work: never overwrite or hide it.
  if (const auto existing = find_config_file(directory)) {
    return std::unexpected(ConfigError{"Config file already exists: " + existing->string()});
  }
  const std::filesystem::path target = directory / "vireloom.yaml";
  auto text = serialize_config(ConfigFile{}, ConfigFormat::Yaml);
  if (!text) return std::unexpected(std::move(text.error()));
  // Created exclusively, so a file that appears after the check above (or a
  // dangling link in its place) is not overwritten either.
  if (const int failure = file_io::create_new_file(target, *text); failure != 0) {
    if (failure == EEXIST) {
      return std::unexpected(ConfigError{"Config file already exists: " + target.string()});
    }
    return std::unexpected(ConfigError{file_read::os_message(failure)});
  }
  return target;
}

}  // namespace vireloom::config_io
