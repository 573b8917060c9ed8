#include "scanner/rust/module_scanner.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/file_read.h"
#include "core/log.h"
#include "core/path_text.h"
#include "core/text.h"
#include "scanner/performance/parallel.h"
#include "scanner/rust/package_finder.h"
#include "scanner/rust/re_exports.h"
#include "scanner/rust/reference_fixups.h"
#include "scanner/rust/source_layout.h"
#include "scanner/rust/syntax.h"
#include "scanner/performance/walk.h"
#include "scanner/performance/link_guard.h"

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

// One module file of a tree being built. The tree grows level by level:
// the files of one level are read and parsed in parallel, their declared
// submodules become the next level, and the blocks are put together bottom
// up at the end, so neither the nesting of a file nor that of a directory
// tree is ever followed on the call stack.
struct TreeNode {
  enum class State { Open, Incomplete, Unreadable, Skipped };

  fs::path file;
  std::size_t parent = kNoParent;
  State state = State::Open;
  fs::path resolved;         // the file with its links resolved: its identity
  fs::path resolved_parent;  // the file's lexical directory, resolved
  BuildingBlock block;
  bool directory_module = false;
  std::uint64_t own_loc = 0;
  std::vector<fs::path> submodules;
  std::vector<std::size_t> children;
  std::optional<std::string> warning;
  std::optional<ScanError> error;

  static constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);

  static TreeNode of(fs::path file, std::size_t parent) {
    TreeNode node;
    node.file = std::move(file);
    node.parent = parent;
    return node;
  }
};

class ModuleTreeBuilder {
 public:
  explicit ModuleTreeBuilder(const ModuleContext& context) : context_(context) {}

  ScanResult<BuildingBlock> build(const fs::path& file) {
    std::vector<TreeNode> nodes;
    nodes.push_back(TreeNode::of(file, TreeNode::kNoParent));
    std::vector<std::size_t> level{0};
    const fs::path resolved_source = canonical_or_self(context_.source_directory);
    while (!level.empty()) {
      parallel::for_each_index(level.size(), [&](std::size_t i) {
        TreeNode& node = nodes[level[i]];
        if (node.parent == TreeNode::kNoParent) {
          prepare(node, nodes, context_.source_directory, resolved_source);
        } else {
          const TreeNode& parent = nodes[node.parent];
          prepare(node, nodes, parent.file.parent_path(), parent.resolved_parent);
        }
      });
      std::vector<std::size_t> next;
      for (std::size_t index : level) {
        if (nodes[index].warning) log::warn("{}", *nodes[index].warning);
        if (nodes[index].state == TreeNode::State::Unreadable &&
            nodes[index].parent != TreeNode::kNoParent) {
          log::warn("Failed to scan submodule at {:?}", shown(nodes[index].file));
        }
        if (nodes[index].state != TreeNode::State::Open) continue;
        const std::vector<fs::path> submodules = std::move(nodes[index].submodules);
        for (const fs::path& submodule : submodules) {
          nodes.push_back(TreeNode::of(submodule, index));
          nodes[index].children.push_back(nodes.size() - 1);
          next.push_back(nodes.size() - 1);
        }
      }
      level = std::move(next);
    }
    return assemble(nodes);
  }

