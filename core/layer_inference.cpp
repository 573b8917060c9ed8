#include "core/layer_inference.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/architecture_view.h"
#include "core/validation/circles.h"

namespace vireloom::layer_inference {
namespace {

using validation::DependencyRule;
using validation::DependencySelector;
using validation::Layer;

using Component = std::vector<std::string>;

std::string_view first_segment(std::string_view module_path) {
  const std::size_t at = module_path.find("::");
  return at == std::string_view::npos ? module_path : module_path.substr(0, at);
}

void collect_module_edges(const BuildingBlock& block, const std::string& top_module,
                          std::string_view package_name, const PackageNameSet& package_names,
                          const std::unordered_set<std::string>& top_level_names,
                          std::set<Edge>& edges, std::unordered_set<std::string>& self_referencing) {
  for (const DependencyReference& reference : block.dependencies) {
    if (!reference.module_path) continue;
    if (reference.classify(package_name, package_names) != ReferenceScope::SamePackage) continue;
    const std::string first(first_segment(*reference.module_path));
    if (first == top_module) {
      self_referencing.insert(top_module);
    } else if (top_level_names.contains(first)) {
      edges.emplace(top_module, first);
    }
  }
  for (const BuildingBlock& child : block.children) {
    collect_module_edges(child, top_module, package_name, package_names, top_level_names, edges,
                         self_referencing);
  }
}

bool has_local_dep(const BuildingBlock& block, std::string_view package_name,
                   const PackageNameSet& package_names) {
  for (const DependencyReference& reference : block.dependencies) {
    if (reference.classify(package_name, package_names) == ReferenceScope::SamePackage) return true;
  }
  return std::any_of(block.children.begin(), block.children.end(), [&](const BuildingBlock& child) {
    return has_local_dep(child, package_name, package_names);
  });
}

LayerSuggestionResult module_graph(const BuildingBlock& package, const PackageNameSet& package_names,
                                   std::size_t existing_layer_count) {
  std::unordered_set<std::string> top_level_names;
  for (const BuildingBlock& child : package.children) top_level_names.insert(child.name);

  std::set<Edge> module_edges;
  std::unordered_set<std::string> self_referencing;
  for (const BuildingBlock& child : package.children) {
    collect_module_edges(child, child.name, package.name, package_names, top_level_names, module_edges,
                         self_referencing);
  }

  std::vector<GraphNode> nodes;
  nodes.reserve(package.children.size());
  for (const BuildingBlock& child : package.children) {
    nodes.push_back(GraphNode{fmt::format("{}::{}", package.name, child.name),
                              {package.name, child.name},
                              child.loc,
                              self_referencing.contains(child.name)});
  }
  std::vector<Edge> edges;
  edges.reserve(module_edges.size());
  for (const auto& [from, to] : module_edges) {
    edges.emplace_back(fmt::format("{}::{}", package.name, from), fmt::format("{}::{}", package.name, to));
  }
  return infer(nodes, edges, "module", existing_layer_count);
}

LayerSuggestionResult package_graph(const Workspace& workspace, const PackageNameSet& package_names,
                                    std::size_t existing_layer_count) {
  std::vector<GraphNode> nodes;
  for (const BuildingBlock& package : workspace.packages()) {
    nodes.push_back(GraphNode{package.name, {package.name}, package.loc,
                              has_local_dep(package, package.name, package_names)});
  }
  std::vector<Edge> edges;
  for (auto& edge : architecture_view::collect_package_edges(workspace)) {
    edges.emplace_back(std::move(edge.from), std::move(edge.to));
  }
  return infer(nodes, edges, "package", existing_layer_count);
}

// Strongly connected components in ascending order of their member lists.
std::vector<Component> sorted_components(const std::vector<GraphNode>& nodes, const std::vector<Edge>& edges) {
  validation::DependencyGraph graph;
  for (const GraphNode& node : nodes) graph.nodes.insert(node.name);
  for (const auto& [from, to] : edges) graph.edges[from].push_back(validation::DependencyEdge{to, {}});
  auto components = validation::tarjan_sccs(graph, graph.nodes);
  for (auto& component : components) std::sort(component.begin(), component.end());
  std::sort(components.begin(), components.end());
  return components;
}

// Level of every component of an acyclic condensation: 0 without successors,
// else one above its highest successor. Iterative, so a long chain of
// components cannot exhaust the stack.
std::vector<std::uint64_t> component_levels(const std::vector<std::vector<std::size_t>>& successors) {
  const std::size_t count = successors.size();
  std::vector<std::uint64_t> level(count, 0);
  std::vector<bool> done(count, false);
  std::vector<std::pair<std::size_t, std::size_t>> stack;  // component, next successor
  for (std::size_t start = 0; start < count; ++start) {
    if (done[start]) continue;
    stack.emplace_back(start, 0);
    while (!stack.empty()) {
      auto& [component, next] = stack.back();
      if (next < successors[component].size()) {
        const std::size_t successor = successors[component][next++];
        if (!done[successor]) stack.emplace_back(successor, 0);
        continue;
      }
      std::uint64_t value = 0;
      for (std::size_t successor : successors[component]) value = std::max(value, level[successor] + 1);
      level[component] = value;
      done[component] = true;
      stack.pop_back();
    }
  }
  return level;
}

std::string layer_name(std::uint64_t level, std::uint64_t max) {
  if (level == 0) return "Core";
  if (level == max) return "Apps";
  return fmt::format("Layer {}", level);
}

DependencySelector layer_selector(std::string name) { return DependencySelector{std::move(name), std::nullopt}; }

}  // namespace

LayerSuggestionResult infer(const std::vector<GraphNode>& nodes, const std::vector<Edge>& given_edges,
                            std::string_view unit, std::size_t existing_layer_count) {
  // Every edge end names a node when the graph comes from a workspace; an end
  // that does not is dropped rather than trusted.
  std::unordered_set<std::string_view> names;
  for (const GraphNode& node : nodes) names.insert(node.name);
  std::vector<Edge> edges;
  edges.reserve(given_edges.size());
  for (const Edge& edge : given_edges) {
    if (names.contains(edge.first) && names.contains(edge.second)) edges.push_back(edge);
  }

  if (nodes.size() < 2) {
    return {InsufficientStructure{fmt::format("found only one {} — layers need at least two", unit)}};
  }
  if (edges.empty()) {
    return {InsufficientStructure{
        fmt::format("no cross-{} dependencies found — there is no structure to layer yet", unit)}};
  }

  const std::vector<Component> components = sorted_components(nodes, edges);
  if (components.size() == 1) {
    return {InsufficientStructure{fmt::format(
        "all {} {}s form one mutually-dependent cycle — untangle it first (`check-circles`)", nodes.size(),
        unit)}};
  }
  std::unordered_map<std::string, std::size_t> component_of;
  for (std::size_t i = 0; i < components.size(); ++i) {
    for (const std::string& member : components[i]) component_of.emplace(member, i);
  }

  std::set<std::pair<std::size_t, std::size_t>> condensation;
  for (const auto& [from, to] : edges) {
    const std::size_t a = component_of.at(from);
    const std::size_t b = component_of.at(to);
    if (a != b) condensation.emplace(a, b);
  }
  std::vector<std::vector<std::size_t>> successors(components.size());
  std::vector<bool> has_dependents(components.size(), false);
  for (const auto& [a, b] : condensation) {
    successors[a].push_back(b);  // the set's order keeps each list ascending
    has_dependents[b] = true;
  }

  std::vector<std::uint64_t> level = component_levels(successors);
  const std::uint64_t max = *std::max_element(level.begin(), level.end());
  if (max == 0) {
    return {InsufficientStructure{
        fmt::format("the cross-{} dependencies form no acyclic structure to layer", unit)}};
  }
  // Entry points sit at the top whatever their depth.
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (!has_dependents[i] && !successors[i].empty()) level[i] = max;
  }
  auto node_level = [&](const std::string& name) { return level[component_of.at(name)]; };

