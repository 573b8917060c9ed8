/*
 * Joins the stages of a PHP scan: the package read from the root's manifest passes the optional
 * name filter and then goes to the module scanner.
 */
#include "scanner/php/scanner.h"

#include <utility>

#include "scanner/php/module_scanner.h"
#include "scanner/php/package_finder.h"

namespace vireloom::scanner::php {

ScanResult<Workspace> scan_php_workspace(const std::filesystem::path& root,
                                         const ScanConfig& config) {
  auto packages = package_finder::read_php_workspace(root);
  if (!packages) return std::unexpected(std::move(packages.error()));
  // An absent filter keeps the package, while an empty name list drops it and leaves no packages
  // for the module scan.
  if (config.package_filter) retain_filtered_packages(*packages, *config.package_filter);
  return module_scanner::scan_workspace_modules(std::move(*packages), root, config);
}

ScanResult<Workspace> PhpScanner::scan_workspace(const std::filesystem::path& root,
                                                 const ScanConfig& config) const {
  return scan_php_workspace(root, config);
}

}  // namespace vireloom::scanner::php
