#include "config_io/write.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#if __has_include(<unistd.h>)
#include <unistd.h>
#define VIRELOOM_HAVE_FSYNC 1
#endif

#include "config_io/read.h"

namespace vireloom::config_io {
namespace {

// Links are followed so that saving through a link rewrites the file it
// points at instead of replacing the link with a plain file.
constexpr int kMaxLinkHops = 40;
// Attempts at a fresh temporary name before giving up.
constexpr int kTemporaryNameAttempts = 16;

std::string os_message(int error_number) {
  return std::system_category().message(error_number);
}

std::filesystem::path resolve_links(std::filesystem::path path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) break;
    const std::filesystem::path link = std::filesystem::read_symlink(path, error);
    if (error) break;
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  return path;
}

// Creates `path` exclusively and writes `text` into it; on any failure the
// half-written file is removed. Answers the errno of the failure, or 0.
int write_new_file(const std::filesystem::path& path, std::string_view text) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "wbx");
  if (file == nullptr) return errno != 0 ? errno : EIO;
  int failure = 0;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
    failure = errno != 0 ? errno : EIO;
  }
  if (failure == 0 && std::fflush(file) != 0) failure = errno != 0 ? errno : EIO;
#ifdef VIRELOOM_HAVE_FSYNC
  if (failure == 0 && ::fsync(::fileno(file)) != 0) failure = errno;
#endif
  if (std::fclose(file) != 0 && failure == 0) failure = errno != 0 ? errno : EIO;
  if (failure != 0) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  return failure;
}

// A name beside the target that no other save picks: random, and created
// exclusively, so a collision is retried instead of overwritten.
std::filesystem::path temporary_name(const std::filesystem::path& target, std::mt19937_64& random) {
  std::filesystem::path name = target;
  name.replace_filename(fmt::format(".{}.{:016x}.tmp", target.filename().string(), random()));
  return name;
}

// Replaces the contents of `path` with `text` through a temporary file in the
// same directory and a rename, so readers see the old or the new file whole.
std::expected<void, ConfigError> write_whole_file(const std::filesystem::path& path,
                                                  std::string_view text) {
  const std::filesystem::path target = resolve_links(path);
  std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const std::filesystem::path temporary = temporary_name(target, random);
    if (const int failure = write_new_file(temporary, text); failure != 0) {
      if (failure == EEXIST) continue;
      return std::unexpected(ConfigError{os_message(failure)});
    }
    std::error_code error;
    // Keep the permissions of the file being replaced.
    const auto existing = std::filesystem::status(target, error);
    if (!error && std::filesystem::is_regular_file(existing)) {
      std::filesystem::permissions(temporary, existing.permissions(), error);
    }
    error.clear();
    std::filesystem::rename(temporary, target, error);
    if (error) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return std::unexpected(ConfigError{error.message()});
    }
    return {};
  }
  return std::unexpected(ConfigError{os_message(EEXIST)});
}

std::expected<void, ConfigError> write_config(const ConfigFile& config,
                                              const std::filesystem::path& path,
                                              ConfigFormat format) {
  auto text = serialize_config(config, format);
  if (!text) return std::unexpected(std::move(text.error()));
  return write_whole_file(path, *text);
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
    return std::unexpected(ConfigError{"Unknown config format: '" + extension_for_message(path) +
                                       "'. Use .yaml or .json"});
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
  if (const int failure = write_new_file(target, *text); failure != 0) {
    if (failure == EEXIST) {
      return std::unexpected(ConfigError{"Config file already exists: " + target.string()});
    }
    return std::unexpected(ConfigError{os_message(failure)});
  }
  return target;
}

}  // namespace vireloom::config_io
