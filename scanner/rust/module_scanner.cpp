#include "scanner/rust/module_scanner.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/file_read.h"
#include "core/path_text.h"
#include "core/text.h"
#include "scanner/module_pass.h"
#include "scanner/rust/package_finder.h"
#include "scanner/rust/re_exports.h"
#include "scanner/rust/reference_fixups.h"
#include "scanner/rust/source_layout.h"
#include "scanner/rust/syntax.h"
#include "scanner/rust/use_paths.h"
#include "scanner/performance/link_guard.h"
#include "scanner/performance/walk.h"

namespace vireloom::scanner::rust::module_scanner {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPackageWalkDepth = 15;

std::string shown(const fs::path& path) { return text::lossy_utf8(path.native()); }

std::string model_text(const fs::path& path) {
  std::string text = text::lossy_utf8(path.native());
  std::ranges::replace(text, '\\', '/');
  return text;
}

std::optional<std::uint64_t> positive(std::uint64_t count) {
  return count > 0 ? std::optional<std::uint64_t>(count) : std::nullopt;
}

std::uint64_t sum_of_children(const BuildingBlock& block) {
  std::uint64_t total = 0;
  for (const BuildingBlock& child : block.children) total += child.loc.value_or(0);
  return total;
}

// What the module files of one package share.
struct PackageContext {
  std::size_t package = 0;  // index in the scan's packages
  std::string package_name;
  fs::path source_directory;
  fs::path resolved_source;  // `source_directory` with its links resolved
  // The package's top-level module files in order: the roots of its trees.
  std::vector<fs::path> roots;
  // The same files by path: a `mod` declaration that leads to one of them is
  // not followed (the module is scanned at the top level). One that merely
  // repeats a top-level name (`mod util;` in net/mod.rs beside a top-level
  // util.rs) is followed to its own file.
  std::unordered_set<std::string> top_level_files;
  // The package's renamed dependencies; null when it has none.
  const package_finder::CrateRenames* renames = nullptr;
};

// What every module file of the scan shares, read-only.
struct SharedContext {
  const ScanConfig& config;
  const UseContext& uses;
  // The scanned root with its links resolved: module files whose links lead
  // outside it are not read.
  fs::path canonical_root;
  Presence presence;
};

// The package's top-level module files: the ".rs" files of the source
// directory, then its subdirectories holding a "mod.rs" that no file of the
// same name shadows; each list by name.
PackageContext package_context(std::size_t package, std::string package_name,
                               const fs::path& source_directory, const SharedContext& shared) {
  PackageContext context{package, std::move(package_name), source_directory,
                         canonical_or_self(source_directory), {}, {}};
  const ScanConfig& config = shared.config;
  auto listing =
      walk::list_directory(source_directory, walk::Order::ByName, config.directory_index.get());
  if (!listing) return context;
  std::unordered_set<std::string> shadowing;
  for (const walk::DirEntry& entry : *listing) {
    if (entry.type != walk::EntryType::File || entry.path.extension() != ".rs") continue;
    if (!text::is_valid_utf8(entry.name)) continue;
    if (!should_include_file(entry.path, config.include_tests)) continue;
    const fs::path relative = strip_path_prefix(entry.path, source_directory).value_or(entry.path);
    std::string name = path_to_module_name(relative);
    if (shared.presence.is_directory(source_directory / name)) shadowing.insert(name);
    context.top_level_files.insert(entry.path.native());
    context.roots.push_back(entry.path);
  }
  for (const walk::DirEntry& entry : *listing) {
    if (entry.type != walk::EntryType::Directory) continue;
    if (shadowing.contains(text::is_valid_utf8(entry.name) ? entry.name : std::string())) continue;
    const fs::path mod_rs = entry.path / "mod.rs";
    if (!shared.presence.exists(mod_rs) || !should_include_file(mod_rs, config.include_tests)) {
      continue;
    }
    context.top_level_files.insert(mod_rs.native());
    context.roots.push_back(mod_rs);
  }
  return context;
}

// One module file of the scan's module trees.
struct ModuleFile {
  enum class State {
    Refused,     // a link out of the root, refused by the pass; never scanned
    Open,        // scanned: its submodules are followed
    Incomplete,  // reached again along its own chain of declarations
    Unreadable,
    Skipped,     // a path through a link leading out of the root
  };

