#include "core/layer_inference.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/architecture_view.h"
#include "core/module_names.h"
#include "core/validation/circles.h"

namespace vireloom::layer_inference {
namespace {

using validation::DependencyRule;
using validation::DependencySelector;
using validation::Layer;

using Component = std::vector<std::size_t>;

std::string_view first_segment(std::string_view module_path) {
  const std::size_t at = module_path.find("::");
  return at == std::string_view::npos ? module_path : module_path.substr(0, at);
}

// The top-level modules of one package (first segment of their module path →
// lines and whether they reference themselves) and the first segments their
// same-package references name. A file and a folder of one name are one
// module, and a block that stands for the package itself (a Python package
// laid out flat) holds top-level modules rather than being one.
struct TopModules {
  std::map<std::string, GraphNode> nodes;
  std::set<Edge> references;
};

void collect_top_modules(const std::vector<BuildingBlock>& blocks, const module_names::Place& parent,
                         const BuildingBlock& package, const PackageNameSet& package_names, TopModules& tops) {
  for (const BuildingBlock& block : blocks) {
    const module_names::Place place = module_names::child_place(parent, block);
    const std::string_view module_path = module_names::module_path(place.node, package.name);
    if (!module_path.empty()) {
      const std::string top(first_segment(module_path));
      if (top.size() == module_path.size()) {
        const std::optional<std::uint64_t> lines = module_names::shown_lines(block);
        auto [entry, inserted] = tops.nodes.try_emplace(
            top, GraphNode{fmt::format("{}::{}", package.name, top), {package.name, top}, lines, false});
        if (!inserted && lines) entry->second.loc = entry->second.loc.value_or(0) + *lines;
      }
      for (const DependencyReference& reference : block.dependencies) {
        if (!reference.module_path) continue;
        if (reference.classify(package.name, package_names) != ReferenceScope::SamePackage) continue;
        tops.references.emplace(top, first_segment(*reference.module_path));
      }
    }
    collect_top_modules(block.children, place, package, package_names, tops);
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
  TopModules tops;
  collect_top_modules(package.children, module_names::package_place(package), package, package_names, tops);

  std::vector<Edge> edges;
  for (const auto& [from, to] : tops.references) {
    const auto source = tops.nodes.find(from);
    if (source == tops.nodes.end()) continue;
    if (from == to) {
      source->second.has_internal_dependencies = true;
    } else if (tops.nodes.contains(to)) {
      edges.emplace_back(fmt::format("{}::{}", package.name, from), fmt::format("{}::{}", package.name, to));
    }
  }
  std::vector<GraphNode> nodes;
  nodes.reserve(tops.nodes.size());
  for (auto& [top, node] : tops.nodes) nodes.push_back(std::move(node));
  return infer(nodes, edges, "module", existing_layer_count);
}

LayerSuggestionResult package_graph(const Workspace& workspace, const PackageNameSet& package_names,
                                    std::size_t existing_layer_count) {
  std::vector<GraphNode> nodes;
  for (const BuildingBlock& package : workspace.packages()) {
    nodes.push_back(GraphNode{package.name, {package.name}, package.loc,
                              has_local_dep(package, package.name, package_names)});
  }
  // By position: packages that share a name keep their own counts.
  return infer_indexed(nodes, architecture_view::collect_package_position_edges(workspace), "package",
                       existing_layer_count);
}

// Strongly connected components of node positions, each ascending by name
// (then position), the list ascending by its members' names. Nodes may share
// a name (two packages called "example"), so the search runs on positions.
std::vector<Component> sorted_components(const std::vector<GraphNode>& nodes, const std::vector<IndexEdge>& edges) {
  const auto key = [](std::size_t i) { return fmt::format("{:012}", i); };
  validation::DependencyGraph graph;
  for (std::size_t i = 0; i < nodes.size(); ++i) graph.nodes.insert(key(i));
  for (const auto& [from, to] : edges) graph.edges[key(from)].push_back(validation::DependencyEdge{key(to), {}});
  const auto by_name = [&](std::size_t a, std::size_t b) {
    return nodes[a].name != nodes[b].name ? nodes[a].name < nodes[b].name : a < b;
  };
  std::vector<Component> components;
  for (const auto& keys : validation::tarjan_sccs(graph, graph.nodes)) {
    Component component;
    component.reserve(keys.size());
    for (const std::string& k : keys) component.push_back(static_cast<std::size_t>(std::stoull(k)));
    std::sort(component.begin(), component.end(), by_name);
    components.push_back(std::move(component));
  }
  std::sort(components.begin(), components.end(), [&](const Component& a, const Component& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), by_name);
  });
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
  std::unordered_map<std::string_view, std::size_t> position;
  for (std::size_t i = 0; i < nodes.size(); ++i) position.try_emplace(nodes[i].name, i);
  std::vector<IndexEdge> edges;
  edges.reserve(given_edges.size());
  for (const Edge& edge : given_edges) {
    const auto from = position.find(edge.first);
    const auto to = position.find(edge.second);
    if (from != position.end() && to != position.end()) edges.emplace_back(from->second, to->second);
  }
  return infer_indexed(nodes, edges, unit, existing_layer_count);
}

LayerSuggestionResult infer_indexed(const std::vector<GraphNode>& nodes, const std::vector<IndexEdge>& given_edges,
                                    std::string_view unit, std::size_t existing_layer_count) {
  std::vector<IndexEdge> edges;
  edges.reserve(given_edges.size());
  for (const IndexEdge& edge : given_edges) {
    if (edge.first < nodes.size() && edge.second < nodes.size()) edges.push_back(edge);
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
  std::vector<std::size_t> component_of(nodes.size(), 0);
  for (std::size_t i = 0; i < components.size(); ++i) {
    for (std::size_t member : components[i]) component_of[member] = i;
  }

  std::set<std::pair<std::size_t, std::size_t>> condensation;
  for (const auto& [from, to] : edges) {
    const std::size_t a = component_of[from];
    const std::size_t b = component_of[to];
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
  auto node_level = [&](std::size_t node) { return level[component_of[node]]; };

  Suggested suggestion;

  // Ascending by name; nodes of one name in their given order.
  std::vector<std::size_t> by_name(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) by_name[i] = i;
  std::stable_sort(by_name.begin(), by_name.end(),
                   [&](std::size_t a, std::size_t b) { return nodes[a].name < nodes[b].name; });

  std::vector<std::vector<validation::PathSegments>> members(max + 1);
  for (std::size_t node : by_name) members[node_level(node)].push_back(nodes[node].path);
  for (std::uint64_t l = max + 1; l-- > 0;) {
    if (members[l].empty()) continue;
    suggestion.layers.push_back(Layer{layer_name(l, max), std::nullopt, std::move(members[l])});
  }

  // Each edge once, so that two edges between nodes of one name stay two.
  std::set<IndexEdge> distinct(edges.begin(), edges.end());
  std::set<std::pair<std::uint64_t, std::uint64_t>, std::greater<>> level_pairs;
  std::vector<std::uint64_t> fan_in(nodes.size(), 0);
  std::vector<std::uint64_t> fan_out(nodes.size(), 0);
  for (const auto& [from, to] : distinct) {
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
  std::set<std::string> internal_rules;
  for (std::size_t node : by_name) {
    const GraphNode& graph_node = nodes[node];
    if (!graph_node.has_internal_dependencies || levels_with_internal_rule.contains(node_level(node))) continue;
    // Nodes of one name share one path, and so one rule.
    if (!internal_rules.insert(graph_node.name).second) continue;
    const DependencySelector self{std::nullopt, graph_node.path};
    suggestion.rules.push_back(
        DependencyRule{self, self, fmt::format("{} internal dependencies allowed", graph_node.name)});
  }

  for (std::size_t node : by_name) {
    const std::uint64_t l = node_level(node);
    suggestion.packages.push_back(PackageEvidence{nodes[node].name, layer_name(l, max), l, fan_in[node],
                                                  fan_out[node], nodes[node].loc,
                                                  components[component_of[node]].size() > 1});
  }
  for (const Component& component : components) {
    if (component.size() < 2) continue;
    std::vector<std::string> names;
    names.reserve(component.size());
    for (std::size_t member : component) names.push_back(nodes[member].name);
    suggestion.cycles.push_back(std::move(names));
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

std::string LayerSuggestionResult::to_markdown(std::string_view config_file) const {
  std::string out = "# Suggested layers\n\n";
  if (const auto* insufficient = std::get_if<InsufficientStructure>(&value)) {
    out += fmt::format("Not enough structure to suggest layers: {}\n", insufficient->reason);
    return out;
  }
  const auto& suggestion = std::get<Suggested>(value);
  if (suggestion.replaces_existing_layers) {
    out += "Warning: the config already declares layers — applying this suggestion replaces them.\n\n";
  }
  // Layer and name → the evidence of the nodes of that name in that layer, in
  // order: nodes may share a name, and each path of a layer takes the next.
  std::map<std::pair<std::string_view, std::string_view>, std::deque<const PackageEvidence*>> evidence;
  for (const PackageEvidence& entry : suggestion.packages) evidence[{entry.layer, entry.name}].push_back(&entry);

  out += "## Layers (top → bottom)\n\n";
  for (const Layer& layer : suggestion.layers) {
    out += fmt::format("- **{}**\n", layer.name);
    for (const auto& path : layer.workspace_paths) {
      const std::string joined = fmt::format("{}", fmt::join(path, "::"));
      const auto found = evidence.find({layer.name, joined});
      if (found == evidence.end() || found->second.empty()) {
        out += fmt::format("  - {}\n", joined);
        continue;
      }
      const PackageEvidence& entry = *found->second.front();
      found->second.pop_front();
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
  out += fmt::format(
      "\n## Apply\n\nThe `--format json` output contains ready-to-use `layers` and `rules` for `{}` "
      "(apply via `write-config` or accept in the desktop app). Derived from the actual dependency graph, this "
      "layering validates without violations.\n",
      config_file);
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
