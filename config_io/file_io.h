#pragma once
// The file operations behind saving: exclusive creation and replacement
// through a temporary file (reading is `core/file_read.h`). Failures carry
// the operating system's message.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "config_io/formats.h"

namespace vireloom::config_io::file_io {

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
