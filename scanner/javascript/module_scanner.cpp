#include "scanner/javascript/module_scanner.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/file_read.h"
#include "core/text.h"
#include "scanner/javascript/imports.h"
#include "scanner/javascript/svelte.h"
#include "scanner/javascript/vue.h"
#include "scanner/line_count.h"
#include "scanner/module_pass.h"
#include "scanner/performance/parallel.h"
#include "scanner/performance/presence.h"
#include "scanner/performance/walk.h"
#include "scanner/source_size.h"

namespace vireloom::scanner::javascript::module_scanner {

namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 10> kSourceExtensions = {
    "js", "ts", "jsx", "tsx", "mjs", "cjs", "mts", "cts", "vue", "svelte"};
constexpr std::array<std::string_view, 8> kConfigExtensions = {"ts",  "js",  "jsx", "tsx",
                                                               "mjs", "cjs", "mts", "cts"};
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

// What every package of one pass shares, read-only.
struct PassContext {
  // Names of the packages handed to the pass, compared exactly.
  PackageNameSet workspace_packages;
  // Package names that the packages' manifests declare.
  PackageNameSet declared_packages;
  const ScanConfig& config;
  // The packages and, once they are listed, the source files of all of them.
  WorkspaceLayout layout;
};

// What is fixed for one package and handed to the scan of each of its files.
struct PackageContext {
  std::filesystem::path root;  // the package's directory
  std::string name;
  std::string path;  // relative to the scanned root, "" for the root itself
  const PassContext& pass;
  // The package in the pass's layout, once the packages kept are known
  // (before the first file is scanned).
  const LayoutPackage* layout = nullptr;
  // The text every path below the package's "src" folder starts with: the
  // walk joins each entry's path onto the package root.
  std::string source_folder_prefix = (root / "src").native() + fs::path::preferred_separator;

