#include "scanner/rust/scanner.h"

#include <string>
#include <system_error>

#include <toml++/toml.h>

#include "config_io/file_io.h"

namespace vireloom::scanner::rust {

// Until the Rust package discovery and module pass land, a scan fails with a
// message, so that a multi-language scan skips Rust with its WARN line.
ScanResult<Workspace> RustScanner::scan_workspace(const std::filesystem::path& root,
                                                  const ScanConfig& config) const {
  return std::unexpected(ScanError{"Rust scanning is not available in this build"});
}

bool RustScanner::is_workspace_root(const std::filesystem::path& directory) const {
  // Only a regular file is read: a FIFO or a link to a device named
  // Cargo.toml in a scanned repository must not hang or exhaust the scan.
  const std::filesystem::path manifest_path = directory / "Cargo.toml";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(manifest_path, ec)) return false;
  auto contents = config_io::file_io::read_utf8_file(manifest_path);
  if (!contents) return false;
  try {
    return toml::parse(*contents).contains("workspace");
  } catch (const toml::parse_error&) {
    return false;
  }
}

}  // namespace vireloom::scanner::rust
