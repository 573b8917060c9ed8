#include "scanner/javascript/module_scanner.h"

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>
#include <optional>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "core/text.h"
#include "core/file_read.h"
#include "scanner/javascript/imports.h"
#include "scanner/javascript/svelte.h"
#include "scanner/javascript/vue.h"
#include "scanner/performance/parallel.h"
#include "scanner/line_count.h"
#include "scanner/performance/link_guard.h"
#include "scanner/performance/listed_presence.h"
#include "scanner/source_size.h"
#include "scanner/performance/walk.h"

namespace vireloom::scanner::javascript::module_scanner {

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 7> kSourceExtensions = {"js",  "ts",  "jsx",   "tsx",
                                                               "mjs", "vue", "svelte"};
constexpr std::array<std::string_view, 6> kConfigExtensions = {"ts", "js", "jsx",
                                                               "tsx", "mjs", "cjs"};
// Tool output and version-control folders, never sources of the package.
constexpr std::array<std::string_view, 7> kSkippedNames = {
    "node_modules", ".git", "dist", "build", "coverage", ".next", ".nuxt"};

std::string path_text_of(const fs::path& path) {
  std::string text = text::lossy_utf8(path.native());
  std::ranges::replace(text, '\\', '/');
  return text;
}

// `path` below `base`, or `path` itself when it does not lie below it.
fs::path relative_to(const fs::path& path, const fs::path& base) {
  std::optional<fs::path> rest = strip_path_prefix(path, base);
  return rest ? *rest : path;
}

// Whether the entry's own name is one of the skipped names. Only names below
// the package root are tested, one component at a time as the walk descends:
// a checkout under "/builds/..." or a file "distance.ts" is not skipped.
bool is_skipped_name(std::string_view name) {
  const std::string lowered = text::to_lower(text::lossy_utf8(name));
  return std::ranges::find(kSkippedNames, lowered) != kSkippedNames.end();
}

// The text after the last "." of the file name; none when there is no "." or
// the only one starts the name (".eslintrc").
std::optional<std::string_view> extension_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::string_view> utf8_extension(const fs::path& path) {
  std::optional<std::string_view> extension = extension_of(path.native());
  if (!extension || !text::is_valid_utf8(*extension)) return std::nullopt;
  return extension;
}

// A directory as listed, before its files are scanned: the files of all
// packages are then scanned in one stream, so that no package waits for
// another's slowest file and the largest files of the whole pass start first.
struct PlannedDirectory;

struct PlannedEntry {
  walk::DirEntry entry;
  std::uintmax_t size = 0;                      // for a file
  std::unique_ptr<PlannedDirectory> directory;  // none: a file
  std::optional<BuildingBlock> module;          // a file's block, once scanned
};

struct PlannedDirectory {
  BuildingBlock block;  // without children yet
  std::vector<PlannedEntry> entries;
};

class TreeBuilder {
 public:
  explicit TreeBuilder(const PackageContext& package)
      : package_(package),
        boundary_(package.pass.link_boundary ? package.pass.link_boundary
                                             : link_guard::resolved_root(package.root)) {}

  // Lists `directory` and the kept directories below it; the error is that of
  // listing `directory` itself.
  ScanResult<PlannedDirectory> plan(const fs::path& directory,
                                    const walk::DescentGuard& guard) const {
    PlannedDirectory planned{
        BuildingBlock::with_path("", path_text_of(relative_to(directory, package_.root)),
                                 BuildingBlockKind::Directory, Language::JavaScript),
        {}};
    auto listing = walk::list_directory(directory, walk::Order::ByName,
                                        package_.pass.config.directory_index.get());
    if (!listing) {
      // A directory that is not there (or cannot be looked up) is empty; one
      // that is there but cannot be listed is an error.
      std::error_code ec;
      (void)fs::status(directory, ec);
      if (ec) return planned;
      return std::unexpected(ScanError{file_read::os_message(listing.error())});
    }

    std::vector<walk::DirEntry> entries;
    entries.reserve(listing->size());
    for (walk::DirEntry& entry : *listing) {
      if (is_skipped_name(entry.name)) continue;
      if (entry.type == walk::EntryType::File && is_config_file(entry.path)) continue;
      entries.push_back(std::move(entry));
    }

    std::vector<std::optional<PlannedEntry>> kept =
        parallel::map(entries, [&](const walk::DirEntry& entry) { return plan_entry(entry, guard); });
    for (std::optional<PlannedEntry>& entry : kept) {
      if (entry) planned.entries.push_back(std::move(*entry));
    }
    return planned;
  }