  fs::path file;
  std::size_t context = 0;  // its package's context
  std::size_t parent = kNoParent;
  std::size_t pass_file = 0;  // its id in the module pass
  State state = State::Refused;
  fs::path resolved;         // the file with its links resolved: its identity
  fs::path resolved_parent;  // the file's lexical directory, resolved
  bool directory_module = false;
  std::uint64_t own_loc = 0;
  std::vector<fs::path> submodules;
  // The "::"-joined block names from the package down to this file's block.
  std::string block_path;
  // The library root ("lib.rs" at the top of the source directory), whose
  // modules sit at the top of the package.
  bool library_root = false;
  // Of the modules the file declares, the plain `pub` ones and those named
  // like one of its functions, constants or statics.
  std::vector<std::string> public_modules;
  std::vector<std::string> modules_named_like_values;
  std::vector<std::size_t> children;
  std::optional<BuildingBlock> block;

  static constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);

  static ModuleFile of(fs::path file, std::size_t context, std::size_t parent = kNoParent) {
    ModuleFile made;
    made.file = std::move(file);
    made.context = context;
    made.parent = parent;
    return made;
  }
};

// The module trees of every package of a scan. They grow level by level: the
// files of one level, in all packages, are scanned together on the module
// pass; their declared submodules become the next level. Neither the nesting
// of a file nor that of a directory tree is ever followed on the call stack.
class ModuleForest {
 public:
  ModuleForest(module_pass::Pass& pass, const SharedContext& shared,
               const std::vector<PackageContext>& contexts)
      : pass_(pass), shared_(shared), contexts_(contexts) {}

  // Scans every tree down to its last level.
  void grow() {
    std::vector<std::size_t> level;
    for (std::size_t context = 0; context < contexts_.size(); ++context) {
      for (const fs::path& root : contexts_[context].roots) {
        level.push_back(add(ModuleFile::of(root, context)));
      }
    }
    while (!level.empty()) {
      for (std::size_t id : level) {
        files_[id].pass_file =
            pass_.add_file(files_[id].file, [this, id](const fs::path&) { return scan(id); });
      }
      pass_.scan_files();
      std::vector<std::size_t> next;
      for (std::size_t id : level) {
        if (files_[id].state != ModuleFile::State::Open) continue;
        for (fs::path& submodule : std::exchange(files_[id].submodules, {})) {
          const std::size_t child =
              add(ModuleFile::of(std::move(submodule), files_[id].context, id));
          files_[id].children.push_back(child);
          next.push_back(child);
        }
      }
      level = std::move(next);
    }
  }

  // Every package's module blocks by context, their log lines written in
  // tree order: package by package, each tree level by level.
  std::vector<std::vector<BuildingBlock>> take_modules() {
    // The roots come first, package by package.
    const auto is_root = [&](std::size_t id) {
      return id < files_.size() && files_[id].parent == ModuleFile::kNoParent;
    };
    for (std::size_t root = 0; is_root(root); ++root) take_tree(root);
    assemble();
    std::vector<std::vector<BuildingBlock>> modules(contexts_.size());
    for (std::size_t root = 0; is_root(root); ++root) {
      ModuleFile& file = files_[root];
      if (file.state == ModuleFile::State::Open) modules[file.context].push_back(std::move(*file.block));
    }
    return modules;
  }

