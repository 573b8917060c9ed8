#include "scanner/rust/reference_fixups.h"

#include <unordered_map>
#include <utility>

namespace vireloom::scanner::rust {

namespace {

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
  std::vector<BuildingBlock*> pending;
  for (BuildingBlock& block : blocks) pending.push_back(&block);
  while (!pending.empty()) {
    BuildingBlock* block = pending.back();
    pending.pop_back();
    visit(*block);
    for (BuildingBlock& child : block->children) pending.push_back(&child);
  }
}

bool has_mod_and_other_child(const BuildingBlock& block) {
  bool mod = false;
  bool other = false;
  for (const BuildingBlock& child : block.children) {
    (child.name == "mod" ? mod : other) = true;
  }
  return mod && other;
}

}  // namespace

void collect_module_paths(const std::vector<BuildingBlock>& blocks, std::string_view prefix,
                          std::unordered_set<std::string>& out) {
  std::vector<std::pair<const BuildingBlock*, std::string>> pending;
  for (const BuildingBlock& block : blocks) pending.emplace_back(&block, std::string(prefix));
  while (!pending.empty()) {
    auto [block, at] = std::move(pending.back());
    pending.pop_back();
    std::string path = child_path(at, block->name);
    for (const BuildingBlock& child : block->children) pending.emplace_back(&child, path);
    out.insert(std::move(path));
  }
}

void promote_bare_imports(std::vector<BuildingBlock>& blocks, std::string_view package_name,
                          const std::unordered_set<std::string>& module_paths) {
  if (module_paths.empty()) return;
  const std::string own = normalized_name(package_name);
  for_each_descendant(blocks, [&](BuildingBlock& block) {
    for (DependencyReference& reference : block.dependencies) {
      if (normalized_name(reference.package) != own || reference.module_path) continue;
      if (module_paths.contains(reference.item)) reference.module_path = reference.item;
    }
  });
}

void resolve_bare_module_imports(std::vector<BuildingBlock>& packages) {
  for (BuildingBlock& package : packages) {
    std::unordered_set<std::string> module_paths;
    collect_module_paths(package.children, "", module_paths);
    promote_bare_imports(package.children, package.name, module_paths);
  }
}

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
      if (child.name != "mod") pending.emplace_back(&child, path);
    }
  }
}

void fix_mod_rs_module_paths(std::vector<BuildingBlock>& packages) {
  std::vector<std::unordered_set<std::string>> sets;
  sets.reserve(packages.size());
  std::unordered_map<std::string, std::size_t> table;
  for (const BuildingBlock& package : packages) {
    std::unordered_set<std::string> directory_modules;
    collect_mod_rs_modules_recursive(package.children, "", directory_modules);
    sets.push_back(std::move(directory_modules));
    table.insert_or_assign(package.name, sets.size() - 1);
    const std::string normalized = normalized_name(package.name);
    if (normalized != package.name) table.insert_or_assign(normalized, sets.size() - 1);
  }
  for (BuildingBlock& package : packages) {
    for_each_descendant(package.children, [&](BuildingBlock& block) {
      for (DependencyReference& reference : block.dependencies) {
        if (!reference.module_path) continue;
        auto it = table.find(reference.package);
        if (it == table.end()) it = table.find(normalized_name(reference.package));
        if (it == table.end()) continue;
        if (sets[it->second].contains(*reference.module_path)) *reference.module_path += "::mod";
      }
    });
  }
}

}  // namespace vireloom::scanner::rust
