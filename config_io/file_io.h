#pragma once
// The file operations behind loading and saving: whole-file reads, exclusive
// creation and replacement through a temporary file. Failures carry the
// operating system's message.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "config_io/formats.h"

namespace vireloom::config_io::file_io {

// A failed file operation, with the operating system's message.
struct FileError {
  std::string message;
};

// The operating system's text for an error number, as every file failure of
// the program shows it: "No such file or directory (os error 2)".
std::string os_message(int error_number);
std::string os_message(const std::error_code& error);

// The file's bytes. Reading a directory fails ("Is a directory (os error 21)");
// so does anything but a regular file ("Not a regular file"), without waiting:
// a FIFO or a device in a scanned tree would block or never end.
std::expected<std::string, FileError> read_file_bytes(const std::filesystem::path& path);

// The whole file as UTF-8 text; bytes that are not UTF-8 fail with
// "stream did not contain valid UTF-8". Regular files only, as above.
std::expected<std::string, FileError> read_utf8_file(const std::filesystem::path& path);

// Like `read_utf8_file` for a file the user names on the command line, which
// may also be a pipe or another stream (`<(vireloom validate --format json)`),
// read to its end.
std::expected<std::string, FileError> read_utf8_named_file(const std::filesystem::path& path);

// Creates `path` exclusively (an existing entry, a dangling link included, is
// never opened) and writes `text`; a half-written file is removed again.
// Answers 0, or the error number of the failure (EEXIST when `path` exists).
int create_new_file(const std::filesystem::path& path, std::string_view text);

// The refusal "Config file {path} is a link that leads outside the workspace"
// when `path` is a symbolic link whose chain of links ends, or, dangling,
// would end, outside `directory`; none otherwise. The configuration file
// belongs to the repository it sits in, and a repository must not make a run
// read a file from elsewhere (which `upload` would send on) or write one
// anywhere its user may write.
std::optional<ConfigError> outside_link_refusal(const std::filesystem::path& path,
                                                const std::filesystem::path& directory);

// Replaces the contents of `path` (or of the file its links lead to) with
// `text`: written to a temporary file beside it, then renamed over it, so the
// file is seen whole, old or new, and a failure leaves the old one intact.
// The permissions of a replaced file are kept.
std::expected<void, ConfigError> replace_file(const std::filesystem::path& path,
                                              std::string_view text);

}  // namespace vireloom::config_io::file_io