  // What each package's module files declare, by the block path their
  // modules sit below.
  ModuleDeclarations module_declarations() const {
    ModuleDeclarations declarations;
    for (const ModuleFile& file : files_) {
      if (file.public_modules.empty() && file.modules_named_like_values.empty()) continue;
      DeclaredModules& declared =
          declarations[normalized_name(contexts_[file.context].package_name)]
                      [file.library_root ? std::string() : file.block_path];
      declared.plain_public.insert(file.public_modules.begin(), file.public_modules.end());
      declared.named_like_values.insert(file.modules_named_like_values.begin(),
                                        file.modules_named_like_values.end());
    }
    return declarations;
  }

 private:
  std::size_t add(ModuleFile file) {
    files_.push_back(std::move(file));
    return files_.size() - 1;
  }

  // Takes the outcomes of one tree's files, level by level.
  void take_tree(std::size_t root) {
    std::vector<std::size_t> level{root};
    while (!level.empty()) {
      std::vector<std::size_t> next;
      for (std::size_t id : level) {
        files_[id].block = pass_.take_file(files_[id].pass_file);
        std::ranges::copy(files_[id].children, std::back_inserter(next));
      }
      level = std::move(next);
    }
  }

  // Children come after their parents: going backwards, every child is
  // complete before its parent takes it.
  void assemble() {
    for (std::size_t id = files_.size(); id-- > 0;) {
      ModuleFile& file = files_[id];
      if (file.state != ModuleFile::State::Open) continue;
      BuildingBlock& block = *file.block;
      for (std::size_t child : file.children) {
        ModuleFile& done = files_[child];
        if (done.state == ModuleFile::State::Open || done.state == ModuleFile::State::Incomplete) {
          block.children.push_back(std::move(*done.block));
        }
      }
      if (file.directory_module) {
        block.loc = positive(sum_of_children(block));
      } else {
        block.loc = file.own_loc + sum_of_children(block);
      }
    }
  }

