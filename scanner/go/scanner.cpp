#include "scanner/go/scanner.h"

#include <system_error>

namespace vireloom::scanner::go {

// Until the Go package discovery and module pass land, a scan fails with a
// message, so that a multi-language scan skips Go with its WARN line.
ScanResult<Workspace> GoScanner::scan_workspace(const std::filesystem::path& root,
                                                const ScanConfig& config) const {
  return std::unexpected(ScanError{"Go scanning is not available in this build"});
}

bool GoScanner::is_workspace_root(const std::filesystem::path& directory) const {
  std::error_code ec;
  return std::filesystem::exists(directory / "go.work", ec);
}

}  // namespace vireloom::scanner::go
