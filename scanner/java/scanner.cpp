#include "scanner/java/scanner.h"

#include <optional>
#include <utility>
#include <vector>

#include "scanner/java/module_scanner.h"
#include "scanner/java/package_finder.h"
#include "scanner/java/source_file.h"
#include "scanner/parallel.h"

namespace vireloom::scanner::java {

ScanResult<Workspace> scan_java_workspace(const std::filesystem::path& root,
                                          const ScanConfig& config) {
  // Reading the build files keeps one thread busy; the queries every
  // source file's parse needs compile meanwhile, so that the file
  // stream starts at full speed.
  std::optional<ScanResult<std::vector<BuildingBlock>>> read;
  parallel::invoke([&] { read = package_finder::read_java_workspace(root, config); },
                   [] { source_file::compile_queries(); });
  ScanResult<std::vector<BuildingBlock>> modules = std::move(*read);
  if (!modules) return std::unexpected(std::move(modules.error()));
  if (config.package_filter) retain_filtered_packages(*modules, *config.package_filter);
  if (!config.nested_scan) {
    const std::vector<std::string> names = package_block_names(*modules);
    for (BuildingBlock& module : *modules) retain_workspace_references(module.dependencies, names);
  }
  auto completed = module_scanner::scan_workspace_modules(std::move(*modules), root, config);
  if (!completed) return std::unexpected(std::move(completed.error()));
  return Workspace{std::move(*completed)};
}

ScanResult<Workspace> JavaScanner::scan_workspace(const std::filesystem::path& root,
                                                  const ScanConfig& config) const {
  return scan_java_workspace(root, config);
}

}  // namespace vireloom::scanner::java
