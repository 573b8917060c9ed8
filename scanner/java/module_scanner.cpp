#include "scanner/java/module_scanner.h"

#include <algorithm>
#include <map>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "core/path_text.h"
#include "scanner/java/package_finder.h"
#include "scanner/jvm_modules.h"
#include "scanner/parallel.h"
#include "scanner/path_probe.h"

namespace vireloom::scanner::java::module_scanner {

namespace {

namespace fs = std::filesystem;
using source_file::MappingInputs;
using source_file::ReadFile;
using source_file::ScannedFile;

// The source files of one module, as listed before any is read.
struct ModuleFiles {
  std::string prefix;
  std::vector<fs::path> main;   // from "src/main/java", else "src": they declare its packages
  std::vector<fs::path> tests;  // from "src/test/java" when tests are included
};

std::string path_key(const fs::path& path) { return path.lexically_normal().string(); }

ScanResult<std::optional<ModuleFiles>> list_module_files(const BuildingBlock& module,
                                                         const fs::path& root,
                                                         const ScanConfig& config) {
  const std::optional<fs::path> directory = module_directory(module, root);
  if (!directory) return std::optional<ModuleFiles>{};
  ModuleFiles files{source_prefix(*directory), {}, {}};

  if (directory_exists(*directory / "src/main/java")) {
    auto listed = source_file::collect_java_files(*directory / "src/main/java", config, root);
    if (!listed) return std::unexpected(std::move(listed.error()));
    files.main = std::move(*listed);
  } else if (directory_exists(*directory / "src")) {
    auto listed = source_file::collect_java_files(*directory / "src", config, root);
    if (!listed) return std::unexpected(std::move(listed.error()));
    files.main = std::move(*listed);
  }
  if (config.include_tests && directory_exists(*directory / "src/test/java")) {
    auto listed = source_file::collect_java_files(*directory / "src/test/java", config, root);
    if (!listed) return std::unexpected(std::move(listed.error()));
    // "src" already holds "src/test/java" when there is no "src/main/java":
    // a file is scanned once however many listings reach it.
    std::unordered_set<std::string> listed_already;
    for (const fs::path& path : files.main) listed_already.insert(path_key(path));
    for (fs::path& path : *listed) {
      if (listed_already.insert(path_key(path)).second) files.tests.push_back(std::move(path));
    }
  }
  return std::optional<ModuleFiles>{std::move(files)};
}

// Reads and parses the files of all modules as one stream (see
// `jvm_modules::scan_source_sets`); unreadable files are left out.
std::vector<std::optional<ModuleSources>> read_module_sources(
    const std::vector<std::optional<ModuleFiles>>& listed) {
  std::vector<const std::vector<fs::path>*> sets;
  for (const std::optional<ModuleFiles>& module : listed) {
    if (!module) continue;
    sets.push_back(&module->main);
    sets.push_back(&module->tests);
  }
  std::vector<std::vector<ReadFile>> read =
      jvm_modules::scan_source_sets(sets, source_file::read_file);
  std::vector<std::optional<ModuleSources>> sources(listed.size());
  std::size_t set = 0;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (!listed[i]) continue;
    sources[i] = ModuleSources{listed[i]->prefix, std::move(read[set]), std::move(read[set + 1])};
    set += 2;
  }
  return sources;
}

MappingInputs mapping_inputs(const std::vector<BuildingBlock>& modules,
                             const std::vector<std::optional<ModuleSources>>& sources,
                             const ScanConfig& config) {
  MappingInputs inputs;
  inputs.module_names = package_block_names(modules);
  inputs.config = config;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    if (!sources[i]) continue;
    for (const ReadFile& file : sources[i]->main) {
      if (file.parsed.package != "default") {
        inputs.package_index.emplace(file.parsed.package, modules[i].name);
      }
    }
  }
  const std::unordered_set<std::string> names(inputs.module_names.begin(),
                                              inputs.module_names.end());
  std::unordered_set<std::string> seen;
  for (const BuildingBlock& module : modules) {
    for (const DependencyReference& reference : module.dependencies) {
      if (!names.contains(reference.package) && seen.insert(reference.package).second) {
        inputs.declared_externals.push_back(reference.package);
      }
    }
  }
  return inputs;
}

void collect_deps(const BuildingBlock& block, std::string_view module_name,
                  std::vector<DependencyReference>& out,
                  std::unordered_set<std::string>& named) {
  for (const DependencyReference& reference : block.dependencies) {
    if (reference.package.empty() || reference.package == module_name) continue;
    if (named.insert(reference.package).second) {
      out.push_back(DependencyReference::external(reference.package, reference.package));
    }
  }
  for (const BuildingBlock& child : block.children) collect_deps(child, module_name, out, named);
}

void complete_module(BuildingBlock& module, ModuleSources sources, const MappingInputs& inputs) {
  std::vector<ReadFile> files = std::move(sources.main);
  for (ReadFile& file : sources.tests) files.push_back(std::move(file));
  std::vector<ScannedFile> scanned = parallel::map(
      files, [&](const ReadFile& file) { return source_file::to_class_block(file, inputs); });

  std::vector<BuildingBlock> top = build_package_hierarchy(std::move(scanned), sources.prefix);
  std::uint64_t total = 0;
  for (BuildingBlock& block : top) {
    bubble_up_loc_recursive(block);
    total += *block.loc;
  }
  module.loc = total;
  aggregate_package_dependencies(top, module.name, module.dependencies);
  // Block paths so far are relative to the module directory.
  if (!module.path.empty()) {
    for (BuildingBlock& block : top) block.path = path_text::join(module.path, block.path);
  }
  for (BuildingBlock& block : top) fix_submodule_paths(block.children, block.path);
  module.children = std::move(top);
}

}  // namespace

