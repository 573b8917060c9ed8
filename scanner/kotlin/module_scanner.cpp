#include "scanner/kotlin/module_scanner.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "core/path_text.h"
#include "core/text.h"
#include "scanner/jvm_modules.h"
#include "scanner/kotlin/package_hierarchy.h"
#include "scanner/performance/link_guard.h"
#include "scanner/performance/parallel.h"
#include "scanner/performance/walk.h"
#include "scanner/performance/path_probe.h"

namespace vireloom::scanner::kotlin::module_scanner {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kModuleSearchDepth = 5;

// Module folders are matched to module blocks by their relative path, the
// way discovery writes it ("/"-separated, component-wise normal).
std::string path_key(std::string_view path) {
  std::string key = path_text::normalize(text::lossy_utf8(path));
  return key == "." ? std::string() : key;
}

// The source files of one module, as listed before any is read.
struct ModuleFiles {
  bool located = false;
  std::vector<fs::path> main;
  std::vector<fs::path> test;
  std::vector<fs::path> android_test;
};

// The folders of `folders` that lie in `directory` (itself included): the
// only ones a walk of it can meet, so that its per-entry test stays short
// however many modules the workspace has.
std::vector<fs::path> folders_below(const std::vector<fs::path>& folders,
                                    const fs::path& directory) {
  std::vector<fs::path> inside;
  for (const fs::path& folder : folders) {
    if (strip_path_prefix(folder, directory)) inside.push_back(folder);
  }
  return inside;
}

// Files of each directory in turn; the error is the first failing walk's.
ScanResult<std::vector<fs::path>> collect_all(const std::vector<fs::path>& directories,
                                              const ScanConfig& config, const fs::path& root,
                                              const std::vector<fs::path>& skip,
                                              std::vector<std::string>& warnings) {
  std::vector<fs::path> files;
  for (const fs::path& directory : directories) {
    auto found =
        collect_kotlin_files(directory, config, root, folders_below(skip, directory), &warnings);
    if (!found) return std::unexpected(std::move(found.error()));
    files.insert(files.end(), std::make_move_iterator(found->begin()),
                 std::make_move_iterator(found->end()));
  }
  return files;
}

ScanResult<ModuleFiles> list_module_files(const BuildingBlock& module,
                                          const ModuleDirectories& directories,
                                          const std::vector<fs::path>& module_directories,
                                          const fs::path& root, const ScanConfig& config,
                                          std::vector<std::string>& warnings) {
  ModuleFiles files;
  auto found = directories.find(path_key(module.path));
  if (found == directories.end()) return files;
  files.located = true;
  const SourceDirectories sources = source_directories(found->second);
  // Another module's folder inside this module's sources (a module at "src"
  // below a root whose sources are "src") holds that module's files, not
  // this one's: each file belongs to one module only.
  std::vector<fs::path> others;
  for (const fs::path& directory : module_directories) {
    if (directory != found->second) others.push_back(directory);
  }
  if (sources.main) {
    // A main source directory of "src" holds the test source sets too; they
    // are scanned as tests (or not at all), never twice.
    std::vector<fs::path> skip = others;
    skip.insert(skip.end(), sources.test.begin(), sources.test.end());
    skip.insert(skip.end(), sources.android_test.begin(), sources.android_test.end());
    auto main =
        collect_kotlin_files(*sources.main, config, root, folders_below(skip, *sources.main),
                             &warnings);
    if (!main) return std::unexpected(std::move(main.error()));
    files.main = std::move(*main);
  }
  if (config.include_tests) {
    auto test = collect_all(sources.test, config, root, others, warnings);
    if (!test) return std::unexpected(std::move(test.error()));
    files.test = std::move(*test);
    auto android_test = collect_all(sources.android_test, config, root, others, warnings);
    if (!android_test) return std::unexpected(std::move(android_test.error()));
    files.android_test = std::move(*android_test);
  }
  return files;
}

// A file read, with the warning its reading wants written.
struct ReadFile {
  KotlinFile file;
  std::vector<std::string> warnings;
};

// Reads every listed file of every module as one stream (see
// `jvm_modules::scan_source_sets`); the files' warnings go to `warnings` in
// file order.
std::vector<ModuleSources> read_module_sources(const std::vector<ModuleFiles>& listed,
                                               std::vector<std::string>& warnings) {
  std::vector<const std::vector<fs::path>*> sets;
  for (const ModuleFiles& module : listed) {
    sets.insert(sets.end(), {&module.main, &module.test, &module.android_test});
  }
  std::vector<std::vector<ReadFile>> read =
      jvm_modules::scan_source_sets(sets, [](const fs::path& path) -> std::optional<ReadFile> {
        ReadFile read;
        std::optional<KotlinFile> file = read_kotlin_file(path, read.warnings);
        if (!file) return std::nullopt;
        read.file = std::move(*file);
        return read;
      });
  auto take = [&](std::vector<ReadFile>& from, std::vector<KotlinFile>& into) {
    for (ReadFile& file : from) {
      into.push_back(std::move(file.file));
      for (std::string& warning : file.warnings) warnings.push_back(std::move(warning));
    }
  };
  std::vector<ModuleSources> sources(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    sources[i].located = listed[i].located;
    take(read[3 * i], sources[i].main);
    take(read[3 * i + 1], sources[i].test);
    take(read[3 * i + 2], sources[i].android_test);
  }
  return sources;
}

// Declared package → the first module, in module order, whose main sources
// declare it, else the first whose test sources do: a package that only
// tests declare (shared test helpers, say) still belongs to its module.
PackageIndex build_package_index(const std::vector<BuildingBlock>& modules,
                                 const std::vector<ModuleSources>& sources) {
  PackageIndex index;
  for (const auto source_set :
       {&ModuleSources::main, &ModuleSources::test, &ModuleSources::android_test}) {
    for (std::size_t i = 0; i < modules.size(); ++i) {
      for (const KotlinFile& file : sources[i].*source_set) {
        if (file.package != "default") index.emplace(file.package, modules[i].name);
      }
    }
  }
  return index;
}

std::vector<std::string> external_names_of(const std::vector<BuildingBlock>& modules,
                                           const std::vector<std::string>& module_names) {
  std::set<std::string> names;
  for (const std::string& name : referenced_package_set(modules)) {
    if (std::ranges::find(module_names, name) == module_names.end()) names.insert(name);
  }
  return {names.begin(), names.end()};
}

BuildingBlock test_source_set(std::string_view name, const std::vector<KotlinFile>& files,
                              const ResolveContext& context) {
  BuildingBlock block = BuildingBlock::with_path(std::string(name), std::string(name),
                                                 BuildingBlockKind::Directory, Language::Kotlin);
  build_package_hierarchy(files, context, block.children);
  std::uint64_t total = 0;
  for (const BuildingBlock& child : block.children) total += child.loc.value_or(0);
  block.loc = total;
  return block;
}

void fill_module(BuildingBlock& module, const ModuleSources& sources,
                 const ResolveContext& context) {
  if (!sources.located) return;
  const std::string module_path = module.path;
  build_package_hierarchy(sources.main, context, module.children);
  if (!sources.test.empty()) {
    module.children.push_back(test_source_set("test", sources.test, context));
  }
  if (!sources.android_test.empty()) {
    module.children.push_back(test_source_set("androidTest", sources.android_test, context));
  }
  std::uint64_t total = 0;
  for (const BuildingBlock& child : module.children) total += child.loc.value_or(0);
  module.loc = total;

  std::set<std::string> imported;
  collect_module_dependencies(module.children, module.name, imported);
  for (const std::string& name : imported) {
    const bool declared = std::ranges::any_of(
        module.dependencies, [&](const DependencyReference& ref) { return ref.package == name; });
    if (!declared) module.dependencies.push_back(DependencyReference::external(name, name));
  }
  fix_module_paths_recursive(module.children, module_path);
}

}  // namespace

