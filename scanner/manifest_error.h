#pragma once
// The texts of a manifest that cannot be read or parsed. They name the file:
// a scan that meets many manifests (the roots below a directory, a
// workspace's members) must say which one failed.

#include <filesystem>
#include <string_view>

#include <fmt/format.h>

#include "core/text.h"
#include "scanner/contract.h"

namespace vireloom::scanner {

// "Failed to read {manifest}: {message}", the reader's message after the path.
inline ScanError manifest_read_error(const std::filesystem::path& manifest,
                                     std::string_view message) {
  return ScanError{fmt::format("Failed to read {}: {}", text::lossy_utf8(manifest.native()), message)};
}

// "Failed to parse {manifest}: {message}", the parser's message after the path.
inline ScanError manifest_parse_error(const std::filesystem::path& manifest,
                                      std::string_view message) {
  return ScanError{
      fmt::format("Failed to parse {}: {}", text::lossy_utf8(manifest.native()), message)};
}

}  // namespace vireloom::scanner