  // Scans one planned file into its entry; a file that cannot be scanned is
  // logged and left out.
  void scan_file(PlannedEntry& file) const {
    ScanResult<BuildingBlock> module = scan_module_file(file.entry.path, package_);
    if (!module) {
      log::warn("Failed to scan module at {:?}", text::lossy_utf8(file.entry.path.native()));
      return;
    }
    module->name = strip_js_extensions_of(file.entry.name);
    file.module = std::move(*module);
  }

  // The block of a planned directory whose files were scanned: its scanned
  // files and its subdirectories that hold any, in listing order.
  static BuildingBlock assemble(PlannedDirectory& planned) {
    BuildingBlock block = std::move(planned.block);
    for (PlannedEntry& entry : planned.entries) {
      std::optional<BuildingBlock> child;
      if (entry.directory) {
        BuildingBlock tree = assemble(*entry.directory);
        if (tree.children.empty()) continue;
        tree.name = text::lossy_utf8(entry.entry.name);
        child = std::move(tree);
      } else if (entry.module) {
        child = std::move(*entry.module);
      }
      if (!child) continue;
      block.loc = block.loc.value_or(0) + child->loc.value_or(0);
      block.children.push_back(std::move(*child));
    }
    return block;
  }

  // Every planned file below `planned`, in listing order.
  static void collect_files(PlannedDirectory& planned, std::vector<PlannedEntry*>& files) {
    for (PlannedEntry& entry : planned.entries) {
      if (entry.directory) {
        collect_files(*entry.directory, files);
      } else {
        files.push_back(&entry);
      }
    }
  }

 private:
  std::optional<PlannedEntry> plan_entry(const walk::DirEntry& entry,
                                         const walk::DescentGuard& guard) const {
    if (entry.type == walk::EntryType::File) return plan_file_entry(entry);
    if (entry.type == walk::EntryType::Directory) return plan_directory_entry(entry, guard);
    return std::nullopt;
  }

  std::optional<PlannedEntry> plan_file_entry(const walk::DirEntry& entry) const {
    if (!is_javascript_file(entry.path)) return std::nullopt;
    if (link_guard::skip_outside_link(entry.path, entry.is_symlink, boundary_)) return std::nullopt;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(entry.path, ec);
    return PlannedEntry{entry, ec ? 0 : size, nullptr, std::nullopt};
  }

  std::optional<PlannedEntry> plan_directory_entry(const walk::DirEntry& entry,
                                                   const walk::DescentGuard& guard) const {
    if (should_exclude_path(entry.path, package_.root, package_.pass.config.ignore_paths) ||
        is_nested_package(entry.path, package_.root,
                          package_.pass.config.directory_index.get())) {
      return std::nullopt;
    }
    if (link_guard::skip_outside_link(entry.path, entry.is_symlink, boundary_)) return std::nullopt;
    auto inner = guard.try_enter(entry.path);
    if (!inner) {
      log::warn("{}", walk::refused_directory_warning(entry.path, inner.error()));
      return std::nullopt;
    }
    // A subdirectory that cannot be listed is left out.
    ScanResult<PlannedDirectory> tree = plan(entry.path, *inner);
    if (!tree) return std::nullopt;
    return PlannedEntry{entry, 0, std::make_unique<PlannedDirectory>(std::move(*tree)),
                        std::nullopt};
  }

  static std::string strip_js_extensions_of(std::string_view name) {
    return strip_js_extensions(text::lossy_utf8(name));
  }

  const PackageContext& package_;
  std::optional<fs::path> boundary_;
};

// One package of the pass, from listing to completion.
struct PackageWork {
  BuildingBlock package;
  fs::path root;
  std::unique_ptr<PackageContext> context;  // stable: the builder refers to it
  std::unique_ptr<TreeBuilder> builder;
  PlannedDirectory tree;
};

// The files of planned trees, each with the builder of its package.
class PlannedFiles {
 public:
  void add(PlannedDirectory& tree, const TreeBuilder& builder) {
    TreeBuilder::collect_files(tree, files_);
    builders_.resize(files_.size(), &builder);
  }

