#include "core/file_read.h"

#include <cerrno>
#include <memory>

#include <fmt/format.h>

#if __has_include(<unistd.h>)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/text.h"

namespace vireloom::file_read {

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
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};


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

std::expected<std::string, FileError> read_source_file(const std::filesystem::path& path) {
  auto bytes = read_bytes(path, true);
  if (bytes && !text::is_valid_utf8(*bytes)) return text::lossy_utf8(*bytes);
  return bytes;
}

std::expected<std::string, FileError> read_utf8_named_file(const std::filesystem::path& path) {
  return checked_utf8(read_bytes(path, false));
}

}  // namespace vireloom::file_read
