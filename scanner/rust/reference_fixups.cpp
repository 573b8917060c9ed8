/*
 * Rewrites the dependency references in a finished tree of packages and blocks so that their
 * module paths agree with the blocks that exist. One pass turns an imported item that is itself a
 * module into a module path, one cuts back paths that run on past the last block, and one appends
 * "::mod" where a directory's own code sits in a child block. Each gathers the block paths of all
 * packages first and then walks the blocks, changing only their dependencies. Promotion has to run
 * before the "::mod" step, which alters the paths it looks up.
 */
#include "scanner/rust/reference_fixups.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

namespace vireloom::scanner::rust {

namespace {

// An empty prefix gives the bare name, so a top-level path has no leading "::": "" and net give
// net, net and tcp give net::tcp. The sets are searched by exact text, so paths have to be joined
// this way everywhere.
std::string child_path(std::string_view prefix, std::string_view name) {
  if (prefix.empty()) return std::string(name);
  std::string out(prefix);
  out += "::";
  out += name;
  return out;
}

// Every block below `blocks`, visited on an explicit stack (module trees are
// as deep as the file system lets a repository make them).
template <typename Visit>
void for_each_descendant(std::vector<BuildingBlock>& blocks, Visit&& visit) {
  // The stack points into the `children` vectors, so a visitor must not resize a vector whose
  // blocks are still waiting. Siblings come out last first, which is harmless as long as a visitor
  // treats each block on its own.
  std::vector<BuildingBlock*> pending;
  for (BuildingBlock& block : blocks) pending.push_back(&block);
  while (!pending.empty()) {
    BuildingBlock* block = pending.back();
    pending.pop_back();
    visit(*block);
    for (BuildingBlock& child : block->children) pending.push_back(&child);
  }
}

// A block with mod and tcp below it qualifies; one with mod alone, or with no mod, does not.
bool has_mod_and_other_child(const BuildingBlock& block) {
  bool mod = false;
  bool other = false;
  for (const BuildingBlock& child : block.children) {
    (child.name == "mod" ? mod : other) = true;
  }
  return mod && other;
}

}  // namespace

// Adds to `out` without clearing it. Parents are entered as well as leaves, so whenever net::tcp
// is in the set, net is too.
void collect_module_paths(const std::vector<BuildingBlock>& blocks, std::string_view prefix,
                          std::unordered_set<std::string>& out) {
  std::vector<std::pair<const BuildingBlock*, std::string>> pending;
  for (const BuildingBlock& block : blocks) pending.emplace_back(&block, std::string(prefix));
  while (!pending.empty()) {
    auto [block, at] = std::move(pending.back());
    pending.pop_back();
    std::string path = child_path(at, block->name);
    for (const BuildingBlock& child : block->children) pending.emplace_back(&child, path);
    // Moved only after the loop above has copied the path for the children.
    out.insert(std::move(path));
  }
}

// Paths start below the package, whose own name is not part of them. A package without blocks is
// left out, so references to it are passed over instead of being measured against an empty set. Of
// two packages with the same normalized name the later one counts.
PackageBlockPaths collect_package_block_paths(const std::vector<BuildingBlock>& packages) {
  PackageBlockPaths paths;
  for (const BuildingBlock& package : packages) {
    std::unordered_set<std::string> own;
    collect_module_paths(package.children, "", own);
    if (!own.empty()) paths.insert_or_assign(normalized_name(package.name), std::move(own));
  }
  return paths;
}

namespace {

// Whether code outside the package reaches the module at `path`: its library
// root declares the first segment plain `pub`, and each module on the way
// the next one.
bool reachable_from_outside(std::string_view path, const DeclarationsByPath& declared) {
  std::size_t parent_end = 0;  // the parent's path is `path` up to here; "" the root
  // For net::tcp the first round asks the root "" for net, the second asks net for tcp, and then
  // `at` lies past the end. A parent with no known declarations ends the walk as unreachable.
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t end = std::min(path.find("::", at), path.size());
    const auto parent = declared.find(std::string(path.substr(0, parent_end)));
    if (parent == declared.end() ||
        !parent->second.plain_public.contains(std::string(path.substr(at, end - at)))) {
      return false;
    }
    parent_end = end;
    at = end + 2;
  }
  return true;
}

// The block path of the module `reference` names, when it names one.
std::optional<std::string> named_module(const DependencyReference& reference, bool own_package,
                                        const std::unordered_set<std::string>& paths,
                                        const DeclarationsByPath* declared) {
  // Without a module path the item itself is the candidate, so an import of net straight from the
  // package root can still name the block net.
  std::string path = reference.module_path ? child_path(*reference.module_path, reference.item)
                                           : reference.item;
  if (!paths.contains(path)) return std::nullopt;
  if (reference.module_path && declared) {
    const auto parent = declared->find(*reference.module_path);
    // The parent also declares the name among its values, so the import may mean that value, and
    // the reference stays an item although a block has this path.
    if (parent != declared->end() && parent->second.named_like_values.contains(reference.item)) {
      return std::nullopt;
    }
  }
  // Within its own package a module needs no `pub`. For another package, missing declarations
  // count as not reachable.
  if (!own_package && (!declared || !reachable_from_outside(path, *declared))) return std::nullopt;
  return path;
}

}  // namespace

