#include "scanner/dart/scanner.h"

namespace vireloom::scanner::dart {

// Until the Dart package discovery and module pass land, a scan fails with a
// message, so that a multi-language scan skips Dart with its WARN line.
ScanResult<Workspace> DartScanner::scan_workspace(const std::filesystem::path& root,
                                                  const ScanConfig& config) const {
  return std::unexpected(ScanError{"Dart scanning is not available in this build"});
}

}  // namespace vireloom::scanner::dart