  Suggested suggestion;

  std::vector<const GraphNode*> by_name;
  by_name.reserve(nodes.size());
  for (const GraphNode& node : nodes) by_name.push_back(&node);
  std::stable_sort(by_name.begin(), by_name.end(),
                   [](const GraphNode* a, const GraphNode* b) { return a->name < b->name; });

  std::vector<std::vector<validation::PathSegments>> members(max + 1);
  for (const GraphNode* node : by_name) members[node_level(node->name)].push_back(node->path);
  for (std::uint64_t l = max + 1; l-- > 0;) {
    if (members[l].empty()) continue;
    suggestion.layers.push_back(Layer{layer_name(l, max), std::nullopt, std::move(members[l])});
  }

  std::set<std::pair<std::uint64_t, std::uint64_t>, std::greater<>> level_pairs;
  std::unordered_map<std::string, std::uint64_t> fan_in;
  std::unordered_map<std::string, std::uint64_t> fan_out;
  for (const auto& [from, to] : edges) {
    level_pairs.emplace(node_level(from), node_level(to));
    ++fan_out[from];
    ++fan_in[to];
  }
  std::unordered_set<std::uint64_t> levels_with_internal_rule;
  for (const auto& [a, b] : level_pairs) {
    const std::string from = layer_name(a, max);
    const std::string to = layer_name(b, max);
    suggestion.rules.push_back(
        DependencyRule{layer_selector(from), layer_selector(to), fmt::format("{} → {}", from, to)});
    if (a == b) levels_with_internal_rule.insert(a);
  }
  for (const GraphNode* node : by_name) {
    if (!node->has_internal_dependencies || levels_with_internal_rule.contains(node_level(node->name))) continue;
    const DependencySelector self{std::nullopt, node->path};
    suggestion.rules.push_back(
        DependencyRule{self, self, fmt::format("{} internal dependencies allowed", node->name)});
  }