  bool is_in_source_folder(const walk::DirEntry& entry) const {
    return entry.path.native().starts_with(source_folder_prefix);
  }
};

ScanResult<BuildingBlock> scan_module_file(const fs::path& file, const PackageContext& package,
                                           Warnings& warnings);

// Below the package's "src" folder everything is the package's own code,
// whatever its name ("src/commands/build" is a command, "src/app/app.config.ts"
// the application's settings): only dependencies and hidden folders stay out.
bool is_skipped_in_source_folder(const walk::DirEntry& entry) {
  if (entry.type != walk::EntryType::Directory) return false;
  return is_hidden_name(entry.name) ||
         text::to_lower(text::lossy_utf8(entry.name)) == "node_modules";
}

// Which entries of a package's tree the pass keeps: tool output and tools'
// configuration files are left out (except below "src"), and so are the
// folders the ignore patterns name and nested packages (each scanned as a
// package of its own).
module_pass::ListingRules listing_rules(const PackageContext& package) {
  return module_pass::ListingRules{
      .skip_entry =
          [&package](const walk::DirEntry& entry) {
            if (package.is_in_source_folder(entry)) return is_skipped_in_source_folder(entry);
            return is_skipped_name(entry.name) ||
                   (entry.type == walk::EntryType::File && is_config_file(entry.path));
          },
      .is_source_file = [](const walk::DirEntry& entry) { return is_javascript_file(entry.path); },
      .skip_subdirectory =
          [&package](const walk::DirEntry& entry) {
            const ScanConfig& config = package.pass.config;
            const bool excluded =
                package.is_in_source_folder(entry)
                    ? matches_ignore_patterns(entry.path, config.ignore_paths)
                    : should_exclude_path(entry.path, package.root, config.ignore_paths);
            return excluded ||
                   is_nested_package(entry.path, package.root, config.directory_index.get());
          },
  };
}

// A file's block name: its name without the JavaScript suffix. A runes module
// beside the component of its stem ("counter.svelte.js" beside
// "counter.svelte") keeps ".svelte", or both would be one block.
std::string module_name(const fs::path& file, const PackageContext& package) {
  const std::string name = file.filename().native();
  if (is_runes_module_name(name)) {
    // "counter.svelte.js" without ".js": the component's file name.
    const std::string_view component = std::string_view(name).substr(0, name.size() - 3);
    const Presence presence(package.pass.config.directory_index.get());
    if (presence.kind(file.parent_path(), component) == PathKind::File) {
      return text::lossy_utf8(component);
    }
  }
  return strip_js_extensions(text::lossy_utf8(name));
}

// The `Module` block of a source file, named by `module_name`; a file that
// cannot be read is left out with a line for the log.
module_pass::FileScan file_scan(const PackageContext& package) {
  return [&package](const fs::path& file) {
    module_pass::FileOutcome outcome;
    ScanResult<BuildingBlock> module = scan_module_file(file, package, outcome.warnings);
    if (!module) {
      outcome.warnings.push_back(
          fmt::format("Failed to scan module at {:?}", text::lossy_utf8(file.native())));
      return outcome;
    }
    module->name = module_name(file, package);
    outcome.block = std::move(*module);
    return outcome;
  };
}

// The `Directory` block of directory `id` of the pass: its scanned files and
// its subdirectories that hold any, in listing order (both by name), the
// count summed over them. A subdirectory that cannot be listed is left out.
// Writes the directory's log lines.
BuildingBlock assemble(module_pass::Pass& pass, std::size_t id, const fs::path& package_root) {
  const module_pass::Directory& directory = pass.directory(id);
  BuildingBlock block =
      BuildingBlock::with_path("", path_text_of(relative_to(directory.path, package_root)),
                               BuildingBlockKind::Directory, Language::JavaScript);
  // The pass hands over the files before the subdirectories; each child is
  // kept with its entry's name to put them back in listing order.
  std::vector<std::pair<std::string, BuildingBlock>> children;
  pass.replay(id, module_pass::Replay{
                      .file =
                          [&](std::size_t file, std::optional<BuildingBlock>& module) {
                            if (!module) return;
                            children.emplace_back(pass.file(file).path.filename().native(),
                                                  std::move(*module));
                          },
                      .subdirectory =
                          [&](std::size_t child) {
                            const module_pass::Directory& below = pass.directory(child);
                            if (below.listing_error) return;
                            BuildingBlock tree = assemble(pass, child, package_root);
                            if (tree.children.empty()) return;
                            const std::string name = below.path.filename().native();
                            tree.name = text::lossy_utf8(name);
                            children.emplace_back(name, std::move(tree));
                          },
                  });
  std::ranges::stable_sort(children, {}, &std::pair<std::string, BuildingBlock>::first);
  for (auto& [name, child] : children) {
    block.loc = block.loc.value_or(0) + child.loc.value_or(0);
    block.children.push_back(std::move(child));
  }
  return block;
}

// Whether directory `id` of the pass, or one below it, holds a source file.
bool holds_source_file(const module_pass::Pass& pass, std::size_t id) {
  const module_pass::Directory& directory = pass.directory(id);
  if (!directory.files.empty()) return true;
  return std::ranges::any_of(directory.subdirectories,
                             [&](std::size_t below) { return holds_source_file(pass, below); });
}

// Why the top directory `id` of a package gives no tree: none when it was
// listed, or when it is not there (then the package is empty).
std::optional<ScanError> listing_failure(const module_pass::Pass& pass, std::size_t id) {
  const module_pass::Directory& directory = pass.directory(id);
  if (!directory.listing_error) return std::nullopt;
  std::error_code ec;
  (void)fs::status(directory.path, ec);
  if (ec) return std::nullopt;
  return ScanError{*directory.listing_error};
}

std::vector<DependencyReference> extract_references(std::string_view text,
                                                    std::optional<std::string_view> extension,
                                                    const ResolutionContext& context,
                                                    std::string_view location_file,
                                                    Warnings& warnings) {
  if (extension == "svelte") {
    return extract_imports_from_svelte(text, context, location_file, warnings);
  }
  if (extension == "vue") return extract_imports_from_vue(text, context, location_file, warnings);
  const Dialect dialect = extension == "ts" || extension == "mts" || extension == "cts"
                              ? Dialect::TypeScript
                          : extension == "tsx" ? Dialect::Tsx
                                               : Dialect::JavaScript;
  return extract_imports_from_js_content(text, dialect, context,
                                         LocationContext{location_file, 0}, warnings);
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

fs::path package_root_of(const BuildingBlock& package, const fs::path& root) {
  return package.path.empty() ? root : root / fs::path(package.path);
}

std::vector<LayoutPackage> layout_packages(const std::vector<BuildingBlock>& packages,
                                           const std::vector<EntryPoints>& entry_points,
                                           const fs::path& root) {
  std::vector<LayoutPackage> layout;
  layout.reserve(packages.size());
  for (std::size_t i = 0; i < packages.size(); ++i) {
    layout.push_back(LayoutPackage{packages[i].name, packages[i].path,
                                   package_root_of(packages[i], root),
                                   i < entry_points.size() ? entry_points[i] : EntryPoints{}});
  }
  return layout;
}

// Records every source file listed in the package's tree, by its path below
// the scanned root.
void record_sources(const module_pass::Pass& pass, std::size_t top, const PackageContext& package,
                    WorkspaceLayout& layout) {
  std::vector<std::size_t> pending = {top};
  while (!pending.empty()) {
    const module_pass::Directory& directory = pass.directory(pending.back());
    pending.pop_back();
    for (std::size_t file : directory.files) {
      const std::string inside =
          text::lossy_utf8(relative_to(pass.file(file).path, package.root).native());
      layout.add_source(below(package.path, inside));
    }
    pending.insert(pending.end(), directory.subdirectories.begin(),
                   directory.subdirectories.end());
  }
}

ScanResult<BuildingBlock> scan_module_file(const fs::path& file, const PackageContext& package,
                                           Warnings& warnings) {
  auto text = file_read::read_source_file(file);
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
                                  package.pass.config.directory_index.get(),
                                  &package.pass.layout,
                                  package.layout};
  if (parse_imports_of(file, text->size(), warnings)) {
    block.dependencies =
        extract_references(*text, utf8_extension(file), context, path_text, warnings);
  }
  return block;
}

}  // namespace

