#include "scanner/python/module_scanner.h"

#include <algorithm>
#include <memory>
#include <set>
#include <system_error>

#include "core/file_read.h"
#include "core/log.h"
#include "core/module_names.h"
#include "core/text.h"
#include "scanner/line_count.h"
#include "scanner/performance/directory_index.h"
#include "scanner/performance/link_guard.h"
#include "scanner/performance/presence.h"
#include "scanner/performance/walk.h"
#include "scanner/python/package_finder.h"
#include "scanner/source_paths.h"
#include "scanner/tree_sitter.h"

namespace vireloom::scanner::python::module_scanner {

namespace {

// Deep enough for the usual layouts (src/<package>, services/<name>/...)
// without walking a large repository to the bottom.
constexpr std::size_t kManifestWalkDepth = 4;

// The block of a package folder's "__init__.py", below the package.
constexpr std::string_view kInitModule = "__init__";

bool is_link(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(path, ec);
}

// Extension exactly "py" or "pyi", valid UTF-8.
bool has_python_extension(std::string_view name) {
  std::optional<std::string_view> extension = name_extension(name);
  return extension && (*extension == "py" || *extension == "pyi");
}

// A link (`link`) is followed only when its target lies inside the scanned
// root; one leading out adds its WARN line to `warnings`.
bool link_allowed(const fs::path& path, bool link, const std::optional<fs::path>& resolved_root,
                  Warnings& warnings) {
  if (!link || link_guard::resolves_within(path, resolved_root)) return true;
  warnings.push_back(link_guard::outside_link_warning(path));
  return false;
}

void write_warnings(const Warnings& warnings) {
  for (const std::string& line : warnings) log::warn("{}", line);
}

// Whether a ".py" or ".pyi" file lies below `directory` outside the folders
// in `others` (and outside excluded folders; links are not followed).
bool holds_python_outside(const fs::path& directory, const std::set<fs::path>& others,
                          const DirectoryIndex* index) {
  walk::Options options;
  options.index = index;
  options.order = walk::Order::Listing;
  options.follow_links = false;
  const walk::Filter skip = [&](const walk::Item& item) {
    if (!item) return walk::Decision::Skip;
    if (item->depth > 0 && item->is_directory()) {
      const std::string name = item->file_name();
      if ((text::is_valid_utf8(name) && should_exclude_directory(name)) ||
          (!others.empty() && others.contains(item->path.lexically_normal()))) {
        return walk::Decision::Skip;
      }
    }
    return walk::Decision::Yield;
  };
  bool found = false;
  walk::walk(directory, options, skip, [&](walk::Item item) {
    if (item && item->depth > 0 && has_python_extension(item->file_name()) &&
        text::is_valid_utf8(item->file_name())) {
      found = true;
      return walk::Control::Stop;
    }
    return walk::Control::Continue;
  });
  return found;
}

// The directory, when it exists, is one and (reached through a link) stays
// inside the scanned root.
bool usable_directory(const fs::path& path, const std::optional<fs::path>& resolved_root,
                      const DirectoryIndex* index, Warnings& warnings) {
  return Presence(index).is_directory(path) &&
         link_allowed(path, is_link(path), resolved_root, warnings);
}

// Which folders beside each other count as packages: any that holds Python,
// or only a regular package (one with "__init__.py"). A folder of tests
// without one is often named after the library it tests, and must not take
// that library's imports for its own.
enum class SiblingTest { HoldsPython, HasInitFile };

std::vector<std::pair<std::string, fs::path>> list_sibling_packages(
    const fs::path& directory, const std::optional<fs::path>& resolved_root,
    const DirectoryIndex* index, Warnings& warnings, SiblingTest test) {
  std::vector<std::pair<std::string, fs::path>> pairs;
  auto listing = walk::list_directory(directory, walk::Order::ByName, index);
  if (!listing) return pairs;
  for (walk::DirEntry& entry : *listing) {
    if (entry.type != walk::EntryType::Directory || !text::is_valid_utf8(entry.name) ||
        should_exclude_directory(entry.name)) {
      continue;
    }
    // The link is judged before anything below it is looked at.
    if (!link_allowed(entry.path, entry.is_symlink, resolved_root, warnings)) continue;
    const bool counts = test == SiblingTest::HasInitFile
                            ? Presence(index).exists(entry.path, "__init__.py")
                            : is_python_package(entry.path, index);
    if (!counts) continue;
    pairs.emplace_back(std::move(entry.name), std::move(entry.path));
  }
  return pairs;
}

void rewrite_import_name(std::vector<std::string>& imports, std::string_view package) {
  const std::string import_name = normalized_name(package);
  if (import_name == package) return;
  for (std::string& text : imports) {
    if (text == import_name) {
      text = std::string(package);
    } else if (text.size() > import_name.size() && text.starts_with(import_name) &&
               text[import_name.size()] == '.') {
      text = std::string(package) + text.substr(import_name.size());
    }
  }
}

// Lists the folders the pass will descend into side by side into the scan's
// index, so that its one-threaded listing reads them from memory. Its choices
// by name are made the same way here; links are never followed ahead, and
// with path patterns to ignore (which need the whole path) nothing is listed
// ahead.
void list_ahead(const fs::path& directory, const ScanConfig& config) {
  const DirectoryIndex* index = config.directory_index.get();
  if (index == nullptr || (config.ignore_paths && !config.ignore_paths->empty())) return;
  constexpr std::size_t kLevelsAhead = 32;
  const bool include_tests = config.include_tests;
  index->prefetch(directory, kLevelsAhead, [include_tests](std::string_view name) {
    return (text::is_valid_utf8(name) && should_exclude_directory(name)) ||
           (!include_tests && is_test_entry(name));
  });
}

// Which entries of a package's tree are its modules: Python files and the
// directories that hold them, less excluded and ignored entries and (unless
// tests are scanned) test entries. Directories are entered where they fall
// among the files, so that blocks and log lines keep one name order.
module_pass::ListingRules listing_rules(const ScanConfig& config) {
  return module_pass::ListingRules{
      .skip_entry =
          [&config](const walk::DirEntry& entry) {
            return should_exclude_path(entry.path, entry.path.parent_path(),
                                       config.ignore_paths) ||
                   (!config.include_tests && is_test_entry(entry.name));
          },
      .is_source_file =
          [](const walk::DirEntry& entry) { return has_python_extension(entry.name); },
      .skip_subdirectory = nullptr,
      .subdirectories_in_place = true,
  };
}

// Lists the tree of `context` in `pass`; answers the id of its top directory.
std::size_t list_module_tree(module_pass::Pass& pass, const fs::path& directory,
                             const TreeContext& context) {
  list_ahead(directory, context.config);
  return pass.list_tree(directory, listing_rules(context.config),
                        [&context](const fs::path& file) { return scan_module_file(file, context); });
}

// The directory block of `id` once its files are scanned: its file blocks
// and its subdirectory blocks that hold anything, by name, counting only the
// files directly in it. A directory that cannot be listed has no count and
// nothing in it (and no log line).
BuildingBlock assemble_module_tree(module_pass::Pass& pass, std::size_t id,
                                   const TreeContext& context) {
  const module_pass::Directory& directory = pass.directory(id);
  BuildingBlock block = BuildingBlock::make(path_to_module_name(directory.path, context.module_root),
                                            BuildingBlockKind::Module, Language::Python);
  if (directory.listing_error) return block;
  std::uint64_t total = 0;
  pass.replay(id, module_pass::Replay{
                      .file =
                          [&](std::size_t, std::optional<BuildingBlock>& file) {
                            if (!file) return;
                            total += file->loc.value_or(0);
                            block.children.push_back(std::move(*file));
                          },
                      .subdirectory =
                          [&](std::size_t child) {
                            BuildingBlock inner = assemble_module_tree(pass, child, context);
                            if (!inner.children.empty()) block.children.push_back(std::move(inner));
                          },
                  });
  block.loc = total;
  return block;
}

// The dotted name's first segment and the rest after its first ".".
std::pair<std::string_view, std::string_view> split_top(std::string_view module) {
  const std::size_t dot = module.find('.');
  if (dot == std::string_view::npos) return {module, {}};
  return {module.substr(0, dot), module.substr(dot + 1)};
}

// The folder of a module of the scanned package, by its dotted name: the
// names the classification gives to this package, laid out below the folder
// that holds the package's import directory (or that is its module root).
// A name that begins with the package's own name starts at its folder.
std::optional<fs::path> own_module_folder(std::string_view module, const TreeContext& context) {
  std::vector<std::string> text{std::string(module)};
  if (context.root_is_package_dir) rewrite_import_name(text, context.package);
  const DependencyReference reference = imports::classify_dependency(
      text.front(), context.package, context.workspace_package_names, context.root_module_names);
  if (reference.package != context.package) return std::nullopt;
  fs::path folder =
      context.root_is_package_dir ? context.module_root.parent_path() : context.module_root;
  const auto [top, rest] = split_top(module);
  if (context.package_folder &&
      (top == context.package || top == normalized_name(context.package))) {
    folder = *context.package_folder;
    module = rest;
  }
  while (!module.empty()) {
    const std::size_t dot = std::min(module.find('.'), module.size());
    if (dot > 0) folder /= std::string(module.substr(0, dot));
    module.remove_prefix(std::min(dot + 1, module.size()));
  }
  return folder;
}

// A reference to the package's own name ("import app", "from app import X",
// "app.core.version") is settled against what the package folder holds. Python
// runs the folder's "__init__.py" for it, so the package alone is that block;
// a first segment that names no file or folder of the package is an attribute
// of "__init__.py" in a regular package, and in a namespace package a part
// that another distribution installs beside this one.
void settle_own_reference(DependencyReference& reference, std::string_view import_text,
                          const TreeContext& context) {
  if (!context.package_folder || reference.package != context.package) return;
  const std::string_view top = split_top(import_text).first;
  if (top != context.package || imports::is_stdlib_module(top)) return;
  if (!reference.module_path) {
    if (context.package_has_init) reference.module_path = std::string(kInitModule);
    return;
  }
  const std::string_view path = *reference.module_path;
  std::string first(path.substr(0, path.find("::")));
  if (context.package_entries.contains(first)) return;
  if (context.package_has_init) {
    reference.module_path = std::string(kInitModule);
    reference.item = std::move(first);
    return;
  }
  reference.package = normalized_name(context.package) + "." + first;
  reference.module_path.reset();
}

// Whether `folder` holds the module `name`: a file "name.py" or "name.pyi",
// or a folder that the package's tree keeps.
bool holds_submodule(const fs::path& folder, std::string_view name, const TreeContext& context) {
  if (name.find('.') != std::string_view::npos) return false;
  const DirectoryIndex* index = context.config.directory_index.get();
  const Presence presence(index);
  const std::string stem(name);
  if (presence.exists(folder / (stem + ".py")) || presence.exists(folder / (stem + ".pyi"))) {
    return true;
  }
  const fs::path directory = folder / stem;
  if (should_exclude_path(directory, folder, context.config.ignore_paths) ||
      (!context.config.include_tests && is_test_entry(stem))) {
    return false;
  }
  // The tree reports a link that leads out; here it is only not a module.
  Warnings unused;
  if (!usable_directory(directory, context.resolved_root, index, unused)) return false;
  return presence.exists(directory, "__init__.py") || dir_contains_python(directory, index);
}

imports::SubmoduleLookup submodule_lookup(const TreeContext& context) {
  return imports::SubmoduleLookup{
      .folder_of = [&context](std::string_view module) { return own_module_folder(module, context); },
      .holds = [&context](const fs::path& folder,
                          std::string_view name) { return holds_submodule(folder, name, context); },
  };
}

// The module root of a package below its source root, and whether it is the
// package's own import directory.
std::pair<fs::path, bool> choose_module_root(const fs::path& source_root,
                                             const std::string& import_name,
                                             const std::optional<fs::path>& resolved_root,
                                             const DirectoryIndex* index, Warnings& warnings) {
  const fs::path candidate = source_root / import_name;
  if (usable_directory(candidate, resolved_root, index, warnings) &&
      is_python_package(candidate, index)) {
    const auto siblings =
        list_sibling_packages(source_root, resolved_root, index, warnings, SiblingTest::HoldsPython);
    const bool only_itself = std::ranges::all_of(
        siblings, [&](const auto& sibling) { return sibling.first == import_name; });
    if (only_itself) return {candidate, true};
  }
  return {source_root, false};
}

std::optional<fs::path> choose_source_root(const fs::path& directory,
                                           const std::optional<fs::path>& resolved_root,
                                           const DirectoryIndex* index, Warnings& warnings) {
  for (const char* name : {"src", "lib", "."}) {
    const fs::path candidate = directory / name;
    if (usable_directory(candidate, resolved_root, index, warnings) &&
        dir_contains_python(candidate, index)) {
      return candidate;
    }
  }
  return std::nullopt;
}

// The folder that `import <import_name>` names, as `TreeContext` tells.
std::optional<fs::path> find_package_folder(const fs::path& directory, const fs::path& source_root,
                                            const fs::path& module_root, bool root_is_package_dir,
                                            const std::string& import_name,
                                            const std::optional<fs::path>& resolved_root,
                                            const DirectoryIndex* index) {
  if (root_is_package_dir) return module_root;
  Warnings unused;  // the tree reports links leading out
  const fs::path named = module_root / import_name;
  if (usable_directory(named, resolved_root, index, unused)) return named;
  // A package found as a folder of its own name, its modules directly in it.
  if (source_root == directory / "." && package_finder::get_directory_name(directory) == import_name) {
    return module_root;
  }
  return std::nullopt;
}

// A file or folder's name as a module is imported by it: a folder by its
// name, a source, stub or compiled extension by the name before its first
// ".". Other files name no module.
std::optional<std::string> module_entry_name(const walk::DirEntry& entry) {
  if (!text::is_valid_utf8(entry.name)) return std::nullopt;
  if (entry.type == walk::EntryType::Directory) return entry.name;
  const std::optional<std::string_view> extension = name_extension(entry.name);
  if (!extension) return std::nullopt;
  for (std::string_view importable : {"py", "pyi", "pyx", "pyd", "so"}) {
    if (*extension == importable) return entry.name.substr(0, entry.name.find('.'));
  }
  return std::nullopt;
}

void add_module_entries(const fs::path& folder, const DirectoryIndex* index,
                        imports::NameSet& names) {
  auto listing = walk::list_directory(folder, walk::Order::ByName, index);
  if (!listing) return;
  for (const walk::DirEntry& entry : *listing) {
    if (std::optional<std::string> name = module_entry_name(entry)) names.insert(std::move(*name));
  }
}

// Whether `folder` holds a file or folder that `name` imports (as
// `module_entry_name` reads them). The usual entries are looked up by name;
// the listing is read only when none of them is there, for a compiled
// extension's tagged file name ("name.cpython-311-x86_64-linux-gnu.so").
bool holds_module_entry(const fs::path& folder, std::string_view name, const DirectoryIndex* index) {
  const Presence presence(index);
  const std::string stem(name);
  if (presence.is_directory(folder / stem) || presence.exists(folder / (stem + ".py")) ||
      presence.exists(folder / (stem + ".pyi"))) {
    return true;
  }
  auto listing = walk::list_directory(folder, walk::Order::ByName, index);
  if (!listing) return false;
  return std::ranges::any_of(*listing, [&](const walk::DirEntry& entry) {
    return module_entry_name(entry) == name;
  });
}

// A dotted name below a top-level name of the package's own source root is
// settled against what the folders on its way hold, the top-level folder
// standing for a package of its own: in a folder without "__init__.py" (a
// namespace that other distributions may share) a segment that names no file
// or folder is theirs, an outside package named by the dotted name up to that
// segment; in a regular top-level package it is an attribute of its
// "__init__.py". Below a regular folder the name stays as it is.
void settle_source_root_reference(DependencyReference& reference, std::string_view import_text,
                                  const TreeContext& context) {
  if (context.source_root_names.empty() || reference.package != context.package ||
      !reference.module_path) {
    return;
  }
  auto [top, rest] = split_top(import_text);
  if (top == context.package || !context.source_root_names.contains(std::string(top))) return;
  const DirectoryIndex* index = context.config.directory_index.get();
  const Presence presence(index);
  Warnings unused;  // the tree reports links leading out
  fs::path folder = context.module_root / std::string(top);
  std::string dotted(top);
  for (bool top_level = true;
       !rest.empty() && usable_directory(folder, context.resolved_root, index, unused);
       top_level = false) {
    const bool regular = presence.exists(folder, "__init__.py");
    if (regular && !top_level) return;
    const auto [segment, after] = split_top(rest);
    // A literal of `importlib.import_module` may hold anything; only a name
    // is looked up, so that no path leads out of the folder.
    if (segment.empty() || segment.find_first_of("/\\") != std::string_view::npos) return;
    if (!holds_module_entry(folder, segment, index)) {
      if (regular) {
        reference.module_path = dotted + "::" + std::string(kInitModule);
        reference.item = std::string(segment);
      } else {
        reference.package = dotted + "." + std::string(segment);
        reference.module_path.reset();
      }
      return;
    }
    if (regular) return;
    dotted += ".";
    dotted += segment;
    folder /= std::string(segment);
    rest = after;
  }
}

// Fills the context's package folder, the names it and the module root hold,
// and whether the folder makes a regular package.
void describe_package_folder(TreeContext& context, const fs::path& directory,
                             const fs::path& source_root, const std::string& import_name) {
  const DirectoryIndex* index = context.config.directory_index.get();
  context.package_folder =
      find_package_folder(directory, source_root, context.module_root, context.root_is_package_dir,
                          import_name, context.resolved_root, index);
  if (!context.package_folder) return;
  add_module_entries(*context.package_folder, index, context.package_entries);
  if (*context.package_folder != context.module_root) {
    add_module_entries(context.module_root, index, context.package_entries);
  }
  const fs::path init = *context.package_folder / "__init__.py";
  context.package_has_init =
      Presence(index).exists(init) &&
      !should_exclude_path(init, *context.package_folder, context.config.ignore_paths);
}

// The names under which a directory's top-level modules are imported: its
// Python package folders and the stems of its ".py" and ".pyi" files. A
// folder link leading out of `resolved_root` is not looked into.
imports::NameSet top_level_module_names(const fs::path& directory,
                                        const std::optional<fs::path>& resolved_root,
                                        const DirectoryIndex* index) {
  imports::NameSet names;
  auto listing = walk::list_directory(directory, walk::Order::ByName, index);
  if (!listing) return names;
  for (const walk::DirEntry& entry : *listing) {
    if (!text::is_valid_utf8(entry.name)) continue;
    if (entry.type == walk::EntryType::Directory) {
      // A link out of the boundary is not looked into (the module scan reports it).
      if (entry.is_symlink && !link_guard::resolves_within(entry.path, resolved_root)) continue;
      if (is_python_package(entry.path, index)) names.insert(entry.name);
    } else if (has_python_extension(entry.name)) {
      names.insert(entry.name.substr(0, entry.name.rfind('.')));
    }
  }
  return names;
}

struct PassInputs {
  const fs::path& root;
  const DirectoryMap& directories;
  // The packages a manifest placed (the others were placed by their folders).
  imports::NameSet placed_by_manifest;
  const ScanConfig& config;
  imports::NameSet workspace_package_names;
  imports::NameSet root_module_names;
  std::optional<fs::path> resolved_root;
};

// One package in the pass: the lines its roots' choice gave (written before
// those of its tree) and its listed tree, if it has one.
struct PlannedPackage {
  Warnings warnings;
  // The scanned root's names and the package's own source root's, when it
  // offers names of its own.
  std::unique_ptr<imports::NameSet> root_module_names;
  std::unique_ptr<TreeContext> context;  // where the tree's file scans find it
  std::size_t tree = 0;
};

// The top-level names of a manifest's package's source root that Python
// imports from there: a src folder (or the package's own folder below the
// scanned root) that is no package itself and holds the package's modules
// side by side ("_tool/" beside "tool/", or "blib2to3/" beside "black/").
imports::NameSet own_source_root_names(const BuildingBlock& package, const fs::path& source_root,
                                       bool root_is_package_dir, const PassInputs& inputs) {
  const DirectoryIndex* index = inputs.config.directory_index.get();
  if (root_is_package_dir || !inputs.placed_by_manifest.contains(package.name) ||
      same_path(source_root, inputs.root) ||
      Presence(index).exists(source_root, "__init__.py")) {
    return {};
  }
  return top_level_module_names(source_root, inputs.resolved_root, index);
}

// Chooses the package's source and module roots and lists its tree.
PlannedPackage plan_package(const BuildingBlock& package, const PassInputs& inputs,
                            module_pass::Pass& pass) {
  PlannedPackage planned;
  const auto found = inputs.directories.find(package.name);
  if (found == inputs.directories.end()) return planned;
  const std::string import_name = normalized_name(package.name);
  const DirectoryIndex* index = inputs.config.directory_index.get();
  std::optional<fs::path> source_root =
      choose_source_root(found->second, inputs.resolved_root, index, planned.warnings);
  if (!source_root) return planned;
  auto [module_root, root_is_package_dir] =
      choose_module_root(*source_root, import_name, inputs.resolved_root, index, planned.warnings);
  imports::NameSet source_root_names =
      own_source_root_names(package, *source_root, root_is_package_dir, inputs);
  if (!source_root_names.empty()) {
    planned.root_module_names = std::make_unique<imports::NameSet>(inputs.root_module_names);
    planned.root_module_names->insert(source_root_names.begin(), source_root_names.end());
  }
  planned.context = std::make_unique<TreeContext>(TreeContext{
      std::move(module_root), package.name, root_is_package_dir, inputs.config,
      inputs.workspace_package_names,
      planned.root_module_names ? *planned.root_module_names : inputs.root_module_names,
      inputs.resolved_root});
  planned.context->source_root_names = std::move(source_root_names);
  describe_package_folder(*planned.context, found->second, *source_root, import_name);
  planned.tree = list_module_tree(pass, planned.context->module_root, *planned.context);
  return planned;
}

// Completes the package from its planned tree, writing the package's log lines.
void complete_package(BuildingBlock& package, const PlannedPackage& planned,
                      module_pass::Pass& pass) {
  write_warnings(planned.warnings);
  if (planned.context) {
    BuildingBlock tree = assemble_module_tree(pass, planned.tree, *planned.context);
    for (BuildingBlock& child : tree.children) package.children.push_back(std::move(child));
  }
  std::uint64_t total = 0;
  for (const BuildingBlock& child : package.children) total += loc_recursive(child);
  package.loc = total > 0 ? std::optional<std::uint64_t>(total) : std::nullopt;
  fix_module_paths_recursive(package.children, package.path);
}

// The nodes of the scan's regular package folders below their packages (a
// folder block holding an "__init__" file block), named as every analysis
// names them.
void add_regular_package_folders(const std::vector<BuildingBlock>& blocks,
                                 const module_names::Place& parent, imports::NameSet& folders) {
  for (const BuildingBlock& block : blocks) {
    if (block.children.empty()) continue;
    const module_names::Place place = module_names::child_place(parent, block);
    const std::string init_node = place.node + "::" + std::string(kInitModule);
    for (const BuildingBlock& child : block.children) {
      if (child.children.empty() && module_names::child_place(place, child).node == init_node) {
        folders.insert(place.node);
        break;
      }
    }
    add_regular_package_folders(block.children, place, folders);
  }
}

// Appends "__init__" to the module path of each reference of `blocks` (of
// `package`) whose place, as the analyses make it, is one of `folders`.
void name_init_blocks(std::vector<BuildingBlock>& blocks, std::string_view package,
                      const imports::NameSet& package_names, const imports::NameSet& folders) {
  for (BuildingBlock& block : blocks) {
    for (DependencyReference& reference : block.dependencies) {
      if (!reference.module_path) continue;
      const ReferenceScope scope = reference.classify(package, package_names);
      if (scope == ReferenceScope::ExternalPackage) continue;
      const std::string_view owner =
          scope == ReferenceScope::SamePackage ? package : std::string_view(reference.package);
      const std::string node = std::string(owner) + "::" + *reference.module_path;
      if (folders.contains(node)) *reference.module_path += "::" + std::string(kInitModule);
    }
    name_init_blocks(block.children, package, package_names, folders);
  }
}

// Python runs a regular package's "__init__.py" for every import that ends at
// its folder ("import shop.sub", "from shop.sub import BASE", "from . import
// X" inside it), so such a reference names that file's block, as a reference
// to the package itself names the package's own. The loops it closes are then
// the loops Python refuses, and an import of the folder is no import of the
// folder's other modules. A folder without "__init__.py" runs nothing.
void name_package_init_blocks(std::vector<BuildingBlock>& packages,
                              const imports::NameSet& package_names) {
  imports::NameSet folders;
  for (const BuildingBlock& package : packages) {
    add_regular_package_folders(package.children, module_names::package_place(package), folders);
  }
  if (folders.empty()) return;
  for (BuildingBlock& package : packages) {
    name_init_blocks(package.children, package.name, package_names, folders);
  }
}

// Packages that no manifest below the root places: the root's sibling package
// directories, or else the root itself. Names a manifest already placed keep
// their directory, so a package named after its directory is not left without
// modules because some other directory holds a manifest.
void add_fallback_directories(DirectoryMap& directories, const fs::path& root,
                              const std::optional<fs::path>& resolved_root,
                              const DirectoryIndex* index) {
  if (!Presence(index).exists(root / "__init__.py")) {
    auto siblings = sibling_package_dirs(root, resolved_root, index);
    if (siblings.size() >= 2) {
      for (auto& [name, path] : siblings) directories.try_emplace(name, std::move(path));
      return;
    }
  }
  if (dir_contains_python(root, index)) {
    directories.try_emplace(package_finder::get_directory_name(root), root);
  }
}

// A manifest that names a package: the package, its folder and the file that
// names it.
struct NamedManifest {
  std::string package;
  fs::path directory;
  fs::path file;
};

// The package name of the directory's "pyproject.toml", else of its
// "setup.py", else of its "setup.cfg", with the file that gave it.
ScanResult<std::optional<NamedManifest>> manifest_naming_package(
    const fs::path& directory, const std::optional<fs::path>& resolved_root,
    const DirectoryIndex* index) {
  const auto named = [&](std::string package, const fs::path& file) {
    return std::optional<NamedManifest>(NamedManifest{std::move(package), directory, file});
  };
  // A manifest that is a link leading out of the scanned root is not the
  // repository's own: it is passed over like a missing one.
  const auto present = [&](const fs::path& manifest) {
    return Presence(index).exists(manifest) &&
           !link_guard::skip_outside_link(manifest, is_link(manifest), resolved_root);
  };
  const fs::path pyproject = directory / "pyproject.toml";
  if (present(pyproject)) {
    auto text = package_finder::read_manifest(pyproject);
    if (!text) return std::unexpected(std::move(text.error()));
    if (auto document = package_finder::parse_toml(*text)) {
      if (auto package = package_finder::package_from_pyproject(*document, directory)) {
        return named(std::move(package->name), pyproject);
      }
    }
  }
  const fs::path setup_py = directory / "setup.py";
  if (present(setup_py)) {
    auto text = package_finder::read_manifest(setup_py);
    if (!text) return std::unexpected(std::move(text.error()));
    if (auto name = package_finder::extract_name_from_setup_py(*text)) {
      return named(std::move(*name), setup_py);
    }
  }
  // Discovery accepts a package that only "setup.cfg" names; it must be found
  // here as well, or it would be left without modules.
  const fs::path setup_cfg = directory / "setup.cfg";
  if (present(setup_cfg)) {
    // Many tools write "setup.cfg" for their own settings: one that cannot be
    // read names no package here rather than failing the whole scan.
    auto text = package_finder::read_manifest(setup_cfg);
    if (text) {
      if (auto name = package_finder::extract_name_from_setup_cfg(*text)) {
        return named(std::move(*name), setup_cfg);
      }
    }
  }
  return std::optional<NamedManifest>();
}

// Whether the package a manifest stands for holds sources of its own: its
// source root, chosen as for that manifest alone, holds Python outside the
// folders of the other manifests. A copy of a project's manifest kept among
// its test fixtures holds none.
bool manifest_holds_sources(const NamedManifest& manifest, const std::vector<NamedManifest>& all,
                            const std::optional<fs::path>& resolved_root,
                            const DirectoryIndex* index) {
  Warnings unused;  // the module pass reports links leading out
  const std::optional<fs::path> source_root =
      choose_source_root(manifest.directory, resolved_root, index, unused);
  if (!source_root) return false;
  std::set<fs::path> others;
  const fs::path own = manifest.directory.lexically_normal();
  for (const NamedManifest& other : all) {
    fs::path folder = other.directory.lexically_normal();
    if (folder != own) others.insert(std::move(folder));
  }
  return holds_python_outside(*source_root, others, index);
}

std::size_t depth_below(const fs::path& directory, const fs::path& root) {
  std::optional<fs::path> relative = strip_path_prefix(directory, root);
  if (!relative) return 0;
  std::size_t depth = 0;
  for (std::string_view component : os_path_components(relative->native())) {
    if (!component.empty() && component != ".") ++depth;
  }
  return depth;
}

// Each package's folder, from the manifests in the walk's order. Of two
// manifests that name one package, the one whose package holds sources is
// kept, else the one nearer the root, else the later one; a WARN names both
// and the one kept.
DirectoryMap choose_package_directories(const std::vector<NamedManifest>& manifests,
                                        const fs::path& root,
                                        const std::optional<fs::path>& resolved_root,
                                        const DirectoryIndex* index,
                                        const imports::NameSet* packages) {
  std::map<std::string, std::size_t> kept;
  std::map<std::size_t, bool> holds_sources;
  const auto sources = [&](std::size_t i) {
    auto [at, inserted] = holds_sources.try_emplace(i, false);
    if (inserted) at->second = manifest_holds_sources(manifests[i], manifests, resolved_root, index);
    return at->second;
  };
  for (std::size_t i = 0; i < manifests.size(); ++i) {
    if (packages != nullptr && !packages->contains(manifests[i].package)) continue;
    auto [at, inserted] = kept.try_emplace(manifests[i].package, i);
    if (inserted) continue;
    const std::size_t earlier = at->second;
    const bool earlier_sources = sources(earlier);
    const bool later_sources = sources(i);
    std::size_t chosen = i;
    std::string_view reason = "the later one";
    if (earlier_sources != later_sources) {
      chosen = earlier_sources ? earlier : i;
      reason = "the one whose package holds Python sources";
    } else {
      const std::size_t earlier_depth = depth_below(manifests[earlier].directory, root);
      const std::size_t later_depth = depth_below(manifests[i].directory, root);
      if (earlier_depth != later_depth) {
        chosen = earlier_depth < later_depth ? earlier : i;
        reason = "the one nearer the root";
      }
    }
    log::warn("Two manifests name the Python package {:?}: {} and {}; keeping {}, {}",
              manifests[i].package, relative_path_text(manifests[earlier].file, root),
              relative_path_text(manifests[i].file, root),
              relative_path_text(manifests[chosen].file, root),
              reason);
    at->second = chosen;
  }
  DirectoryMap directories;
  for (const auto& [package, i] : kept) directories.emplace(package, manifests[i].directory);
  return directories;
}

}  // namespace

bool is_python_package(const fs::path& directory, const DirectoryIndex* index) {
  const Presence presence(index);
  if (!presence.is_directory(directory)) return false;
  return presence.exists(directory, "__init__.py") || dir_contains_python(directory, index);
}

bool dir_contains_python(const fs::path& directory, const DirectoryIndex* index) {
  return holds_python_outside(directory, {}, index);
}

std::vector<std::pair<std::string, fs::path>> sibling_package_dirs(
    const fs::path& directory, const std::optional<fs::path>& resolved_root,
    const DirectoryIndex* index) {
  Warnings warnings;
  auto pairs =
      list_sibling_packages(directory, resolved_root, index, warnings, SiblingTest::HasInitFile);
  write_warnings(warnings);
  return pairs;
}

ScanResult<std::optional<std::string>> extract_package_name_from_manifest(
    const fs::path& directory, const std::optional<fs::path>& resolved_root,
    const DirectoryIndex* index) {
  auto named = manifest_naming_package(directory, resolved_root, index);
  if (!named) return std::unexpected(std::move(named.error()));
  if (!*named) return std::optional<std::string>();
  return std::optional<std::string>(std::move((*named)->package));
}

ScanResult<DirectoryMap> find_package_directories(const fs::path& root, const ScanConfig& config,
                                                  const imports::NameSet* packages) {
  walk::Options options;
  options.order = walk::Order::ByName;
  options.follow_links = false;
  options.max_depth = kManifestWalkDepth;
  options.index = config.directory_index.get();
  const walk::Filter filter = default_exclusion_filter(root);
  const std::optional<fs::path> resolved_root = link_guard::resolved_boundary(root, config);
  std::vector<NamedManifest> manifests;
  std::optional<ScanError> failure;
  walk::walk(root, options, filter, [&](walk::Item item) {
    if (!item) {
      failure = ScanError{item.error().message()};
      return walk::Control::Stop;
    }
    if (!item->is_directory()) return walk::Control::Continue;
    auto named = manifest_naming_package(item->path, resolved_root, options.index);
    if (!named) {
      failure = std::move(named.error());
      return walk::Control::Stop;
    }
    if (*named) manifests.push_back(std::move(**named));
    return walk::Control::Continue;
  });
  if (failure) return std::unexpected(std::move(*failure));
  return choose_package_directories(manifests, root, resolved_root, options.index, packages);
}

imports::NameSet root_module_names(const fs::path& root, const ScanConfig& config) {
  return top_level_module_names(root, link_guard::resolved_boundary(root, config),
                                config.directory_index.get());
}

BuildingBlock build_module_tree(const fs::path& directory, const TreeContext& context) {
  module_pass::Pass pass(
      module_pass::Scope{context.resolved_root, context.config.directory_index.get()});
  const std::size_t tree = list_module_tree(pass, directory, context);
  pass.scan_files();
  return assemble_module_tree(pass, tree, context);
}

FileOutcome scan_module_file(const fs::path& file, const TreeContext& context) {
  FileOutcome outcome;
  auto text = file_read::read_source_file(file);
  if (!text) return outcome;
  BuildingBlock block = BuildingBlock::make(path_to_module_name(file, context.module_root),
                                            BuildingBlockKind::Module, Language::Python);
  block.loc = count_code_lines(*text);

  std::vector<std::string> found;
  auto tree = ts::parse(ts::Grammar::Python, *text);
  if (!tree && tree.error() == ts::ParseStop::TooComplex) {
    outcome.warnings.push_back(ts::too_complex_warning(file));
  }
  if (tree) {
    imports::NameSet import_function_names;
    fs::path directory = file.parent_path();
    if (directory.empty()) directory = context.module_root;
    const imports::SubmoduleLookup submodules = submodule_lookup(context);
    const imports::FilePlace place{directory, context.module_root, context.package, &submodules};
    imports::collect_static_imports(tree->root(), *text, place, found, import_function_names);
    // Every qualifying call spells "import_module" (its attribute, or the
    // from-import that binds its name): without it the second walk finds nothing.
    if (text->find("import_module") != std::string::npos) {
      imports::collect_dynamic_imports(tree->root(), *text, import_function_names, found);
    }
  }
  if (context.root_is_package_dir) rewrite_import_name(found, context.package);

  block.dependencies.reserve(found.size());
  for (const std::string& import_text : found) {
    DependencyReference reference = imports::classify_dependency(
        import_text, context.package, context.workspace_package_names, context.root_module_names);
    settle_own_reference(reference, import_text, context);
    settle_source_root_reference(reference, import_text, context);
    block.dependencies.push_back(std::move(reference));
  }
  outcome.block = std::move(block);
  return outcome;
}

std::string path_to_module_name(const fs::path& path, const fs::path& module_root) {
  std::optional<fs::path> relative = strip_path_prefix(path, module_root);
  std::string name = text::lossy_utf8(relative ? relative->native() : path.native());
  std::string out;
  out.reserve(name.size() + 8);
  for (char c : name) {
    if (c == '/' || c == '\\') {
      out += "::";
    } else {
      out += c;
    }
  }
  if (out.ends_with(".py")) out.resize(out.size() - 3);
  return out;
}

bool is_test_entry(std::string_view name) {
  if (!text::is_valid_utf8(name) || name.size() < 5) return false;
  return name.starts_with("test_") || (name.size() >= 8 && name.ends_with("_test.py")) ||
         name == "tests.py";
}

std::uint64_t count_code_lines(std::string_view text) {
  return lines::count_code_lines(text, {"#"});
}

ScanResult<std::vector<BuildingBlock>> scan_workspace_modules(std::vector<BuildingBlock> packages,
                                                              const fs::path& root,
                                                              const ScanConfig& config) {
  imports::NameSet workspace_package_names;
  for (std::string& name : package_block_names(packages)) {
    workspace_package_names.insert(std::move(name));
  }
  // Only the places of the scan's own packages are looked up.
  ScanResult<DirectoryMap> directories =
      find_package_directories(root, config, &workspace_package_names);
  if (!directories) return std::unexpected(std::move(directories.error()));
  module_pass::Scope scope = module_pass::Scope::of(root, config);
  imports::NameSet placed_by_manifest;
  for (const auto& [package, directory] : *directories) placed_by_manifest.insert(package);
  PassInputs inputs{root,
                    *directories,
                    std::move(placed_by_manifest),
                    config,
                    std::move(workspace_package_names),
                    root_module_names(root, config),
                    scope.resolved_boundary};
  add_fallback_directories(*directories, root, inputs.resolved_root,
                           config.directory_index.get());
  // Every package's tree is listed first and their files scanned together,
  // largest first; then the packages are completed in order, each writing
  // its log lines.
  module_pass::Pass pass(std::move(scope));
  std::vector<PlannedPackage> planned;
  planned.reserve(packages.size());
  for (const BuildingBlock& package : packages) planned.push_back(plan_package(package, inputs, pass));
  pass.scan_files();
  for (std::size_t i = 0; i < packages.size(); ++i) complete_package(packages[i], planned[i], pass);
  name_package_init_blocks(packages, inputs.workspace_package_names);
  return packages;
}

void fix_module_paths_recursive(std::vector<BuildingBlock>& blocks, std::string_view package_path) {
  for (BuildingBlock& block : blocks) {
    block.path = std::string(package_path);
    fix_module_paths_recursive(block.children, package_path);
  }
}

}  // namespace vireloom::scanner::python::module_scanner