  for (const GraphNode* node : by_name) {
    const std::uint64_t l = node_level(node->name);
    const auto in = fan_in.find(node->name);
    const auto out = fan_out.find(node->name);
    suggestion.packages.push_back(PackageEvidence{node->name, layer_name(l, max), l,
                                                  in == fan_in.end() ? 0 : in->second,
                                                  out == fan_out.end() ? 0 : out->second, node->loc,
                                                  components[component_of.at(node->name)].size() > 1});
  }
  for (const Component& component : components) {
    if (component.size() > 1) suggestion.cycles.push_back(component);
  }
  suggestion.replaces_existing_layers = existing_layer_count != 0;
  return {std::move(suggestion)};
}

LayerSuggestionResult suggest_layers(const Workspace& workspace, const validation::RuleConfig& rules) {
  const auto packages = workspace.packages();
  const PackageNameSet names = workspace.package_names();
  if (packages.size() == 1) return module_graph(packages.front(), names, rules.layers.size());
  return package_graph(workspace, names, rules.layers.size());
}

std::string LayerSuggestionResult::to_markdown() const {
  std::string out = "# Suggested layers\n\n";
  if (const auto* insufficient = std::get_if<InsufficientStructure>(&value)) {
    out += fmt::format("Not enough structure to suggest layers: {}\n", insufficient->reason);
    return out;
  }
  const auto& suggestion = std::get<Suggested>(value);
  if (suggestion.replaces_existing_layers) {
    out += "Warning: the config already declares layers — applying this suggestion replaces them.\n\n";
  }
  std::unordered_map<std::string, const PackageEvidence*> evidence;
  for (const PackageEvidence& entry : suggestion.packages) evidence[entry.name] = &entry;

  out += "## Layers (top → bottom)\n\n";
  for (const Layer& layer : suggestion.layers) {
    out += fmt::format("- **{}**\n", layer.name);
    for (const auto& path : layer.workspace_paths) {
      const std::string joined = fmt::format("{}", fmt::join(path, "::"));
      const auto found = evidence.find(joined);
      if (found == evidence.end()) {
        out += fmt::format("  - {}\n", joined);
        continue;
      }
      const PackageEvidence& entry = *found->second;
      const std::string suffix = entry.loc ? fmt::format(", {} LOC", *entry.loc) : std::string();
      out += fmt::format("  - {} (fan-in {}, fan-out {}{})\n", joined, entry.fan_in, entry.fan_out, suffix);
    }
  }
  out += "\n## Implied rules (observed dependencies only)\n\n";
  for (const DependencyRule& rule : suggestion.rules) {
    if (rule.description) out += fmt::format("- {}\n", *rule.description);
  }
  if (!suggestion.cycles.empty()) {
    out += "\n## Cycles sharing a layer\n\n";
    for (const auto& cycle : suggestion.cycles) {
      out += fmt::format("- {} — mutually dependent, placed in one layer. Untangle first (`check-circles`).\n",
                         fmt::join(cycle, " ↔ "));
    }
  }
  out +=
      "\n## Apply\n\nThe `--format json` output contains ready-to-use `layers` and `rules` for `vireloom.json` "
      "(apply via `write-config` or accept in the desktop app). Derived from the actual dependency graph, this "
      "layering validates without violations.\n";
  return out;
}

nlohmann::ordered_json to_json(const PackageEvidence& evidence) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["name"] = evidence.name;
  out["layer"] = evidence.layer;
  out["level"] = evidence.level;
  out["fan_in"] = evidence.fan_in;
  out["fan_out"] = evidence.fan_out;
  out["loc"] = evidence.loc ? nlohmann::ordered_json(*evidence.loc) : nlohmann::ordered_json(nullptr);
  out["in_cycle"] = evidence.in_cycle;
  return out;
}

nlohmann::ordered_json to_json(const LayerSuggestionResult& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (const auto* insufficient = std::get_if<InsufficientStructure>(&result.value)) {
    out["status"] = "insufficient_structure";
    out["reason"] = insufficient->reason;
    return out;
  }
  const auto& suggestion = std::get<Suggested>(result.value);
  out["status"] = "suggested";
  auto& layers = out["layers"] = nlohmann::ordered_json::array();
  for (const Layer& layer : suggestion.layers) layers.push_back(validation::to_json(layer));
  auto& rules = out["rules"] = nlohmann::ordered_json::array();
  for (const DependencyRule& rule : suggestion.rules) rules.push_back(validation::to_json(rule));
  auto& packages = out["packages"] = nlohmann::ordered_json::array();
  for (const PackageEvidence& entry : suggestion.packages) packages.push_back(to_json(entry));
  out["cycles"] = suggestion.cycles;
  out["replaces_existing_layers"] = suggestion.replaces_existing_layers;
  return out;
}

}  // namespace vireloom::layer_inference
