#include "scanner/kotlin/scanner.h"

#include <optional>
#include <utility>
#include <vector>

#include "scanner/kotlin/module_scanner.h"
#include "scanner/kotlin/package_finder.h"
#include "scanner/kotlin/gradle_parser.h"
#include "scanner/kotlin/package_hierarchy.h"
#include "scanner/parallel.h"

namespace vireloom::scanner::kotlin {

namespace {

ScanResult<Workspace> scan_modules(const std::filesystem::path& root, const ScanConfig& config) {
  // The walk for module folders needs nothing of the build scripts: it runs
  // beside their reading, and its WARN lines are written after theirs, where
  // a walk after the reading would have written them.
  std::optional<ScanResult<std::vector<BuildingBlock>>> read;
  std::optional<module_scanner::FoundModuleDirectories> found;
  parallel::invoke([&] { read = package_finder::read_kotlin_workspace(root, config); },
                   [&] { found = module_scanner::find_module_directories_quietly(root, config); });
  ScanResult<std::vector<BuildingBlock>> modules = std::move(*read);
  if (!modules) return std::unexpected(std::move(modules.error()));
  found->write_warnings();
  if (config.package_filter) retain_filtered_packages(*modules, *config.package_filter);
  auto completed = module_scanner::scan_workspace_modules(std::move(*modules), root, config,
                                                          std::move(found->directories));
  if (!completed) return std::unexpected(std::move(completed.error()));
  return Workspace{std::move(*completed)};
}

}  // namespace

ScanResult<Workspace> scan_kotlin_workspace(const std::filesystem::path& root,
                                            const ScanConfig& config) {
  // The queries every source file's parse needs, and the build scripts' own
  // query, compile while the settings are read (each costs as much as
  // parsing a large script), so that neither the build scripts nor the file
  // stream wait for them.
  std::optional<ScanResult<Workspace>> scanned;
  parallel::invoke([&] { scanned = scan_modules(root, config); },
                   [] { gradle_parser::compile_build_script_query(); },
                   [] { module_scanner::compile_queries(); });
  return std::move(*scanned);
}

ScanResult<Workspace> KotlinScanner::scan_workspace(const std::filesystem::path& root,
                                                    const ScanConfig& config) const {
  return scan_kotlin_workspace(root, config);
}

}  // namespace vireloom::scanner::kotlin
