#pragma once
// Whole-file reads for the JavaScript scanner, with the operating system's
// error text ("Permission denied (os error 13)") when a read fails.

#include <expected>
#include <filesystem>
#include <string>

namespace vireloom::scanner::javascript {

struct FileError {
  std::string message;
};

// The file's bytes.
std::expected<std::string, FileError> read_file_bytes(const std::filesystem::path& path);
// The file's bytes, which must be valid UTF-8.
std::expected<std::string, FileError> read_file_text(const std::filesystem::path& path);

// "{text} (os error {n})" for an errno value.
std::string os_error_text(int error_number);

}  // namespace vireloom::scanner::javascript
