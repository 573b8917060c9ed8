#include "scanner/java/scanner.h"

#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "scanner/java/module_scanner.h"
#include "scanner/java/package_finder.h"
#include "scanner/java/source_file.h"
#include "scanner/jvm_modules.h"
#include "scanner/performance/parallel.h"

namespace vireloom::scanner::java {

namespace {

ScanResult<Workspace> scan_modules(const std::filesystem::path& root, const ScanConfig& config) {
  const jvm_modules::GradleReading& reading = package_finder::java_gradle_reading();
  jvm_modules::PendingScripts pending;
  auto modules = jvm_modules::read_workspace(root, reading, config, pending);
  if (!modules) return std::unexpected(std::move(modules.error()));
  if (config.package_filter) retain_filtered_packages(*modules, *config.package_filter);

  // What the Gradle build scripts declare is needed only once the imports
  // are mapped: it is read side by side with the listing of the source
  // folders; the files are read after, all at once.
  jvm_modules::DeclaredDependencies declared;
  module_scanner::ListedSources listed(root, config);
  parallel::invoke(
      [&] { declared = jvm_modules::pending_dependencies(*modules, pending, reading); },
      [&] { listed.list(*modules); });
  auto sources = listed.read();
  if (!sources) return std::unexpected(std::move(sources.error()));
  for (std::size_t i = 0; i < modules->size(); ++i) {
    std::vector<DependencyReference>& references = (*modules)[i].dependencies;
    references.insert(references.end(),
                      std::make_move_iterator(declared.references[i].begin()),
                      std::make_move_iterator(declared.references[i].end()));
  }
  module_scanner::drop_kotlin_only_modules(*modules, *sources, root, config);
  if (!config.nested_scan) {
    const std::vector<std::string> names = package_block_names(*modules);
    for (BuildingBlock& module : *modules) retain_workspace_references(module.dependencies, names);
  }
  return Workspace{
      module_scanner::complete_modules(std::move(*modules), std::move(*sources), config)};
}

}  // namespace

ScanResult<Workspace> scan_java_workspace(const std::filesystem::path& root,
                                          const ScanConfig& config) {
  // The queries every source file's parse needs compile while the build
  // files are read and the sources listed, so that the file stream starts at
  // full speed.
  std::optional<ScanResult<Workspace>> scanned;
  parallel::invoke([&] { scanned = scan_modules(root, config); },
                   [] { source_file::compile_queries(); });
  return std::move(*scanned);
}

ScanResult<Workspace> JavaScanner::scan_workspace(const std::filesystem::path& root,
                                                  const ScanConfig& config) const {
  return scan_java_workspace(root, config);
}

}  // namespace vireloom::scanner::java
