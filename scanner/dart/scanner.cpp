/*
 * Finds the packages, narrows them by the optional filter and hands the rest to the module
 * scanner; a failed search is returned as it is.
 */
#include "scanner/dart/scanner.h"

#include <utility>

#include "scanner/dart/module_scanner.h"
#include "scanner/dart/package_finder.h"

namespace vireloom::scanner::dart {

ScanResult<Workspace> scan_dart_workspace(const std::filesystem::path& root,
                                          const ScanConfig& config) {
  auto packages = package_finder::read_dart_workspace(root, config.directory_index.get());
  if (!packages) return std::unexpected(std::move(packages.error()));
  // Filtering comes before the module scan, so imports of a dropped package no longer count as
  // imports of a scanned one.
  if (config.package_filter) retain_filtered_packages(*packages, *config.package_filter);
  return Workspace{module_scanner::scan_workspace_modules(std::move(*packages), root, config)};
}

ScanResult<Workspace> DartScanner::scan_workspace(const std::filesystem::path& root,
                                                  const ScanConfig& config) const {
  return scan_dart_workspace(root, config);
}

}  // namespace vireloom::scanner::dart
