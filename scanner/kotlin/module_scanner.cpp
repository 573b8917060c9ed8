/*
 * Finds the folders of a workspace's modules, reads their Kotlin files and fills each module block
 * with packages, `loc` totals and dependencies. A depth-limited walk maps relative paths to
 * folders, ListedSources lists and then reads the files, and complete_modules indexes all modules
 * before filling them in parallel. Modules and their sources travel in separate vectors matched by
 * position, so neither may be reordered or shortened on the way. An error from the folder walk or
 * the listing ends the scan, while warnings about single folders do not.
 */
#include "scanner/kotlin/module_scanner.h"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_set>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "core/path_text.h"
#include "core/text.h"
#include "scanner/jvm_modules.h"
#include "scanner/kotlin/package_finder.h"
#include "scanner/kotlin/package_hierarchy.h"
#include "scanner/performance/link_guard.h"
#include "scanner/performance/parallel.h"
#include "scanner/performance/walk.h"
#include "scanner/performance/presence.h"

namespace vireloom::scanner::kotlin::module_scanner {

namespace {

namespace fs = std::filesystem;

// Limits the walk for build files. A folder with a build file below this depth does not enter the
// map, and the lookup by path in ListedSources::list turns it down as well.
constexpr std::size_t kModuleSearchDepth = 5;

// Module folders are matched to module blocks by their relative path, the
// way discovery writes it ("/"-separated, component-wise normal).
std::string path_key(std::string_view path) {
  std::string key = path_text::normalize(text::lossy_utf8(path));
  return key == "." ? std::string() : key;
}

// The folders of `folders` that lie in `directory` (itself included): the
// only ones a listing of it can meet, so that its per-entry test stays short
// however many modules the workspace has.
std::vector<fs::path> folders_below(const std::vector<fs::path>& folders,
                                    const fs::path& directory) {
  std::vector<fs::path> inside;
  for (const fs::path& folder : folders) {
    if (strip_path_prefix(folder, directory)) inside.push_back(folder);
  }
  return inside;
}

// The source sets of a module: main sources (no block), then the test sets.
struct SourceSet {
  // A pointer to member picks one of the three file lists, so that one loop can serve them all
  // through `sources.*set.files`.
  std::vector<KotlinFile> ModuleSources::*files;
  std::string_view block;
};
// The order matters: both index builders loop over the sets outermost, which puts every module's
// main sources ahead of any test source.
constexpr std::array<SourceSet, 3> kSourceSets{{{&ModuleSources::main, ""},
                                                {&ModuleSources::test, "test"},
                                                {&ModuleSources::android_test, "androidTest"}}};

// Declared package → the source sets declaring it: the main sources of every
// module in module order, then the test sets; a package that only tests
// declare (shared test helpers, say) still belongs to its module.
PackageIndex build_package_index(const std::vector<BuildingBlock>& modules,
                                 const std::vector<ModuleSources>& sources) {
  PackageIndex index;
  for (const SourceSet& set : kSourceSets) {
    for (std::size_t i = 0; i < modules.size(); ++i) {
      for (const KotlinFile& file : sources[i].*set.files) {
        if (file.package == "default") continue;
        std::vector<jvm_modules::Declarer>& declarers = index[file.package];
        jvm_modules::Declarer declarer{modules[i].name, std::string(set.block)};
        // Looking at the last entry is enough to avoid repeats, because the files of one set of
        // one module come one after another: three files of package a.b in one module add a single
        // declarer.
        if (declarers.empty() || declarers.back() != declarer) {
          declarers.push_back(std::move(declarer));
        }
      }
    }
  }
  return index;
}

// The files declaring each top-level name, module by module; main sources of
// every module first, then tests.
Declarations index_declarations(const std::vector<BuildingBlock>& modules,
                                const std::vector<ModuleSources>& sources) {
  Declarations declarations;
  for (const SourceSet& set : kSourceSets) {
    for (std::size_t i = 0; i < modules.size(); ++i) {
      for (const KotlinFile& file : sources[i].*set.files) {
        if (file.package == "default") continue;
        const std::string name = file_block_name(file.path);
        // Builds the path of the file's block inside its module. Package "a.b" and file block
        // "Util" give "a::b::Util" for main sources and "test::a::b::Util" for the test set.
        std::string path = set.block.empty() ? std::string() : std::string(set.block) + "::";
        for (char c : file.package) {
          if (c == '.') {
            path += "::";
          } else {
            path.push_back(c);
          }
        }
        path += "::" + name;
        const DeclaringFile declaring{modules[i].name, std::string(set.block), path};
        for (const std::string& declared : file.declarations) {
          // Keys are the package, a dot and the name, as in "a.b.Foo". A name declared in several
          // files keeps all of them, in the order of the loops.
          declarations.by_name[file.package + "." + declared].push_back(declaring);
        }
        declarations.by_file_name[file.package + "." + name].push_back(declaring);
      }
    }
  }
  return declarations;
}

// Keeps the referenced package names that are no module's block name. The set drops repeats and
// sorts, so the result does not depend on the order of the modules.
std::vector<std::string> external_names_of(const std::vector<BuildingBlock>& modules,
                                           const std::vector<std::string>& module_names) {
  std::set<std::string> names;
  for (const std::string& name : referenced_package_set(modules)) {
    if (std::ranges::find(module_names, name) == module_names.end()) names.insert(name);
  }
  return {names.begin(), names.end()};
}

BuildingBlock test_source_set(std::string_view module, std::string_view name,
                              const std::vector<KotlinFile>& files,
                              const ResolveContext& context) {
  BuildingBlock block = BuildingBlock::with_path(std::string(name), std::string(name),
                                                 BuildingBlockKind::Directory, Language::Kotlin);
  build_package_hierarchy(files, context, {module, name}, block.children);
  // Sums the direct children only. A child without a `loc` counts as 0, so the block always ends
  // up with a number.
  std::uint64_t total = 0;
  for (const BuildingBlock& child : block.children) total += child.loc.value_or(0);
  block.loc = total;
  return block;
}

void fill_module(BuildingBlock& module, const ModuleSources& sources,
                 const ResolveContext& context) {
  // A module without a known folder stays exactly as it came in, including its `loc` and its
  // dependencies.
  if (!sources.located) return;
  const std::string module_path = module.path;
  build_package_hierarchy(sources.main, context, {module.name, ""}, module.children);
  for (const SourceSet& set : kSourceSets) {
    const std::vector<KotlinFile>& files = sources.*set.files;
    // The main packages already sit directly under the module, and a test set without files gets
    // no block.
    if (set.block.empty() || files.empty()) continue;
    module.children.push_back(test_source_set(module.name, set.block, files, context));
  }
  // Counted after the test blocks are in place, so they are part of the total: packages of 120 and
  // a test block of 30 give 150.
  std::uint64_t total = 0;
  for (const BuildingBlock& child : module.children) total += child.loc.value_or(0);
  module.loc = total;

  std::set<std::string> imported;
  collect_module_dependencies(module.children, module.name, imported);
  for (const std::string& name : imported) {
    // A dependency the module already lists under this package name is kept as it is. The others
    // are appended in name order, since `imported` is sorted.
    const bool declared = std::ranges::any_of(
        module.dependencies, [&](const DependencyReference& ref) { return ref.package == name; });
    if (!declared) module.dependencies.push_back(DependencyReference::external(name, name));
  }
  // Comes after all children are added, so that the test blocks get their paths fixed too.
  fix_module_paths_recursive(module.children, module_path);
}

}  // namespace

// Main folders are those of the two usual ones that exist, or "src" when neither does. Test
// folders are looked up regardless, because ListedSources::list also needs them to keep test files
// out of a "src" listing.
SourceDirectories source_directories(const fs::path& module_directory,
                                     const Presence& presence) {
  SourceDirectories found;
  // The Kotlin Gradle plugin compiles the Kotlin files of "src/main/java" as
  // well (Android Studio puts them there).
  for (const char* candidate : {"src/main/kotlin", "src/main/java"}) {
    if (presence.is_directory(module_directory / candidate)) {
      found.main.push_back(module_directory / candidate);
    }
  }
  if (found.main.empty() && presence.is_directory(module_directory / "src")) {
    found.main.push_back(module_directory / "src");
  }
  for (const char* candidate : {"src/test/kotlin", "src/test/java"}) {
    if (presence.is_directory(module_directory / candidate))
      found.test.push_back(module_directory / candidate);
  }
  for (const char* candidate : {"src/androidTest/kotlin", "src/androidTest/java"}) {
    if (presence.is_directory(module_directory / candidate)) {
      found.android_test.push_back(module_directory / candidate);
    }
  }
  return found;
}

// Writes nothing to the log itself: warnings come back beside the directories, and the caller
// chooses when to call write_warnings.
FoundModuleDirectories find_module_directories_quietly(const fs::path& root,
                                                      const ScanConfig& config) {
  FoundModuleDirectories found;
  ModuleDirectories directories;
  std::optional<ScanError> failure;
  walk::Options options;
  options.max_depth = kModuleSearchDepth;
  options.index = config.directory_index.get();
  // Resolved once before the walk, since every linked module folder is checked against the same
  // boundary.
  const std::optional<fs::path> boundary = link_guard::resolved_boundary(root, config);
  const Presence presence(config.directory_index.get());
  walk::walk(root, options, default_exclusion_filter(root), [&](walk::Item item) {
    if (!item) {
      // The callback can only return a control value, so the error is kept outside it and turned
      // into the result after the walk.
      failure = ScanError{item.error().message()};
      return walk::Control::Stop;
    }
    // Links are not followed by the walk: a module folder that is a link to
    // a directory shows up as a link entry and still counts.
    const bool linked_directory = item->is_symlink && presence.is_directory(item->path);
    if (!item->is_directory() && !linked_directory) return walk::Control::Continue;
    const fs::path& directory = item->path;
    if (presence.exists(directory / "build.gradle.kts") ||
        presence.exists(directory / "build.gradle") || presence.exists(directory / "pom.xml")) {
      // Checked only once a build file has been seen, so links to other directories cause no
      // warning. A link that leads outside is skipped, and the walk goes on.
      if (linked_directory && !link_guard::resolves_within(directory, boundary)) {
        found.warnings.push_back(link_guard::outside_link_warning(directory));
        return walk::Control::Continue;
      }
      // With root "/w" the folder "/w/libs/util" is stored under "libs/util". If no relative path
      // can be formed, the full path serves as the key.
      std::optional<fs::path> relative = strip_path_prefix(directory, root);
      directories[path_key(relative ? relative->native() : directory.native())] = directory;
    }
    // The walk continues below a module folder too, so modules nested in it are found.
    return walk::Control::Continue;
  });
  if (failure) {
    // After an error the folders collected so far are dropped, but the warnings remain in `found`.
    found.directories = std::unexpected(std::move(*failure));
  } else {
    found.directories = std::move(directories);
  }
  return found;
}

ScanResult<ModuleDirectories> find_module_directories(const fs::path& root,
                                                      const ScanConfig& config) {
  FoundModuleDirectories found = find_module_directories_quietly(root, config);
  // Written before the result is looked at, so the warnings reach the log even when the walk
  // failed.
  found.write_warnings();
  return std::move(found.directories);
}

void FoundModuleDirectories::write_warnings() const {
  for (const std::string& warning : warnings) log::warn("{}", warning);
}

// Runs the folder search itself and logs its warnings; the other overload is for a caller that
// already holds the directories.
ScanResult<std::vector<BuildingBlock>> scan_workspace_modules(std::vector<BuildingBlock> modules,
                                                              const fs::path& root,
                                                              const ScanConfig& config) {
  return scan_workspace_modules(std::move(modules), root, config,
                                find_module_directories(root, config));
}

ScanResult<std::vector<BuildingBlock>> scan_workspace_modules(
    std::vector<BuildingBlock> modules, const fs::path& root, const ScanConfig& config,
    ScanResult<ModuleDirectories> directories) {
  if (!directories) return std::unexpected(std::move(directories.error()));
  // The order is fixed: list records which listings belong to which module, and read depends on
  // those records.
  ListedSources listed(root, config);
  listed.list(modules, *directories);
  auto sources = listed.read();
  if (!sources) return std::unexpected(std::move(sources.error()));
  return complete_modules(std::move(modules), *sources, config);
}

ListedSources::ListedSources(const fs::path& root, const ScanConfig& config)
    : root_(root),
      config_(config),
      pass_(root, config, "kt", [](const fs::path& path, std::vector<std::string>& warnings) {
        return read_kotlin_file(path, warnings);
      }) {}

void ListedSources::list(const std::vector<BuildingBlock>& modules,
                         const ModuleDirectories& directories) {
  const Presence presence(config_.directory_index.get());
  // The walk finds the folders that hold a build file; a Gradle project the
  // root script configures has none, and is found by its path instead.
  const auto directory_of = [&](const BuildingBlock& module) -> std::optional<fs::path> {
    if (auto found = directories.find(path_key(module.path)); found != directories.end()) {
      return found->second;
    }
    std::optional<fs::path> directory =
        jvm_modules::reachable_module_directory(module, root_, presence);
    // A folder with a build file should have come from the walk. If it is not in the map, the walk
    // left it out, for instance as a link leading outside the boundary, and accepting it here
    // would undo that decision.
    if (!directory || package_finder::kotlin_gradle_reading().find_build_file(*directory) ||
        presence.exists(*directory / "pom.xml")) {
      return std::nullopt;
    }
    return directory;
  };
  // All folders are resolved before any listing starts, because each module needs to know the
  // folders of all the others.
  std::vector<std::optional<fs::path>> module_directories;
  for (const BuildingBlock& module : modules) module_directories.push_back(directory_of(module));
  for (std::size_t i = 0; i < modules.size(); ++i) {
    // An entry is added even for a module without a folder, which keeps positions equal to those
    // in `modules`. Its `located` then stays false, and fill_module leaves the module alone.
    ListedModule& listed = modules_.emplace_back();
    if (!module_directories[i]) continue;
    const fs::path& directory_of_module = *module_directories[i];
    listed.located = true;
    const SourceDirectories sources = source_directories(directory_of_module, presence);
    // Another module's folder inside this module's sources (a module at "src"
    // below a root whose sources are "src") holds that module's files, not
    // this one's: each file belongs to one module only.
    std::vector<fs::path> others;
    for (const std::optional<fs::path>& directory : module_directories) {
      if (directory && *directory != directory_of_module) others.push_back(*directory);
    }
    // A main source directory of "src" holds the test source sets too; they
    // are scanned as tests (or not at all), never twice.
    std::vector<fs::path> skip = others;
    skip.insert(skip.end(), sources.test.begin(), sources.test.end());
    skip.insert(skip.end(), sources.android_test.begin(), sources.android_test.end());
    // A file reached through both main folders (a link) counts once.
    std::unordered_set<std::string> main_files;
    for (const fs::path& directory : sources.main) {
      // The pass receives the paths listed so far, and the new ones are merged in only afterwards.
      // "src/main/kotlin" comes first, so a file reachable through both folders counts there.
      const std::size_t listing =
          pass_.list({directory, folders_below(skip, directory), &main_files});
      listed.main.push_back(listing);
      main_files.merge(pass_.listed_paths(listing));
    }
    if (!config_.include_tests) continue;
    for (const fs::path& directory : sources.test) {
      // Uses `others` and not `skip`, since `skip` contains this very directory and would shut out
      // its own files.
      listed.test.push_back(pass_.list({directory, folders_below(others, directory), nullptr}));
    }
    for (const fs::path& directory : sources.android_test) {
      listed.android_test.push_back(
          pass_.list({directory, folders_below(others, directory), nullptr}));
    }
  }
}

ScanResult<std::vector<ModuleSources>> ListedSources::read() {
  // A failed listing is reported here, before any file is scanned.
  if (std::optional<ScanError> failure = pass_.write_listing_lines()) {
    return std::unexpected(std::move(*failure));
  }
  pass_.scan();
  // Appends the files listing by listing, so those of "src/main/kotlin" come before those of
  // "src/main/java".
  const auto take = [&](const std::vector<std::size_t>& listings, std::vector<KotlinFile>& into) {
    for (std::size_t listing : listings) {
      for (KotlinFile& file : pass_.take(listing)) into.push_back(std::move(file));
    }
  };
  // Sized by the listed modules, so entry i matches module i in complete_modules.
  std::vector<ModuleSources> sources(modules_.size());
  for (std::size_t i = 0; i < modules_.size(); ++i) {
    sources[i].located = modules_[i].located;
    take(modules_[i].main, sources[i].main);
    take(modules_[i].test, sources[i].test);
    take(modules_[i].android_test, sources[i].android_test);
  }
  return sources;
}

std::vector<BuildingBlock> complete_modules(std::vector<BuildingBlock> modules,
                                            const std::vector<ModuleSources>& sources,
                                            const ScanConfig& config) {
  if (modules.empty()) return modules;
  // The indexes cover all modules and must be finished before the first one is filled: the tasks
  // below read them at the same time, and fill_module changes the modules they are built from.
  const PackageIndex index = build_package_index(modules, sources);
  const std::vector<std::string> module_names = package_block_names(modules);
  const std::vector<std::string> external_names = external_names_of(modules, module_names);
  const Declarations declarations = index_declarations(modules, sources);
  // The context is built from the locals above and points to `declarations`, so it must not be
  // used after this function returns.
  const ResolveContext context{index, external_names, config.nested_scan, &declarations};

  // Each task changes only its own `modules[i]` and reads the shared context, so the tasks need no
  // lock between them.
  parallel::for_each_index(modules.size(),
                           [&](std::size_t i) { fill_module(modules[i], sources[i], context); });
  return modules;
}

}  // namespace vireloom::scanner::kotlin::module_scanner
