#include "core/validation/circles.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <unordered_set>

namespace vireloom::validation {

namespace {

constexpr std::string_view kSeparator = "::";

std::size_t piece_count(std::string_view name) {
  std::size_t count = 1;
  for (std::size_t at = name.find(kSeparator); at != std::string_view::npos;
       at = name.find(kSeparator, at + kSeparator.size())) {
    ++count;
  }
  return count;
}

// Where the last piece begins, for the same left-to-right split as
// `split_pieces`: in "a:::b" the pieces are "a" and ":b", so the parent is "a",
// not the "a:" that a search from the right would give.
std::optional<std::size_t> last_separator(std::string_view text) {
  std::optional<std::size_t> last;
  for (std::size_t at = text.find(kSeparator); at != std::string_view::npos;
       at = text.find(kSeparator, at + kSeparator.size())) {
    last = at;
  }
  return last;
}

std::vector<std::string_view> split_pieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(kSeparator, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + kSeparator.size();
  }
}

std::string join_node(std::string_view prefix, std::string_view name) {
  std::string node;
  node.reserve(prefix.size() + kSeparator.size() + name.size());
  node += prefix;
  node += kSeparator;
  node += name;
  return node;
}

// The node of a block below `prefix` (a node of the package, or the package
// itself). Most scanners name a block by its own segment; some name it by its
// whole path below the package ("orders::api" inside "orders"), which already
// holds the parent's segments, and must not repeat them: the node has to be
// the name that same-package references give as their module path.
std::string block_node(std::string_view prefix, std::string_view package_name,
                       std::string_view block_name) {
  if (prefix.size() > package_name.size() + kSeparator.size() && prefix.starts_with(package_name) &&
      prefix.substr(package_name.size(), kSeparator.size()) == kSeparator) {
    const std::string_view parent = prefix.substr(package_name.size() + kSeparator.size());
    if (block_name.size() > parent.size() + kSeparator.size() && block_name.starts_with(parent) &&
        block_name.substr(parent.size(), kSeparator.size()) == kSeparator) {
      return join_node(package_name, block_name);
    }
  }
  return join_node(prefix, block_name);
}

// Appends `more` into `edges`, joining locations of equal targets, so that a
// node built from several same-named sibling blocks keeps every block's edges.
void merge_edges(std::vector<DependencyEdge>& edges, std::vector<DependencyEdge> more) {
  if (edges.empty()) {
    edges = std::move(more);
    return;
  }
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < edges.size(); ++i) position.emplace(edges[i].target, i);
  for (auto& edge : more) {
    auto found = position.find(edge.target);
    if (found == position.end()) {
      position.emplace(edge.target, edges.size());
      edges.push_back(std::move(edge));
      continue;
    }
    auto& into = edges[found->second].locations;
    into.insert(into.end(), std::make_move_iterator(edge.locations.begin()),
                std::make_move_iterator(edge.locations.end()));
  }
}

std::vector<DependencyEdge> to_edge_list(std::map<std::string, std::vector<SourceLocation>> deps) {
  std::vector<DependencyEdge> edges;
  edges.reserve(deps.size());
  for (auto& [target, locations] : deps) {
    edges.push_back(DependencyEdge{target, std::move(locations)});
  }
  return edges;
}

// A component's members with dense ids in ascending order, and their
// neighbours restricted to the members, ascending and without duplicates.
struct ComponentIndex {
  std::vector<std::string> names;
  std::vector<std::vector<std::size_t>> neighbours;
};

