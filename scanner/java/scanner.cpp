#include "scanner/java/scanner.h"

namespace vireloom::scanner::java {

// Until the Java package discovery and module pass land, a scan fails with a
// message, so that a multi-language scan skips Java with its WARN line.
ScanResult<Workspace> JavaScanner::scan_workspace(const std::filesystem::path& root,
                                                  const ScanConfig& config) const {
  return std::unexpected(ScanError{"Java scanning is not available in this build"});
}

}  // namespace vireloom::scanner::java
