/*
 * Runs a Go scan in order: find the modules, drop those the package filter does not name, then
 * scan the rest; a failed search ends it with that error.
 */
#include "scanner/go/scanner.h"

#include <system_error>
#include <utility>

#include "scanner/go/module_scanner.h"
#include "scanner/go/package_finder.h"

namespace vireloom::scanner::go {

ScanResult<Workspace> scan_go_workspace(const std::filesystem::path& root,
                                        const ScanConfig& config) {
  auto packages = package_finder::read_go_workspace(root, config);
  if (!packages) return std::unexpected(std::move(packages.error()));
  // Clashing modules are already renamed here, so the filter has to use names like a/pkg. A filter
  // that is set but empty keeps nothing, unlike an absent one.
  if (config.package_filter) retain_filtered_packages(*packages, *config.package_filter);
  return module_scanner::scan_workspace_modules(std::move(*packages), root, config);
}

ScanResult<Workspace> GoScanner::scan_workspace(const std::filesystem::path& root,
                                                const ScanConfig& config) const {
  return scan_go_workspace(root, config);
}

bool GoScanner::is_workspace_root(const std::filesystem::path& directory) const {
  std::error_code ec;
  // With the error code, a path that cannot be checked gives false instead of an exception.
  return std::filesystem::exists(directory / "go.work", ec);
}

}  // namespace vireloom::scanner::go
