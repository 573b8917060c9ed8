#include "core/layer_inference.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/architecture_view.h"
#include "core/module_names.h"
#include "core/validation/circles.h"
#include "core/validation/rule_check.h"

namespace vireloom::layer_inference {
namespace {

using validation::DependencyRule;
using validation::DependencySelector;
using validation::Layer;

using Component = std::vector<std::size_t>;

using validation::PathSegments;

PathSegments segments_of(std::string_view name) { return validation::workspace_path_to_segments(name); }

// The first `length` segments of `path`, each normalised, joined by "::": the
// form in which the rule check compares paths.
std::string normalized_prefix(const PathSegments& path, std::size_t length) {
  std::string text;
  for (std::size_t i = 0; i < length && i < path.size(); ++i) {
    if (i > 0) text += "::";
    text += normalized_name(path[i]);
  }
  return text;
}

const std::vector<PathSegments>& listed_paths_of(const GraphNode& node, std::vector<PathSegments>& scratch) {
  if (!node.listed_paths.empty()) return node.listed_paths;
  scratch.assign(1, node.path);
  return scratch;
}

// The node a path of the rule check lies in, found as layer paths find it: the
// node with the longest listed path that is a prefix of it.
class NodeLookup {
 public:
  explicit NodeLookup(const std::vector<GraphNode>& nodes) {
    std::vector<PathSegments> scratch;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      for (const PathSegments& path : listed_paths_of(nodes[i], scratch)) {
        by_listed_path_.try_emplace(normalized_prefix(path, path.size()), i);
      }
      by_name_.try_emplace(normalized_prefix(nodes[i].path, nodes[i].path.size()), i);
    }
  }

  std::optional<std::size_t> covering(const PathSegments& path) const {
    for (std::size_t length = path.size(); length > 0; --length) {
      const auto found = by_listed_path_.find(normalized_prefix(path, length));
      if (found != by_listed_path_.end()) return found->second;
    }
    return std::nullopt;
  }

  // The node whose own path is exactly `path`.
  std::optional<std::size_t> named(const PathSegments& path) const {
    const auto found = by_name_.find(normalized_prefix(path, path.size()));
    return found == by_name_.end() ? std::nullopt : std::optional(found->second);
  }

 private:
  std::unordered_map<std::string, std::size_t> by_listed_path_;
  std::unordered_map<std::string, std::size_t> by_name_;
};

struct ReferenceGraph {
  std::set<IndexEdge> edges;
  std::set<std::size_t> self_referencing;
  std::set<PathTarget> path_targets;
  // The edges a Go package's own test files make, also among `edges`.
  std::set<IndexEdge> test_edges;
};

// Every reference the rule check checks, as an edge between the nodes its two
// ends lie in: a reference the graph left out would break the layering it
// suggests. Between Go packages (`go_packages`) an import names one package
// exactly and comes from the package of the file's folder: a file named like a
// folder beside it, or a folder the scan leaves out, makes no edge to a
// package it only shares a path prefix with.
class ReferenceGraphBuilder {
 public:
  ReferenceGraphBuilder(const std::vector<GraphNode>& nodes, const Workspace& workspace,
                        const PackageNameSet& package_names, bool go_packages)
      : nodes_(nodes),
        lookup_(nodes),
        index_(validation::build_block_path_index(workspace.packages())),
        package_names_(package_names),
        go_packages_(go_packages) {}

  void walk(const BuildingBlock& package) {
    walk(package.children, module_names::package_place(package), package);
  }

  ReferenceGraph finish() { return std::move(graph_); }

 private:
  // A target needs a rule of its own when no listed path takes it in: its
  // node's path (a Go package listed by its files), or, for a target that is
  // no node (a folder the scan leaves out), the target as written.
  struct Target {
    std::optional<std::size_t> node;
    std::optional<PathSegments> path_rule;
  };