ComponentIndex index_component(const DependencyGraph& graph,
                               const std::vector<std::string>& component) {
  ComponentIndex index;
  index.names = component;
  std::sort(index.names.begin(), index.names.end());
  index.names.erase(std::unique(index.names.begin(), index.names.end()), index.names.end());
  std::unordered_map<std::string_view, std::size_t> id;
  id.reserve(index.names.size());
  for (std::size_t i = 0; i < index.names.size(); ++i) id.emplace(index.names[i], i);
  index.neighbours.resize(index.names.size());
  for (std::size_t i = 0; i < index.names.size(); ++i) {
    auto entry = graph.edges.find(index.names[i]);
    if (entry == graph.edges.end()) continue;
    auto& out = index.neighbours[i];
    for (const auto& edge : entry->second) {
      auto target = id.find(edge.target);
      if (target != id.end()) out.push_back(target->second);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return index;
}

Loop names_of(const ComponentIndex& index, const std::vector<std::size_t>& ids) {
  Loop loop;
  loop.reserve(ids.size());
  for (std::size_t id : ids) loop.push_back(index.names[id]);
  return loop;
}

struct PairHash {
  std::size_t operator()(const std::pair<std::string, std::string>& pair) const {
    std::size_t h = std::hash<std::string>{}(pair.first);
    return h ^ (std::hash<std::string>{}(pair.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

using EdgePairSet = std::unordered_set<std::pair<std::string, std::string>, PairHash>;

void sort_and_dedup(std::vector<DeepCycleEdge>& edges) {
  std::stable_sort(edges.begin(), edges.end(), [](const DeepCycleEdge& a, const DeepCycleEdge& b) {
    if (a.source != b.source) return a.source < b.source;
    return a.target < b.target;
  });
  auto last = std::unique(edges.begin(), edges.end(),
                          [](const DeepCycleEdge& a, const DeepCycleEdge& b) {
                            return a.source == b.source && a.target == b.target;
                          });
  edges.erase(last, edges.end());
}

// Fills the loop, its evidence and the enumerated loops of one tangle.
CircularDependency describe_tangle(const DependencyGraph& graph,
                                   const std::vector<std::string>& component,
                                   std::vector<DeepCycleEdge> deep_edges,
                                   std::optional<std::string> package) {
  CircularDependency tangle;
  tangle.cycle = shortest_cycle(graph, component);
  tangle.evidence = extract_evidence_for_cycle(tangle.cycle, graph);
  EnumeratedLoops enumerated = enumerate_cycles(graph, component);
  if (enumerated.loops.empty()) enumerated.loops.push_back(tangle.cycle);
  tangle.cycles.reserve(enumerated.loops.size());
  for (const auto& loop : enumerated.loops) {
    tangle.cycles.push_back(extract_evidence_for_cycle(loop, graph));
  }
  tangle.cycles_truncated = enumerated.truncated;
  tangle.members = component;
  tangle.package = std::move(package);
  tangle.deep_edges = std::move(deep_edges);
  return tangle;
}

// The collapsed graph of one depth: every module-level edge lifted to the
// visible ancestors of its ends, edges inside one ancestor dropped. Nodes and
// targets are walked in ascending order so merged location lists come out the
// same on every run.
DependencyGraph collapse(const DependencyGraph& modules, std::string_view package_name,
                         std::uint64_t depth,
                         const std::unordered_map<std::string, std::string>& ancestor_of) {
  DependencyGraph collapsed;
  for (const auto& node : modules.nodes) collapsed.nodes.insert(ancestor_of.at(node));
  std::unordered_map<std::string, std::map<std::string, std::vector<SourceLocation>>> lifted;
  for (const auto& node : modules.nodes) {
    auto entry = modules.edges.find(node);
    if (entry == modules.edges.end()) continue;
    const std::string& from = ancestor_of.at(node);
    std::vector<const DependencyEdge*> ordered;
    for (const auto& edge : entry->second) ordered.push_back(&edge);
    std::sort(ordered.begin(), ordered.end(),
              [](const DependencyEdge* a, const DependencyEdge* b) { return a->target < b->target; });
    for (const DependencyEdge* edge : ordered) {
      auto known = ancestor_of.find(edge->target);
      std::string to = known != ancestor_of.end()
                           ? known->second
                           : visible_ancestor(edge->target, package_name, depth);
      if (to == from) continue;
      auto& locations = lifted[from][to];
      locations.insert(locations.end(), edge->locations.begin(), edge->locations.end());
    }
  }
  for (auto& [from, targets] : lifted) collapsed.edges[from] = to_edge_list(std::move(targets));
  return collapsed;
}

// The name under which a cross-package reference reaches a package node: the
// name as written when a package has it, else the first package whose name
// matches once "-" and "_" are read alike.
std::string resolve_package_node(const std::string& referenced,
                                 const std::set<std::string>& nodes,
                                 const std::unordered_map<std::string, std::string>& by_normal) {
  if (nodes.contains(referenced)) return referenced;
  auto found = by_normal.find(normalized_name(referenced));
  return found != by_normal.end() ? found->second : referenced;
}

}  // namespace

// ------------------------------------------------------------ graph building

void collect_module_dependencies(const std::vector<BuildingBlock>& blocks,
                                 std::string_view package_name, std::string_view prefix,
                                 DependencyGraph& graph, const PackageNameSet& package_names) {
  for (const auto& block : blocks) {
    std::string node = block_node(prefix, package_name, block.name);
    graph.nodes.insert(node);
    std::map<std::string, std::vector<SourceLocation>> targets;
    for (const auto& reference : block.dependencies) {
      if (!reference.module_path) continue;
      if (reference.classify(package_name, package_names) != ReferenceScope::SamePackage) continue;
      auto& locations = targets[join_node(package_name, *reference.module_path)];
      if (reference.location) locations.push_back(*reference.location);
    }
    merge_edges(graph.edges[node], to_edge_list(std::move(targets)));
    collect_module_dependencies(block.children, package_name, node, graph, package_names);
  }
}

void collect_cross_package_deps_with_locations(
    const std::vector<BuildingBlock>& blocks, std::string_view package_name,
    const PackageNameSet& package_names,
    std::map<std::string, std::vector<SourceLocation>>& deps) {
  for (const auto& block : blocks) {
    for (const auto& reference : block.dependencies) {
      if (reference.classify(package_name, package_names) != ReferenceScope::CrossPackage) continue;
      auto& locations = deps[reference.package];
      if (reference.location) locations.push_back(*reference.location);
    }
    collect_cross_package_deps_with_locations(block.children, package_name, package_names, deps);
  }
}

std::optional<std::string> parent_path(std::string_view name) {
  auto at = last_separator(name);
  if (!at) return std::nullopt;
  return std::string(name.substr(0, *at));
}

std::string visible_ancestor(std::string_view node, std::string_view package_name,
                             std::uint64_t depth) {
  std::string_view current = node;
  std::size_t pieces = piece_count(current);
  while (current != package_name && pieces - 1 > depth) {
    auto at = last_separator(current);
    if (!at) break;
    current = current.substr(0, *at);
    --pieces;
  }
  return std::string(current);
}

// ------------------------------------------------------------ graph searches

std::vector<std::vector<std::string>> tarjan_sccs(const DependencyGraph& graph,
                                                  const std::set<std::string>& nodes) {
  // Dense ids in ascending name order: comparing ids compares names.
  std::vector<const std::string*> names;
  names.reserve(nodes.size());
  std::unordered_map<std::string_view, std::size_t> id;
  id.reserve(nodes.size());
  for (const auto& node : nodes) {
    id.emplace(node, names.size());
    names.push_back(&node);
  }
  const std::size_t count = names.size();
  auto neighbours_of = [&](std::size_t v) {
    std::vector<std::size_t> out;
    auto entry = graph.edges.find(*names[v]);
    if (entry == graph.edges.end()) return out;
    for (const auto& edge : entry->second) {
      auto target = id.find(edge.target);
      if (target != id.end()) out.push_back(target->second);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  };

  constexpr std::size_t kUnvisited = static_cast<std::size_t>(-1);
  std::vector<std::size_t> index(count, kUnvisited);
  std::vector<std::size_t> low(count, 0);
  std::vector<char> on_stack(count, 0);
  std::vector<std::size_t> stack;
  std::size_t counter = 0;
  std::vector<std::vector<std::string>> result;

  // The explicit call stack of `strongconnect`: a node and its neighbours
  // with the position of the next one to look at.
  struct Frame {
    std::size_t node;
    std::vector<std::size_t> neighbours;
    std::size_t next = 0;
  };
  std::vector<Frame> calls;

  auto enter = [&](std::size_t v) {
    index[v] = low[v] = counter++;
    stack.push_back(v);
    on_stack[v] = 1;
    calls.push_back(Frame{v, neighbours_of(v)});
  };

  for (std::size_t root = 0; root < count; ++root) {
    if (index[root] != kUnvisited) continue;
    enter(root);
    while (!calls.empty()) {
      Frame& frame = calls.back();
      if (frame.next < frame.neighbours.size()) {
        std::size_t w = frame.neighbours[frame.next++];
        if (index[w] == kUnvisited) {
          enter(w);  // `frame` may dangle from here on
        } else if (on_stack[w]) {
          low[frame.node] = std::min(low[frame.node], index[w]);
        }
        continue;
      }
      std::size_t v = frame.node;
      calls.pop_back();
      if (!calls.empty()) {
        std::size_t caller = calls.back().node;
        low[caller] = std::min(low[caller], low[v]);
      }
      if (low[v] != index[v]) continue;
      std::vector<std::size_t> members;
      for (;;) {
        std::size_t w = stack.back();
        stack.pop_back();
        on_stack[w] = 0;
        members.push_back(w);
        if (w == v) break;
      }
      std::sort(members.begin(), members.end());
      std::vector<std::string> component;
      component.reserve(members.size());
      for (std::size_t m : members) component.push_back(*names[m]);
      result.push_back(std::move(component));
    }
  }
  return result;
}

Loop shortest_cycle(const DependencyGraph& graph, const std::vector<std::string>& component) {
  if (component.empty()) return {};
  ComponentIndex index = index_component(graph, component);
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const std::size_t start = 0;
  std::vector<std::size_t> parent(index.names.size(), kNone);
  std::deque<std::size_t> queue;
  for (std::size_t w : index.neighbours[start]) {
    parent[w] = start;
    queue.push_back(w);
  }
  while (!queue.empty()) {
    std::size_t c = queue.front();
    queue.pop_front();
    for (std::size_t w : index.neighbours[c]) {
      if (w == start) {
        std::vector<std::size_t> chain{c};
        for (std::size_t at = c; parent[at] != start && parent[at] != kNone;) {
          at = parent[at];
          chain.push_back(at);
        }
        std::vector<std::size_t> ids{start};
        ids.insert(ids.end(), chain.rbegin(), chain.rend());
        ids.push_back(start);
        return names_of(index, ids);
      }
      if (parent[w] != kNone) continue;
      parent[w] = c;
      queue.push_back(w);
    }
  }
  return {};
}

std::vector<CycleEvidence> extract_evidence_for_cycle(const Loop& loop,
                                                      const DependencyGraph& graph) {
  std::vector<CycleEvidence> evidence;
  for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
    auto entry = graph.edges.find(loop[i]);
    if (entry == graph.edges.end()) continue;
    for (const auto& edge : entry->second) {
      if (edge.target != loop[i + 1]) continue;
      evidence.push_back(CycleEvidence{loop[i], loop[i + 1], edge.locations});
      break;
    }
  }
  return evidence;
}

EnumeratedLoops enumerate_cycles(const DependencyGraph& graph,
                                 const std::vector<std::string>& component) {
  EnumeratedLoops result;
  ComponentIndex index = index_component(graph, component);
  const std::size_t count = index.names.size();
  std::uint64_t steps = 0;
  std::vector<char> on_path(count, 0);

  struct Frame {
    std::size_t node;
    std::size_t next = 0;
  };

  for (std::size_t start = 0; start < count && !result.truncated; ++start) {
    std::vector<std::size_t> path{start};
    on_path[start] = 1;
    std::vector<Frame> calls{Frame{start}};
    while (!calls.empty()) {
      Frame& frame = calls.back();
      const auto& neighbours = index.neighbours[frame.node];
      if (frame.next == neighbours.size()) {
        on_path[frame.node] = 0;
        path.pop_back();
        calls.pop_back();
        continue;
      }
      std::size_t w = neighbours[frame.next++];
      ++steps;
      if (steps > kMaxEnumerationSteps || result.loops.size() >= kMaxEnumeratedLoops) {
        // Every caller would meet the same limit at its next neighbour: the
        // whole search ends here.
        result.truncated = true;
        for (std::size_t on : path) on_path[on] = 0;
        break;
      }
      if (w == start) {
        Loop loop = names_of(index, path);
        loop.push_back(index.names[start]);
        result.loops.push_back(std::move(loop));
      } else if (w > start && !on_path[w]) {
        path.push_back(w);
        on_path[w] = 1;
        calls.push_back(Frame{w});
      }
    }
  }
  return result;
}

// ------------------------------------------------------------ detection

// A Python package whose module tree starts at the directory above its import
// directory (a flat layout with tests beside the package) holds its modules
// below a top-level block named like the package, while its references name
// them from the package down: "shop::orders" stands for the node
// "shop::shop::orders". Such a target that is no node is moved onto that node.
void retarget_into_package_directory(DependencyGraph& graph, std::string_view package_name) {
  const std::string own_prefix = join_node(package_name, "");
  for (auto& [node, edges] : graph.edges) {
    // Targets stay distinct: a moved edge joins one that already names the node.
    std::vector<DependencyEdge> merged;
    merged.reserve(edges.size());
    std::unordered_map<std::string, std::size_t> position;
    for (auto& edge : edges) {
      if (!graph.nodes.contains(edge.target) && edge.target.starts_with(own_prefix)) {
        std::string inside = join_node(package_name, edge.target);
        if (graph.nodes.contains(inside)) edge.target = std::move(inside);
      }
      auto [at, fresh] = position.try_emplace(edge.target, merged.size());
      if (fresh) {
        merged.push_back(std::move(edge));
      } else {
        auto& into = merged[at->second].locations;
        into.insert(into.end(), std::make_move_iterator(edge.locations.begin()),
                    std::make_move_iterator(edge.locations.end()));
      }
    }
    edges = std::move(merged);
  }
}

std::vector<CircularDependency> detect_circular_dependencies_in_package(
    const BuildingBlock& package, const PackageNameSet& package_names) {
  std::vector<CircularDependency> found;
  DependencyGraph modules;
  collect_module_dependencies(package.children, package.name, package.name, modules,
                              package_names);
  if (package.language == Language::Python) retarget_into_package_directory(modules, package.name);

  std::uint64_t deepest = 0;
  for (const auto& node : modules.nodes) {
    if (node == package.name) continue;
    deepest = std::max<std::uint64_t>(deepest, piece_count(node) - 1);
  }

  EdgePairSet reported;
  for (std::uint64_t depth = 1; depth <= deepest; ++depth) {
    std::unordered_map<std::string, std::string> ancestor_of;
    ancestor_of.reserve(modules.nodes.size());
    for (const auto& node : modules.nodes) {
      ancestor_of.emplace(node, visible_ancestor(node, package.name, depth));
    }
    DependencyGraph collapsed = collapse(modules, package.name, depth, ancestor_of);
    auto components = tarjan_sccs(collapsed, collapsed.nodes);

    // Which tangle each collapsed node belongs to, so the module-level edges
    // are sorted into their tangles in one pass.
    std::unordered_map<std::string_view, std::size_t> tangle_of;
    for (std::size_t c = 0; c < components.size(); ++c) {
      if (components[c].size() < 2) continue;
      for (const auto& member : components[c]) tangle_of.emplace(member, c);
    }
    if (tangle_of.empty()) continue;
    std::vector<std::vector<DeepCycleEdge>> deep(components.size());
    for (const auto& node : modules.nodes) {
      auto entry = modules.edges.find(node);
      if (entry == modules.edges.end()) continue;
      auto from_tangle = tangle_of.find(ancestor_of.at(node));
      if (from_tangle == tangle_of.end()) continue;
      for (const auto& edge : entry->second) {
        auto known = ancestor_of.find(edge.target);
        std::string to = known != ancestor_of.end()
                             ? known->second
                             : visible_ancestor(edge.target, package.name, depth);
        if (to == from_tangle->first) continue;
        auto to_tangle = tangle_of.find(to);
        if (to_tangle == tangle_of.end() || to_tangle->second != from_tangle->second) continue;
        deep[from_tangle->second].push_back(DeepCycleEdge{node, edge.target, edge.locations});
      }
    }

    for (std::size_t c = 0; c < components.size(); ++c) {
      if (components[c].size() < 2) continue;
      auto& edges = deep[c];
      bool adds_new_edge = std::any_of(edges.begin(), edges.end(), [&](const DeepCycleEdge& e) {
        return !reported.contains({e.source, e.target});
      });
      if (!adds_new_edge) continue;
      for (const auto& edge : edges) reported.insert({edge.source, edge.target});
      sort_and_dedup(edges);
      found.push_back(describe_tangle(collapsed, components[c], std::move(edges), package.name));
    }
  }
  return found;
}

std::vector<CircularDependency> detect_cross_package_circular_dependencies(
    const Workspace& workspace, const PackageNameSet& package_names) {
  auto packages = workspace.packages();
  DependencyGraph graph;
  std::unordered_map<std::string, std::string> by_normal;
  for (const BuildingBlock& package : packages) {
    graph.nodes.insert(package.name);
    by_normal.emplace(normalized_name(package.name), package.name);
  }
  for (const BuildingBlock& package : packages) {
    std::map<std::string, std::vector<SourceLocation>> written;
    collect_cross_package_deps_with_locations(package.children, package.name, package_names,
                                              written);
    std::map<std::string, std::vector<SourceLocation>> resolved;
    for (auto& [referenced, locations] : written) {
      auto& into = resolved[resolve_package_node(referenced, graph.nodes, by_normal)];
      into.insert(into.end(), std::make_move_iterator(locations.begin()),
                  std::make_move_iterator(locations.end()));
    }
    graph.edges[package.name] = to_edge_list(std::move(resolved));
  }

  std::vector<CircularDependency> found;
  for (const auto& component : tarjan_sccs(graph, graph.nodes)) {
    if (component.size() < 2) continue;
    std::unordered_set<std::string_view> members(component.begin(), component.end());
    std::vector<DeepCycleEdge> deep;
    for (const auto& member : component) {
      auto entry = graph.edges.find(member);
      if (entry == graph.edges.end()) continue;
      for (const auto& edge : entry->second) {
        if (edge.target == member || !members.contains(edge.target)) continue;
        deep.push_back(DeepCycleEdge{member, edge.target, edge.locations});
      }
    }
    sort_and_dedup(deep);
    found.push_back(describe_tangle(graph, component, std::move(deep), std::nullopt));
  }
  return found;
}

std::vector<CircularDependency> find_circular_deps(const Workspace& workspace) {
  PackageNameSet names = workspace.package_names();
  std::vector<CircularDependency> found;
  for (const BuildingBlock& package : workspace.packages()) {
    auto tangles = detect_circular_dependencies_in_package(package, names);
    found.insert(found.end(), std::make_move_iterator(tangles.begin()),
                 std::make_move_iterator(tangles.end()));
  }
  auto between = detect_cross_package_circular_dependencies(workspace, names);
  found.insert(found.end(), std::make_move_iterator(between.begin()),
               std::make_move_iterator(between.end()));
  return found;
}

// ------------------------------------------------------------ would-create-cycle

bool path_starts_with(std::string_view path, std::string_view prefix) {
  auto path_pieces = split_pieces(path);
  auto prefix_pieces = split_pieces(prefix);
  if (prefix_pieces.size() > path_pieces.size()) return false;
  for (std::size_t i = 0; i < prefix_pieces.size(); ++i) {
    if (!names_match(path_pieces[i], prefix_pieces[i])) return false;
  }
  return true;
}

void collect_edges(const std::vector<BuildingBlock>& blocks, std::string_view package_name,
                   std::string_view prefix, const PackageNameSet& package_names,
                   std::vector<PlaceEdge>& edges) {
  for (const auto& block : blocks) {
    std::string node = block_node(prefix, package_name, block.name);
    for (const auto& reference : block.dependencies) {
      switch (reference.classify(package_name, package_names)) {
        case ReferenceScope::SamePackage:
          if (reference.module_path) {
            edges.push_back(PlaceEdge{node, join_node(package_name, *reference.module_path)});
          }
          break;
        case ReferenceScope::CrossPackage:
          edges.push_back(PlaceEdge{node, reference.module_path
                                              ? join_node(reference.package, *reference.module_path)
                                              : reference.package});
          break;
        case ReferenceScope::ExternalPackage:
          break;
      }
    }
    collect_edges(block.children, package_name, node, package_names, edges);
  }
}

std::vector<PlaceEdge> build_dependency_edges(const Workspace& workspace) {
  PackageNameSet names = workspace.package_names();
  std::vector<PlaceEdge> edges;
  for (const BuildingBlock& package : workspace.packages()) {
    collect_edges(package.children, package.name, package.name, names, edges);
  }
  return edges;
}

CycleVerdict would_create_cycle(const Workspace& workspace, std::string_view from,
                                std::string_view to) {
  bool nested = path_starts_with(from, to) || path_starts_with(to, from);
  if (nested && piece_count(from) == piece_count(to)) {
    return CycleVerdict{true, {std::string(to)}};
  }

  // Every place that contains an edge's source, normalised, lists that edge:
  // taking a place from the queue then visits exactly the edges whose source
  // lies at or inside it, still in edge-list order, without a full scan.
  std::vector<PlaceEdge> edges = build_dependency_edges(workspace);
  std::unordered_map<std::string, std::vector<std::size_t>> edges_inside;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    std::string place;
    auto pieces = split_pieces(edges[i].source);
    for (std::size_t p = 0; p < pieces.size(); ++p) {
      if (p > 0) place += kSeparator;
      place += normalized_name(pieces[p]);
      edges_inside[place].push_back(i);
    }
  }

  std::unordered_map<std::string, std::string> parent;  // child → parent; `to` has none
  std::deque<std::string> queue{std::string(to)};
  std::unordered_set<std::string> seen{std::string(to)};
  while (!queue.empty()) {
    std::string current = std::move(queue.front());
    queue.pop_front();
    auto inside = edges_inside.find(normalized_name(current));
    if (inside == edges_inside.end()) continue;
    for (std::size_t i : inside->second) {
      const std::string& target = edges[i].target;
      if (!seen.insert(target).second) continue;
      parent.emplace(target, current);
      if (path_starts_with(target, from) || path_starts_with(from, target)) {
        std::vector<std::string> path{target};
        for (auto up = parent.find(target); up != parent.end(); up = parent.find(up->second)) {
          path.push_back(up->second);
        }
        std::reverse(path.begin(), path.end());
        return CycleVerdict{true, std::move(path)};
      }
      queue.push_back(target);
    }
  }
  return CycleVerdict{false, {}};
}

}  // namespace vireloom::validation
