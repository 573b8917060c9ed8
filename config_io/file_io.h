#pragma once
// The file operations behind loading and saving: whole-file reads, exclusive
// creation and replacement through a temporary file. Failures carry the
// operating system's message.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "config_io/formats.h"

namespace vireloom::config_io::file_io {

// The operating system's text for an error number ("No such file or directory").
std::string os_message(int error_number);

// The whole file as UTF-8 text. Reading a directory fails ("Is a directory");
// bytes that are not UTF-8 fail with "stream did not contain valid UTF-8".
std::expected<std::string, ConfigError> read_utf8_file(const std::filesystem::path& path);

// Creates `path` exclusively (an existing entry, a dangling link included, is
// never opened) and writes `text`; a half-written file is removed again.
// Answers 0, or the error number of the failure (EEXIST when `path` exists).
int create_new_file(const std::filesystem::path& path, std::string_view text);

// Replaces the contents of `path` (or of the file its links lead to) with
// `text`: written to a temporary file beside it, then renamed over it, so the
// file is seen whole, old or new, and a failure leaves the old one intact.
// The permissions of a replaced file are kept.
std::expected<void, ConfigError> replace_file(const std::filesystem::path& path,
                                              std::string_view text);

}  // namespace vireloom::config_io::file_io
