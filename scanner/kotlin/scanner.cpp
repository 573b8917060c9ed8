#include "scanner/kotlin/scanner.h"

#include <utility>

#include "scanner/kotlin/module_scanner.h"
#include "scanner/kotlin/package_finder.h"

namespace vireloom::scanner::kotlin {

ScanResult<Workspace> scan_kotlin_workspace(const std::filesystem::path& root,
                                            const ScanConfig& config) {
  auto modules = package_finder::read_kotlin_workspace(root, config);
  if (!modules) return std::unexpected(std::move(modules.error()));
  if (config.package_filter) retain_filtered_packages(*modules, *config.package_filter);
  auto completed = module_scanner::scan_workspace_modules(std::move(*modules), root, config);
  if (!completed) return std::unexpected(std::move(completed.error()));
  return Workspace{std::move(*completed)};
}

ScanResult<Workspace> KotlinScanner::scan_workspace(const std::filesystem::path& root,
                                                    const ScanConfig& config) const {
  return scan_kotlin_workspace(root, config);
}

}  // namespace vireloom::scanner::kotlin
