/*
 * Turns a package's tree of blocks into node names joined by "::". A walk starts with
 * package_place and hands each parent's Place to child_place, because naming a level depends on
 * the one above it. module_path takes the package part off again, and shown_lines picks the line
 * count for a block.
 */
#include "core/module_names.h"

namespace vireloom::module_names {
namespace {

constexpr std::string_view kSeparator = "::";

// Whether `name` is `head`, "::" and at least one more character.
bool continues(std::string_view name, std::string_view head) {
  // An empty head never matches, and "app::" does not continue "app", as 5 > 3 + 2 is false.
  return !head.empty() && name.size() > head.size() + kSeparator.size() && name.starts_with(head) &&
         name.substr(head.size(), kSeparator.size()) == kSeparator;
}

std::uint64_t subtree_lines(const BuildingBlock& block) {
  // A leaf without a count adds 0; a folder's own count is ignored.
  if (block.children.empty()) return block.loc.value_or(0);
  std::uint64_t total = 0;
  for (const BuildingBlock& child : block.children) total += subtree_lines(child);
  return total;
}

}  // namespace

Place package_place(const BuildingBlock& package) {
  Place place{package.name, {}, package.language == Language::Python, std::nullopt};
  if (package.language == Language::Go) place.root_files_path = package.path;
  return place;
}

Place child_place(const Place& parent, const BuildingBlock& child) {
  // Only a folder stands for the package: a module file named like its
  // package ("app/app.py") is a module of it like any other.
  if (parent.holds_flat_layout && child.name == parent.node && !child.children.empty()) {
    // The folder adds no segment, so ui in app/app becomes app::ui; the cleared flag limits this
    // to one level.
    return Place{parent.node, child.name, false, std::nullopt};
  }
  if (parent.root_files_path && child.kind == BuildingBlockKind::Module && child.name == parent.node &&
      child.path == *parent.root_files_path) {
    return Place{parent.node, {}, false, std::nullopt};
  }
  std::string_view own = child.name;
  // Under app::ui, a child named "ui::button" becomes app::ui::button, without a second ui.
  if (continues(own, parent.name)) own.remove_prefix(parent.name.size() + kSeparator.size());
  std::string node;
  node.reserve(parent.node.size() + kSeparator.size() + own.size());
  node += parent.node;
  node += kSeparator;
  node += own;
  return Place{std::move(node), child.name, false, std::nullopt};
}

std::string_view module_path(std::string_view node, std::string_view package_name) {
  if (!continues(node, package_name)) return {};
  return node.substr(package_name.size() + kSeparator.size());
}

std::optional<std::uint64_t> shown_lines(const BuildingBlock& block) {
  if (block.language != Language::Python || block.children.empty()) return block.loc;
  return subtree_lines(block);
}

}  // namespace vireloom::module_names
