/*
 * Turns the Java files of a workspace's modules into trees of package and class blocks with line
 * counts and dependencies. All modules are listed first and then read together. Lookup tables over
 * every module are built next, and only then is each module completed on its own, in parallel:
 * files become class blocks, these are grouped by package, and counts and dependencies are
 * gathered upwards. Modules and their sources are two lists matched by position, where an empty
 * source entry stands for a module without a reachable directory.
 */
#include "scanner/java/module_scanner.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/path_text.h"
#include "scanner/detection.h"
#include "scanner/jvm_modules.h"
#include "scanner/performance/directory_index.h"
#include "scanner/performance/link_guard.h"
#include "scanner/performance/parallel.h"

namespace vireloom::scanner::java::module_scanner {

namespace {

namespace fs = std::filesystem;
using source_file::MappingInputs;
using source_file::ReadFile;

// The source set of a module's test files.
constexpr std::string_view kTestSet = "test";

// Whether a file of a module's main listing is one of its tests: without
// "src/main/java" the listing is "src", which holds "src/test" as well.
bool is_test_source(const ModuleSources& sources, const ReadFile& file) {
  // The "/" at the end matters: a file below "src/testFixtures" does not count as a test here.
  return sources.prefix == "src" &&
         jvm_modules::module_path(file.path, sources.directory).starts_with("src/test/");
}

// Builds what the mapping of every module shares: which module and source set declares a package
// or a type, and which dependencies lie outside the workspace. It needs the sources of all modules
// at once, as a file may use packages of another module.
MappingInputs mapping_inputs(const std::vector<BuildingBlock>& modules,
                             const std::vector<std::optional<ModuleSources>>& sources,
                             const ScanConfig& config) {
  MappingInputs inputs;
  inputs.module_names = package_block_names(modules);
  inputs.config = config;
  // Main sources come first in each list; a package that only tests
  // declare (shared test helpers, say) still belongs to its module.
  const auto index = [&](bool tests) {
    for (std::size_t i = 0; i < modules.size(); ++i) {
      if (!sources[i]) continue;
      const jvm_modules::Declarer declarer{modules[i].name, std::string(tests ? kTestSet : "")};
      const auto add = [&](const ReadFile& file) {
        if (file.parsed.package != "default") {
          std::vector<jvm_modules::Declarer>& declarers = inputs.package_index[file.parsed.package];
          // Within one round the files of a module follow one another, so a look at the last
          // declarer is enough to name a module once per package and source set. The type index
          // gets an entry for each file instead.
          if (declarers.empty() || declarers.back() != declarer) declarers.push_back(declarer);
          inputs.type_index[fmt::format("{}.{}", file.parsed.package,
                                        source_file::class_name(file.path))]
              .push_back(declarer);
        }
      };
      for (const ReadFile& file : sources[i]->main) {
        // The main listing is walked in both rounds, and each of its files is added in just one of
        // them: a test found below plain "src" waits for the second.
        if (is_test_source(*sources[i], file) == tests) add(file);
      }
      if (tests) std::ranges::for_each(sources[i]->tests, add);
    }
  };
  index(false);
  index(true);
  const std::unordered_set<std::string> names(inputs.module_names.begin(),
                                              inputs.module_names.end());
  std::unordered_set<std::string> seen;
  for (const BuildingBlock& module : modules) {
    for (const DependencyReference& reference : module.dependencies) {
      // A dependency that names no module of the workspace is external. Each is kept once, in the
      // order the modules first name it.
      if (!names.contains(reference.package) && seen.insert(reference.package).second) {
        inputs.declared_externals.push_back(reference.package);
      }
    }
  }
  return inputs;
}

// The folder below which a file's package folders begin: its own folder
// without the package's segments at its end ("src/test/java" for a file of
// com.example in "src/test/java/com/example"); for a file of the default
// package, the source folder it was listed from, wherever below it the file
// lies. None when the folders do not follow the package.
std::optional<std::string> source_root(const PlacedFile& file) {
  const std::string_view package = file.scanned.package;
  if (package == "default") return file.source_folder;
  std::string_view rest = file.folder;
  std::string_view segments = package;
  // Cuts package segments off the folder from the end. For com.example in
  // "src/main/java/com/example", "example" goes first and then "com", which leaves
  // "src/main/java".
  while (!segments.empty()) {
    const std::size_t dot = segments.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? segments : segments.substr(dot + 1);
    segments = dot == std::string_view::npos ? std::string_view() : segments.substr(0, dot);
    if (rest == last) {
      // The folder is this one segment alone, so nothing is left above it and the root may be the
      // empty text.
      rest = {};
    } else if (rest.ends_with(last) && rest.size() > last.size() &&
               rest[rest.size() - last.size() - 1] == '/') {
      // The check for "/" before the segment keeps a folder "mycom" from passing as "com". The
      // slash is removed with the segment.
      rest.remove_suffix(last.size() + 1);
    } else {
      return std::nullopt;
    }
    // The folder is used up before the package is: "example" alone cannot place com.example.
    if (rest.empty() && !segments.empty()) return std::nullopt;
  }
  return std::string(rest);
}

// Package name → the folder its package folders lie below: that of the first
// file, in list order, of the package or of one below it whose folders follow
// its package. Test files come after the others (a module read through plain
// "src" lists "src/test" among its main sources), so a package that main and
// test sources share lies below the main source folder.
using SourceRoots = std::map<std::string, std::string, std::less<>>;

SourceRoots source_roots(const std::vector<PlacedFile>& files) {
  // Pointers are reordered instead of the files, whose order the caller still needs.
  std::vector<const PlacedFile*> ordered;
  ordered.reserve(files.size());
  for (const PlacedFile& file : files) ordered.push_back(&file);
  std::ranges::stable_partition(ordered, [](const PlacedFile* file) { return !file->test; });
  SourceRoots roots;
  for (const PlacedFile* placed : ordered) {
    const PlacedFile& file = *placed;
    const std::string& package = file.scanned.package;
    const std::optional<std::string> root = source_root(file);
    if (!root) continue;
    // A file also places the packages above its own: com.example.app gives the same root to "com"
    // and "com.example", which may hold no classes themselves.
    for (std::size_t end = package.find('.'); end != std::string::npos;
         end = package.find('.', end + 1)) {
      // emplace leaves an existing entry alone, so the first file in this order decides.
      roots.emplace(package.substr(0, end), *root);
    }
    roots.emplace(package, *root);
  }
  return roots;
}

// Each package block's path: its package's folder below its source root, or,
// for a package no file places, its parent's path and its name. Class blocks
// keep theirs.
void place_packages(std::vector<BuildingBlock>& blocks, std::string_view parent_package,
                    std::string_view parent_path, const SourceRoots& roots) {
  for (BuildingBlock& block : blocks) {
    if (block.kind != BuildingBlockKind::Package) continue;
    const std::string package =
        parent_package.empty() ? block.name : fmt::format("{}.{}", parent_package, block.name);
    if (auto root = roots.find(package); root != roots.end()) {
      // Package com.example with the root "core/src/main/java" gets the path
      // "core/src/main/java/com/example".
      std::string folders = package;
      std::ranges::replace(folders, '.', '/');
      block.path = path_text::join(root->second, folders);
    } else {
      block.path = path_text::join(parent_path, block.name);
    }
    // Hands down the path just set, so a child that no file places still lies below its parent's
    // final path.
    place_packages(block.children, package, block.path, roots);
  }
}

// Collects the dependencies of a block and everything below it, the block's own before its
// children's. `named` is shared by the whole walk, so a name is added at its first mention only.
// Empty names and the module's own name are left out.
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

// Fills in one module's children, line count and dependencies. The sources come by value because
// their files are moved into one list, main files first and then tests.
void complete_module(BuildingBlock& module, ModuleSources sources, const MappingInputs& inputs) {
  // Must be read before the main list is moved away. From here on the position alone tells which
  // listing a file came from.
  const std::size_t main_count = sources.main.size();
  std::vector<ReadFile> files = std::move(sources.main);
  for (ReadFile& file : sources.tests) files.push_back(std::move(file));
  // Block paths are written below the module's path.
  const std::string main_folder = path_text::join(module.path, sources.prefix);
  const std::string test_folder = path_text::join(module.path, "src/test/java");
  std::vector<std::size_t> indices(files.size());
  std::iota(indices.begin(), indices.end(), std::size_t{0});
  std::vector<PlacedFile> placed = parallel::map(indices, [&](std::size_t i) {
    const ReadFile& file = files[i];
    const bool listed_as_test = i >= main_count;
    // The two flags can differ: a file in "src/test" found through a plain "src" listing is a
    // test, but its source folder stays "src", the folder it was listed from.
    const bool test = listed_as_test || is_test_source(sources, file);
    return PlacedFile{
        source_file::to_class_block(file, inputs, {module.name, test ? kTestSet : ""}),
        path_text::join(module.path,
                        jvm_modules::module_path(file.path.parent_path(), sources.directory)),
        listed_as_test ? test_folder : main_folder, test};
  });
  std::vector<BuildingBlock> top =
      build_package_hierarchy(std::move(placed), path_text::join(module.path, sources.prefix));
  std::uint64_t total = 0;
  for (BuildingBlock& block : top) {
    bubble_up_loc_recursive(block);
    // The call above leaves a value in every block it visits, so reading it is valid even for a
    // package block that began without one.
    total += *block.loc;
  }
  module.loc = total;
  // Adds to the dependencies the module already has; it must run before the blocks are moved into
  // the module.
  aggregate_package_dependencies(top, module.name, module.dependencies);
  module.children = std::move(top);
}

}  // namespace

// Gives "src/main/java" also when the module has neither folder, so "src" means that plain "src"
// exists and "src/main/java" does not. Both the test check and the dropping of Kotlin-only modules
// rely on this.
std::string source_prefix(const fs::path& module_dir, const Presence& presence) {
  if (presence.is_directory(module_dir / "src/main/java")) return "src/main/java";
  if (presence.is_directory(module_dir / "src")) return "src";
  return "src/main/java";
}

// Groups class blocks by package and nests the packages by their name segments. Paths are set in
// two steps: a package block first gets a path below `prefix`, and once the tree is complete each
// one is placed by the folders its files really lie in.
std::vector<BuildingBlock> build_package_hierarchy(std::vector<PlacedFile> files,
                                                   std::string_view prefix) {
  const SourceRoots roots = source_roots(files);
  // Packages in ascending name order; classes keep file order within one.
  std::map<std::string, std::vector<BuildingBlock>> groups;
  for (PlacedFile& file : files) {
    BuildingBlock& block = file.scanned.block;
    block.path = path_text::join(file.folder, block.name);
    groups[file.scanned.package].push_back(std::move(block));
  }

  std::vector<BuildingBlock> top;
  for (auto& [package, classes] : groups) {
    // Orders the classes by name; only those of the same name keep the order of their files.
    std::ranges::stable_sort(classes, {}, &BuildingBlock::name);
    std::vector<std::string_view> segments;
    std::string_view rest = package;
    // "com.example.app" gives three segments and a name without dots gives one, so there is always
    // a first segment. The segments are views into the map's key, which stays in place during the
    // loop.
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
      // push_back may move the whole list, which would leave the old iterator invalid.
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
  // Only the top level is sorted here. Below it the order comes from the map: "com" is handled
  // before "com.example", so a package's own classes stand before its sub-packages.
  std::ranges::stable_sort(top, {}, &BuildingBlock::name);
  // Runs last because it walks the finished tree and replaces the path of every package block.
  place_packages(top, "", prefix, roots);
  return top;
}

// Goes down one segment per call, adding package blocks that do not exist yet, and hands the
// classes to the block of the last segment.
void insert_into_hierarchy_recursive(std::vector<BuildingBlock>& children,
                                     std::span<const std::string_view> segments,
                                     std::vector<BuildingBlock> classes,
                                     std::string_view parent_path) {
  // Without a segment there is no block to take the classes, and they would be lost. Callers in
  // this file pass at least one.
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
  // The path is a view into the found block. It stays valid because the calls below only add to
  // that block's children and not to the list that holds the block.
  insert_into_hierarchy_recursive(found->children, segments.subspan(1), std::move(classes),
                                  found->path);
}

// Adds the totals of all descendants to a block's own count: 100 with children of 20 and 30
// becomes 150. Run it once per tree, since a second run would add the children again and give 200.
// A missing count is taken as 0.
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
  // Names already in `out` count as taken, so declared dependencies keep their entries and places
  // and are not added a second time.
  for (const DependencyReference& reference : out) named.insert(reference.package);
  for (const BuildingBlock& block : blocks) collect_deps(block, module_name, out, named);
}

ListedSources::ListedSources(const fs::path& root, const ScanConfig& config)
    : root_(root),
      config_(config),
      pass_(root, config, "java", [](const fs::path& path, std::vector<std::string>& warnings) {
        return source_file::read_file(path, warnings);
      }) {}

// Lists the files of each module without building anything from them yet. Every module adds
// exactly one entry, an empty one when its directory is not reachable, so that positions go on
// matching the module list.
void ListedSources::list(const std::vector<BuildingBlock>& modules) {
  const Presence presence(config_.directory_index.get());
  for (const BuildingBlock& module : modules) {
    const std::optional<fs::path> directory =
        jvm_modules::reachable_module_directory(module, root_, presence);
    if (!directory) {
      modules_.emplace_back();
      continue;
    }
    ListedModule listed{*directory, source_prefix(*directory, presence), {}, {}};
    // "src" is tried only without "src/main/java", the same order by which the prefix was chosen.
    // With neither folder the main listing stays unset and later reads as an empty list.
    if (presence.is_directory(*directory / "src/main/java")) {
      listed.main = pass_.list({*directory / "src/main/java", {}, nullptr});
    } else if (presence.is_directory(*directory / "src")) {
      listed.main = pass_.list({*directory / "src", {}, nullptr});
    }
    if (config_.include_tests && presence.is_directory(*directory / "src/test/java")) {
      // "src" already holds "src/test/java" when there is no "src/main/java":
      // a file is scanned once however many listings reach it.
      const std::unordered_set<std::string> main =
          listed.main ? pass_.listed_paths(*listed.main) : std::unordered_set<std::string>();
      listed.tests = pass_.list({*directory / "src/test/java", {}, &main});
    }
    modules_.push_back(std::move(listed));
  }
}

// Reads what was listed, so list() has to come first. The result has one entry per listed module,
// in the same order.
ScanResult<std::vector<std::optional<ModuleSources>>> ListedSources::read() {
  // A failure here ends the call before any source is scanned.
  if (std::optional<ScanError> failure = pass_.write_listing_lines()) {
    return std::unexpected(std::move(*failure));
  }
  // One scan serves all modules; the loop below then takes each module's files from it.
  pass_.scan();
  std::vector<std::optional<ModuleSources>> sources;
  sources.reserve(modules_.size());
  for (std::optional<ListedModule>& module : modules_) {
    if (!module) {
      sources.emplace_back();
      continue;
    }
    ModuleSources read{module->directory, module->prefix, {}, {}};
    if (module->main) read.main = pass_.take(*module->main);
    if (module->tests) read.tests = pass_.take(*module->tests);
    sources.push_back(std::move(read));
  }
  return sources;
}

// Removes the modules that hold Kotlin but no Java from both lists in step, keeping the order of
// the rest. Test sources that were read do not keep a module in.
void drop_kotlin_only_modules(std::vector<BuildingBlock>& modules,
                              std::vector<std::optional<ModuleSources>>& sources,
                              const fs::path& root, const ScanConfig& config) {
  // Lives outside the loop so that an index made here, when the configuration brings none, serves
  // all modules and outlasts the pointer to it.
  std::optional<DirectoryIndex> own_index;
  const DirectoryIndex* index = config.directory_index.get();
  if (index == nullptr) index = &own_index.emplace();
  const std::optional<fs::path> boundary = link_guard::resolved_boundary(root, config);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const std::optional<ModuleSources>& read = sources[i];
    // The directory is examined only when the listing of "src/main/java" came out empty, or when
    // that prefix stands for a module with neither source folder. A module without sources is
    // kept.
    const bool kotlin_only = read && read->prefix == "src/main/java" && read->main.empty() &&
                             detection::holds_no_java_beside_kotlin(read->directory, *index, boundary);
    if (kotlin_only) continue;
    // Closes the gaps: with the second of three modules dropped, the third moves to position 1.
    // Until something is dropped both positions are equal, and an element must not be moved onto
    // itself, as that may empty it.
    if (kept != i) {
      modules[kept] = std::move(modules[i]);
      sources[kept] = std::move(sources[i]);
    }
    ++kept;
  }
  modules.resize(kept);
  sources.resize(kept);
}

std::vector<BuildingBlock> complete_modules(std::vector<BuildingBlock> modules,
                                            std::vector<std::optional<ModuleSources>> sources,
                                            const ScanConfig& config) {
  // Has to be finished before the loop, which moves the sources away while the modules are
  // completed.
  const MappingInputs inputs = mapping_inputs(modules, sources, config);
  // Each step changes only its own module and source entry, and the shared tables are only read,
  // so the steps need no lock. Modules without sources are returned as they came.
  parallel::for_each_index(modules.size(), [&](std::size_t i) {
    if (sources[i]) complete_module(modules[i], std::move(*sources[i]), inputs);
  });
  return modules;
}

// Lists, reads and completes in that order. If reading fails, its error is returned and no module
// is completed.
ScanResult<std::vector<BuildingBlock>> scan_workspace_modules(std::vector<BuildingBlock> modules,
                                                              const fs::path& root,
                                                              const ScanConfig& config) {
  ListedSources listed(root, config);
  listed.list(modules);
  auto sources = listed.read();
  if (!sources) return std::unexpected(std::move(sources.error()));
  return complete_modules(std::move(modules), std::move(*sources), config);
}

}  // namespace vireloom::scanner::java::module_scanner