// A reference with module path net and item tcp becomes module path net::tcp, still with item tcp,
// when such a block exists. References to packages outside `paths` stay as they are.
void promote_module_imports(std::vector<BuildingBlock>& blocks, std::string_view package_name,
                            const PackageBlockPaths& paths, const ModuleDeclarations& declarations) {
  if (paths.empty()) return;
  const std::string own = normalized_name(package_name);
  for_each_descendant(blocks, [&](BuildingBlock& block) {
    for (DependencyReference& reference : block.dependencies) {
      const std::string named = normalized_name(reference.package);
      const auto target = paths.find(named);
      if (target == paths.end()) continue;
      const auto found = declarations.find(named);
      const DeclarationsByPath* declared = found == declarations.end() ? nullptr : &found->second;
      if (std::optional<std::string> module =
              named_module(reference, named == own, target->second, declared)) {
        reference.module_path = std::move(*module);
      }
    }
  });
}

// The paths are gathered once, before any rewriting, because a reference may point to a package
// later in the list. They stay valid throughout, since promotion changes no block names or
// children.
void resolve_module_imports(std::vector<BuildingBlock>& packages,
                            const ModuleDeclarations& declarations) {
  const PackageBlockPaths paths = collect_package_block_paths(packages);
  for (BuildingBlock& package : packages) {
    promote_module_imports(package.children, package.name, paths, declarations);
  }
}

namespace {

// `reference` cut back to the longest leading block path of its module path,
// which is no block path itself.
void cut_to_block_path(DependencyReference& reference, const std::unordered_set<std::string>& own) {
  // The caller makes sure that a module path is set. `written` refers to that very string, so the
  // new item is copied out before the path is shortened or reset. With net::tcp as the longest
  // block, net::tcp::Stream::Kind becomes module path net::tcp and item Stream; the old item is
  // lost.
  const std::string& written = *reference.module_path;
  // Ends of the leading parts, longest first: each "::" and then none.
  std::size_t end = written.rfind("::");
  while (end != std::string::npos && !own.contains(written.substr(0, end))) {
    // Searching from `end - 1` keeps the same "::" from being found again. At 0 that subtraction
    // would wrap round and restart the search from the end of the string.
    end = end == 0 ? std::string::npos : written.rfind("::", end - 1);
  }
  const std::size_t next = end == std::string::npos ? 0 : end + 2;
  // When no further "::" follows, the length becomes very large and `substr` stops at the end of
  // the string. With no block at all, the first segment becomes the item.
  std::string item = written.substr(next, written.find("::", next) - next);
  if (end == std::string::npos) {
    reference.module_path.reset();
  } else {
    reference.module_path->resize(end);
  }
  reference.item = std::move(item);
}

}  // namespace

