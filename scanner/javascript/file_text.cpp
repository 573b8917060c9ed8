/*
 * Reads a file through one loop of POSIX calls into a string; the text variant runs that same
 * read, then refuses bytes that are not UTF-8.
 */
#include "scanner/javascript/file_text.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/text.h"

namespace vireloom::scanner::javascript {

namespace {

// Closes its descriptor on every return path; copying is deleted because two owners would close
// the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string os_error_text(int error_number) {
  return fmt::format("{} (os error {})", std::generic_category().message(error_number),
                     error_number);
}

std::expected<std::string, FileError> read_file_bytes(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(FileError{os_error_text(errno)});
  struct stat info {};
  std::string bytes;
  // The size is only a hint for the reservation: if it is zero or unavailable, the loop still
  // reads to end of file.
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[64 * 1024];
  while (true) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      // A signal interrupted the read before it delivered data, so retry and keep the bytes
      // gathered so far.
      if (errno == EINTR) continue;
      // The message is built from errno before the destructor's close can change it.
      return std::unexpected(FileError{os_error_text(errno)});
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

std::expected<std::string, FileError> read_file_text(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return bytes;
  if (!text::is_valid_utf8(*bytes)) {
    return std::unexpected(FileError{"stream did not contain valid UTF-8"});
  }
  return bytes;
}

}  // namespace vireloom::scanner::javascript
