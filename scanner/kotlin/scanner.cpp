#include "scanner/kotlin/scanner.h"

namespace vireloom::scanner::kotlin {

// Until the Kotlin package discovery and module pass land, a scan fails with a
// message, so that a multi-language scan skips Kotlin with its WARN line.
ScanResult<Workspace> KotlinScanner::scan_workspace(const std::filesystem::path& root,
                                                    const ScanConfig& config) const {
  return std::unexpected(ScanError{"Kotlin scanning is not available in this build"});
}

}  // namespace vireloom::scanner::kotlin
