/*
 * Uses the std::filesystem overloads that take an error code, so a failed query returns false
 * instead of throwing, and the code itself is dropped.
 */
#include "scanner/performance/path_probe.h"

#include <system_error>

namespace vireloom::scanner {

namespace fs = std::filesystem;

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool directory_exists(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool regular_file_exists(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace vireloom::scanner
