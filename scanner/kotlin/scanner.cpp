#include "scanner/kotlin/scanner.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "scanner/detection.h"
#include "scanner/java/package_finder.h"
#include "scanner/jvm_modules.h"
#include "scanner/kotlin/module_scanner.h"
#include "scanner/kotlin/package_finder.h"
#include "scanner/kotlin/package_hierarchy.h"
#include "scanner/performance/directory_index.h"
#include "scanner/performance/link_guard.h"
#include "scanner/performance/parallel.h"
#include "scanner/performance/presence.h"

namespace vireloom::scanner::kotlin {

namespace {

// A project whose "src/main/java" holds Kotlin files only is no Java module
// (the Java scan leaves it out), so the projects its script depends on, as
// the Java scan reads them, stay with its Kotlin module: a Groovy script's
// `project(':core')` is no Kotlin text, and the Kotlin reading misses it.
void keep_project_dependencies_of_kotlin_only_java_folders(std::vector<BuildingBlock>& modules,
                                                           const jvm_modules::PendingScripts& pending,
                                                           const std::filesystem::path& root,
                                                           const ScanConfig& config) {
  const std::vector<std::string> names = package_block_names(modules);
  std::optional<DirectoryIndex> own_index;
  const DirectoryIndex* index = config.directory_index.get();
  if (index == nullptr) index = &own_index.emplace();
  const Presence presence(index);
  const std::optional<std::filesystem::path> boundary = link_guard::resolved_boundary(root, config);
  const jvm_modules::GradleReading& java = java::package_finder::java_gradle_reading();
  for (BuildingBlock& module : modules) {
    auto script = pending.scripts.find(module.path);
    if (script == pending.scripts.end()) continue;
    const std::optional<std::filesystem::path> directory =
        jvm_modules::reachable_module_directory(module, root, presence);
    if (!directory || !detection::holds_kotlin_only_java_folder(*directory, *index, boundary)) {
      continue;
    }
    for (const std::string& project : java.declared_dependencies(script->second)) {
      const bool named = std::ranges::any_of(module.dependencies, [&](const DependencyReference& r) {
        return r.package == project;
      });
      if (!named && project != module.name && std::ranges::find(names, project) != names.end()) {
        module.dependencies.push_back(DependencyReference::external(project, project));
      }
    }
  }
}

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
  keep_project_dependencies_of_kotlin_only_java_folders(*modules, pending, root, config);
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