  // Scans them all on the pool, largest first.
  void scan() {
    std::vector<std::uintmax_t> sizes;
    sizes.reserve(files_.size());
    for (const PlannedEntry* file : files_) sizes.push_back(file->size);
    parallel::for_each_index_heaviest_first(
        sizes, [&](std::size_t i) { builders_[i]->scan_file(*files_[i]); });
  }

 private:
  std::vector<PlannedEntry*> files_;
  std::vector<const TreeBuilder*> builders_;
};

ScanResult<PlannedDirectory> plan_tree(const fs::path& directory, const TreeBuilder& builder) {
  walk::DescentGuard guard;
  if (std::optional<walk::DescentGuard> entered = guard.enter(directory)) guard = *entered;
  return builder.plan(directory, guard);
}

std::vector<DependencyReference> extract_references(std::string_view text,
                                                    std::optional<std::string_view> extension,
                                                    const ResolutionContext& context,
                                                    std::string_view location_file) {
  if (extension == "svelte") return extract_imports_from_svelte(text, context, location_file);
  if (extension == "vue") return extract_imports_from_vue(text, context, location_file);
  const Dialect dialect = extension == "ts"    ? Dialect::TypeScript
                          : extension == "tsx" ? Dialect::Tsx
                                               : Dialect::JavaScript;
  return extract_imports_from_js_content(text, dialect, context,
                                         LocationContext{location_file, 0});
}

void strip_transparent_prefix(DependencyReference& reference) {
  if (!reference.module_path) return;
  std::string& path = *reference.module_path;
  if (path.starts_with("src::")) {
    path.erase(0, 5);
  } else if (path.starts_with("src/")) {
    path.erase(0, 4);
  }
}

std::string prefixed(std::string_view prefix, std::string text) {
  std::ranges::replace(text, '\\', '/');
  if (prefix.empty()) return text;
  if (text.empty()) return std::string(prefix);
  return std::string(prefix) + "/" + text;
}

BuildingBlock complete_package(BuildingBlock package, BuildingBlock tree) {
  for (BuildingBlock& child : tree.children) package.children.push_back(std::move(child));
  strip_transparent_prefix_from_deps(package.children);
  dissolve_src_directory(package.children);
  std::uint64_t total = 0;
  for (const BuildingBlock& child : package.children) total += child.loc.value_or(0);
  package.loc = total == 0 ? std::nullopt : std::optional<std::uint64_t>(total);
  fix_module_paths_recursive(package.children, package.path);
  return package;
}

}  // namespace

ScanResult<std::vector<BuildingBlock>> scan_workspace_modules(std::vector<BuildingBlock> packages,
                                                              const fs::path& root,
                                                              const ScanConfig& config) {
  PassContext pass{{}, referenced_package_set(packages), config,
                   link_guard::resolved_boundary(root, config)};
  for (std::string& name : package_block_names(packages)) {
    pass.workspace_packages.insert(std::move(name));
  }
  std::vector<PackageWork> work;
  work.reserve(packages.size());
  for (BuildingBlock& package : packages) {
    PackageWork item;
    item.root = package.path.empty() ? root : root / fs::path(package.path);
    item.context = std::make_unique<PackageContext>(
        PackageContext{item.root, package.name, package.path, pass});
    item.builder = std::make_unique<TreeBuilder>(*item.context);
    item.package = std::move(package);
    work.push_back(std::move(item));
  }

  // The trees are listed package by package side by side; the first package
  // whose root cannot be listed fails the pass.
  std::vector<std::size_t> indices(work.size());
  std::iota(indices.begin(), indices.end(), std::size_t{0});
  auto listed = parallel::try_map(indices, [&](std::size_t i) {
    return plan_tree(work[i].root, *work[i].builder);
  });
  if (!listed) return std::unexpected(std::move(listed.error()));

  PlannedFiles files;
  for (std::size_t i = 0; i < work.size(); ++i) {
    work[i].tree = std::move((*listed)[i]);
    files.add(work[i].tree, *work[i].builder);
  }
  files.scan();

  parallel::for_each(work, [](PackageWork& item) {
    item.package = complete_package(std::move(item.package), TreeBuilder::assemble(item.tree));
  });
  std::vector<BuildingBlock> completed;
  completed.reserve(work.size());
  for (PackageWork& item : work) completed.push_back(std::move(item.package));
  return completed;
}

