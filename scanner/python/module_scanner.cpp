#include "scanner/python/module_scanner.h"

#include <algorithm>
#include <system_error>

#include "core/file_read.h"
#include "core/log.h"
#include "core/text.h"
#include "scanner/performance/directory_index.h"
#include "scanner/line_count.h"
#include "scanner/performance/link_guard.h"
#include "scanner/performance/parallel.h"
#include "scanner/python/package_finder.h"
#include "scanner/tree_sitter.h"
#include "scanner/performance/walk.h"
#include "scanner/performance/path_probe.h"

namespace vireloom::scanner::python::module_scanner {

namespace {

// Deep enough for the usual layouts (src/<package>, services/<name>/...)
// without walking a large repository to the bottom.
constexpr std::size_t kManifestWalkDepth = 4;

bool is_link(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(path, ec);
}

std::string path_text(const fs::path& path) { return text::lossy_utf8(path.native()); }

// Extension exactly "py" or "pyi", valid UTF-8.
bool has_python_extension(std::string_view name) {
  std::optional<std::string_view> extension = name_extension(name);
  return extension && (*extension == "py" || *extension == "pyi");
}

// A link followed only when its target lies inside the scanned root.
bool link_allowed(const fs::path& path, bool link,
                  const std::optional<fs::path>& resolved_root) {
  return !link_guard::skip_outside_link(path, link, resolved_root);
}

// The directory, when it exists, is one and (reached through a link) stays
// inside the scanned root.
bool usable_directory(const fs::path& path, const std::optional<fs::path>& resolved_root) {
  return directory_exists(path) && link_allowed(path, is_link(path), resolved_root);
}

ts::Parser& python_parser() {
  thread_local ts::Parser parser;
  thread_local const bool ready = parser.set_language(ts::python());
  (void)ready;
  return parser;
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

// Builds a package's tree in three steps: the directories are listed first
// (cheap), then every Python file is read and parsed in parallel, largest
// first so that a huge file does not start last and hold up the whole scan,
// and finally the blocks are put together in listing order.
class TreeBuilder {
 public:
  explicit TreeBuilder(const TreeContext& context) : context_(context) {}

  BuildingBlock build(const fs::path& directory, const walk::DescentGuard& guard) {
    nodes_.push_back(Node{directory, true, {}});
    list_ahead(directory);
    const bool listed = list(0, guard);
    scan_files();
    BuildingBlock root = assemble(0);
    if (!listed) root.loc.reset();  // a root that cannot be listed has no count
    return root;
  }

 private:
  struct Node {
    fs::path path;
    bool directory = false;
    std::vector<std::size_t> children;  // indices of kept entries, by name
  };

  // Lists the folders `list` will descend into side by side into the scan's
  // index, so that its one-threaded walk reads them from memory. Its choices
  // by name are made the same way here; links are never followed ahead, and
  // with path patterns to ignore (which need the whole path) nothing is
  // listed ahead.
  void list_ahead(const fs::path& directory) const {
    const DirectoryIndex* index = context_.config.directory_index.get();
    const auto& patterns = context_.config.ignore_paths;
    if (index == nullptr || (patterns && !patterns->empty())) return;
    constexpr std::size_t kLevelsAhead = 32;
    const bool include_tests = context_.config.include_tests;
    index->prefetch(directory, kLevelsAhead, [include_tests](std::string_view name) {
      return (text::is_valid_utf8(name) && should_exclude_directory(name)) ||
             (!include_tests && is_test_entry(name));
    });
  }

  // Lists the directory of `index` and, recursively, its kept subdirectories.
  bool list(std::size_t index, const walk::DescentGuard& guard) {
    const fs::path directory = nodes_[index].path;
    auto listing = walk::list_directory(directory, walk::Order::ByName,
                                        context_.config.directory_index.get());
    if (!listing) return false;
    for (walk::DirEntry& entry : *listing) {
      if (should_exclude_path(entry.path, directory, context_.config.ignore_paths)) continue;
      if (!context_.config.include_tests && is_test_entry(entry.name)) continue;
      if (entry.type == walk::EntryType::Directory) {
        if (!link_allowed(entry.path, entry.is_symlink, context_.resolved_root)) continue;
        auto inner = guard.try_enter(entry.path);
        if (!inner) {
          log::warn("{}", walk::refused_directory_warning(entry.path, inner.error()));
          continue;
        }
        const std::size_t child = add(Node{std::move(entry.path), true, {}}, index);
        list(child, *inner);
      } else if (entry.type == walk::EntryType::File && has_python_extension(entry.name)) {
        if (!link_allowed(entry.path, entry.is_symlink, context_.resolved_root)) continue;
        add(Node{std::move(entry.path), false, {}}, index);
      }
    }
    return true;
  }

  std::size_t add(Node node, std::size_t parent) {
    nodes_.push_back(std::move(node));
    nodes_[parent].children.push_back(nodes_.size() - 1);
    return nodes_.size() - 1;
  }

  void scan_files() {
    std::vector<std::size_t> files;
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      if (!nodes_[i].directory) files.push_back(i);
    }
    std::vector<std::uintmax_t> sizes(files.size());
    parallel::for_each_index(files.size(), [&](std::size_t i) {
      std::error_code ec;
      const std::uintmax_t size = fs::file_size(nodes_[files[i]].path, ec);
      sizes[i] = ec ? 0 : size;
    });
    blocks_.resize(nodes_.size());
    // Largest first: a big module started late would leave the other workers idle.
    parallel::for_each_index_heaviest_first(sizes, [&](std::size_t i) {
      blocks_[files[i]] = scan_module_file(nodes_[files[i]].path, context_);
    });
  }

  // The directory block of `index`: its file blocks and its subdirectory
  // blocks that hold anything, counting only the files directly in it.
  BuildingBlock assemble(std::size_t index) {
    BuildingBlock block = BuildingBlock::make(
        path_to_module_name(nodes_[index].path, context_.module_root), BuildingBlockKind::Module,
        Language::Python);
    std::uint64_t total = 0;
    for (std::size_t child : nodes_[index].children) {
      if (nodes_[child].directory) {
        BuildingBlock inner = assemble(child);
        if (!inner.children.empty()) block.children.push_back(std::move(inner));
      } else if (blocks_[child]) {
        total += blocks_[child]->loc.value_or(0);
        block.children.push_back(std::move(*blocks_[child]));
      }
    }
    block.loc = total;
    return block;
  }

  const TreeContext& context_;
  std::vector<Node> nodes_;
  std::vector<std::optional<BuildingBlock>> blocks_;
};

// The module root of a package below its source root, and whether it is the
// package's own import directory.
std::pair<fs::path, bool> choose_module_root(const fs::path& source_root,
                                             const std::string& import_name,
                                             const std::optional<fs::path>& resolved_root,
                                             const DirectoryIndex* index) {
  const fs::path candidate = source_root / import_name;
  if (usable_directory(candidate, resolved_root) && is_python_package(candidate, index)) {
    const auto siblings = sibling_package_dirs(source_root, resolved_root, index);
    const bool only_itself = std::ranges::all_of(
        siblings, [&](const auto& sibling) { return sibling.first == import_name; });
    if (only_itself) return {candidate, true};
  }
  return {source_root, false};
}

std::optional<fs::path> choose_source_root(const fs::path& directory,
                                           const std::optional<fs::path>& resolved_root,
                                           const DirectoryIndex* index) {
  for (const char* name : {"src", "lib", "."}) {
    const fs::path candidate = directory / name;
    if (usable_directory(candidate, resolved_root) && dir_contains_python(candidate, index)) {
      return candidate;
    }
  }
  return std::nullopt;
}

struct PassInputs {
  const DirectoryMap& directories;
  const ScanConfig& config;
  imports::NameSet workspace_package_names;
  imports::NameSet root_module_names;
  std::optional<fs::path> resolved_root;
};

void scan_python_package(BuildingBlock& package, const PassInputs& pass) {
  const auto found = pass.directories.find(package.name);
  if (found == pass.directories.end()) return;
  const std::string import_name = normalized_name(package.name);
  const DirectoryIndex* index = pass.config.directory_index.get();
  if (std::optional<fs::path> source_root =
          choose_source_root(found->second, pass.resolved_root, index)) {
    const auto [module_root, root_is_package_dir] =
        choose_module_root(*source_root, import_name, pass.resolved_root, index);
    const TreeContext context{module_root,
                              package.name,
                              root_is_package_dir,
                              pass.config,
                              pass.workspace_package_names,
                              pass.root_module_names,
                              pass.resolved_root};
    BuildingBlock tree = build_module_tree(module_root, context);
    for (BuildingBlock& child : tree.children) package.children.push_back(std::move(child));
  }
  std::uint64_t total = 0;
  for (const BuildingBlock& child : package.children) total += calculate_module_loc_recursive(child);
  package.loc = total > 0 ? std::optional<std::uint64_t>(total) : std::nullopt;
  fix_module_paths_recursive(package.children, package.path);
}

// Packages that no manifest below the root places: the root's sibling package
// directories, or else the root itself. Names a manifest already placed keep
// their directory, so a package named after its directory is not left without
// modules because some other directory holds a manifest.
void add_fallback_directories(DirectoryMap& directories, const fs::path& root,
                              const std::optional<fs::path>& resolved_root,
                              const DirectoryIndex* index) {
  if (!path_exists(root / "__init__.py")) {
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

}  // namespace

bool is_python_package(const fs::path& directory, const DirectoryIndex* index) {
  if (!directory_exists(directory)) return false;
  return path_exists(directory / "__init__.py") || dir_contains_python(directory, index);
}

bool dir_contains_python(const fs::path& directory, const DirectoryIndex* index) {
  walk::Options options;
  options.index = index;
  options.order = walk::Order::Listing;
  options.follow_links = false;
  const walk::Filter skip_excluded = [](const walk::Item& item) {
    if (!item) return walk::Decision::Skip;
    if (item->depth > 0 && item->is_directory()) {
      const std::string name = item->file_name();
      if (text::is_valid_utf8(name) && should_exclude_directory(name)) return walk::Decision::Skip;
    }
    return walk::Decision::Yield;
  };
  bool found = false;
  walk::walk(directory, options, skip_excluded, [&](walk::Item item) {
    if (item && item->depth > 0 && has_python_extension(item->file_name()) &&
        text::is_valid_utf8(item->file_name())) {
      found = true;
      return walk::Control::Stop;
    }
    return walk::Control::Continue;
  });
  return found;
}

std::vector<std::pair<std::string, fs::path>> sibling_package_dirs(
    const fs::path& directory, const std::optional<fs::path>& resolved_root,
    const DirectoryIndex* index) {
  std::vector<std::pair<std::string, fs::path>> pairs;
  auto listing = walk::list_directory(directory, walk::Order::ByName, index);
  if (!listing) return pairs;
  for (walk::DirEntry& entry : *listing) {
    if (entry.type != walk::EntryType::Directory || !text::is_valid_utf8(entry.name) ||
        should_exclude_directory(entry.name)) {
      continue;
    }
    // The link is judged before anything below it is looked at.
    if (!link_allowed(entry.path, entry.is_symlink, resolved_root)) continue;
    if (!is_python_package(entry.path, index)) continue;
    pairs.emplace_back(std::move(entry.name), std::move(entry.path));
  }
  return pairs;
}

ScanResult<std::optional<std::string>> extract_package_name_from_manifest(
    const fs::path& directory, const std::optional<fs::path>& resolved_root) {
  // A manifest that is a link leading out of the scanned root is not the
  // repository's own: it is passed over like a missing one.
  const auto present = [&](const fs::path& manifest) {
    return path_exists(manifest) && link_allowed(manifest, is_link(manifest), resolved_root);
  };
  const fs::path pyproject = directory / "pyproject.toml";
  if (present(pyproject)) {
    auto text = package_finder::read_manifest(pyproject);
    if (!text) return std::unexpected(std::move(text.error()));
    if (auto document = package_finder::parse_toml(*text)) {
      if (auto package = package_finder::package_from_pyproject(*document, directory)) {
        return std::optional<std::string>(std::move(package->name));
      }
    }
  }
  const fs::path setup_py = directory / "setup.py";
  if (present(setup_py)) {
    auto text = package_finder::read_manifest(setup_py);
    if (!text) return std::unexpected(std::move(text.error()));
    if (auto name = package_finder::extract_name_from_setup_py(*text)) return name;
  }
  // Discovery accepts a package that only "setup.cfg" names; it must be found
  // here as well, or it would be left without modules.
  const fs::path setup_cfg = directory / "setup.cfg";
  if (present(setup_cfg)) {
    // Many tools write "setup.cfg" for their own settings: one that cannot be
    // read names no package here rather than failing the whole scan.
    auto text = package_finder::read_manifest(setup_cfg);
    if (text) {
      if (auto name = package_finder::extract_name_from_setup_cfg(*text)) return name;
    }
  }
  return std::optional<std::string>();
}

ScanResult<DirectoryMap> find_package_directories(const fs::path& root, const ScanConfig& config) {
  walk::Options options;
  options.order = walk::Order::ByName;
  options.follow_links = false;
  options.max_depth = kManifestWalkDepth;
  options.index = config.directory_index.get();
  const walk::Filter filter = default_exclusion_filter(root);
  const std::optional<fs::path> resolved_root = link_guard::resolved_boundary(root, config);
  DirectoryMap directories;
  std::optional<ScanError> failure;
  walk::walk(root, options, filter, [&](walk::Item item) {
    if (!item) {
      failure = ScanError{item.error().message()};
      return walk::Control::Stop;
    }
    if (!item->is_directory()) return walk::Control::Continue;
    auto name = extract_package_name_from_manifest(item->path, resolved_root);
    if (!name) {
      failure = std::move(name.error());
      return walk::Control::Stop;
    }
    if (*name) directories.insert_or_assign(std::move(**name), item->path);
    return walk::Control::Continue;
  });
  if (failure) return std::unexpected(std::move(*failure));
  return directories;
}

imports::NameSet root_module_names(const fs::path& root, const ScanConfig& config) {
  const std::optional<fs::path> resolved_root = link_guard::resolved_boundary(root, config);
  imports::NameSet names;
  auto listing = walk::list_directory(root, walk::Order::ByName, config.directory_index.get());
  if (!listing) return names;
  for (const walk::DirEntry& entry : *listing) {
    if (!text::is_valid_utf8(entry.name)) continue;
    if (entry.type == walk::EntryType::Directory) {
      // A link out of the boundary is not looked into (the module scan reports it).
      if (entry.is_symlink && !link_guard::resolves_within(entry.path, resolved_root)) continue;
      if (is_python_package(entry.path, config.directory_index.get())) names.insert(entry.name);
    } else if (has_python_extension(entry.name)) {
      names.insert(entry.name.substr(0, entry.name.rfind('.')));
    }
  }
  return names;
}

BuildingBlock build_module_tree(const fs::path& directory, const TreeContext& context) {
  walk::DescentGuard guard;
  if (std::optional<walk::DescentGuard> entered = guard.enter(directory)) guard = *entered;
  TreeBuilder builder(context);
  return builder.build(directory, guard);
}

std::optional<BuildingBlock> scan_module_file(const fs::path& file, const TreeContext& context) {
  auto text = file_read::read_utf8_file(file);
  if (!text) return std::nullopt;
  BuildingBlock block = BuildingBlock::make(path_to_module_name(file, context.module_root),
                                            BuildingBlockKind::Module, Language::Python);
  block.loc = count_code_lines(*text);

  std::vector<std::string> found;
  ts::Parser& parser = python_parser();
  auto tree = parser.parse_bounded(*text);
  if (!tree && tree.error() == ts::ParseStop::TooComplex) ts::warn_too_complex(file);
  if (tree) {
    imports::NameSet import_function_names;
    fs::path directory = file.parent_path();
    if (directory.empty()) directory = context.module_root;
    const imports::FilePlace place{directory, context.module_root, context.package};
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
    block.dependencies.push_back(imports::classify_dependency(
        import_text, context.package, context.workspace_package_names, context.root_module_names));
  }
  return block;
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
  ScanResult<DirectoryMap> directories = find_package_directories(root, config);
  if (!directories) return std::unexpected(std::move(directories.error()));
  PassInputs pass{*directories, config, {}, root_module_names(root, config),
                  link_guard::resolved_boundary(root, config)};
  add_fallback_directories(*directories, root, pass.resolved_root,
                           config.directory_index.get());
  for (std::string& name : package_block_names(packages)) {
    pass.workspace_package_names.insert(std::move(name));
  }
  parallel::for_each(packages, [&](BuildingBlock& package) { scan_python_package(package, pass); });
  return packages;
}

void fix_module_paths_recursive(std::vector<BuildingBlock>& blocks, std::string_view package_path) {
  for (BuildingBlock& block : blocks) {
    block.path = std::string(package_path);
    fix_module_paths_recursive(block.children, package_path);
  }
}

std::uint64_t calculate_module_loc_recursive(const BuildingBlock& block) {
  if (block.children.empty()) return block.loc.value_or(0);
  std::uint64_t total = 0;
  for (const BuildingBlock& child : block.children) total += calculate_module_loc_recursive(child);
  return total;
}

}  // namespace vireloom::scanner::python::module_scanner