ScanResult<std::vector<BuildingBlock>> scan_workspace_modules(
    std::vector<BuildingBlock> packages, const fs::path& root, const ScanConfig& config,
    std::vector<BuildingBlock> kept_when_holding_sources) {
  const std::size_t members = packages.size();
  for (BuildingBlock& package : kept_when_holding_sources) packages.push_back(std::move(package));
  const std::vector<EntryPoints> entry_points = read_package_entry_points(packages, root);
  // A package appended for its own code, or one named after its folder for
  // want of a "name" (a manifest that only marks the files' module type,
  // say), is a package only when it holds a module.
  auto kept_only_with_modules = [&](std::size_t i) {
    return i >= members || entry_points[i].named_by_folder;
  };

  // The names, manifests and layout that imports are resolved against are
  // those of the packages kept, known once the trees are listed.
  PassContext pass{{}, {}, config, {}};
  // Stable: the listing rules and file scans refer to them.
  std::vector<std::unique_ptr<PackageContext>> contexts;
  std::vector<module_pass::Tree> trees;
  for (const BuildingBlock& package : packages) {
    contexts.push_back(std::make_unique<PackageContext>(
        PackageContext{package_root_of(package, root), package.name, package.path, pass}));
    const PackageContext& context = *contexts.back();
    trees.push_back({context.root, listing_rules(context), file_scan(context)});
  }

  module_pass::Pass engine(module_pass::Scope::of(root, config));
  const std::vector<std::size_t> tops = engine.list_trees(std::move(trees));
  for (std::size_t i = 0; i < members; ++i) {
    std::optional<ScanError> failure = listing_failure(engine, tops[i]);
    if (!failure) continue;
    // The packages before the failing one were listed: their lines are written.
    for (std::size_t before = 0; before < i; ++before) {
      (void)assemble(engine, tops[before], contexts[before]->root);
    }
    return std::unexpected(std::move(*failure));
  }

  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < packages.size(); ++i) {
    if (!kept_only_with_modules(i) || holds_source_file(engine, tops[i])) kept.push_back(i);
  }
  std::vector<BuildingBlock> manifests;
  std::vector<EntryPoints> kept_entry_points;
  for (std::size_t i : kept) {
    manifests.push_back(packages[i]);
    kept_entry_points.push_back(entry_points[i]);
  }
  pass.declared_packages = referenced_package_set(manifests);
  for (std::string& name : package_block_names(manifests)) {
    pass.workspace_packages.insert(std::move(name));
  }
  pass.layout = WorkspaceLayout(layout_packages(manifests, kept_entry_points, root));
  // Imports are resolved against what every package holds, so all of it is
  // known before the first file is scanned.
  for (std::size_t k = 0; k < kept.size(); ++k) {
    contexts[kept[k]]->layout = &pass.layout.packages()[k];
    record_sources(engine, tops[kept[k]], *contexts[kept[k]], pass.layout);
  }
  engine.scan_files();

  std::vector<BuildingBlock> completed;
  for (std::size_t i : kept) {
    BuildingBlock tree =
        engine.directory(tops[i]).listing_error
            ? BuildingBlock::with_path("", "", BuildingBlockKind::Directory, Language::JavaScript)
            : assemble(engine, tops[i], contexts[i]->root);
    // Its sources may all have failed to read.
    if (kept_only_with_modules(i) && tree.children.empty()) continue;
    completed.push_back(complete_package(std::move(packages[i]), std::move(tree)));
  }
  return completed;
}

std::vector<EntryPoints> read_package_entry_points(const std::vector<BuildingBlock>& packages,
                                                   const fs::path& root) {
  return parallel::map(packages, [&root](const BuildingBlock& package) {
    return read_entry_points(package_root_of(package, root));
  });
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
  if (!Presence(index).is_regular_file(directory / "package.json")) return false;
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