  // Scans one file (on the work pool): its identity, the cycle check, its
  // block with its references, and the files of its submodules. Writes only
  // its own entry; reads its ancestors', complete since an earlier level.
  module_pass::FileOutcome scan(std::size_t id) {
    ModuleFile& file = files_[id];
    const PackageContext& context = contexts_[file.context];
    module_pass::FileOutcome outcome;
    if (file.parent == ModuleFile::kNoParent) {
      file.resolved_parent =
          resolve_below(context.source_directory, context.resolved_source, file.file.parent_path());
    } else {
      const ModuleFile& parent = files_[file.parent];
      file.resolved_parent =
          resolve_below(parent.file.parent_path(), parent.resolved_parent, file.file.parent_path());
    }
    file.resolved = resolve_file(file.file, file.resolved_parent);
    if (file.resolved.native() != file.file.native() &&
        !strip_path_prefix(file.resolved, shared_.canonical_root)) {
      file.state = ModuleFile::State::Skipped;
      outcome.warnings.push_back(link_guard::outside_link_warning(file.file));
      return outcome;
    }
    const fs::path relative =
        strip_path_prefix(file.file, context.source_directory).value_or(file.file);
    file.block_path = path_to_module_name(relative);
    if (file.parent != ModuleFile::kNoParent) {
      file.block_path = fmt::format("{}::{}", files_[file.parent].block_path, file.block_path);
    }
    for (std::size_t at = file.parent; at != ModuleFile::kNoParent; at = files_[at].parent) {
      if (files_[at].resolved.native() != file.resolved.native()) continue;
      file.state = ModuleFile::State::Incomplete;
      outcome.warnings.push_back(fmt::format(
          "Circular module reference detected at {:?}. Returning incomplete module to prevent "
          "stack overflow. This module will have no dependencies or submodules in the output.",
          shown(file.file)));
      outcome.block = BuildingBlock::with_path(path_to_module_name(relative), model_text(relative),
                                               BuildingBlockKind::Module, Language::Rust);
      return outcome;
    }
    auto text = read_module_text(file.file);
    if (!text) {
      file.state = ModuleFile::State::Unreadable;
      if (file.parent != ModuleFile::kNoParent) {
        outcome.warnings.push_back(
            fmt::format("Failed to scan submodule at {:?}", shown(file.file)));
      }
      return outcome;
    }
    file.state = ModuleFile::State::Open;
    file.own_loc = calculate_file_loc(*text);
    file.directory_module = file.file.filename() == "mod.rs";
    const std::string file_text = model_text(file.file);
    outcome.block = BuildingBlock::with_path(path_to_module_name(relative), file_text,
                                             BuildingBlockKind::Module, Language::Rust);
    // A "mod.rs" file keeps its own lines and references in a child block of
    // its directory's module.
    BuildingBlock* own = &*outcome.block;
    std::string current = fmt::format("{}::{}", context.package_name,
                                      path_to_full_module_path(relative));
    if (file.directory_module) {
      current += "::mod";
      BuildingBlock mod = BuildingBlock::with_path("mod", file_text, BuildingBlockKind::Module,
                                                   Language::Rust);
      mod.loc = file.own_loc;
      own = &outcome.block->children.emplace_back(std::move(mod));
    }
    auto tree = syntax::parse_source(*text);
    if (!tree && tree.error() == ts::ParseStop::TooComplex) {
      // Past its work budget the file keeps its place and lines, without the
      // references or submodules its text would give.
      outcome.warnings.push_back(ts::too_complex_warning(file.file));
      return outcome;
    }
    const FileContext about{file_text, current, context.package_name, context.renames};
    if (!tree) {
      own->dependencies = extract_use_statements_from_tree(nullptr, *text, about, shared_.uses);
      return outcome;
    }
    const syntax::ItemMacros macros(tree->root(), *text);
    own->dependencies =
        extract_use_statements_from_tree(&*tree, *text, about, shared_.uses, &macros);
    syntax::ModDeclarations declared = syntax::mod_declarations_of(tree->root(), *text, macros);
    file.submodules = submodule_files(file.file, declared.names, context);
    file.library_root = file.parent == ModuleFile::kNoParent && relative == fs::path("lib.rs");
    file.public_modules = std::move(declared.plain_public);
    file.modules_named_like_values = std::move(declared.named_like_values);
    return outcome;
  }

  // `path` resolved, knowing `base` (a lexical ancestor of it) resolves to
  // `resolved_base`: one `lstat` per component below `base`, and a full
  // resolution only where a link is met.
  static fs::path resolve_below(const fs::path& base, const fs::path& resolved_base,
                                const fs::path& path) {
    const std::optional<fs::path> rest = strip_path_prefix(path, base);
    if (!rest) return canonical_or_self(path);
    fs::path lexical = base;
    fs::path resolved = resolved_base;
    for (const fs::path& component : *rest) {
      if (component.empty() || component == ".") continue;
      lexical /= component;
      std::error_code ec;
      const fs::file_status own = fs::symlink_status(lexical, ec);
      if (ec) return path;
      if (own.type() == fs::file_type::symlink) return canonical_or_self(path);
      resolved /= component;
    }
    return resolved;
  }

  static fs::path resolve_file(const fs::path& file, const fs::path& resolved_parent) {
    std::error_code ec;
    const fs::file_status own = fs::symlink_status(file, ec);
    if (ec) return file;
    if (own.type() == fs::file_type::symlink) return canonical_or_self(file);
    return resolved_parent / file.filename();
  }

  std::vector<fs::path> submodule_files(const fs::path& file,
                                        const std::vector<std::string>& declared,
                                        const PackageContext& context) const {
    std::vector<fs::path> files;
    for (const std::string& name : declared) {
      std::optional<fs::path> found =
          find_submodule_file(file, name, context.source_directory, shared_.presence);
      if (!found || context.top_level_files.contains(found->native())) continue;
      if (!should_include_file(*found, shared_.config.include_tests)) continue;
      files.push_back(std::move(*found));
    }
    return files;
  }

