#include "core/workspace.h"

#include <algorithm>

namespace vireloom {

std::string_view kind_name(BuildingBlockKind kind) {
  switch (kind) {
    case BuildingBlockKind::Workspace: return "Workspace";
    case BuildingBlockKind::Package: return "Package";
    case BuildingBlockKind::Module: return "Module";
    case BuildingBlockKind::Directory: return "Directory";
    case BuildingBlockKind::Class: return "Class";
    case BuildingBlockKind::File: return "File";
  }
  return "Module";
}

DependencyReference DependencyReference::make(std::string package,
                                              std::optional<std::string> module_path,
                                              std::string item) {
  return DependencyReference{std::move(package), std::move(module_path), std::move(item),
                             std::nullopt};
}

DependencyReference DependencyReference::external(std::string package, std::string item) {
  return make(std::move(package), std::nullopt, std::move(item));
}

DependencyReference DependencyReference::with_location(DependencyReference reference,
                                                       SourceLocation location) {
  reference.location = std::move(location);
  return reference;
}

bool DependencyReference::operator==(const DependencyReference& other) const {
  return package == other.package && module_path == other.module_path && item == other.item;
}

std::size_t DependencyReferenceHash::operator()(const DependencyReference& reference) const {
  const std::hash<std::string_view> hash;
  std::size_t seed = hash(reference.package);
  const auto mix = [&seed](std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  };
  // An absent module path hashes apart from an empty one.
  mix(reference.module_path ? hash(*reference.module_path) + 1 : 0);
  mix(hash(reference.item));
  return seed;
}

bool contains_reference(const std::vector<DependencyReference>& references,
                        const DependencyReference& reference) {
  return std::find(references.begin(), references.end(), reference) != references.end();
}

std::string normalized_name(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '-', '_');
  return out;
}

bool names_match(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] == '-' ? '_' : a[i];
    char y = b[i] == '-' ? '_' : b[i];
    if (x != y) return false;
  }
  return true;
}

ReferenceScope DependencyReference::classify(std::string_view current_package,
                                             const PackageNameSet& package_names) const {
  if (package == current_package || names_match(package, current_package)) {
    return ReferenceScope::SamePackage;
  }
  if (package_names.contains(package)) return ReferenceScope::CrossPackage;
  if (package.find('-') != std::string::npos &&
      package_names.contains(normalized_name(package))) {
    return ReferenceScope::CrossPackage;
  }
  return ReferenceScope::ExternalPackage;
}

BuildingBlock BuildingBlock::make(std::string name, BuildingBlockKind kind, Language language) {
  BuildingBlock block;
  block.name = std::move(name);
  block.kind = kind;
  block.language = language;
  return block;
}

BuildingBlock BuildingBlock::with_path(std::string name, std::string path,
                                       BuildingBlockKind kind, Language language) {
  BuildingBlock block = make(std::move(name), kind, language);
  block.path = std::move(path);
  return block;
}

namespace {
void collect_packages(const BuildingBlock& block,
                      std::vector<std::reference_wrapper<const BuildingBlock>>& out) {
  if (block.kind != BuildingBlockKind::Workspace) {
    out.emplace_back(block);
    return;
  }
  for (const auto& child : block.children) collect_packages(child, out);
}
}  // namespace

std::vector<std::reference_wrapper<const BuildingBlock>> Workspace::packages() const {
  std::vector<std::reference_wrapper<const BuildingBlock>> out;
  for (const auto& root : roots) collect_packages(root, out);
  return out;
}

PackageNameSet Workspace::package_names() const {
  PackageNameSet names;
  for (const BuildingBlock& package : packages()) {
    names.insert(package.name);
    names.insert(normalized_name(package.name));
  }
  return names;
}

std::optional<std::reference_wrapper<const std::vector<BuildingBlock>>> Workspace::groups()
    const {
  if (roots.size() < 2) return std::nullopt;
  for (const auto& root : roots) {
    if (root.kind != BuildingBlockKind::Workspace || !root.path.empty()) return std::nullopt;
  }
  return std::cref(roots);
}

}  // namespace vireloom