std::optional<fs::path> module_directory(const BuildingBlock& module, const fs::path& root) {
  return jvm_modules::reachable_module_directory(module, root, package_finder::java_gradle_reading());
}

std::string source_prefix(const fs::path& module_dir) {
  if (directory_exists(module_dir / "src/main/java")) return "src/main/java";
  if (directory_exists(module_dir / "src")) return "src";
  return "src/main/java";
}

std::vector<BuildingBlock> build_package_hierarchy(std::vector<ScannedFile> files,
                                                   std::string_view prefix) {
  // Packages in ascending name order; classes keep file order within one.
  std::map<std::string, std::vector<BuildingBlock>> groups;
  for (ScannedFile& file : files) groups[file.package].push_back(std::move(file.block));

  std::vector<BuildingBlock> top;
  for (auto& [package, classes] : groups) {
    std::ranges::stable_sort(classes, {}, &BuildingBlock::name);
    std::vector<std::string_view> segments;
    std::string_view rest = package;
    while (true) {
      const std::size_t dot = rest.find('.');
      segments.push_back(rest.substr(0, dot));
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
    auto found = std::ranges::find(top, segments.front(), &BuildingBlock::name);
    if (found == top.end()) {
      top.push_back(BuildingBlock::with_path(std::string(segments.front()),
                                             path_text::join(prefix, segments.front()),
                                             BuildingBlockKind::Package, Language::Java));
      found = top.end() - 1;
    }
    if (segments.size() == 1) {
      for (BuildingBlock& block : classes) found->children.push_back(std::move(block));
    } else {
      insert_into_hierarchy_recursive(found->children,
                                      std::span<const std::string_view>(segments).subspan(1),
                                      std::move(classes), found->path);
    }
  }
  std::ranges::stable_sort(top, {}, &BuildingBlock::name);
  return top;
}

void insert_into_hierarchy_recursive(std::vector<BuildingBlock>& children,
                                     std::span<const std::string_view> segments,
                                     std::vector<BuildingBlock> classes,
                                     std::string_view parent_path) {
  if (segments.empty()) return;
  const std::string_view segment = segments.front();
  // Only package blocks hold sub-packages: a class of the same name is no
  // package.
  auto found = std::ranges::find_if(children, [&](const BuildingBlock& child) {
    return child.kind == BuildingBlockKind::Package && child.name == segment;
  });
  if (found == children.end()) {
    children.push_back(BuildingBlock::with_path(std::string(segment),
                                                path_text::join(parent_path, segment),
                                                BuildingBlockKind::Package, Language::Java));
    found = children.end() - 1;
  }
  if (segments.size() == 1) {
    for (BuildingBlock& block : classes) found->children.push_back(std::move(block));
    return;
  }
  insert_into_hierarchy_recursive(found->children, segments.subspan(1), std::move(classes),
                                  found->path);
}

void bubble_up_loc_recursive(BuildingBlock& block) {
  std::uint64_t total = block.loc.value_or(0);
  for (BuildingBlock& child : block.children) {
    bubble_up_loc_recursive(child);
    total += *child.loc;
  }
  block.loc = total;
}

void aggregate_package_dependencies(const std::vector<BuildingBlock>& blocks,
                                    std::string_view module_name,
                                    std::vector<DependencyReference>& out) {
  std::unordered_set<std::string> named;
  for (const DependencyReference& reference : out) named.insert(reference.package);
  for (const BuildingBlock& block : blocks) collect_deps(block, module_name, out, named);
}

void fix_submodule_paths(std::vector<BuildingBlock>& children, std::string_view parent_path) {
  for (BuildingBlock& child : children) {
    child.path = path_text::join(parent_path, child.name);
    fix_submodule_paths(child.children, child.path);
  }
}

ScanResult<std::vector<std::optional<ModuleSources>>> read_workspace_sources(
    const std::vector<BuildingBlock>& modules, const fs::path& root, const ScanConfig& config) {
  auto listed = parallel::try_map(modules, [&](const BuildingBlock& module) {
    return list_module_files(module, root, config);
  });
  if (!listed) return std::unexpected(std::move(listed.error()));
  return read_module_sources(*listed);
}

std::vector<BuildingBlock> complete_modules(std::vector<BuildingBlock> modules,
                                            std::vector<std::optional<ModuleSources>> sources,
                                            const ScanConfig& config) {
  const MappingInputs inputs = mapping_inputs(modules, sources, config);
  parallel::for_each_index(modules.size(), [&](std::size_t i) {
    if (sources[i]) complete_module(modules[i], std::move(*sources[i]), inputs);
  });
  return modules;
}

ScanResult<std::vector<BuildingBlock>> scan_workspace_modules(std::vector<BuildingBlock> modules,
                                                              const fs::path& root,
                                                              const ScanConfig& config) {
  auto sources = read_workspace_sources(modules, root, config);
  if (!sources) return std::unexpected(std::move(sources.error()));
  return complete_modules(std::move(modules), std::move(*sources), config);
}

}  // namespace vireloom::scanner::java::module_scanner