  // Only regular files are read: a FIFO named like a module must not hang
  // the scan.
  static ScanResult<std::string> read_module_text(const fs::path& file) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (!ec && status.type() != fs::file_type::regular && status.type() != fs::file_type::directory) {
      return std::unexpected(ScanError{fmt::format("{} is not a regular file", shown(file))});
    }
    auto text = file_read::read_source_file(file);
    if (!text) return std::unexpected(ScanError{std::move(text.error().message)});
    return std::move(*text);
  }

  module_pass::Pass& pass_;
  const SharedContext& shared_;
  const std::vector<PackageContext>& contexts_;
  // Each file's scan writes its own entry from a worker: the entries are
  // only added between levels, never while one is scanned.
  std::vector<ModuleFile> files_;
};

std::unordered_set<std::string> name_set(const std::vector<std::string>& names) {
  return {names.begin(), names.end()};
}

// The shared dependency table of the workspace manifest nearest above (or
// at) `directory`, not above `root`; null when there is none.
const toml::table* nearest_shared_dependencies(const fs::path& directory, const fs::path& root,
                                               const std::map<fs::path, toml::table>& tables) {
  if (tables.empty()) return nullptr;
  for (fs::path at = directory;; at = at.parent_path()) {
    if (auto found = tables.find(at); found != tables.end()) return &found->second;
    const std::optional<fs::path> below = strip_path_prefix(at, root);
    if (!below || below->empty() || at == at.parent_path()) return nullptr;
  }
}

}  // namespace

ScanResult<PackageManifests> find_package_directories(const fs::path& root,
                                                      const ScanConfig& config) {
  PackageDirectories directories;
  // Read after the walk, when every workspace manifest is known: a package
  // name's manifest, and each workspace's shared dependency table by its
  // directory.
  std::map<std::string, toml::table> package_manifests;
  std::map<fs::path, toml::table> shared_dependencies;
  std::optional<ScanError> failure;
  const std::optional<fs::path> resolved_root = link_guard::resolved_boundary(root, config);
  walk::Options options;
  options.order = walk::Order::ByName;
  options.follow_links = false;
  options.max_depth = kPackageWalkDepth;
  options.index = config.directory_index.get();
  walk::walk(root, options, configured_exclusion_filter(root, config), [&](walk::Item item) {
    if (!item || item->path.filename() != "Cargo.toml") return walk::Control::Continue;
    const fs::path parent = item->path.parent_path();
    if (parent.empty()) return walk::Control::Continue;
    if (link_guard::skip_outside_link(item->path, item->is_symlink, resolved_root)) {
      return walk::Control::Continue;
    }
    ScanResult<std::string> text = package_finder::read_manifest_text(item->path);
    if (!text) {
      failure = std::move(text.error());
      return walk::Control::Stop;
    }
    ScanResult<toml::table> manifest = package_finder::parse_manifest(*text);
    if (!manifest) return walk::Control::Continue;
    if (const toml::table* shared = package_finder::workspace_dependencies(*manifest)) {
      shared_dependencies.insert_or_assign(parent, *shared);
    }
    const toml::table* package = (*manifest)["package"].as_table();
    const toml::node* name = package ? package->get("name") : nullptr;
    if (name && name->is_string()) {
      directories.insert_or_assign(name->as_string()->get(), parent);
      package_manifests.insert_or_assign(name->as_string()->get(), std::move(*manifest));
    }
    return walk::Control::Continue;
  });
  if (failure) return std::unexpected(std::move(*failure));
  PackageManifests found{std::move(directories), {}};
  for (const auto& [name, manifest] : package_manifests) {
    package_finder::CrateRenames renames = package_finder::crate_renames(
        manifest, nearest_shared_dependencies(found.directories.at(name), root, shared_dependencies));
    if (!renames.empty()) found.renames.emplace(name, std::move(renames));
  }
  return found;
}

