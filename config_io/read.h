#pragma once
// Finding the configuration file of a directory and reading it.

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "config_io/formats.h"
#include "config_io/types.h"

namespace vireloom::config_io {

// The names tried, in this order; the first that exists wins.
inline constexpr std::array<std::string_view, 3> kConfigFileNames = {
    "vireloom.yaml", "vireloom.yml", "vireloom.json"};

// The first of `kConfigFileNames` in `directory` for which the file system
// reports metadata (following links; a directory counts too). Only
// `directory` itself is searched.
std::optional<std::filesystem::path> find_config_file(const std::filesystem::path& directory);

// The file name to tell a user to edit: that of the configuration file of
// `directory`, or "vireloom.yaml" (the file `write-config --init` writes)
// when there is none. Advice to edit another name would be read by nobody.
std::string config_file_name(const std::filesystem::path& directory);

// The configuration of `directory`: none when it has no configuration file (a
// normal answer); an error when the file found cannot be read or parsed.
std::expected<std::optional<ConfigFile>, ConfigError> load_config(
    const std::filesystem::path& directory);

// Reads the file in the format its extension names. Errors: "Config file not
// found: {path}", "Unknown config format: '{ext}'. Use .yaml or .json" (ext
// "none" when there is none), the operating system's message, the reader's.
std::expected<ConfigFile, ConfigError> load_config_from_file(const std::filesystem::path& path);

// JSON: exactly one value, only white space around it. YAML: at most one
// document; empty text or comments only read as the empty configuration.
std::expected<ConfigFile, ConfigError> parse_config(std::string_view text, ConfigFormat format);

}  // namespace vireloom::config_io
