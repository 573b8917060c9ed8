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

#include "core/text.h"

namespace vireloom::config_io::file_io {
namespace {

// Links are followed so that saving through a link rewrites the file it
// points at instead of replacing the link with a plain file.
constexpr int kMaxLinkHops = 40;
// Attempts at a fresh temporary name before giving up.
constexpr int kTemporaryNameAttempts = 16;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// `path.c_str()` is a wide string on Windows, where fopen cannot take it.
std::FILE* open_file(const std::filesystem::path& path, const char* mode,
                     const wchar_t* wide_mode) {
#ifdef _WIN32
  return ::_wfopen(path.c_str(), wide_mode);
#else
  (void)wide_mode;
  return std::fopen(path.c_str(), mode);
#endif
}

int last_error() { return errno != 0 ? errno : EIO; }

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

}  // namespace

std::string os_message(int error_number) {
  return fmt::format("{} (os error {})", std::generic_category().message(error_number),
                     error_number);
}

std::string os_message(const std::error_code& error) {
  if (error.category() == std::generic_category() ||
      error.category() == std::system_category()) {
    return os_message(error.value());
  }
  return error.message();
}

namespace {

std::expected<std::string, FileError> read_bytes(const std::filesystem::path& path,
                                                 bool regular_only) {
#ifdef _WIN32
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(open_file(path, "rb", L"rb"));
  if (!file) return std::unexpected(FileError{os_message(last_error())});
#else
  // Files of a scanned tree are untrusted. Opening without waiting keeps a
  // FIFO from blocking the open, and only regular files (and directories,
  // which fail as the operating system says) are read past it: a FIFO or a
  // device would block or never end.
  errno = 0;
  const int descriptor =
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
  if (descriptor < 0) return std::unexpected(FileError{os_message(last_error())});
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) {
    const int failure = last_error();
    ::close(descriptor);
    return std::unexpected(FileError{os_message(failure)});
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(descriptor);
    return std::unexpected(FileError{os_message(EISDIR)});
  }
  if (regular_only && !S_ISREG(info.st_mode)) {
    ::close(descriptor);
    return std::unexpected(FileError{"Not a regular file"});
  }
  // A regular file never blocks; reads go back to waiting mode all the same.
  ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  std::unique_ptr<std::FILE, FileCloser> file(::fdopen(descriptor, "rb"));
  if (!file) {
    const int failure = last_error();
    ::close(descriptor);
    return std::unexpected(FileError{os_message(failure)});
  }
#endif
  std::string bytes;
  std::error_code size_error;
  if (const auto size = std::filesystem::file_size(path, size_error); !size_error) {
    bytes.reserve(static_cast<std::size_t>(size));
  }
  char buffer[64 * 1024];
  while (true) {
    errno = 0;
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    bytes.append(buffer, got);
    if (got < sizeof buffer) {
      if (std::ferror(file.get())) return std::unexpected(FileError{os_message(last_error())});
      break;
    }
  }
  return bytes;
}

std::expected<std::string, FileError> checked_utf8(std::expected<std::string, FileError> bytes) {
  if (bytes && !text::is_valid_utf8(*bytes)) {
    return std::unexpected(FileError{"stream did not contain valid UTF-8"});
  }
  return bytes;
}

}  // namespace

std::expected<std::string, FileError> read_file_bytes(const std::filesystem::path& path) {
  return read_bytes(path, true);
}

std::expected<std::string, FileError> read_utf8_file(const std::filesystem::path& path) {
  return checked_utf8(read_bytes(path, true));
}

std::expected<std::string, FileError> read_utf8_named_file(const std::filesystem::path& path) {
  return checked_utf8(read_bytes(path, false));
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
