#include "scanner/rust/scanner.h"

#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <toml++/toml.h>

#include "core/text.h"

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
  std::ifstream in(manifest_path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  const std::string contents = buffer.str();
  if (!text::is_valid_utf8(contents)) return false;
  try {
    const toml::table manifest = toml::parse(contents);
    return manifest.contains("workspace");
  } catch (const toml::parse_error&) {
    return false;
  }
}

}  // namespace vireloom::scanner::rust