SourceDirectories source_directories(const fs::path& module_directory) {
  SourceDirectories found;
  for (const char* candidate : {"src/main/kotlin", "src/main/java", "src"}) {
    if (directory_exists(module_directory / candidate)) {
      found.main = module_directory / candidate;
      break;
    }
  }
  for (const char* candidate : {"src/test/kotlin", "src/test/java"}) {
    if (directory_exists(module_directory / candidate))
      found.test.push_back(module_directory / candidate);
  }
  for (const char* candidate : {"src/androidTest/kotlin", "src/androidTest/java"}) {
    if (directory_exists(module_directory / candidate)) {
      found.android_test.push_back(module_directory / candidate);
    }
  }
  return found;
}

FoundModuleDirectories find_module_directories_quietly(const fs::path& root,
                                                      const ScanConfig& config) {
  FoundModuleDirectories found;
  ModuleDirectories directories;
  std::optional<ScanError> failure;
  walk::Options options;
  options.max_depth = kModuleSearchDepth;
  options.index = config.directory_index.get();
  const std::optional<fs::path> boundary = link_guard::resolved_boundary(root, config);
  walk::walk(root, options, default_exclusion_filter(root), [&](walk::Item item) {
    if (!item) {
      failure = ScanError{item.error().message()};
      return walk::Control::Stop;
    }
    // Links are not followed by the walk: a module folder that is a link to
    // a directory shows up as a link entry and still counts.
    const bool linked_directory = item->is_symlink && directory_exists(item->path);
    if (!item->is_directory() && !linked_directory) return walk::Control::Continue;
    const fs::path& directory = item->path;
    if (path_exists(directory / "build.gradle.kts") || path_exists(directory / "build.gradle") ||
        path_exists(directory / "pom.xml")) {
      if (linked_directory && !link_guard::resolves_within(directory, boundary)) {
        found.warnings.push_back(link_guard::outside_link_warning(directory));
        return walk::Control::Continue;
      }
      std::optional<fs::path> relative = strip_path_prefix(directory, root);
      directories[path_key(relative ? relative->native() : directory.native())] = directory;
    }
    return walk::Control::Continue;
  });
  if (failure) {
    found.directories = std::unexpected(std::move(*failure));
  } else {
    found.directories = std::move(directories);
  }
  return found;
}

