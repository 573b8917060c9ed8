#include "scanner/kotlin/scanner.h"

#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "scanner/jvm_modules.h"
#include "scanner/kotlin/module_scanner.h"
#include "scanner/kotlin/package_finder.h"
#include "scanner/kotlin/package_hierarchy.h"
#include "scanner/performance/parallel.h"

namespace vireloom::scanner::kotlin {

namespace {

ScanResult<Workspace> scan_modules(const std::filesystem::path& root, const ScanConfig& config) {
  // Discovery keeps the build scripts' texts for later and its own warnings
  // unwritten; the walk for module folders, which needs nothing of it, runs
  // beside it.
  const jvm_modules::GradleReading& reading = package_finder::kotlin_gradle_reading();
  jvm_modules::PendingScripts pending;
  std::optional<ScanResult<std::vector<BuildingBlock>>> read;
  std::optional<module_scanner::FoundModuleDirectories> found;
  parallel::invoke([&] { read = jvm_modules::read_workspace(root, reading, config, pending); },
                   [&] { found = module_scanner::find_module_directories_quietly(root, config); });
  ScanResult<std::vector<BuildingBlock>> modules = std::move(*read);
  if (!modules) {
    jvm_modules::write_discovery_warnings(pending,
                                          jvm_modules::pending_dependencies({}, pending, reading));
    return std::unexpected(std::move(modules.error()));
  }
  if (config.package_filter) retain_filtered_packages(*modules, *config.package_filter);

  // What the build scripts declare is read before the source files, not
  // beside them: the sources do not need it, and reading the scripts
  // (compiling the Kotlin grammar's query above all) beside the file stream
  // slowed the stream as much as it saved and cost an eighth more processor
  // time (measured). Every warning comes in the order of a scan one step
  // after another: discovery's with the scripts', the walk's, the listings',
  // the files'.
  const jvm_modules::DeclaredDependencies declared =
      jvm_modules::pending_dependencies(*modules, pending, reading);
  jvm_modules::write_discovery_warnings(pending, declared);
  found->write_warnings();
  if (!found->directories) return std::unexpected(std::move(found->directories.error()));
  module_scanner::ListedSources listed(root, config);
  listed.list(*modules, *found->directories);
  auto sources = listed.read();
  if (!sources) return std::unexpected(std::move(sources.error()));

  for (std::size_t i = 0; i < modules->size(); ++i) {
    std::vector<DependencyReference>& references = (*modules)[i].dependencies;
    references.insert(references.end(),
                      std::make_move_iterator(declared.references[i].begin()),
                      std::make_move_iterator(declared.references[i].end()));
  }
  return Workspace{
      module_scanner::complete_modules(std::move(*modules), *sources, config)};
}

}  // namespace

ScanResult<Workspace> scan_kotlin_workspace(const std::filesystem::path& root,
                                            const ScanConfig& config) {
  return scan_modules(root, config);
}

ScanResult<Workspace> KotlinScanner::scan_workspace(const std::filesystem::path& root,
                                                    const ScanConfig& config) const {
  return scan_kotlin_workspace(root, config);
}

}  // namespace vireloom::scanner::kotlin
