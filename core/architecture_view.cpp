/*
 * Builds a plain summary of a scanned workspace and its rule configuration, then renders that
 * summary as Markdown or JSON. The summary owns its strings, so rendering never goes back to the
 * workspace. Module data comes from a recursive walk that first gathers paths and references and
 * matches them up only once it is done, because a reference may point to a module visited later.
 * Package edges exist by name and by position in Workspace::packages; both resolve spellings
 * through WorkspacePackageNames. Ordered maps, sets and sorting give the module, package and edge
 * lists a fixed order, while layers and rules keep the order of the configuration.
 */
#include "core/architecture_view.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/module_names.h"
#include "core/validation/rule_check.h"

namespace vireloom::architecture_view {
namespace {

using validation::DependencyRule;
using validation::DependencySelector;
using validation::Layer;
using validation::RuleConfig;

constexpr std::string_view kSeparator = "::";

// A count beyond the size joins everything, and a count of 0 or an empty path gives an empty
// string. Segments src and api with count 2 give "src::api".
std::string join(const std::vector<std::string>& segments, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && i < segments.size(); ++i) {
    if (i > 0) out += kSeparator;
    out += segments[i];
  }
  return out;
}

std::string join(const std::vector<std::string>& segments) { return join(segments, segments.size()); }


// Every "_" replaced by "-": the key under which a referenced package name is
// looked up among the workspace's packages.
std::string dashed(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Configuration order decides: a package placed by two layers is listed under both in the layer
// views, but its own summary carries only the first.
std::optional<std::string> first_layer_of(const std::vector<Layer>& layers, std::string_view package) {
  for (const Layer& layer : layers) {
    if (layer_places_package(layer, package)) return layer.name;
  }
  return std::nullopt;
}

std::vector<LayerView> build_layer_views(const Workspace& workspace, const RuleConfig& rules) {
  const auto packages = workspace.packages();
  std::vector<LayerView> views;
  views.reserve(rules.layers.size());
  for (const Layer& layer : rules.layers) {
    // A layer that places no package still gets a view, with an empty list, so the views match
    // rules.layers one to one and in order.
    LayerView view{layer.name, layer.description, {}};
    for (const BuildingBlock& package : packages) {
      if (layer_places_package(layer, package.name)) view.packages.push_back(package.name);
    }
    std::sort(view.packages.begin(), view.packages.end());
    views.push_back(std::move(view));
  }
  return views;
}

// A layer takes precedence over a path when both are set. A selector with neither is shown as "*".
std::string selector_side(const DependencySelector& selector) {
  if (selector.layer) return *selector.layer;
  if (selector.workspace_path) return join(*selector.workspace_path);
  return "*";
}

RuleView rule_view_from(const DependencyRule& rule) {
  return RuleView{selector_side(rule.from), selector_side(rule.to), rule.description};
}

// Module path below the package → line count, and the same-package references
// as (referencing module path, referenced module path) pairs.
struct ModuleWalk {
  // Keyed by segments and not by joined text, so that a module is followed directly by its
  // descendants: a, then a::b, then a-x. As joined strings a-x would come before a::b, since "-"
  // sorts below ":", and the indented Markdown tree would show b under a-x.
  std::map<std::vector<std::string>, std::optional<std::uint64_t>> modules;
  // Holds full, uncut paths, possibly with duplicates and with targets no block stands for;
  // build_module_views sorts that out.
  std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> references;
};

// A file and a folder of one name (Config.php beside Config/, config.ts
// beside config/) are one module path: its lines are the sum of both.
void add_lines(std::optional<std::uint64_t>& total, std::optional<std::uint64_t> lines) {
  // Leaves a module without a count until some block brings one, so unknown is kept apart from 0.
  // Unknown, then 30, then 12 gives 42.
  if (!lines) return;
  total = total.value_or(0) + *lines;
}

// Depth-first walk that adds to `walk` and removes nothing from it. Each block's place is derived
// from its parent's, which is why the place is handed down the recursion instead of being worked
// out from the block alone.
void collect_modules(const std::vector<BuildingBlock>& blocks, const module_names::Place& parent,
                     std::string_view package_name, const PackageNameSet& package_names,
                     std::size_t depth, ModuleWalk& walk) {
  for (const BuildingBlock& block : blocks) {
    const module_names::Place place = module_names::child_place(parent, block);
    const std::string_view module_path = module_names::module_path(place.node, package_name);
    // A block that stands for the package itself is no module of it.
    if (!module_path.empty()) {
      auto path = validation::workspace_path_to_segments(module_path);
      // Paths deeper than the depth are never shown and edges are cut to it,
      // so only the visible ones are kept.
      if (path.size() <= depth) {
        const std::optional<std::uint64_t> lines = module_names::shown_lines(block);
        // try_emplace leaves an existing entry alone, so a second block of the same path has to be
        // added by hand. The path is copied into the map here because the references below still
        // need it.
        auto [entry, inserted] = walk.modules.try_emplace(path, lines);
        if (!inserted) add_lines(entry->second, lines);
      }
      // Outside the depth check on purpose of the result: at depth 2 a reference held by
      // src::api::client is later counted for src::api, so it must be gathered although client
      // itself is not kept.
      for (const DependencyReference& reference : block.dependencies) {
        if (!reference.module_path) continue;
        if (reference.classify(package_name, package_names) != ReferenceScope::SamePackage) continue;
        walk.references.emplace_back(path, validation::workspace_path_to_segments(*reference.module_path));
      }
    }
    // Descends in every case, also from a block with an empty module path and from one below the
    // visible depth, since their descendants may still bring modules or references.
    collect_modules(block.children, place, package_name, package_names, depth, walk);
  }
}

// The min keeps the end iterator inside the path, so a path shorter than the depth comes back
// unchanged.
std::vector<std::string> cut(const std::vector<std::string>& path, std::size_t depth) {
  return {path.begin(), path.begin() + static_cast<std::ptrdiff_t>(std::min(depth, path.size()))};
}

// Appends the modules and their edges to `summary`. The walk starts at the package's children, so
// references on the package block itself give no module edge.
void build_module_views(const BuildingBlock& package, std::size_t depth,
                        const PackageNameSet& package_names, PackageSummary& summary) {
  ModuleWalk walk;
  collect_modules(package.children, module_names::package_place(package), package.name, package_names, depth,
                  walk);

  for (const auto& [path, loc] : walk.modules) summary.modules.push_back(ModuleView{join(path), loc});

  // Different references can become equal once cut, and the set merges them. It orders edges by
  // joined text, unlike the modules, which are ordered by segments.
  std::set<std::pair<std::string, std::string>> edges;
  for (const auto& [source, target] : walk.references) {
    auto from = cut(source, depth);
    auto to = cut(target, depth);
    // At depth 1 src::api::client → src::util becomes src → src and is dropped. An end that is not
    // among the collected modules is dropped too, so an edge names only modules that are listed.
    if (from == to || !walk.modules.contains(from) || !walk.modules.contains(to)) continue;
    edges.emplace(join(from), join(to));
  }
  for (const auto& [from, to] : edges) summary.module_edges.push_back(ModuleEdge{from, to});
}

std::vector<PackageSummary> build_package_summaries(const Workspace& workspace,
                                                    const RuleConfig& rules, std::uint8_t depth) {
  const PackageNameSet names = workspace.package_names();
  std::vector<PackageSummary> summaries;
  for (const BuildingBlock& package : workspace.packages()) {
    PackageSummary summary{package.name, first_layer_of(rules.layers, package.name), package.loc, {}, {}};
    // At depth 0 the walk is skipped altogether and both module lists stay empty.
    if (depth >= 1) build_module_views(package, depth, names, summary);
    summaries.push_back(std::move(summary));
  }
  // Packages may share a name; the stable sort keeps those in workspace order.
  std::stable_sort(summaries.begin(), summaries.end(),
                   [](const PackageSummary& a, const PackageSummary& b) { return a.name < b.name; });
  return summaries;
}

// Gathers name edges from a block and everything below it. However deep the reference sits, the
// edge starts at the package.
void walk_module(std::string_view package_name, const BuildingBlock& block,
                 const WorkspacePackageNames& normalised_names, const PackageNameSet& package_names,
                 std::set<std::pair<std::string, std::string>>& edges) {
  for (const DependencyReference& reference : block.dependencies) {
    if (reference.classify(package_name, package_names) != ReferenceScope::CrossPackage) continue;
    auto target = normalised_names.resolve(reference.package);
    // Drops names that match no workspace package, and those that resolve back to the package
    // itself, as my_lib written inside my-lib would.
    if (!target || *target == package_name) continue;
    edges.emplace(std::string(package_name), std::move(*target));
  }
  for (const BuildingBlock& child : block.children) {
    walk_module(package_name, child, normalised_names, package_names, edges);
  }
}

}  // namespace

// Fills both lookup tables with copies of the names, so the workspace may be gone by the time
// resolve is called.
WorkspacePackageNames::WorkspacePackageNames(const Workspace& workspace) {
  for (const BuildingBlock& package : workspace.packages()) {
    exact_.insert(package.name);
    auto [entry, inserted] = dashed_.try_emplace(dashed(package.name), package.name);
    // On a shared key the smaller name replaces the earlier one. a_b-c and a-b_c both have the key
    // a-b-c, and a-b_c is kept in whichever order they come.
    if (!inserted && package.name < entry->second) entry->second = package.name;
  }
}

std::optional<std::string> WorkspacePackageNames::resolve(std::string_view referenced) const {
  // The exact check must come first: with both my_lib and my-lib present, the dashed table alone
  // would answer my-lib for either spelling.
  if (exact_.contains(std::string(referenced))) return std::string(referenced);
  const auto found = dashed_.find(dashed(referenced));
  if (found == dashed_.end()) return std::nullopt;
  return found->second;
}

namespace {

// Compares whole segments and stops at the first difference: web/util and web/site share 1, while
// web and website share 0. Two paths that both start with "/" share the empty segment before it.
std::size_t shared_leading_segments(std::string_view a, std::string_view b) {
  std::size_t shared = 0;
  while (!a.empty() && !b.empty()) {
    // find returns npos when no slash is left; the min turns that into the length, so the last
    // segment is compared like the others.
    const std::size_t a_end = std::min(a.find('/'), a.size());
    const std::size_t b_end = std::min(b.find('/'), b.size());
    if (a.substr(0, a_end) != b.substr(0, b_end)) break;
    ++shared;
    // The extra 1 steps over the slash. After the last segment there is none, and the min keeps
    // remove_prefix from going past the end, which would be undefined behaviour.
    a.remove_prefix(std::min(a_end + 1, a.size()));
    b.remove_prefix(std::min(b_end + 1, b.size()));
  }
  return shared;
}

}  // namespace

// packages_ holds references to the package blocks, not copies, so the workspace must outlive this
// object. Positions are pushed in ascending order, on which the tie-break in resolve relies.
WorkspacePackagePositions::WorkspacePackagePositions(const Workspace& workspace)
    : packages_(workspace.packages()), names_(workspace) {
  for (std::size_t i = 0; i < packages_.size(); ++i) positions_[packages_[i].get().name].push_back(i);
}

// `from` must be a valid position in Workspace::packages, as it is used as an index without a
// check. The result is empty only when the name matches no package.
std::optional<std::size_t> WorkspacePackagePositions::resolve(std::size_t from, std::string_view referenced) const {
  const auto name = names_.resolve(referenced);
  if (!name) return std::nullopt;
  // at cannot miss: names_ returns only names of this workspace's packages, and each of those has
  // at least one position.
  const std::vector<std::size_t>& candidates = positions_.at(*name);
  const BuildingBlock& source = packages_[from];
  std::optional<std::size_t> best;
  std::pair<bool, std::size_t> best_rank{false, 0};
  for (std::size_t candidate : candidates) {
    const BuildingBlock& target = packages_[candidate];
    // Pairs compare by their first member, then the second, so language outweighs any path: {true,
    // 0} beats {false, 3}.
    const std::pair<bool, std::size_t> rank{target.language == source.language,
                                            shared_leading_segments(target.path, source.path)};
    // The test for an empty `best` admits the first candidate even at the lowest rank {false, 0}.
    // The strict comparison then keeps the earlier of two equal ones.
    if (!best || rank > best_rank) {
      best = candidate;
      best_rank = rank;
    }
  }
  return best;
}

std::vector<std::pair<std::size_t, std::size_t>> collect_package_position_edges(const Workspace& workspace) {
  // `from` indexes this list while `*to` comes from the resolver's own; the two fit together
  // because both are packages() of the same workspace.
  const auto packages = workspace.packages();
  const WorkspacePackagePositions positions(workspace);
  const PackageNameSet names = workspace.package_names();

  std::set<std::pair<std::size_t, std::size_t>> edges;
  for (std::size_t from = 0; from < packages.size(); ++from) {
    const BuildingBlock& package = packages[from];
    // The lambda takes itself as an argument because it has no name to call itself by inside its
    // body.
    const auto walk = [&](auto&& self, const BuildingBlock& block) -> void {
      for (const DependencyReference& reference : block.dependencies) {
        if (reference.classify(package.name, names) != ReferenceScope::CrossPackage) continue;
        const auto to = positions.resolve(from, reference.package);
        // Compares names and not positions, so a reference to another package of the same name
        // makes no edge either.
        if (!to || packages[*to].get().name == package.name) continue;
        edges.emplace(from, *to);
      }
      for (const BuildingBlock& child : block.children) self(self, child);
    };
    for (const BuildingBlock& child : package.children) walk(walk, child);
  }
  return {edges.begin(), edges.end()};
}

bool layer_places_package(const Layer& layer, std::string_view package) {
  return std::any_of(layer.workspace_paths.begin(), layer.workspace_paths.end(),
                     [&](const validation::PathSegments& path) {
                       return path.size() == 1 && names_match(path.front(), package);
                     });
}

std::vector<PackageEdge> collect_package_edges(const Workspace& workspace) {
  const auto packages = workspace.packages();
  const WorkspacePackageNames normalised_names(workspace);
  const PackageNameSet names = workspace.package_names();

  // Keyed by name, so packages sharing a name merge into one end of an edge;
  // collect_package_position_edges keeps them apart.
  std::set<std::pair<std::string, std::string>> edges;
  for (const BuildingBlock& package : packages) {
    for (const BuildingBlock& child : package.children) {
      walk_module(package.name, child, normalised_names, names, edges);
    }
  }
  std::vector<PackageEdge> out;
  out.reserve(edges.size());
  for (const auto& [from, to] : edges) out.push_back(PackageEdge{from, to});
  return out;
}

ArchitectureView ArchitectureView::summarize_with_depth(const Workspace& workspace,
                                                        const RuleConfig& rules, std::uint8_t depth) {
  ArchitectureView view;
  view.layers = build_layer_views(workspace, rules);
  for (const DependencyRule& rule : rules.rules) view.rules.push_back(rule_view_from(rule));
  view.packages = build_package_summaries(workspace, rules, depth);
  view.package_edges = collect_package_edges(workspace);
  return view;
}

std::string ArchitectureView::to_markdown() const {
  return "# Architecture\n" + config_sections_markdown() + package_sections_markdown();
}

// Each section opens with its own newline, so a skipped section leaves no stray blank line behind.
std::string ArchitectureView::config_sections_markdown() const {
  std::string out;
  if (!layers.empty()) {
    out += "\n## Layers\n";
    for (const LayerView& layer : layers) {
      out += layer.description ? fmt::format("- **{}** — {}\n", layer.name, *layer.description)
                               : fmt::format("- **{}**\n", layer.name);
      if (!layer.packages.empty()) out += fmt::format("  - {}\n", fmt::join(layer.packages, ", "));
    }
  }
  if (!rules.empty()) {
    out += "\n## Allowed dependencies\n";
    for (const RuleView& rule : rules) {
      out += rule.description ? fmt::format("- {} → {} — {}\n", rule.from, rule.to, *rule.description)
                              : fmt::format("- {} → {}\n", rule.from, rule.to);
    }
  }
  return out;
}

std::string ArchitectureView::package_sections_markdown() const {
  std::string out;
  if (!packages.empty()) {
    out += "\n## Packages\n";
    for (const PackageSummary& package : packages) {
      std::string line = "- " + package.name;
      if (package.layer && package.loc) {
        line += fmt::format(" ({}, {} LOC)", *package.layer, *package.loc);
      } else if (package.loc) {
        line += fmt::format(" ({} LOC)", *package.loc);
      } else if (package.layer) {
        line += fmt::format(" ({})", *package.layer);
      }
      out += line + "\n";
      for (const ModuleView& module : package.modules) {
        // The nesting level is read from the name alone: src::api::client has two separators, so
        // it is indented by six spaces and shown as client. Its parents are recognisable only
        // because the modules arrive in segment order.
        std::size_t separators = 0;
        for (std::size_t at = module.name.find(kSeparator); at != std::string::npos;
             at = module.name.find(kSeparator, at + kSeparator.size())) {
          ++separators;
        }
        const std::string indent(2 * (separators + 1), ' ');
        const std::size_t last = module.name.rfind(kSeparator);
        const std::string_view shown = last == std::string::npos
                                           ? std::string_view(module.name)
                                           : std::string_view(module.name).substr(last + kSeparator.size());
        out += module.loc ? fmt::format("{}- {} ({} LOC)\n", indent, shown, *module.loc)
                          : fmt::format("{}- {}\n", indent, shown);
      }
    }
  }
  if (!package_edges.empty()) {
    out += "\n## Package dependencies\n";
    for (const PackageEdge& edge : package_edges) out += fmt::format("- {} → {}\n", edge.from, edge.to);
  }
  // Looks ahead over all packages so that the heading is written only if at least one line follows
  // it.
  const bool any_module_edges = std::any_of(packages.begin(), packages.end(),
                                            [](const PackageSummary& p) { return !p.module_edges.empty(); });
  if (any_module_edges) {
    out += "\n## Module dependencies\n";
    for (const PackageSummary& package : packages) {
      for (const ModuleEdge& edge : package.module_edges) {
        // Module names are relative to their package, so the package name is needed to tell equal
        // paths apart.
        out += fmt::format("- {}: {} → {}\n", package.name, edge.from, edge.to);
      }
    }
  }
  return out;
}

nlohmann::ordered_json to_json(const PackageEdge& edge) {
  return nlohmann::ordered_json{{"from", edge.from}, {"to", edge.to}};
}

nlohmann::ordered_json to_json(const LayerView& layer) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["name"] = layer.name;
  if (layer.description) out["description"] = *layer.description;
  out["packages"] = layer.packages;
  return out;
}