  void walk(const std::vector<BuildingBlock>& blocks, const module_names::Place& parent,
            const BuildingBlock& package) {
    for (const BuildingBlock& block : blocks) {
      const module_names::Place place = module_names::child_place(parent, block);
      if (!block.dependencies.empty()) {
        const bool folder = block.kind == BuildingBlockKind::Module;
        const bool test = go_packages_ && validation::is_go_test_file(block);
        std::optional<std::size_t> from;
        if (!go_packages_) {
          from = lookup_.covering(segments_of(place.node));
        } else {
          // A test file taken out of its package is a node of its own.
          if (test) from = lookup_.named(segments_of(place.node));
          if (!from) from = lookup_.named(segments_of(folder ? place.node : parent.node));
        }
        if (from) {
          for (const DependencyReference& reference : block.dependencies) add(*from, package, reference, test);
        }
      }
      walk(block.children, place, package);
    }
  }

  void add(std::size_t from, const BuildingBlock& package, const DependencyReference& reference, bool test) {
    if (reference.classify(package.name, package_names_) == ReferenceScope::ExternalPackage) return;
    std::string text = reference.module_path ? fmt::format("{}::{}", reference.package, *reference.module_path)
                                             : reference.package;
    auto [entry, inserted] = targets_.try_emplace(std::move(text));
    if (inserted) entry->second = resolve(segments_of(entry->first));
    const Target& target = entry->second;
    if (target.path_rule) graph_.path_targets.insert(PathTarget{from, *target.path_rule});
    if (!target.node) return;
    if (*target.node == from) {
      graph_.self_referencing.insert(from);
    } else {
      graph_.edges.emplace(from, *target.node);
      if (test) graph_.test_edges.emplace(from, *target.node);
    }
  }

  // Tried as the rule check tries it: the target as written, then the block
  // it resolves to; else the target as written needs a rule of its own.
  Target resolve(const PathSegments& raw) const {
    if (go_packages_) {
      if (auto node = lookup_.named(raw)) {
        if (nodes_[*node].listed_paths.empty()) return Target{node, std::nullopt};
        // The module's name alone reaches a root file named like the module.
        const PathSegments resolved = validation::resolve_reference_target(raw, index_);
        if (resolved != raw && lookup_.covering(resolved) == node) return Target{node, std::nullopt};
        return Target{node, nodes_[*node].path};
      }
      return raw.size() < 2 ? Target{} : Target{std::nullopt, raw};
    }
    if (auto node = lookup_.covering(raw)) return Target{node, std::nullopt};
    const PathSegments resolved = validation::resolve_reference_target(raw, index_);
    if (resolved != raw) {
      if (auto node = lookup_.covering(resolved)) return Target{node, std::nullopt};
    }
    // A rule to a package as a whole would allow everything in it.
    if (raw.size() < 2) return Target{};
    return Target{std::nullopt, raw};
  }

