#pragma once
// Writing the configuration file. Every save goes through a temporary file
// beside the target that is renamed over it, so a failed save leaves the
// earlier file as it was.

#include <expected>
#include <filesystem>
#include <string>

#include "config_io/formats.h"
#include "config_io/types.h"

namespace vireloom::config_io {

// YAML: block style ending with a line break ("{}\n" when empty). JSON: pretty
// with two-space indentation, no final line break ("{}" when empty).
std::expected<std::string, ConfigError> serialize_config(const ConfigFile& config,
                                                         ConfigFormat format);

// Writes the file in the format its extension names ("Unknown config format:
// '{ext}'. Use .yaml or .json" otherwise), creating or replacing it.
std::expected<void, ConfigError> save_config(const ConfigFile& config,
                                             const std::filesystem::path& path);

// When `path` is an existing directory the file is "vireloom.json" or
// "vireloom.yaml" inside it; otherwise `path` itself, whatever its extension:
// `format` alone decides the text. Returns the path written.
std::expected<std::filesystem::path, ConfigError> save_config_to_path(
    const ConfigFile& config, const std::filesystem::path& path, ConfigFormat format);

// Writes the empty configuration to "vireloom.yaml" in `directory`. Refuses
// with "Config file already exists: {path}" when the directory already has a
// configuration file (any of the names `find_config_file` tries), leaving it
// untouched. Returns the path written.
std::expected<std::filesystem::path, ConfigError> create_default_config(
    const std::filesystem::path& directory);

}  // namespace vireloom::config_io