nlohmann::ordered_json to_json(const RuleView& rule) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["from"] = rule.from;
  out["to"] = rule.to;
  if (rule.description) out["description"] = *rule.description;
  return out;
}

nlohmann::ordered_json to_json(const ModuleView& module) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["name"] = module.name;
  if (module.loc) out["loc"] = *module.loc;
  return out;
}

nlohmann::ordered_json to_json(const ModuleEdge& edge) {
  return nlohmann::ordered_json{{"from", edge.from}, {"to", edge.to}};
}

nlohmann::ordered_json to_json(const PackageSummary& summary) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["name"] = summary.name;
  if (summary.layer) out["layer"] = *summary.layer;
  if (summary.loc) out["loc"] = *summary.loc;
  if (!summary.modules.empty()) {
    // ordered_json keeps its members in a vector, so this reference holds only until another key
    // is added to `out`.
    auto& modules = out["modules"] = nlohmann::ordered_json::array();
    for (const ModuleView& module : summary.modules) modules.push_back(to_json(module));
  }
  if (!summary.module_edges.empty()) {
    auto& edges = out["module_edges"] = nlohmann::ordered_json::array();
    for (const ModuleEdge& edge : summary.module_edges) edges.push_back(to_json(edge));
  }
  return out;
}

namespace {
template <typename T>
nlohmann::ordered_json array_of(const std::vector<T>& items) {
  // Starting from an explicit array makes an empty list come out as [] instead of null.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const T& item : items) out.push_back(to_json(item));
  return out;
}
}  // namespace

nlohmann::ordered_json to_json(const ArchitectureView& view) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["layers"] = array_of(view.layers);
  out["rules"] = array_of(view.rules);
  out["packages"] = array_of(view.packages);
  out["package_edges"] = array_of(view.package_edges);
  return out;
}

}  // namespace vireloom::architecture_view