ScanResult<ModuleDirectories> find_module_directories(const fs::path& root,
                                                      const ScanConfig& config) {
  FoundModuleDirectories found = find_module_directories_quietly(root, config);
  found.write_warnings();
  return std::move(found.directories);
}

void FoundModuleDirectories::write_warnings() const {
  for (const std::string& warning : warnings) log::warn("{}", warning);
}

ScanResult<std::vector<BuildingBlock>> scan_workspace_modules(std::vector<BuildingBlock> modules,
                                                              const fs::path& root,
                                                              const ScanConfig& config) {
  return scan_workspace_modules(std::move(modules), root, config,
                                find_module_directories(root, config));
}

ScanResult<std::vector<BuildingBlock>> scan_workspace_modules(
    std::vector<BuildingBlock> modules, const fs::path& root, const ScanConfig& config,
    ScanResult<ModuleDirectories> directories) {
  WorkspaceSources read = read_workspace_sources(modules, root, config, std::move(directories));
  for (const std::string& warning : read.warnings) log::warn("{}", warning);
  if (!read.sources) return std::unexpected(std::move(read.sources.error()));
  return complete_modules(std::move(modules), *read.sources, config);
}

WorkspaceSources read_workspace_sources(const std::vector<BuildingBlock>& modules,
                                        const fs::path& root, const ScanConfig& config,
                                        ScanResult<ModuleDirectories> directories) {
  WorkspaceSources read;
  if (!directories) {
    read.sources = std::unexpected(std::move(directories.error()));
    return read;
  }
  if (modules.empty()) return read;

  std::vector<fs::path> module_directories;
  for (const BuildingBlock& module : modules) {
    auto found = directories->find(path_key(module.path));
    if (found != directories->end()) module_directories.push_back(found->second);
  }
  // Every module is listed; the first failure in module order ends the pass,
  // with the warnings of the listings before it.
  struct Listed {
    ScanResult<ModuleFiles> files;
    std::vector<std::string> warnings;
  };
  std::vector<Listed> listed = parallel::map(modules, [&](const BuildingBlock& module) {
    Listed one;
    one.files = list_module_files(module, *directories, module_directories, root, config,
                                  one.warnings);
    return one;
  });
  std::vector<ModuleFiles> files;
  files.reserve(listed.size());
  for (Listed& module : listed) {
    for (std::string& warning : module.warnings) read.warnings.push_back(std::move(warning));
    if (!module.files) {
      read.sources = std::unexpected(std::move(module.files.error()));
      return read;
    }
    files.push_back(std::move(*module.files));
  }
  read.sources = read_module_sources(files, read.warnings);
  return read;
}

std::vector<BuildingBlock> complete_modules(std::vector<BuildingBlock> modules,
                                            const std::vector<ModuleSources>& sources,
                                            const ScanConfig& config) {
  if (modules.empty()) return modules;
  const PackageIndex index = build_package_index(modules, sources);
  const std::vector<std::string> module_names = package_block_names(modules);
  const std::vector<std::string> external_names = external_names_of(modules, module_names);
  const ResolveContext context{index, external_names, config.nested_scan};

  parallel::for_each_index(modules.size(),
                           [&](std::size_t i) { fill_module(modules[i], sources[i], context); });
  return modules;
}

}  // namespace vireloom::scanner::kotlin::module_scanner