  const std::vector<GraphNode>& nodes_;
  NodeLookup lookup_;
  validation::BlockPathIndex index_;
  const PackageNameSet& package_names_;
  bool go_packages_;
  std::unordered_map<std::string, Target> targets_;
  ReferenceGraph graph_;
};

ReferenceGraph reference_graph(const std::vector<GraphNode>& nodes,
                               const std::vector<std::reference_wrapper<const BuildingBlock>>& packages,
                               const Workspace& workspace, const PackageNameSet& package_names, bool go_packages) {
  ReferenceGraphBuilder builder(nodes, workspace, package_names, go_packages);
  for (const BuildingBlock& package : packages) builder.walk(package);
  return builder.finish();
}

// Runs `infer` over `nodes` with the edges of their references.
LayerSuggestionResult infer_from_graph(std::vector<GraphNode> nodes, const ReferenceGraph& graph,
                                       std::string_view unit, std::size_t existing_layer_count) {
  for (std::size_t node : graph.self_referencing) nodes[node].has_internal_dependencies = true;
  const std::vector<IndexEdge> edges(graph.edges.begin(), graph.edges.end());
  const std::vector<PathTarget> path_targets(graph.path_targets.begin(), graph.path_targets.end());
  return infer_indexed(nodes, edges, unit, existing_layer_count, path_targets);
}

LayerSuggestionResult infer_from_references(std::vector<GraphNode> nodes,
                                            const std::vector<std::reference_wrapper<const BuildingBlock>>& packages,
                                            const Workspace& workspace, const PackageNameSet& package_names,
                                            bool go_packages, std::string_view unit,
                                            std::size_t existing_layer_count) {
  const ReferenceGraph graph = reference_graph(nodes, packages, workspace, package_names, go_packages);
  return infer_from_graph(std::move(nodes), graph, unit, existing_layer_count);
}

// A block at the level whose blocks become the nodes of a single package.
struct LevelBlock {
  const BuildingBlock* block;
  module_names::Place place;
};

// The blocks of `blocks` as nodes; a block that stands for the package itself
// (a Python package laid out flat) gives its children in its place.
void collect_level(const std::vector<BuildingBlock>& blocks, const module_names::Place& parent,
                   std::string_view package_name, std::vector<LevelBlock>& level) {
  for (const BuildingBlock& block : blocks) {
    module_names::Place place = module_names::child_place(parent, block);
    if (module_names::module_path(place.node, package_name).empty()) {
      collect_level(block.children, place, package_name, level);
      continue;
    }
    level.push_back(LevelBlock{&block, std::move(place)});
  }
}

// The nodes of a single package: its children; while that is one block only
// (a source folder, a namespace or a Java package chain above everything),
// that block's children, down to the first block with two or more. Blocks of
// one name (a folder beside a file named like it) are one node.
std::vector<GraphNode> module_nodes(const BuildingBlock& package) {
  std::vector<LevelBlock> level;
  collect_level(package.children, module_names::package_place(package), package.name, level);
  while (level.size() == 1 && !level.front().block->children.empty()) {
    const LevelBlock only = std::move(level.front());
    level.clear();
    collect_level(only.block->children, only.place, package.name, level);
  }
  std::map<std::string, GraphNode> by_name;
  for (const LevelBlock& entry : level) {
    const std::optional<std::uint64_t> lines = module_names::shown_lines(*entry.block);
    auto [node, inserted] =
        by_name.try_emplace(entry.place.node, GraphNode{entry.place.node, segments_of(entry.place.node), lines});
    if (!inserted && lines) node->second.loc = node->second.loc.value_or(0) + *lines;
  }
  std::vector<GraphNode> nodes;
  nodes.reserve(by_name.size());
  for (auto& [name, node] : by_name) nodes.push_back(std::move(node));
  return nodes;
}

// The Go packages of the given modules as nodes. Layer paths match as
// prefixes, so a Go package with Go packages below it (the module's root
// files among them) is listed by the paths of its own files.
// The packages named in `own_tests_apart` have their own test files as nodes
// of their own, and are listed by their other files.
std::vector<GraphNode> go_package_nodes(const std::vector<std::reference_wrapper<const BuildingBlock>>& modules,
                                        const std::set<std::string>& own_tests_apart = {}) {
  std::vector<validation::GoPackageFiles> packages;
  for (const BuildingBlock& module : modules) {
    auto found = validation::go_packages_of(module);
    std::move(found.begin(), found.end(), std::back_inserter(packages));
  }
  std::set<std::string> names;
  for (const auto& package : packages) names.insert(normalized_prefix(segments_of(package.name), std::numeric_limits<std::size_t>::max()));
  std::vector<GraphNode> nodes;
  nodes.reserve(packages.size());
  for (const auto& package : packages) {
    GraphNode node{package.name, segments_of(package.name), package.loc};
    const std::string below = normalized_prefix(node.path, node.path.size()) + "::";
    const auto next = names.lower_bound(below);
    const bool tests_apart = !package.test_files.empty() && own_tests_apart.contains(package.name);
    if (tests_apart || (next != names.end() && next->starts_with(below))) {
      for (const std::string& file : package.files) {
        const auto is_file = [&](const auto& test) { return test.first == file; };
        if (tests_apart && std::ranges::any_of(package.test_files, is_file)) continue;
        node.listed_paths.push_back(segments_of(file));
      }
    }
    nodes.push_back(std::move(node));
    if (!tests_apart) continue;
    for (const auto& [file, lines] : package.test_files) nodes.push_back(GraphNode{file, segments_of(file), lines});
  }
  return nodes;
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

// The package graph. Packages of one name and one folder (a Gradle project
// read by the Java and the Kotlin scanner) are one node, with their lines
// summed: a layer lists a path once.
struct PackageGraph {
  std::vector<GraphNode> nodes;
  std::vector<IndexEdge> edges;
};

PackageGraph package_graph(const Workspace& workspace, const PackageNameSet& package_names) {
  PackageGraph graph;
  std::map<std::pair<std::string_view, std::string_view>, std::size_t> node_of_place;
  std::vector<std::size_t> node_of_package;
  for (const BuildingBlock& package : workspace.packages()) {
    const bool local = has_local_dep(package, package.name, package_names);
    const auto [entry, inserted] = node_of_place.try_emplace({package.name, package.path}, graph.nodes.size());
    node_of_package.push_back(entry->second);
    if (inserted) {
      graph.nodes.push_back(GraphNode{package.name, {package.name}, package.loc, local});
      continue;
    }
    GraphNode& node = graph.nodes[entry->second];
    if (package.loc) node.loc = node.loc.value_or(0) + *package.loc;
    node.has_internal_dependencies = node.has_internal_dependencies || local;
  }
  // By position: packages that share a name keep their own counts.
  std::set<IndexEdge> edges;
  for (const auto& [from, to] : architecture_view::collect_package_position_edges(workspace)) {
    const std::size_t a = node_of_package[from];
    const std::size_t b = node_of_package[to];
    if (a == b) {
      graph.nodes[a].has_internal_dependencies = true;
    } else {
      edges.emplace(a, b);
    }
  }
  graph.edges.assign(edges.begin(), edges.end());
  return graph;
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

bool has_loop(const std::vector<GraphNode>& nodes, const std::vector<IndexEdge>& edges) {
  const auto components = sorted_components(nodes, edges);
  return std::any_of(components.begin(), components.end(), [](const Component& c) { return c.size() > 1; });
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
                                    std::string_view unit, std::size_t existing_layer_count,
                                    const std::vector<PathTarget>& path_targets) {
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
  std::vector<PathSegments> scratch;
  for (std::size_t node : by_name) {
    auto& layer = members[node_level(node)];
    const auto& listed = listed_paths_of(nodes[node], scratch);
    layer.insert(layer.end(), listed.begin(), listed.end());
  }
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
  // Targets that no layer path takes in are allowed by their own paths, from
  // the layers that use them.
  // Top layer first (by the distance from the top), then by path.
  std::set<std::pair<std::uint64_t, PathSegments>> path_rules;
  for (const PathTarget& target : path_targets) {
    if (target.from < nodes.size()) path_rules.emplace(max - node_level(target.from), target.to);
  }
  for (const auto& [distance, path] : path_rules) {
    const std::string from = layer_name(max - distance, max);
    suggestion.rules.push_back(DependencyRule{layer_selector(from), DependencySelector{std::nullopt, path},
                                              fmt::format("{} → {}", from, fmt::join(path, "::"))});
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

// A rule from a layer to the path of a Go package with packages below it
// would allow that layer the whole folder, the packages above it included.
// The rule check places such a package in the layer of its own files, where
// the rule between the two layers already allows it; only a package it cannot
// place (its files in several layers) keeps a rule to its path.
void drop_rules_to_placed_packages(const Workspace& workspace, Suggested& suggestion) {
  const validation::PlacedPackages placed = validation::place_go_packages(workspace, suggestion.layers);
  std::set<std::pair<std::string, std::string>> layer_rules;
  for (const DependencyRule& rule : suggestion.rules) {
    if (rule.from.layer && rule.to.layer) layer_rules.emplace(*rule.from.layer, *rule.to.layer);
  }
  const auto allowed_by_layers = [&](const DependencyRule& rule) {
    if (!rule.from.layer || !rule.to.workspace_path) return false;
    const auto found = placed.find(normalized_name(fmt::format("{}", fmt::join(*rule.to.workspace_path, "::"))));
    return found != placed.end() &&
           layer_rules.contains({*rule.from.layer, suggestion.layers[found->second].name});
  };
  std::erase_if(suggestion.rules, allowed_by_layers);
}

// Go compiles a package's own test files only to test that package: two
// packages whose tests import each other make no loop. A package whose test
// files' imports close a loop of the graph gets those files as nodes of their
// own, so the suggestion names no loop that Go and check-circles do not have,
// while every import the rule check reads stays an edge.
LayerSuggestionResult infer_over_go_packages(const std::vector<std::reference_wrapper<const BuildingBlock>>& packages,
                                             const Workspace& workspace, const PackageNameSet& package_names,
                                             std::size_t existing_layer_count) {
  std::vector<GraphNode> nodes = go_package_nodes(packages);
  ReferenceGraph graph = reference_graph(nodes, packages, workspace, package_names, true);
  std::set<std::string> own_tests_apart;
  if (!graph.test_edges.empty()) {
    const std::vector<IndexEdge> edges(graph.edges.begin(), graph.edges.end());
    const std::vector<Component> components = sorted_components(nodes, edges);
    std::vector<std::size_t> component_of(nodes.size(), 0);
    for (std::size_t i = 0; i < components.size(); ++i) {
      for (std::size_t member : components[i]) component_of[member] = i;
    }
    for (const auto& [from, to] : graph.test_edges) {
      if (component_of[from] == component_of[to]) own_tests_apart.insert(nodes[from].name);
    }
  }
  if (!own_tests_apart.empty()) {
    nodes = go_package_nodes(packages, own_tests_apart);
    graph = reference_graph(nodes, packages, workspace, package_names, true);
  }
  LayerSuggestionResult result = infer_from_graph(std::move(nodes), graph, "package", existing_layer_count);
  if (auto* suggestion = std::get_if<Suggested>(&result.value)) drop_rules_to_placed_packages(workspace, *suggestion);
  return result;
}

LayerSuggestionResult suggest_layers(const Workspace& workspace, const validation::RuleConfig& rules) {
  const auto packages = workspace.packages();
  const PackageNameSet names = workspace.package_names();
  const std::size_t existing = rules.layers.size();
  const bool all_go = !packages.empty() && std::all_of(packages.begin(), packages.end(), [](const BuildingBlock& p) {
    return p.language == Language::Go;
  });
  // Go refuses loops between Go packages, not between modules: a Go module's
  // nodes are its Go packages, and Go modules stay the nodes only while the
  // modules' own graph has no loop.
  if (all_go && packages.size() == 1) {
    return infer_over_go_packages(packages, workspace, names, existing);
  }
  PackageGraph graph = package_graph(workspace, names);
  if (all_go && has_loop(graph.nodes, graph.edges)) {
    return infer_over_go_packages(packages, workspace, names, existing);
  }
  if (packages.size() == 1) {
    return infer_from_references(module_nodes(packages.front()), packages, workspace, names, false, "module",
                                 existing);
  }
  return infer_indexed(graph.nodes, graph.edges, "package", existing);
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
