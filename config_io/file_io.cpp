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

#ifdef _WIN32
std::expected<std::string, FileError> read_bytes(const std::filesystem::path& path,
                                                 bool regular_only) {
  (void)regular_only;
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(open_file(path, "rb", L"rb"));
  if (!file) return std::unexpected(FileError{os_message(last_error())});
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
#else
struct DescriptorCloser {
  int descriptor;
  ~DescriptorCloser() { ::close(descriptor); }
};

// Reads to the end straight into the string. A regular file whose size is
// known is read in one call, sized one byte past it: a read that stops short
// once the known size is reached is the end of the file, so the usual
// confirming read that returns nothing is saved. A file that changed size,
// or anything that is not a regular file, is read until a read returns
// nothing.
std::expected<void, FileError> read_to_end(int descriptor, std::size_t known_size,
                                           std::string& bytes) {
  constexpr std::size_t kChunk = 64 * 1024;
  std::size_t filled = 0;
  bytes.resize(known_size + 1);
  while (true) {
    if (bytes.size() == filled) bytes.resize(filled + kChunk);
    const std::size_t wanted = bytes.size() - filled;
    errno = 0;
    const ssize_t got = ::read(descriptor, bytes.data() + filled, wanted);
    if (got < 0) {
      const int failure = last_error();
      if (failure == EINTR) continue;
      if (failure == EAGAIN || failure == EWOULDBLOCK) {
        // The descriptor was opened without waiting; a file that asks to be
        // waited for is read in waiting mode.
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
        continue;
      }
      return std::unexpected(FileError{os_message(failure)});
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) < wanted && known_size > 0 && filled == known_size) break;
  }
  bytes.resize(filled);
  return {};
}

// Files of a scanned tree are untrusted. Opening without waiting keeps a FIFO
// from blocking the open, and only regular files (and directories, which fail
// as the operating system says) are read past it: a FIFO or a device would
// block or never end. One open, one fstat and (for a file of known size) one
// read: the scan reads every source file through here.
std::expected<std::string, FileError> read_bytes(const std::filesystem::path& path,
                                                 bool regular_only) {
  errno = 0;
  const int descriptor =
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
  if (descriptor < 0) return std::unexpected(FileError{os_message(last_error())});
  const DescriptorCloser closer{descriptor};
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) return std::unexpected(FileError{os_message(last_error())});
  if (S_ISDIR(info.st_mode)) return std::unexpected(FileError{os_message(EISDIR)});
  if (regular_only && !S_ISREG(info.st_mode)) {
    return std::unexpected(FileError{"Not a regular file"});
  }
  const std::size_t known_size =
      S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
  std::string bytes;
  if (auto read = read_to_end(descriptor, known_size, bytes); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return bytes;
}
#endif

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
