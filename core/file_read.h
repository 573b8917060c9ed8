#pragma once
// Reading files whole, as every part of the program reads them: the scanner
// its source files and manifests, the configuration layer its settings and
// saved results. Failures carry the operating system's message.

#include <cstdio>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace vireloom::file_read {

// A failed file operation, with the operating system's message.
struct FileError {
  std::string message;
};

// The operating system's text for an error number, as every file failure of
// the program shows it: "No such file or directory (os error 2)".
std::string os_message(int error_number);
std::string os_message(const std::error_code& error);

// The error number of the last failed call, EIO when the call set none.
int last_error();

// `std::fopen` of a path, which on Windows takes the wide form of the mode.
std::FILE* open_file(const std::filesystem::path& path, const char* mode, const wchar_t* wide_mode);

// The file's bytes. Reading a directory fails ("Is a directory (os error 21)");
// so does anything but a regular file ("Not a regular file"), without waiting:
// a FIFO or a device in a scanned tree would block or never end.
std::expected<std::string, FileError> read_file_bytes(const std::filesystem::path& path);

// The whole file as UTF-8 text; bytes that are not UTF-8 fail with
// "stream did not contain valid UTF-8". Regular files only, as above.
std::expected<std::string, FileError> read_utf8_file(const std::filesystem::path& path);

// A source file of a scanned tree as UTF-8 text: byte sequences that are not
// UTF-8 are replaced by U+FFFD, so a file in another encoding (a latin-1
// string or comment, which its language accepts) is still scanned; a valid
// file is returned as read. Regular files only, as above.
std::expected<std::string, FileError> read_source_file(const std::filesystem::path& path);

// Like `read_utf8_file` for a file the user names on the command line, which
// may also be a pipe or another stream (`<(vireloom validate --format json)`),
// read to its end.
std::expected<std::string, FileError> read_utf8_named_file(const std::filesystem::path& path);

}  // namespace vireloom::file_read