 private:
  // Reads one file into its node: identity, cycle check, block, references
  // and the files of its submodules. Touches no other node.
  void prepare(TreeNode& node, const std::vector<TreeNode>& nodes, const fs::path& base,
               const fs::path& resolved_base) const {
    node.resolved_parent = resolve_below(base, resolved_base, node.file.parent_path());
    node.resolved = resolve_file(node.file, node.resolved_parent);
    if (node.resolved.native() != node.file.native() && !strip_path_prefix(node.resolved, context_.canonical_root)) {
      node.state = TreeNode::State::Skipped;
      node.warning = link_guard::outside_link_warning(node.file);
      return;
    }
    const fs::path relative =
        strip_path_prefix(node.file, context_.source_directory).value_or(node.file);
    for (std::size_t at = node.parent; at != TreeNode::kNoParent; at = nodes[at].parent) {
      if (nodes[at].resolved.native() != node.resolved.native()) continue;
      node.state = TreeNode::State::Incomplete;
      node.warning = fmt::format(
          "Circular module reference detected at {:?}. Returning incomplete module to prevent "
          "stack overflow. This module will have no dependencies or submodules in the output.",
          shown(node.file));
      node.block = BuildingBlock::with_path(path_to_module_name(relative), model_text(relative),
                                            BuildingBlockKind::Module, Language::Rust);
      return;
    }
    auto text = read_module_text(node.file);
    if (!text) {
      node.state = TreeNode::State::Unreadable;
      node.error = std::move(text.error());
      return;
    }
    const std::string file_text = model_text(node.file);
    node.block = BuildingBlock::with_path(path_to_module_name(relative), file_text,
                                          BuildingBlockKind::Module, Language::Rust);
    node.own_loc = calculate_file_loc(*text);
    node.directory_module = node.file.filename() == "mod.rs";
    const std::string module_path = path_to_full_module_path(relative);

    auto tree = syntax::parse_source(*text);
    const ts::Tree* parsed = tree ? &*tree : nullptr;
    // Past its work budget the file keeps its place and lines, without the
    // references or submodules its text would give.
    const bool too_complex = !tree && tree.error() == ts::ParseStop::TooComplex;
    if (too_complex) ts::warn_too_complex(node.file);
    const syntax::ItemMacros macros =
        tree ? syntax::ItemMacros(tree->root(), *text) : syntax::ItemMacros();
    if (node.directory_module) {
      const std::string current = fmt::format("{}::{}::mod", context_.package_name, module_path);
      BuildingBlock own = BuildingBlock::with_path("mod", file_text, BuildingBlockKind::Module,
                                                   Language::Rust);
      own.loc = node.own_loc;
      if (!too_complex) {
        own.dependencies = extract_use_statements_from_tree(
            parsed, *text, FileContext{file_text, current, context_.package_name}, context_.uses,
            &macros);
      }
      node.block.children.push_back(std::move(own));
    } else if (!too_complex) {
      const std::string current = fmt::format("{}::{}", context_.package_name, module_path);
      node.block.dependencies = extract_use_statements_from_tree(
          parsed, *text, FileContext{file_text, current, context_.package_name}, context_.uses,
            &macros);
    }
    if (tree) {
      node.submodules =
          submodule_files(node.file, syntax::mod_declarations_of(tree->root(), *text, macros));
    }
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
                                        const std::vector<std::string>& declared) const {
    std::vector<fs::path> files;
    for (const std::string& name : declared) {
      std::optional<fs::path> found = find_submodule_file(file, name, context_.source_directory);
      if (!found || context_.top_level_files.contains(found->native())) continue;
      if (!should_include_file(*found, context_.config.include_tests)) continue;
      files.push_back(std::move(*found));
    }
    return files;
  }

  // Children come after their parents in `nodes`: going backwards, every
  // child is complete before its parent takes it.
  static ScanResult<BuildingBlock> assemble(std::vector<TreeNode>& nodes) {
    for (std::size_t index = nodes.size(); index-- > 0;) {
      TreeNode& node = nodes[index];
      if (node.state != TreeNode::State::Open) continue;
      for (std::size_t child : node.children) {
        TreeNode& done = nodes[child];
        if (done.state == TreeNode::State::Open || done.state == TreeNode::State::Incomplete) {
          node.block.children.push_back(std::move(done.block));
        }
      }
      if (node.directory_module) {
        node.block.loc = positive(sum_of_children(node.block));
      } else {
        node.block.loc = node.own_loc + sum_of_children(node.block);
      }
    }
    TreeNode& root = nodes.front();
    switch (root.state) {
      case TreeNode::State::Open:
        return std::move(root.block);
      case TreeNode::State::Unreadable:
        return std::unexpected(std::move(*root.error));
      default:
        return std::unexpected(
            ScanError{fmt::format("{} leads outside the scanned root", shown(root.file))});
    }
  }

  // Only regular files are read: a FIFO named like a module must not hang
  // the scan.
  static ScanResult<std::string> read_module_text(const fs::path& file) {
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    if (!ec && status.type() != fs::file_type::regular && status.type() != fs::file_type::directory) {
      return std::unexpected(ScanError{fmt::format("{} is not a regular file", shown(file))});
    }
    auto text = file_read::read_utf8_file(file);
    if (!text) return std::unexpected(ScanError{std::move(text.error().message)});
    return std::move(*text);
  }

  const ModuleContext& context_;
};

// What the packages of one pass share, read-only.
struct SharedPass {
  const PackageDirectories& directories;
  const ScanConfig& config;
  const UseContext& uses;
  const fs::path& canonical_root;
};

struct TopLevel {
  std::vector<std::pair<fs::path, std::string>> roots;
  std::unordered_set<std::string> files;
};

