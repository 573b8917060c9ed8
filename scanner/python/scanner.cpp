#include "scanner/python/scanner.h"

namespace vireloom::scanner::python {

// Until the Python package discovery and module pass land, a scan fails with a
// message, so that a multi-language scan skips Python with its WARN line.
ScanResult<Workspace> PythonScanner::scan_workspace(const std::filesystem::path& root,
                                                    const ScanConfig& config) const {
  return std::unexpected(ScanError{"Python scanning is not available in this build"});
}

}  // namespace vireloom::scanner::python
