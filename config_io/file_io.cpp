#include "config_io/file_io.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>
#include <system_error>

#include <fmt/format.h>

#if __has_include(<unistd.h>)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define VIRELOOM_HAVE_FSYNC 1
#endif

#include "core/file_read.h"

namespace vireloom::config_io::file_io {

using file_read::last_error;
using file_read::open_file;
using file_read::os_message;

namespace {

// Links are followed so that saving through a link rewrites the file it
// points at instead of replacing the link with a plain file.
constexpr int kMaxLinkHops = 40;
// Attempts at a fresh temporary name before giving up.
constexpr int kTemporaryNameAttempts = 16;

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

// A name beside the target that no other save picks: random, and created
// exclusively, so a collision is retried instead of overwritten.
std::filesystem::path temporary_name(const std::filesystem::path& target,
                                     std::mt19937_64& random) {
  std::filesystem::path name = target;
  name.replace_filename(fmt::format(".{}.{:016x}.tmp", target.filename().string(), random()));
  return name;
}

// Whether `path` lies at or below `base`, both absolute and without links
// or dot segments.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

}  // namespace

std::optional<ConfigError> outside_link_refusal(const std::filesystem::path& path,
                                                const std::filesystem::path& directory) {
  std::error_code error;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return std::nullopt;
  const ConfigError refusal{"Config file " + path.string() + " is a link that leads outside the workspace"};
  const auto base = std::filesystem::canonical(directory, error);
  if (error) return refusal;
  // The links are followed by hand, so that a dangling one is judged by the
  // place where writing through it would create the file.
  const auto landing = std::filesystem::weakly_canonical(resolve_links(path), error);
  if (error || !lies_within(landing, base)) return refusal;
  return std::nullopt;
}

int create_new_file(const std::filesystem::path& path, std::string_view text) {
  errno = 0;
  std::FILE* file = open_file(path, "wbx", L"wbx");
  if (file == nullptr) return last_error();
  int failure = 0;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
    failure = last_error();
  }
  if (failure == 0 && std::fflush(file) != 0) failure = last_error();
#ifdef VIRELOOM_HAVE_FSYNC
  if (failure == 0 && ::fsync(::fileno(file)) != 0) failure = last_error();
#endif
  if (std::fclose(file) != 0 && failure == 0) failure = last_error();
  if (failure != 0) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  return failure;
}

std::expected<void, ConfigError> replace_file(const std::filesystem::path& path,
                                              std::string_view text) {
  const std::filesystem::path target = resolve_links(path);
  std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const std::filesystem::path temporary = temporary_name(target, random);
    if (const int failure = create_new_file(temporary, text); failure != 0) {
      if (failure == EEXIST) continue;
      return std::unexpected(ConfigError{os_message(failure)});
    }
    std::error_code error;
    const auto existing = std::filesystem::status(target, error);
    if (!error && std::filesystem::is_regular_file(existing)) {
      std::filesystem::permissions(temporary, existing.permissions(), error);
    }
    error.clear();
    std::filesystem::rename(temporary, target, error);
    if (error) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return std::unexpected(ConfigError{os_message(error)});
    }
    return {};
  }
  return std::unexpected(ConfigError{os_message(EEXIST)});
}

}  // namespace vireloom::config_io::file_io