// The package's top-level module files: the ".rs" files of the source
// directory, then its subdirectories holding a "mod.rs" that no file of the
// same name shadows; each list by name.
TopLevel top_level_modules(const fs::path& source_directory, const ScanConfig& config) {
  TopLevel top;
  auto listing =
      walk::list_directory(source_directory, walk::Order::ByName, config.directory_index.get());
  if (!listing) return top;
  std::unordered_set<std::string> shadowing;
  for (const walk::DirEntry& entry : *listing) {
    if (entry.type != walk::EntryType::File || entry.path.extension() != ".rs") continue;
    if (!text::is_valid_utf8(entry.name)) continue;
    if (!should_include_file(entry.path, config.include_tests)) continue;
    const fs::path relative = strip_path_prefix(entry.path, source_directory).value_or(entry.path);
    std::string name = path_to_module_name(relative);
    std::error_code ec;
    if (fs::is_directory(source_directory / name, ec)) shadowing.insert(name);
    top.files.insert(entry.path.native());
    top.roots.emplace_back(entry.path, std::move(name));
  }
  for (const walk::DirEntry& entry : *listing) {
    if (entry.type != walk::EntryType::Directory) continue;
    std::string name = text::is_valid_utf8(entry.name) ? entry.name : std::string();
    if (shadowing.contains(name)) continue;
    const fs::path mod_rs = entry.path / "mod.rs";
    std::error_code ec;
    (void)fs::status(mod_rs, ec);
    if (ec || !should_include_file(mod_rs, config.include_tests)) continue;
    top.files.insert(mod_rs.native());
    top.roots.emplace_back(mod_rs, std::move(name));
  }
  return top;
}

void scan_package_modules_with_workspace_re_exports(BuildingBlock& package,
                                                    const SharedPass& pass) {
  auto directory = pass.directories.find(package.name);
  if (directory == pass.directories.end()) return;
  const std::optional<fs::path> source_directory =
      find_source_directory(directory->second, pass.config.directory_index.get());
  if (!source_directory) return;
  const TopLevel top = top_level_modules(*source_directory, pass.config);
  const ModuleContext context{*source_directory, package.name, pass.config,
                              pass.uses,         top.files,    pass.canonical_root};
  std::vector<std::optional<BuildingBlock>> modules =
      parallel::map(top.roots, [&](const std::pair<fs::path, std::string>& root) {
        ScanResult<BuildingBlock> block = ModuleTreeBuilder(context).build(root.first);
        return block ? std::optional<BuildingBlock>(std::move(*block)) : std::nullopt;
      });
  for (std::optional<BuildingBlock>& module : modules) {
    if (module) package.children.push_back(std::move(*module));
  }
  package.loc = positive(sum_of_children(package));
}

std::unordered_set<std::string> name_set(const std::vector<std::string>& names) {
  return {names.begin(), names.end()};
}

}  // namespace

ScanResult<PackageDirectories> find_package_directories(const fs::path& root,
                                                        const ScanConfig& config) {
  PackageDirectories directories;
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
    const toml::table* package = (*manifest)["package"].as_table();
    const toml::node* name = package ? package->get("name") : nullptr;
    if (name && name->is_string()) directories.insert_or_assign(name->as_string()->get(), parent);
    return walk::Control::Continue;
  });
  if (failure) return std::unexpected(std::move(*failure));
  return directories;
}

std::optional<fs::path> find_submodule_file(const fs::path& declaring_file, std::string_view name,
                                            const fs::path& source_directory) {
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
    std::error_code ec;
    (void)fs::status(candidate, ec);
    if (ec) continue;
    if (strip_path_prefix(candidate, source_directory)) return candidate;
  }
  return std::nullopt;
}

ScanResult<BuildingBlock> scan_module_file_with_re_exports(const fs::path& file,
                                                           const ModuleContext& context) {
  return ModuleTreeBuilder(context).build(file);
}

ScanResult<std::vector<BuildingBlock>> scan_workspace_modules(std::vector<BuildingBlock> packages,
                                                              const fs::path& root,
                                                              const ScanConfig& config) {
  ScanResult<PackageDirectories> found = find_package_directories(root, config);
  if (!found) return std::unexpected(std::move(found.error()));
  const PackageDirectories& directories = *found;
  const std::vector<std::pair<std::string, fs::path>> directory_list(directories.begin(),
                                                                     directories.end());
  const ReExportTables re_exports = build_workspace_re_export_map(directory_list, config);
  const UseContext uses{name_set(package_block_names(packages)), referenced_package_set(packages),
                        config.nested_scan, &re_exports};
  const fs::path canonical_root =
      canonical_or_self(config.link_boundary.value_or(root));
  const SharedPass pass{directories, config, uses, canonical_root};
  parallel::for_each(packages, [&](BuildingBlock& package) {
    scan_package_modules_with_workspace_re_exports(package, pass);
  });
  resolve_bare_module_imports(packages);
  fix_mod_rs_module_paths(packages);
  return packages;
}

void relativize_block_paths(BuildingBlock& block, const fs::path& root) {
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
