#include "scanner/php/scanner.h"

namespace vireloom::scanner::php {

// Until the PHP package discovery and module pass land, a scan fails with a
// message, so that a multi-language scan skips PHP with its WARN line.
ScanResult<Workspace> PhpScanner::scan_workspace(const std::filesystem::path& root,
                                                 const ScanConfig& config) const {
  return std::unexpected(ScanError{"PHP scanning is not available in this build"});
}

}  // namespace vireloom::scanner::php