std::optional<fs::path> find_submodule_file(const fs::path& declaring_file, std::string_view name,
                                            const fs::path& source_directory,
                                            const Presence& presence) {
  const fs::path parent = declaring_file.parent_path();
  const fs::path stem = declaring_file.stem();
  if (parent.empty() || stem.empty() || !text::is_valid_utf8(stem.native())) return std::nullopt;
  // A crate root (lib.rs, main.rs) and a "mod.rs" keep their submodules
  // beside them; any other file keeps them in the directory of its name.
  const bool owns_directory = declaring_file.filename() == "mod.rs" ||
                              (strip_path_prefix(parent, source_directory) == fs::path() &&
                               (stem == "lib" || stem == "main"));
  const fs::path base = owns_directory ? parent : parent / stem;
  const std::string file_name = fmt::format("{}.rs", name);
  for (const fs::path& candidate : {base / file_name, base / std::string(name) / "mod.rs"}) {
    if (presence.exists(candidate) && strip_path_prefix(candidate, source_directory)) {
      return candidate;
    }
  }
  return std::nullopt;
}

ScanResult<std::vector<BuildingBlock>> scan_workspace_modules(std::vector<BuildingBlock> packages,
                                                              const fs::path& root,
                                                              const ScanConfig& config) {
  ScanResult<PackageManifests> found = find_package_directories(root, config);
  if (!found) return std::unexpected(std::move(found.error()));
  const PackageDirectories& directories = found->directories;
  module_pass::Pass pass(module_pass::Scope::of(root, config));
  const std::vector<std::pair<std::string, fs::path>> directory_list(directories.begin(),
                                                                     directories.end());
  const ReExportTables re_exports =
      build_workspace_re_export_map(directory_list, config, pass, &found->renames);
  const UseContext uses{name_set(package_block_names(packages)), referenced_package_set(packages),
                        config.nested_scan, &re_exports};
  const SharedContext shared{config, uses, canonical_or_self(config.link_boundary.value_or(root)),
                             Presence(config.directory_index.get())};
  std::vector<PackageContext> contexts;
  for (std::size_t i = 0; i < packages.size(); ++i) {
    auto directory = directories.find(packages[i].name);
    if (directory == directories.end()) continue;
    const std::optional<fs::path> source_directory =
        find_source_directory(directory->second, config.directory_index.get());
    if (!source_directory) continue;
    contexts.push_back(package_context(i, packages[i].name, *source_directory, shared));
    if (auto renames = found->renames.find(packages[i].name); renames != found->renames.end()) {
      contexts.back().renames = &renames->second;
    }
  }
  ModuleForest forest(pass, shared, contexts);
  forest.grow();
  std::vector<std::vector<BuildingBlock>> modules = forest.take_modules();
  for (std::size_t context = 0; context < contexts.size(); ++context) {
    BuildingBlock& package = packages[contexts[context].package];
    std::ranges::move(modules[context], std::back_inserter(package.children));
    package.loc = positive(sum_of_children(package));
  }
  resolve_module_imports(packages, forest.module_declarations());
  resolve_paths_through_types(packages);
  fix_mod_rs_module_paths(packages);
  return packages;
}

void make_paths_and_locations_relative(BuildingBlock& block, const fs::path& root) {
  auto relative = [&](std::string& text) {
    if (std::optional<fs::path> rest = strip_path_prefix(fs::path(text), root)) {
      // A member written "p1/" names the directory "p1".
      text = path_text::normalize(model_text(*rest));
    }
  };
  std::vector<BuildingBlock*> pending{&block};
  while (!pending.empty()) {
    BuildingBlock* current = pending.back();
    pending.pop_back();
    relative(current->path);
    for (DependencyReference& reference : current->dependencies) {
      if (reference.location) relative(reference.location->file);
    }
    for (BuildingBlock& child : current->children) pending.push_back(&child);
  }
}

}  // namespace vireloom::scanner::rust::module_scanner