ScanResult<BuildingBlock> build_module_tree(const fs::path& directory,
                                            const PackageContext& package) {
  const TreeBuilder builder(package);
  ScanResult<PlannedDirectory> tree = plan_tree(directory, builder);
  if (!tree) return std::unexpected(std::move(tree.error()));
  PlannedFiles files;
  files.add(*tree, builder);
  files.scan();
  return TreeBuilder::assemble(*tree);
}

ScanResult<BuildingBlock> scan_module_file(const fs::path& file, const PackageContext& package) {
  auto text = file_read::read_utf8_file(file);
  if (!text) return std::unexpected(ScanError{std::move(text.error().message)});

  // As read: a "\\" in a name is no separator of the module path; the recorded
  // paths get "/" for it when the package path is put in front.
  const std::string path_text = text::lossy_utf8(relative_to(file, package.root).native());
  std::string module_path = path_text;
  if (std::optional<std::string_view> extension = extension_of(path_text)) {
    module_path.resize(module_path.size() - extension->size() - 1);
  }
  module_path = replace_all(module_path, "/", "::");

  BuildingBlock block = BuildingBlock::with_path(module_path, path_text, BuildingBlockKind::Module,
                                                 Language::JavaScript);
  block.loc = count_code_lines(*text);

  const std::string importing_module_path = package.name + "::" + module_path;
  const ResolutionContext context{importing_module_path,
                                  package.name,
                                  package.pass.workspace_packages,
                                  package.pass.declared_packages,
                                  package.root,
                                  package.path,
                                  package.pass.config.directory_index.get()};
  if (parse_imports_of(file, text->size())) {
    block.dependencies = extract_references(*text, utf8_extension(file), context, path_text);
  }
  return block;
}

bool is_javascript_file(const fs::path& path) {
  std::optional<std::string_view> extension = utf8_extension(path);
  return extension && std::ranges::find(kSourceExtensions, *extension) != kSourceExtensions.end();
}

bool is_config_file(const fs::path& path) {
  const std::string name = path.filename().native();
  if (!text::is_valid_utf8(name)) return false;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string_view stem = std::string_view(name).substr(0, dot);
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  return std::ranges::find(kConfigExtensions, extension) != kConfigExtensions.end() &&
         stem.ends_with(".config");
}

bool is_nested_package(const fs::path& directory, const fs::path& package_root,
                       const DirectoryIndex* index) {
  const ListedPresence listed =
      index != nullptr ? listed_presence(*index, directory, "package.json") : ListedPresence::Unknown;
  if (listed == ListedPresence::Unknown) {
    std::error_code ec;
    if (!fs::is_regular_file(directory / "package.json", ec)) return false;
  } else if (listed != ListedPresence::File) {
    return false;
  }
  std::optional<fs::path> rest = strip_path_prefix(directory, package_root);
  return !(rest && rest->empty());
}

std::uint64_t count_code_lines(std::string_view text) {
  return lines::count_code_lines(text, {"//", "/*", "*"});
}

void strip_transparent_prefix_from_deps(std::vector<BuildingBlock>& blocks) {
  for (BuildingBlock& block : blocks) {
    for (DependencyReference& reference : block.dependencies) strip_transparent_prefix(reference);
    strip_transparent_prefix_from_deps(block.children);
  }
}

void dissolve_src_directory(std::vector<BuildingBlock>& children) {
  std::size_t index = 0;
  while (index < children.size()) {
    // Only the directory: a source file named src.ts is a module like any other.
    if (children[index].name != "src" || children[index].kind != BuildingBlockKind::Directory) {
      ++index;
      continue;
    }
    std::vector<BuildingBlock> inner = std::move(children[index].children);
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(index));
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(index),
                    std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
    index += inner.size();
  }
}

void fix_module_paths_recursive(std::vector<BuildingBlock>& blocks, std::string_view package_path) {
  for (BuildingBlock& block : blocks) {
    block.path = prefixed(package_path, replace_all(block.path, "::", "/"));
    for (DependencyReference& reference : block.dependencies) {
      if (reference.location) {
        reference.location->file = prefixed(package_path, std::move(reference.location->file));
      }
    }
    fix_module_paths_recursive(block.children, package_path);
  }
}

}  // namespace vireloom::scanner::javascript::module_scanner