void cut_paths_through_types(std::vector<BuildingBlock>& blocks, const PackageBlockPaths& paths) {
  if (paths.empty()) return;
  for_each_descendant(blocks, [&](BuildingBlock& block) {
    // The references as written, kept once the first one is cut.
    std::vector<DependencyReference> written;
    for (DependencyReference& reference : block.dependencies) {
      if (!reference.module_path) continue;
      const auto target = paths.find(normalized_name(reference.package));
      if (target == paths.end() || target->second.contains(*reference.module_path)) continue;
      // An empty `written` means that nothing has been cut yet. The copy is therefore taken before
      // the first cut and holds every reference in its original form, at the same index.
      if (written.empty()) {
        // Locations are not compared: only what each reference names is kept.
        written.reserve(block.dependencies.size());
        for (const DependencyReference& each : block.dependencies) {
          written.push_back(DependencyReference::make(each.package, each.module_path, each.item));
        }
      }
      cut_to_block_path(reference, target->second);
    }
    // A block without a cut keeps its list untouched, repeats included.
    if (written.empty()) return;
    // Only the repeats the cut made go: a reference equal to an earlier one
    // that was written differently. A file read line by line keeps the
    // repeats it wrote.
    struct Seen {
      std::size_t first;          // the first reference that reads so
      bool written_alike = true;  // every later one was written as the first
    };
    std::unordered_map<DependencyReference, Seen, DependencyReferenceHash> seen;
    std::vector<DependencyReference> kept;
    kept.reserve(block.dependencies.size());
    for (std::size_t i = 0; i < block.dependencies.size(); ++i) {
      // The map copies the reference as its key, so moving the original into `kept` below does not
      // disturb later comparisons.
      auto [earlier, fresh] = seen.try_emplace(block.dependencies[i], Seen{i});
      if (!fresh) {
        // Once one repeat was written differently, all later equal ones go too. If four references
        // now read alike but were written X, X, Y, X, the first two stay and the last two are
        // dropped.
        const bool repeat_as_written =
            earlier->second.written_alike && written[earlier->second.first] == written[i];
        earlier->second.written_alike = repeat_as_written;
        if (!repeat_as_written) continue;
      }
      kept.push_back(std::move(block.dependencies[i]));
    }
    block.dependencies = std::move(kept);
  });
}

// One set of paths serves all packages, as cutting changes references and not the blocks the paths
// come from.
void resolve_paths_through_types(std::vector<BuildingBlock>& packages) {
  const PackageBlockPaths paths = collect_package_block_paths(packages);
  for (BuildingBlock& package : packages) cut_paths_through_types(package.children, paths);
}

// Collects the modules whose own code sits in a `mod` child next to other children: net with mod
// and tcp gives net.
void collect_mod_rs_modules_recursive(const std::vector<BuildingBlock>& blocks,
                                      std::string_view prefix,
                                      std::unordered_set<std::string>& out) {
  std::vector<std::pair<const BuildingBlock*, std::string>> pending;
  for (const BuildingBlock& block : blocks) pending.emplace_back(&block, std::string(prefix));
  while (!pending.empty()) {
    auto [block, at] = std::move(pending.back());
    pending.pop_back();
    std::string path = child_path(at, block->name);
    if (has_mod_and_other_child(*block)) out.insert(path);
    for (const BuildingBlock& child : block->children) {
      // A `mod` child is not walked into, so a path that already ends in the added "::mod" is not
      // in the set and a second run does not extend it again.
      if (child.name != "mod") pending.emplace_back(&child, path);
    }
  }
}

// The sets of all packages are complete before the first reference is changed, since references
// cross package borders in both directions.
void fix_mod_rs_module_paths(std::vector<BuildingBlock>& packages) {
  std::vector<std::unordered_set<std::string>> sets;
  sets.reserve(packages.size());
  std::unordered_map<std::string, std::size_t> table;
  for (const BuildingBlock& package : packages) {
    std::unordered_set<std::string> directory_modules;
    collect_mod_rs_modules_recursive(package.children, "", directory_modules);
    sets.push_back(std::move(directory_modules));
    // The table holds indexes, so the written and the normalized name of a package share one set.
    // A later package takes over a name that an earlier one had.
    table.insert_or_assign(package.name, sets.size() - 1);
    const std::string normalized = normalized_name(package.name);
    if (normalized != package.name) table.insert_or_assign(normalized, sets.size() - 1);
  }
  for (BuildingBlock& package : packages) {
    for_each_descendant(package.children, [&](BuildingBlock& block) {
      for (DependencyReference& reference : block.dependencies) {
        if (!reference.module_path) continue;
        // The exact spelling goes first and the normalized one is only a fallback. A reference to
        // a package that is not in the tree is left alone.
        auto it = table.find(reference.package);
        if (it == table.end()) it = table.find(normalized_name(reference.package));
        if (it == table.end()) continue;
        // A path such as net now leads to the block net::mod, which holds the directory's own
        // code, while net only groups the children.
        if (sets[it->second].contains(*reference.module_path)) *reference.module_path += "::mod";
      }
    });
  }
}

}  // namespace vireloom::scanner::rust
