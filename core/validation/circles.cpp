#include "core/validation/circles.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <unordered_set>

#include "core/module_names.h"
#include "core/path_text.h"

namespace vireloom::validation {

namespace {

constexpr std::string_view kSeparator = "::";
// In Go every folder is a package of its own: the scanner gives it a Module
// block holding its files (and one more, with the folder's path, for its
// external tests, which is a package apart as well). Other Module blocks
// below it are its sub-folders.
bool is_go_folder(const BuildingBlock& block) {
  return block.language == Language::Go && block.kind == BuildingBlockKind::Module;
}

constexpr std::string_view kGoTestFile = "_test.go";

bool holds_go_files(const BuildingBlock& folder) {
  return !folder.dependencies.empty() ||
         std::any_of(folder.children.begin(), folder.children.end(),
                     [](const BuildingBlock& child) { return !is_go_folder(child); });
}


// In Go an import of the module path itself names the module's root package:
// the block of the files in the module's own folder, whose node is the
// package's name. In other languages a same-package reference without a
// module path names no module.
bool names_root_package(const BuildingBlock& block, const DependencyReference& reference) {
  return block.language == Language::Go && !reference.module_path;
}

// The Go module a node of the Go package graph lies in: its first piece.
std::string_view module_of(std::string_view node) { return node.substr(0, node.find(kSeparator)); }

constexpr std::uint32_t kNone = static_cast<std::uint32_t>(-1);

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

std::string_view ancestor_view(std::string_view node, std::string_view package_name,
                               std::uint64_t depth) {
  std::string_view current = node;
  std::size_t pieces = piece_count(current);
  while (current != package_name && pieces - 1 > depth) {
    auto at = last_separator(current);
    if (!at) break;
    current = current.substr(0, *at);
    --pieces;
  }
  return current;
}

// ------------------------------------------------------------ id graphs
//
// Every search runs on dense ids given in ascending name order, so comparing
// ids compares names and the results come out in the order the names give.

// Flat adjacency: the neighbours of `v` are `targets[offsets[v] ..
// offsets[v + 1])`, ascending and distinct. A position in `targets` names one
// edge ("slot").
struct IdGraph {
  std::vector<std::uint32_t> offsets{0};
  std::vector<std::uint32_t> targets;

  std::size_t size() const { return offsets.size() - 1; }
  std::span<const std::uint32_t> neighbours(std::uint32_t v) const {
    return {targets.data() + offsets[v], targets.data() + offsets[v + 1]};
  }
  // The slot of the edge v → w, if there is one.
  std::uint32_t slot(std::uint32_t v, std::uint32_t w) const {
    auto out = neighbours(v);
    auto at = std::lower_bound(out.begin(), out.end(), w);
    if (at == out.end() || *at != w) return kNone;
    return offsets[v] + static_cast<std::uint32_t>(at - out.begin());
  }
};

// Edges as (from, to) pairs over `count` nodes; duplicates are dropped.
IdGraph build_id_graph(std::size_t count, std::vector<std::pair<std::uint32_t, std::uint32_t>> edges) {
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  IdGraph graph;
  graph.offsets.assign(count + 1, 0);
  graph.targets.reserve(edges.size());
  for (const auto& [from, to] : edges) {
    ++graph.offsets[from + 1];
    graph.targets.push_back(to);
  }
  for (std::size_t v = 0; v < count; ++v) graph.offsets[v + 1] += graph.offsets[v];
  return graph;
}

// Every strongly connected component, members ascending, in completion order.
// Iterative: a deep chain cannot overflow the stack.
std::vector<std::vector<std::uint32_t>> strong_components(const IdGraph& graph) {
  const std::size_t count = graph.size();
  std::vector<std::uint32_t> index(count, kNone);
  std::vector<std::uint32_t> low(count, 0);
  std::vector<char> on_stack(count, 0);
  std::vector<std::uint32_t> stack;
  std::uint32_t counter = 0;
  std::vector<std::vector<std::uint32_t>> result;

  // The explicit call stack: a node and the slot of its next neighbour.
  struct Frame {
    std::uint32_t node;
    std::uint32_t next;
  };
  std::vector<Frame> calls;
  auto enter = [&](std::uint32_t v) {
    index[v] = low[v] = counter++;
    stack.push_back(v);
    on_stack[v] = 1;
    calls.push_back(Frame{v, graph.offsets[v]});
  };

  for (std::uint32_t root = 0; root < count; ++root) {
    if (index[root] != kNone) continue;
    enter(root);
    while (!calls.empty()) {
      Frame& frame = calls.back();
      if (frame.next < graph.offsets[frame.node + 1]) {
        std::uint32_t w = graph.targets[frame.next++];
        if (index[w] == kNone) {
          enter(w);  // `frame` may dangle from here on
        } else if (on_stack[w]) {
          low[frame.node] = std::min(low[frame.node], index[w]);
        }
        continue;
      }
      std::uint32_t v = frame.node;
      calls.pop_back();
      if (!calls.empty()) {
        std::uint32_t caller = calls.back().node;
        low[caller] = std::min(low[caller], low[v]);
      }
      if (low[v] != index[v]) continue;
      std::vector<std::uint32_t> members;
      for (;;) {
        std::uint32_t w = stack.back();
        stack.pop_back();
        on_stack[w] = 0;
        members.push_back(w);
        if (w == v) break;
      }
      std::sort(members.begin(), members.end());
      result.push_back(std::move(members));
    }
  }
  return result;
}

// A component on its own: local ids in the order of `members` (ascending),
// neighbours restricted to the members.
struct ComponentGraph {
  std::span<const std::uint32_t> members;
  IdGraph local;
};

ComponentGraph component_graph(const IdGraph& graph, std::span<const std::uint32_t> members,
                               std::vector<std::uint32_t>& local_of) {
  if (local_of.size() < graph.size()) local_of.resize(graph.size(), kNone);
  for (std::uint32_t i = 0; i < members.size(); ++i) local_of[members[i]] = i;
  ComponentGraph component{members, {}};
  component.local.offsets.assign(members.size() + 1, 0);
  for (std::uint32_t i = 0; i < members.size(); ++i) {
    for (std::uint32_t w : graph.neighbours(members[i])) {
      if (local_of[w] != kNone) component.local.targets.push_back(local_of[w]);
    }
    component.local.offsets[i + 1] = static_cast<std::uint32_t>(component.local.targets.size());
  }
  for (std::uint32_t m : members) local_of[m] = kNone;
  return component;
}

// Shortest loop through local id 0 (breadth-first, neighbours ascending), in
// local ids; empty when there is none.
std::vector<std::uint32_t> shortest_loop(const IdGraph& graph) {
  if (graph.size() == 0) return {};
  const std::uint32_t start = 0;
  std::vector<std::uint32_t> parent(graph.size(), kNone);
  std::deque<std::uint32_t> queue;
  for (std::uint32_t w : graph.neighbours(start)) {
    parent[w] = start;
    queue.push_back(w);
  }
  while (!queue.empty()) {
    std::uint32_t c = queue.front();
    queue.pop_front();
    for (std::uint32_t w : graph.neighbours(c)) {
      if (w == start) {
        std::vector<std::uint32_t> chain{c};
        for (std::uint32_t at = c; parent[at] != start && parent[at] != kNone;) {
          at = parent[at];
          chain.push_back(at);
        }
        std::vector<std::uint32_t> ids{start};
        ids.insert(ids.end(), chain.rbegin(), chain.rend());
        ids.push_back(start);
        return ids;
      }
      if (parent[w] != kNone) continue;
      parent[w] = c;
      queue.push_back(w);
    }
  }
  return {};
}

struct IdLoops {
  std::vector<std::vector<std::uint32_t>> loops;
  bool truncated = false;
};

// Simple loops, each from its smallest member, within the enumeration bounds.
// Every neighbour examined counts one step, including those that lead nowhere.
IdLoops enumerate_loops(const IdGraph& graph) {
  IdLoops result;
  const std::uint32_t count = static_cast<std::uint32_t>(graph.size());
  const std::uint32_t* targets = graph.targets.data();
  std::vector<char> on_path(count, 0);
  // The path is the nodes of the open frames.
  struct Frame {
    std::uint32_t node;
    std::uint32_t next;
    std::uint32_t end;
  };
  std::vector<Frame> calls;
  std::uint64_t steps = 0;
  // The step whose examination ends the search: past the step bound, or the
  // first one after the last loop that may be kept.
  std::uint64_t last_step = kMaxEnumerationSteps;

  for (std::uint32_t start = 0; start < count && !result.truncated; ++start) {
    // Neighbours below `start` come first and lead nowhere from this start:
    // they are counted at once, which ends the search exactly where their
    // one-by-one examination would.
    auto enter = [&](std::uint32_t v) {
      const std::uint32_t* first = targets + graph.offsets[v];
      const std::uint32_t* last = targets + graph.offsets[v + 1];
      const std::uint32_t* from = std::lower_bound(first, last, start);
      steps += static_cast<std::uint64_t>(from - first);
      on_path[v] = 1;
      calls.push_back(Frame{v, static_cast<std::uint32_t>(from - targets),
                            static_cast<std::uint32_t>(last - targets)});
      return steps <= last_step;
    };
    if (!enter(start)) {
      result.truncated = true;
      break;
    }
    while (!calls.empty()) {
      Frame& frame = calls.back();
      if (frame.next == frame.end) {
        on_path[frame.node] = 0;
        calls.pop_back();
        continue;
      }
      const std::uint32_t w = targets[frame.next++];
      if (++steps > last_step) {
        result.truncated = true;
        break;
      }
      if (w == start) {
        std::vector<std::uint32_t> loop;
        loop.reserve(calls.size() + 1);
        for (const Frame& open : calls) loop.push_back(open.node);
        loop.push_back(start);
        result.loops.push_back(std::move(loop));
        // Every caller would meet the same bound at its next neighbour.
        if (result.loops.size() >= kMaxEnumeratedLoops) last_step = std::min(last_step, steps);
      } else if (w > start && !on_path[w] && !enter(w)) {
        result.truncated = true;
        break;
      }
    }
    if (result.truncated) {
      for (const Frame& open : calls) on_path[open.node] = 0;
      calls.clear();
    }
  }
  return result;
}

// A caller's string graph over `names` (ascending, distinct) as an id graph;
// edges to other names are left out.
IdGraph id_graph_of(const DependencyGraph& graph, const std::vector<std::string_view>& names) {
  std::unordered_map<std::string_view, std::uint32_t> id;
  id.reserve(names.size());
  for (std::uint32_t i = 0; i < names.size(); ++i) id.emplace(names[i], i);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t i = 0; i < names.size(); ++i) {
    auto entry = graph.edges.find(std::string(names[i]));
    if (entry == graph.edges.end()) continue;
    for (const auto& edge : entry->second) {
      auto target = id.find(edge.target);
      if (target != id.end()) edges.emplace_back(i, target->second);
    }
  }
  return build_id_graph(names.size(), std::move(edges));
}

std::vector<std::string_view> sorted_names(const std::vector<std::string>& component) {
  std::vector<std::string_view> names(component.begin(), component.end());
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

Loop names_of(const std::vector<std::string_view>& names, const std::vector<std::uint32_t>& ids) {
  Loop loop;
  loop.reserve(ids.size());
  for (std::uint32_t id : ids) loop.emplace_back(names[id]);
  return loop;
}

// ------------------------------------------------------------ tangles

// One graph that tangles are read from: its node names by id, its edges, and
// the statements behind an edge (by slot), built when a record first needs
// them.
struct TangleSource {
  const std::vector<std::string>& names;
  const IdGraph& graph;
  std::function<SharedLocations(std::uint32_t slot)> locations_of;
};

// Positions of the tangle's edges in its loop table, by slot; reset after
// each tangle so one buffer serves every tangle of a graph.
struct SlotTable {
  std::vector<std::uint32_t> position;
  std::vector<std::uint32_t> touched;

  explicit SlotTable(std::size_t slots) : position(slots, kNone) {}
  void reset() {
    for (std::uint32_t slot : touched) position[slot] = kNone;
    touched.clear();
  }
};

// Fills the loop, its evidence and the enumerated loops of one tangle; every
// edge's statements are one shared list however many loops pass through it.
CircularDependency describe_tangle(const TangleSource& source,
                                   const std::vector<std::uint32_t>& component,
                                   std::vector<DeepCycleEdge> deep_edges,
                                   std::optional<std::string> package,
                                   std::vector<std::uint32_t>& local_of, SlotTable& table) {
  ComponentGraph sub = component_graph(source.graph, component, local_of);
  auto global = [&](std::uint32_t local) { return sub.members[local]; };
  auto evidence_of = [&](std::uint32_t from, std::uint32_t to, std::uint32_t slot) {
    return CycleEvidence{source.names[from], source.names[to], source.locations_of(slot)};
  };

  CircularDependency tangle;
  const std::vector<std::uint32_t> shortest = shortest_loop(sub.local);
  tangle.cycle.reserve(shortest.size());
  for (std::uint32_t local : shortest) tangle.cycle.push_back(source.names[global(local)]);
  for (std::size_t i = 0; i + 1 < shortest.size(); ++i) {
    std::uint32_t from = global(shortest[i]);
    std::uint32_t to = global(shortest[i + 1]);
    std::uint32_t slot = source.graph.slot(from, to);
    if (slot != kNone) tangle.evidence.push_back(evidence_of(from, to, slot));
  }

  IdLoops enumerated = enumerate_loops(sub.local);
  if (enumerated.loops.empty()) enumerated.loops.push_back(shortest);
  std::vector<std::uint32_t> steps;
  for (const auto& loop : enumerated.loops) {
    steps.clear();
    for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
      std::uint32_t from = global(loop[i]);
      std::uint32_t to = global(loop[i + 1]);
      std::uint32_t slot = source.graph.slot(from, to);
      if (slot == kNone) continue;
      if (table.position[slot] == kNone) {
        table.position[slot] = tangle.cycles.add_edge(evidence_of(from, to, slot));
        table.touched.push_back(slot);
      }
      steps.push_back(table.position[slot]);
    }
    tangle.cycles.add_loop(steps);
  }
  table.reset();
  tangle.cycles_truncated = enumerated.truncated;
  tangle.members.reserve(component.size());
  for (std::uint32_t member : component) tangle.members.push_back(source.names[member]);
  tangle.package = std::move(package);
  tangle.deep_edges = std::move(deep_edges);
  return tangle;
}

// ------------------------------------------------------------ one package

// The nodes of the package graph: package names, ids ascending by name.
class PackageIndex {
 public:
  explicit PackageIndex(const std::vector<std::reference_wrapper<const BuildingBlock>>& packages) {
    // The id map holds views of `names_`: an index stays where it was made.
    std::set<std::string> node_set;
    for (const BuildingBlock& package : packages) {
      node_set.insert(package.name);
      by_normal_.emplace(normalized_name(package.name), package.name);
    }
    names_.assign(node_set.begin(), node_set.end());
    ids_.reserve(names_.size());
    for (std::uint32_t i = 0; i < names_.size(); ++i) ids_.emplace(names_[i], i);
  }

  PackageIndex(const PackageIndex&) = delete;
  PackageIndex& operator=(const PackageIndex&) = delete;

  const std::vector<std::string>& names() const { return names_; }

  std::uint32_t id_of(std::string_view name) const {
    auto found = ids_.find(name);
    return found != ids_.end() ? found->second : kNone;
  }

  // The package a cross-package reference reaches: the one named as written
  // when there is one, else the first whose name matches once "-" and "_"
  // are read alike; none when no package has the name (such edges take part
  // in no search).
  std::uint32_t resolve(std::string_view referenced) const {
    if (std::uint32_t id = id_of(referenced); id != kNone) return id;
    auto found = by_normal_.find(normalized_name(referenced));
    return found != by_normal_.end() ? id_of(found->second) : kNone;
  }

 private:
  std::vector<std::string> names_;
  std::unordered_map<std::string_view, std::uint32_t> ids_;
  std::unordered_map<std::string, std::string> by_normal_;
};


// The module graph of one package: every block node and every name a
// reference points at, ids ascending by name; one edge per (source, target)
// with its statements in block pre-order, then reference order. The
// statements of all edges are one store, each edge's a run of it.
struct ModuleGraph {
  std::vector<std::string> names;
  std::vector<char> is_node;
  // Go only: a package's nodes are its folders, not its depths.
  bool folders_are_packages = false;
  // By name, Go only: whether the name is a folder holding .go files, and the
  // folder a block node lies in (itself for a folder; none for other names).
  std::vector<char> is_folder;
  std::vector<std::uint32_t> folder_of;
  struct Edge {
    std::uint32_t source;
    std::uint32_t target;
    // Go only: the folder of the block that holds the references. Kept per
    // edge, since a file may share its name with a sub-folder of its own
    // folder (exemplar.go beside exemplar/).
    std::uint32_t folder;
    // Go only: made by a test file of the folder's own package.
    bool test;
    std::uint32_t first;  // the edge's run of `store`
    std::uint32_t count;
    SharedLocations locations;
  };
  std::vector<Edge> edges;  // ascending by (source, target)
  std::shared_ptr<const SharedLocations::Store> store;
};

struct PendingReference {
  std::uint32_t source;
  std::uint32_t target;
  std::uint32_t folder;
  bool test;
  const SourceLocation* location;
};

// Package name as written → the statements of the cross-package references
// to it, in block pre-order then reference order.
using CrossStatements = std::map<std::string_view, std::vector<const SourceLocation*>>;

// One walk over a package's blocks sorts every reference once: same-package
// ones that name a module into the module graph, cross-package ones (when
// asked for) into `cross`.
class ModuleGraphBuilder {
 public:
  ModuleGraphBuilder(const BuildingBlock& package, const PackageNameSet& package_names,
                     CrossStatements* cross)
      : package_name_(package.name),
        package_names_(package_names),
        cross_(cross),
        folders_are_packages_(package.language == Language::Go) {}

  // The Go packages of several Go modules as one graph: walked one module
  // after another, a module's import of another module's folder is an edge
  // to that folder, named as in that module's own graph.
  ModuleGraphBuilder(const PackageNameSet& package_names, const PackageIndex& go_modules)
      : package_names_(package_names), cross_(nullptr), go_modules_(&go_modules), folders_are_packages_(true) {}

  // Walks the package's blocks.
  void walk(const BuildingBlock& package) {
    package_name_ = package.name;
    const module_names::Place place = module_names::package_place(package);
    walk(package.children, place, folders_are_packages_ ? intern(place.node, false) : kNone);
  }

  ModuleGraph finish() {
    std::vector<std::uint32_t> order(names_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return names_[a] < names_[b]; });
    std::vector<std::uint32_t> rank(names_.size());
    for (std::uint32_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
    const auto ranked = [&](std::uint32_t id) { return id == kNone ? kNone : rank[id]; };
    ModuleGraph graph;
    graph.folders_are_packages = folders_are_packages_;
    graph.names.reserve(names_.size());
    graph.is_node.reserve(names_.size());
    for (std::uint32_t r = 0; r < order.size(); ++r) {
      graph.names.push_back(std::move(names_[order[r]]));
      graph.is_node.push_back(is_node_[order[r]]);
      if (folders_are_packages_) {
        graph.is_folder.push_back(is_folder_[order[r]]);
        graph.folder_of.push_back(ranked(folder_of_[order[r]]));
      }
    }
    for (auto& reference : pending_) {
      reference.source = rank[reference.source];
      reference.target = rank[reference.target];
      reference.folder = ranked(reference.folder);
    }
    const auto key = [](const PendingReference& r) { return std::tuple(r.source, r.target, r.folder, r.test); };
    std::stable_sort(pending_.begin(), pending_.end(),
                     [&](const PendingReference& a, const PendingReference& b) { return key(a) < key(b); });
    auto store = std::make_shared<SharedLocations::Store>();
    store->reserve(pending_.size());
    for (const auto& reference : pending_) {
      if (reference.location) store->push_back(*reference.location);
    }
    graph.store = store;
    std::uint32_t at = 0;
    for (std::size_t first = 0; first < pending_.size();) {
      std::size_t last = first;
      std::uint32_t count = 0;
      while (last < pending_.size() && key(pending_[last]) == key(pending_[first])) {
        if (pending_[last].location) ++count;
        ++last;
      }
      graph.edges.push_back(ModuleGraph::Edge{pending_[first].source, pending_[first].target,
                                              pending_[first].folder, pending_[first].test, at, count,
                                              SharedLocations(graph.store, at, count)});
      at += count;
      first = last;
    }
    return graph;
  }

 private:
  // Sibling blocks with the same name (foo.ts beside foo.js) are one node
  // holding the edges of both. In Go, `folder` is the folder the blocks lie in.
  void walk(const std::vector<BuildingBlock>& blocks, const module_names::Place& parent,
            std::uint32_t parent_folder) {
    for (const auto& block : blocks) {
      const module_names::Place place = module_names::child_place(parent, block);
      const std::uint32_t source = intern(place.node, true);
      std::uint32_t folder = parent_folder;
      const bool test = folders_are_packages_ && is_go_test_file(block);
      if (folders_are_packages_) {
        if (is_go_folder(block)) {
          folder = source;
          folder_of_[source] = source;  // a folder wins over a file of the same name
          if (holds_go_files(block)) is_folder_[source] = 1;
        } else {
          if (folder_of_[source] == kNone) folder_of_[source] = folder;
          is_folder_[folder] = 1;
        }
      }
      for (const auto& reference : block.dependencies) {
        const SourceLocation* location = reference.location ? &*reference.location : nullptr;
        switch (reference.classify(package_name_, package_names_)) {
          case ReferenceScope::SamePackage:
            if (reference.module_path) {
              target_.assign(package_name_);
              target_ += kSeparator;
              target_ += *reference.module_path;
            } else if (names_root_package(block, reference)) {
              target_.assign(package_name_);
            } else {
              break;
            }
            pending_.push_back(PendingReference{source, intern(target_, false), folder, test, location});
            break;
          case ReferenceScope::CrossPackage:
            if (go_modules_ != nullptr) {
              const std::uint32_t module = go_modules_->resolve(reference.package);
              if (module == kNone) break;
              target_.assign(go_modules_->names()[module]);
              if (reference.module_path) {
                target_ += kSeparator;
                target_ += *reference.module_path;
              }
              pending_.push_back(PendingReference{source, intern(target_, false), folder, test, location});
              break;
            }
            if (cross_ == nullptr) break;
            if (auto& statements = (*cross_)[reference.package]; location) {
              statements.push_back(location);
            }
            break;
          case ReferenceScope::ExternalPackage:
            break;
        }
      }
      walk(block.children, place, folder);
    }
  }

  std::uint32_t intern(const std::string& name, bool node) {
    auto entry = ids_.find(name);
    if (entry == ids_.end()) {
      entry = ids_.emplace(name, static_cast<std::uint32_t>(names_.size())).first;
      names_.push_back(name);
      is_node_.push_back(0);
      if (folders_are_packages_) {
        is_folder_.push_back(0);
        folder_of_.push_back(kNone);
      }
    }
    if (node) is_node_[entry->second] = 1;
    return entry->second;
  }

  std::string_view package_name_;
  const PackageNameSet& package_names_;
  CrossStatements* cross_;
  const PackageIndex* go_modules_ = nullptr;
  bool folders_are_packages_;
  std::string target_;
  std::unordered_map<std::string, std::uint32_t> ids_;
  std::vector<std::string> names_;
  std::vector<char> is_node_;
  std::vector<char> is_folder_;
  std::vector<std::uint32_t> folder_of_;
  std::vector<PendingReference> pending_;
};

// The module graph seen at one level: every module edge lifted to the nodes
// holding its two ends, edges inside one node dropped. A collapsed edge's
// statements are those of its module edges, by source then target name.
struct CollapsedGraph {
  std::vector<std::string> names;  // the nodes, ascending
  // By module edge: the collapsed ids of its ends, or none.
  std::vector<std::uint32_t> from_of;
  std::vector<std::uint32_t> to_of;
  IdGraph graph;
  std::vector<std::uint32_t> contributions;  // module edges, grouped by slot
  std::vector<std::uint32_t> first_contribution;  // by slot, plus an end

  // The id of `name`, or none.
  std::uint32_t id_of(std::string_view name) const {
    auto at = std::lower_bound(names.begin(), names.end(), name);
    return at != names.end() && *at == name ? static_cast<std::uint32_t>(at - names.begin()) : kNone;
  }
};

// Builds the collapsed edges once `names`, `from_of` and `to_of` are set.
void link_collapsed_edges(const ModuleGraph& modules, CollapsedGraph& collapsed) {
  struct Lifted {
    std::uint32_t from;
    std::uint32_t to;
    std::uint32_t edge;
  };
  std::vector<Lifted> lifted;
  lifted.reserve(modules.edges.size());
  for (std::uint32_t e = 0; e < modules.edges.size(); ++e) {
    const std::uint32_t from = collapsed.from_of[e];
    const std::uint32_t to = collapsed.to_of[e];
    if (from == kNone || to == kNone || to == from) continue;
    lifted.push_back(Lifted{from, to, e});
  }
  // Module edges come ascending by (source, target); a stable sort keeps that
  // order inside each collapsed edge.
  std::stable_sort(lifted.begin(), lifted.end(), [](const Lifted& a, const Lifted& b) {
    return a.from != b.from ? a.from < b.from : a.to < b.to;
  });
  collapsed.graph.offsets.assign(collapsed.names.size() + 1, 0);
  for (std::size_t i = 0; i < lifted.size(); ++i) {
    collapsed.contributions.push_back(lifted[i].edge);
    if (i > 0 && lifted[i].from == lifted[i - 1].from && lifted[i].to == lifted[i - 1].to) continue;
    collapsed.first_contribution.push_back(static_cast<std::uint32_t>(i));
    collapsed.graph.targets.push_back(lifted[i].to);
    ++collapsed.graph.offsets[lifted[i].from + 1];
  }
  collapsed.first_contribution.push_back(static_cast<std::uint32_t>(lifted.size()));
  for (std::size_t v = 0; v < collapsed.names.size(); ++v) {
    collapsed.graph.offsets[v + 1] += collapsed.graph.offsets[v];
  }
}

// Every name lifted to its visible ancestor at `depth`.
CollapsedGraph collapse(const ModuleGraph& modules, std::string_view package_name,
                        std::uint64_t depth) {
  CollapsedGraph collapsed;
  std::vector<std::string_view> ancestor(modules.names.size());
  std::vector<std::string_view> nodes;
  for (std::size_t i = 0; i < modules.names.size(); ++i) {
    ancestor[i] = ancestor_view(modules.names[i], package_name, depth);
    if (modules.is_node[i]) nodes.push_back(ancestor[i]);
  }
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  collapsed.names.assign(nodes.begin(), nodes.end());
  std::vector<std::uint32_t> id_of_name(modules.names.size(), kNone);
  for (std::size_t i = 0; i < modules.names.size(); ++i) {
    auto at = std::lower_bound(nodes.begin(), nodes.end(), ancestor[i]);
    if (at != nodes.end() && *at == ancestor[i]) {
      id_of_name[i] = static_cast<std::uint32_t>(at - nodes.begin());
    }
  }
  collapsed.from_of.reserve(modules.edges.size());
  collapsed.to_of.reserve(modules.edges.size());
  for (const auto& edge : modules.edges) {
    collapsed.from_of.push_back(id_of_name[edge.source]);
    collapsed.to_of.push_back(id_of_name[edge.target]);
  }
  link_collapsed_edges(modules, collapsed);
  return collapsed;
}

// A package's own tests are compiled only when it is tested, with the other
// packages' code but not their tests. So Go refuses a test import of a folder
// only when that folder's code leads back to the tested one; two test imports
// that only close a loop together compile. Such test edges take no part.
void drop_test_edges_go_compiles(const ModuleGraph& modules, CollapsedGraph& collapsed) {
  const std::size_t count = collapsed.names.size();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> code_edges;  // reversed
  std::vector<std::vector<std::uint32_t>> tests_from(count);  // module edges by folder
  for (std::uint32_t e = 0; e < modules.edges.size(); ++e) {
    const std::uint32_t from = collapsed.from_of[e];
    const std::uint32_t to = collapsed.to_of[e];
    if (from == kNone || to == kNone || from == to) continue;
    if (modules.edges[e].test) {
      tests_from[from].push_back(e);
    } else {
      code_edges.emplace_back(to, from);
    }
  }
  const IdGraph reversed = build_id_graph(count, std::move(code_edges));
  // Per tested folder: the folders whose code leads to it.
  std::vector<std::uint32_t> seen(count, kNone);
  std::vector<std::uint32_t> stack;
  for (std::uint32_t tested = 0; tested < count; ++tested) {
    if (tests_from[tested].empty()) continue;
    stack.assign(1, tested);
    seen[tested] = tested;
    while (!stack.empty()) {
      const std::uint32_t v = stack.back();
      stack.pop_back();
      for (std::uint32_t w : reversed.neighbours(v)) {
        if (seen[w] == tested) continue;
        seen[w] = tested;
        stack.push_back(w);
      }
    }
    for (std::uint32_t e : tests_from[tested]) {
      if (seen[collapsed.to_of[e]] != tested) collapsed.from_of[e] = kNone;
    }
  }
}

// A Go package's graph: one node per folder holding .go files, never folded
// into the folder above it (Go imports each folder on its own). An edge runs
// from the folder of the file that imports to the folder imported; an import
// of a folder without .go files reaches no node.
CollapsedGraph folder_graph(const ModuleGraph& modules) {
  CollapsedGraph collapsed;
  std::vector<std::uint32_t> id_of_name(modules.names.size(), kNone);
  for (std::size_t i = 0; i < modules.names.size(); ++i) {
    if (!modules.is_folder[i]) continue;
    id_of_name[i] = static_cast<std::uint32_t>(collapsed.names.size());
    collapsed.names.push_back(modules.names[i]);
  }
  collapsed.from_of.reserve(modules.edges.size());
  collapsed.to_of.reserve(modules.edges.size());
  for (const auto& edge : modules.edges) {
    collapsed.from_of.push_back(edge.folder == kNone ? kNone : id_of_name[edge.folder]);
    collapsed.to_of.push_back(id_of_name[edge.target]);
  }
  drop_test_edges_go_compiles(modules, collapsed);
  link_collapsed_edges(modules, collapsed);
  return collapsed;
}

// The statements of one collapsed edge: the module edge's own list when one
// module edge makes it, else their lists joined (once per edge).
class CollapsedLocations {
 public:
  CollapsedLocations(const ModuleGraph& modules, const CollapsedGraph& collapsed)
      : modules_(modules), collapsed_(collapsed), joined_(collapsed.graph.targets.size()) {}

  SharedLocations operator()(std::uint32_t slot) {
    const std::uint32_t first = collapsed_.first_contribution[slot];
    const std::uint32_t last = collapsed_.first_contribution[slot + 1];
    if (last - first == 1) return modules_.edges[collapsed_.contributions[first]].locations;
    if (!joined_[slot]) {
      auto positions = std::make_shared<std::vector<std::uint32_t>>();
      for (std::uint32_t c = first; c < last; ++c) {
        const auto& edge = modules_.edges[collapsed_.contributions[c]];
        for (std::uint32_t i = 0; i < edge.count; ++i) positions->push_back(edge.first + i);
      }
      joined_[slot] = SharedLocations(modules_.store, std::move(positions));
    }
    return *joined_[slot];
  }

 private:
  const ModuleGraph& modules_;
  const CollapsedGraph& collapsed_;
  std::vector<std::optional<SharedLocations>> joined_;
};

}  // namespace

// ------------------------------------------------------------ names

std::optional<std::string> parent_path(std::string_view name) {
  auto at = last_separator(name);
  if (!at) return std::nullopt;
  return std::string(name.substr(0, *at));
}

std::string visible_ancestor(std::string_view node, std::string_view package_name,
                             std::uint64_t depth) {
  return std::string(ancestor_view(node, package_name, depth));
}

// ------------------------------------------------------------ graph searches

std::vector<std::vector<std::string>> tarjan_sccs(const DependencyGraph& graph,
                                                  const std::set<std::string>& nodes) {
  const std::vector<std::string_view> names(nodes.begin(), nodes.end());
  std::vector<std::vector<std::string>> result;
  for (const auto& members : strong_components(id_graph_of(graph, names))) {
    result.push_back(names_of(names, members));
  }
  return result;
}

Loop shortest_cycle(const DependencyGraph& graph, const std::vector<std::string>& component) {
  const auto names = sorted_names(component);
  return names_of(names, shortest_loop(id_graph_of(graph, names)));
}

EnumeratedLoops enumerate_cycles(const DependencyGraph& graph,
                                 const std::vector<std::string>& component) {
  const auto names = sorted_names(component);
  IdLoops found = enumerate_loops(id_graph_of(graph, names));
  EnumeratedLoops result;
  result.truncated = found.truncated;
  result.loops.reserve(found.loops.size());
  for (const auto& loop : found.loops) result.loops.push_back(names_of(names, loop));
  return result;
}

// ------------------------------------------------------------ detection

namespace {

// Where found tangles go: whole records, or (with no list) only their number,
// which needs neither loops nor statements.
struct TangleSink {
  std::vector<CircularDependency>* records = nullptr;
  std::size_t count = 0;

  bool wants_records() const { return records != nullptr; }
};

// The tangles of one collapsed graph of a package that bring in a module edge
// no tangle of the package has shown yet; `reported` marks those shown.
// Without a package, `collapsed` is the Go package graph of several modules
// and only tangles whose folders lie in more than one module are its own:
// the others are tangles of their module, reported with it.
void collapsed_tangles(const ModuleGraph& modules, const CollapsedGraph& collapsed,
                       const std::optional<std::string>& package_name, std::vector<char>& reported,
                       std::vector<std::uint32_t>& local_of, TangleSink& sink) {
  auto components = strong_components(collapsed.graph);
  const auto within_one_module = [&](const std::vector<std::uint32_t>& component) {
    const std::string_view module = module_of(collapsed.names[component.front()]);
    return std::all_of(component.begin(), component.end(),
                       [&](std::uint32_t member) { return module_of(collapsed.names[member]) == module; });
  };
  if (!package_name) {
    std::erase_if(components, within_one_module);
  }

  std::vector<std::uint32_t> tangle_of(collapsed.names.size(), kNone);
  bool any = false;
  for (std::uint32_t c = 0; c < components.size(); ++c) {
    if (components[c].size() < 2) continue;
    for (std::uint32_t member : components[c]) tangle_of[member] = c;
    any = true;
  }
  if (!any) return;

  // Module edges sorted into their tangles, ascending by (source, target).
  std::vector<std::vector<std::uint32_t>> deep(components.size());
  for (std::uint32_t e = 0; e < modules.edges.size(); ++e) {
    const std::uint32_t from = collapsed.from_of[e];
    const std::uint32_t to = collapsed.to_of[e];
    if (from == kNone || tangle_of[from] == kNone || to == kNone || to == from) continue;
    if (tangle_of[to] != tangle_of[from]) continue;
    deep[tangle_of[from]].push_back(e);
  }

  CollapsedLocations locations(modules, collapsed);
  const TangleSource source{collapsed.names, collapsed.graph, std::ref(locations)};
  SlotTable table(collapsed.graph.targets.size());
  for (std::uint32_t c = 0; c < components.size(); ++c) {
    if (components[c].size() < 2) continue;
    const auto& edges = deep[c];
    const bool adds_new_edge =
        std::any_of(edges.begin(), edges.end(), [&](std::uint32_t e) { return !reported[e]; });
    if (!adds_new_edge) continue;
    for (std::uint32_t e : edges) reported[e] = 1;
    ++sink.count;
    if (!sink.wants_records()) continue;
    std::vector<DeepCycleEdge> deep_edges;
    deep_edges.reserve(edges.size());
    for (std::uint32_t e : edges) {
      const auto& edge = modules.edges[e];
      deep_edges.push_back(
          DeepCycleEdge{modules.names[edge.source], modules.names[edge.target], edge.locations});
    }
    sink.records->push_back(describe_tangle(source, components[c], std::move(deep_edges),
                                            package_name, local_of, table));
  }
}

void module_tangles(const ModuleGraph& modules, const std::string& package_name,
                    TangleSink& sink) {
  // Module edges already shown by a tangle of a shallower depth.
  std::vector<char> reported(modules.edges.size(), 0);
  std::vector<std::uint32_t> local_of;
  if (modules.folders_are_packages) {
    collapsed_tangles(modules, folder_graph(modules), package_name, reported, local_of, sink);
    return;
  }

  std::uint64_t deepest = 0;
  for (std::size_t i = 0; i < modules.names.size(); ++i) {
    if (!modules.is_node[i] || modules.names[i] == package_name) continue;
    deepest = std::max<std::uint64_t>(deepest, piece_count(modules.names[i]) - 1);
  }
  for (std::uint64_t depth = 1; depth <= deepest; ++depth) {
    collapsed_tangles(modules, collapse(modules, package_name, depth), package_name, reported,
                      local_of, sink);
  }
}

// `written[i]` holds the cross-package statements of `packages[i]`.
void package_tangles(const std::vector<std::reference_wrapper<const BuildingBlock>>& packages,
                     const std::vector<CrossStatements>& written, TangleSink& sink) {
  const PackageIndex index(packages);
  const std::vector<std::string>& names = index.names();
  auto id_of = [&](std::string_view name) { return index.id_of(name); };
  auto resolve = [&](std::string_view referenced) { return index.resolve(referenced); };

  // Package → target package → statements, joined in the order of the names
  // as written. A later package of the same name replaces an earlier one's
  // edges.
  using Targets = std::vector<std::pair<std::uint32_t, const std::vector<const SourceLocation*>*>>;
  std::vector<Targets> out_edges(names.size());
  for (std::size_t p = 0; p < packages.size(); ++p) {
    Targets targets;
    for (const auto& [referenced, statements] : written[p]) {
      if (std::uint32_t to = resolve(referenced); to != kNone) targets.emplace_back(to, &statements);
    }
    std::stable_sort(targets.begin(), targets.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    out_edges[id_of(packages[p].get().name)] = std::move(targets);
  }

  IdGraph graph;
  graph.offsets.assign(names.size() + 1, 0);
  auto store = std::make_shared<SharedLocations::Store>();
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // by slot
  for (std::uint32_t v = 0; v < names.size(); ++v) {
    const Targets& targets = out_edges[v];
    for (std::size_t first = 0; first < targets.size();) {
      const std::size_t start = store->size();
      std::size_t last = first;
      for (; last < targets.size() && targets[last].first == targets[first].first; ++last) {
        for (const SourceLocation* statement : *targets[last].second) store->push_back(*statement);
      }
      runs.emplace_back(start, store->size() - start);
      graph.targets.push_back(targets[first].first);
      first = last;
    }
    graph.offsets[v + 1] = static_cast<std::uint32_t>(graph.targets.size());
  }
  const std::shared_ptr<const SharedLocations::Store> shared_store = std::move(store);
  std::vector<SharedLocations> slot_locations;
  slot_locations.reserve(runs.size());
  for (const auto& [first, count] : runs) slot_locations.emplace_back(shared_store, first, count);

  std::vector<std::uint32_t> local_of;
  SlotTable table(graph.targets.size());
  const TangleSource source{names, graph,
                            [&](std::uint32_t slot) { return slot_locations[slot]; }};
  std::vector<char> member(names.size(), 0);
  for (const auto& component : strong_components(graph)) {
    if (component.size() < 2) continue;
    ++sink.count;
    if (!sink.wants_records()) continue;
    for (std::uint32_t m : component) member[m] = 1;
    std::vector<DeepCycleEdge> deep;
    for (std::uint32_t from : component) {
      for (std::uint32_t slot = graph.offsets[from]; slot < graph.offsets[from + 1]; ++slot) {
        const std::uint32_t to = graph.targets[slot];
        if (to == from || !member[to]) continue;
        deep.push_back(DeepCycleEdge{names[from], names[to], slot_locations[slot]});
      }
    }
    for (std::uint32_t m : component) member[m] = 0;
    sink.records->push_back(
        describe_tangle(source, component, std::move(deep), std::nullopt, local_of, table));
  }
}

// Go refuses import loops between packages, which are folders, and accepts
// them between modules: a Go module makes no edge of the package graph; its
// folders meet those of the other modules in the Go package graph instead.
bool in_package_graph(const BuildingBlock& package) { return package.language != Language::Go; }

std::vector<std::reference_wrapper<const BuildingBlock>> go_modules_of(
    const std::vector<std::reference_wrapper<const BuildingBlock>>& packages) {
  std::vector<std::reference_wrapper<const BuildingBlock>> modules;
  for (const BuildingBlock& package : packages) {
    if (package.language == Language::Go) modules.emplace_back(package);
  }
  return modules;
}

// The Go package graph of `go_modules`: one module graph over all of them,
// whose folders holding .go files (a module's root files named by the module)
// are the nodes of `folder_graph`.
ModuleGraph go_package_module_graph(const std::vector<std::reference_wrapper<const BuildingBlock>>& go_modules,
                                    const PackageNameSet& package_names) {
  const PackageIndex index(go_modules);
  ModuleGraphBuilder builder(package_names, index);
  for (const BuildingBlock& module : go_modules) builder.walk(module);
  return builder.finish();
}

// The tangles of the Go package graph whose folders lie in more than one Go
// module; those inside one module are found with their module.
void go_tangles_across_modules(const std::vector<std::reference_wrapper<const BuildingBlock>>& packages,
                               const PackageNameSet& package_names, TangleSink& sink) {
  const auto go_modules = go_modules_of(packages);
  if (go_modules.size() < 2) return;
  const ModuleGraph modules = go_package_module_graph(go_modules, package_names);
  std::vector<char> reported(modules.edges.size(), 0);
  std::vector<std::uint32_t> local_of;
  collapsed_tangles(modules, folder_graph(modules), std::nullopt, reported, local_of, sink);
}

}  // namespace

std::vector<CircularDependency> detect_circular_dependencies_in_package(
    const BuildingBlock& package, const PackageNameSet& package_names) {
  ModuleGraphBuilder builder(package, package_names, nullptr);
  builder.walk(package);
  std::vector<CircularDependency> found;
  TangleSink sink{&found};
  module_tangles(builder.finish(), package.name, sink);
  return found;
}

namespace {

// Calls `visit` with every cross-package reference of the blocks below
// `package` (not the package block's own), in block pre-order, then
// reference order: the edges of the package graph (none from a Go module).
template <typename Visit>
void for_each_cross_package_reference(const BuildingBlock& package, const PackageNameSet& package_names,
                                      Visit&& visit) {
  if (!in_package_graph(package)) return;
  const auto walk = [&](auto&& self, const std::vector<BuildingBlock>& blocks) -> void {
    for (const auto& block : blocks) {
      for (const auto& reference : block.dependencies) {
        if (reference.classify(package.name, package_names) == ReferenceScope::CrossPackage) visit(reference);
      }
      self(self, block.children);
    }
  };
  walk(walk, package.children);
}

}  // namespace

std::vector<CircularDependency> detect_cross_package_circular_dependencies(
    const Workspace& workspace, const PackageNameSet& package_names) {
  const auto packages = workspace.packages();
  std::vector<CrossStatements> written(packages.size());
  for (std::size_t p = 0; p < packages.size(); ++p) {
    for_each_cross_package_reference(packages[p], package_names, [&](const DependencyReference& reference) {
      auto& statements = written[p][reference.package];
      if (reference.location) statements.push_back(&*reference.location);
    });
  }
  std::vector<CircularDependency> found;
  TangleSink sink{&found};
  package_tangles(packages, written, sink);
  go_tangles_across_modules(packages, package_names, sink);
  return found;
}

DependencyGraph go_package_graph(const Workspace& workspace) {
  DependencyGraph graph;
  const auto go_modules = go_modules_of(workspace.packages());
  if (go_modules.empty()) return graph;
  const ModuleGraph modules = go_package_module_graph(go_modules, workspace.package_names());
  const CollapsedGraph folders = folder_graph(modules);
  CollapsedLocations locations(modules, folders);
  graph.nodes.insert(folders.names.begin(), folders.names.end());
  for (std::uint32_t v = 0; v < folders.names.size(); ++v) {
    for (std::uint32_t slot = folders.graph.offsets[v]; slot < folders.graph.offsets[v + 1]; ++slot) {
      const SharedLocations statements = locations(slot);
      graph.edges[folders.names[v]].push_back(DependencyEdge{
          folders.names[folders.graph.targets[slot]], std::vector<SourceLocation>(statements.begin(), statements.end())});
    }
  }
  return graph;
}

namespace {

// Below this many packages per thread, threads cost more than they save.
constexpr std::size_t kPackagesPerThread = 16;

// Runs `body` for 0 .. count-1, on several threads when `side_by_side` and
// there is enough work; every call writes only to its own index's results.
void for_each_index(std::size_t count, bool side_by_side,
                    const std::function<void(std::size_t)>& body) {
  const std::size_t threads =
      side_by_side
          ? std::min<std::size_t>(std::thread::hardware_concurrency(), count / kPackagesPerThread)
          : 0;
  if (threads < 2) {
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  const auto run = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) body(i);
  };
  std::vector<std::jthread> pool;
  pool.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(run);
  run();
}

}  // namespace

namespace {

// Every tangle of the workspace into `records` (when given); returns their
// number. The module tangles of different packages share nothing: they are
// found side by side and kept in package order. A count alone is cheap and is
// asked for by callers that already keep every core busy (one workspace per
// commit of a history), so it stays on the calling thread.
std::size_t detect_tangles(const Workspace& workspace, std::vector<CircularDependency>* records) {
  const PackageNameSet names = workspace.package_names();
  const auto packages = workspace.packages();
  std::vector<CrossStatements> written(packages.size());
  std::vector<std::vector<CircularDependency>> within(packages.size());
  std::vector<std::size_t> counts(packages.size(), 0);
  for_each_index(packages.size(), records != nullptr, [&](std::size_t p) {
    const BuildingBlock& package = packages[p];
    ModuleGraphBuilder builder(package, names, in_package_graph(package) ? &written[p] : nullptr);
    builder.walk(package);
    TangleSink sink{records ? &within[p] : nullptr};
    module_tangles(builder.finish(), package.name, sink);
    counts[p] = sink.count;
  });
  TangleSink between{records};
  if (records) {
    for (auto& tangles : within) {
      records->insert(records->end(), std::make_move_iterator(tangles.begin()),
                      std::make_move_iterator(tangles.end()));
    }
  }
  package_tangles(packages, written, between);
  go_tangles_across_modules(packages, names, between);
  std::size_t count = between.count;
  for (std::size_t c : counts) count += c;
  return count;
}

}  // namespace

std::vector<CircularDependency> find_circular_deps(const Workspace& workspace) {
  std::vector<CircularDependency> found;
  detect_tangles(workspace, &found);
  return found;
}

std::size_t count_circular_deps(const Workspace& workspace) {
  return detect_tangles(workspace, nullptr);
}

// ------------------------------------------------------------ Go packages

namespace {

void collect_go_packages(const std::vector<BuildingBlock>& blocks, const module_names::Place& parent,
                         std::size_t folder, std::vector<GoPackageFiles>& found,
                         std::vector<char>& holds_files) {
  for (const auto& block : blocks) {
    const module_names::Place place = module_names::child_place(parent, block);
    if (is_go_folder(block)) {
      // The root files' block stands for the module, which is already listed.
      std::size_t own = folder;
      if (place.node != found[folder].name) {
        own = found.size();
        found.push_back(GoPackageFiles{place.node, {}, 0});
        holds_files.push_back(0);
      }
      if (holds_go_files(block)) holds_files[own] = 1;
      collect_go_packages(block.children, place, own, found, holds_files);
      continue;
    }
    found[folder].files.push_back(place.node);
    found[folder].loc += block.loc.value_or(0);
    if (is_go_test_file(block)) found[folder].test_files.emplace_back(place.node, block.loc.value_or(0));
    holds_files[folder] = 1;
  }
}

}  // namespace

bool is_go_test_file(const BuildingBlock& block) {
  return block.language == Language::Go && !is_go_folder(block) && block.path.ends_with(kGoTestFile);
}

std::vector<GoPackageFiles> go_packages_of(const BuildingBlock& module) {
  const module_names::Place place = module_names::package_place(module);
  std::vector<GoPackageFiles> found{GoPackageFiles{place.node, {}, 0}};
  std::vector<char> holds_files{0};
  collect_go_packages(module.children, place, 0, found, holds_files);
  std::vector<GoPackageFiles> packages;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (holds_files[i]) packages.push_back(std::move(found[i]));
  }
  return packages;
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
                   const module_names::Place& parent, const PackageNameSet& package_names,
                   std::vector<PlaceEdge>& edges) {
  for (const auto& block : blocks) {
    const module_names::Place place = module_names::child_place(parent, block);
    const std::string& node = place.node;
    for (const auto& reference : block.dependencies) {
      switch (reference.classify(package_name, package_names)) {
        case ReferenceScope::SamePackage:
          if (reference.module_path) {
            edges.push_back(PlaceEdge{node, join_node(package_name, *reference.module_path)});
          } else if (names_root_package(block, reference)) {
            edges.push_back(PlaceEdge{node, std::string(package_name)});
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
    collect_edges(block.children, package_name, place, package_names, edges);
  }
}

std::vector<PlaceEdge> build_dependency_edges(const Workspace& workspace) {
  PackageNameSet names = workspace.package_names();
  std::vector<PlaceEdge> edges;
  for (const BuildingBlock& package : workspace.packages()) {
    collect_edges(package.children, package.name, module_names::package_place(package), names, edges);
  }
  return edges;
}

namespace {

// One block on the way down from a package: its place and its path.
struct Enclosing {
  module_names::Place place;
  std::string_view path;
};

// Whether the block stands for a source file rather than for a folder, a
// package or a namespace: its path names the file `<name>.<extension>` (a
// Dart or PHP file; a Rust `a.rs`, even with modules of its own in `a/`).
bool stands_for_source_file(const BuildingBlock& block) {
  const std::string_view path = block.path;
  const std::string_view file = path.substr(path.rfind('/') + 1);
  return file.size() > block.name.size() + 1 && file.starts_with(block.name) && file[block.name.size()] == '.';
}

void collect_source_files(const std::vector<BuildingBlock>& blocks, const module_names::Place& parent,
                          std::unordered_set<std::string>& files, std::unordered_set<std::string>& nodes) {
  for (const auto& block : blocks) {
    const module_names::Place place = module_names::child_place(parent, block);
    std::string node = normalized_name(place.node);
    if (block.language != Language::Go && stands_for_source_file(block)) files.insert(node);
    nodes.insert(std::move(node));
    collect_source_files(block.children, place, files, nodes);
  }
}

void collect_enclosing_places(const std::vector<BuildingBlock>& blocks, std::vector<Enclosing>& chain,
                              const SourceFiles& files,
                              std::unordered_map<std::string, std::vector<std::string>>& places) {
  // Copies: the chain grows below, which may move its entries.
  const module_names::Place parent = chain.back().place;
  const std::string_view parent_path = chain.back().path;
  const auto push_unless_a_file = [&files](std::vector<std::string>& enclosing, const std::string& node) {
    if (!files.names_file(node)) enclosing.push_back(node);
  };
  for (const auto& block : blocks) {
    module_names::Place place = module_names::child_place(parent, block);
    if (block.children.empty()) {
      std::vector<std::string>& enclosing = places[std::move(place.node)];
      enclosing.clear();
      if (is_go_test_file(block)) continue;
      push_unless_a_file(enclosing, parent.node);
      for (auto above = chain.rbegin() + 1; above != chain.rend() && above->path == parent_path; ++above) {
        push_unless_a_file(enclosing, above->place.node);
      }
      continue;
    }
    chain.push_back(Enclosing{std::move(place), block.path});
    collect_enclosing_places(block.children, chain, files, places);
    chain.pop_back();
  }
}

}  // namespace

SourceFiles::SourceFiles(const Workspace& workspace) {
  for (const BuildingBlock& package : workspace.packages()) {
    collect_source_files(package.children, module_names::package_place(package), files_, blocks_);
  }
}

bool SourceFiles::names_file(std::string_view place) const {
  return !files_.empty() && files_.contains(normalized_name(place));
}

bool SourceFiles::takes_in(std::string_view place, std::string_view target) const {
  if (!path_starts_with(target, place)) return false;
  if (!names_file(place)) return true;
  // The nearest block at or above the target must be the file itself.
  const std::string file = normalized_name(place);
  std::string inner = normalized_name(target);
  while (inner.size() > file.size()) {
    if (blocks_.contains(inner)) return false;
    inner.resize(last_separator(inner).value_or(0));
  }
  return true;
}

std::unordered_map<std::string, std::vector<std::string>> build_enclosing_places(const Workspace& workspace,
                                                                                const SourceFiles& files) {
  std::unordered_map<std::string, std::vector<std::string>> places;
  for (const BuildingBlock& package : workspace.packages()) {
    std::vector<Enclosing> chain{Enclosing{module_names::package_place(package), package.path}};
    collect_enclosing_places(package.children, chain, files, places);
  }
  return places;
}

// ------------------------------------------------------------ place scope

namespace {

void collect_go_places(const std::vector<BuildingBlock>& blocks, const module_names::Place& parent,
                       const std::string& folder, std::unordered_set<std::string>& folders,
                       std::unordered_map<std::string, std::string>& folder_of_file) {
  for (const auto& block : blocks) {
    const module_names::Place place = module_names::child_place(parent, block);
    std::string node = normalized_name(place.node);
    if (is_go_folder(block)) {
      if (holds_go_files(block)) folders.insert(node);
      collect_go_places(block.children, place, node, folders, folder_of_file);
      continue;
    }
    folder_of_file.emplace(std::move(node), folder);
    collect_go_places(block.children, place, folder, folders, folder_of_file);
  }
}

}  // namespace

PlaceScope::PlaceScope(const Workspace& workspace) {
  for (const BuildingBlock& package : workspace.packages()) {
    if (package.language != Language::Go) continue;
    const module_names::Place place = module_names::package_place(package);
    const std::string node = normalized_name(place.node);
    go_packages_.insert(node);
    collect_go_places(package.children, place, node, go_folders_, go_folder_of_file_);
  }
}

bool PlaceScope::in_go_package(std::string_view place) const {
  if (go_packages_.empty()) return false;
  // A module's name is its root package when its own folder holds .go files;
  // without them it holds all of its folders. A place below it is a folder.
  const auto separator = place.find(kSeparator);
  if (separator == std::string_view::npos) return go_folders_.contains(normalized_name(place));
  return go_packages_.contains(normalized_name(place.substr(0, separator)));
}

bool PlaceScope::holds_source(std::string_view place, std::string_view source) const {
  if (!path_starts_with(source, place)) return false;
  if (!in_go_package(place)) return true;
  const std::string inner = normalized_name(source);
  const std::string outer = normalized_name(place);
  if (const auto file = go_folder_of_file_.find(inner); file != go_folder_of_file_.end()) {
    // A place named like a file and like a sub-folder beside it is the folder.
    return file->second == outer || (inner == outer && !go_folders_.contains(outer));
  }
  // A folder that holds references of its own, or a name the scan does not know.
  return inner == outer || !go_folders_.contains(inner);
}

bool PlaceScope::holds_place(std::string_view place, std::string_view inner_place) const {
  if (!path_starts_with(inner_place, place)) return false;
  if (!in_go_package(place)) return true;
  const std::string inner = normalized_name(inner_place);
  const std::string outer = normalized_name(place);
  if (inner == outer) return true;
  if (go_folders_.contains(inner)) return false;
  if (const auto file = go_folder_of_file_.find(inner); file != go_folder_of_file_.end()) {
    return file->second == outer;
  }
  // A name the scan does not know may be a file still to be written here.
  return true;
}

std::vector<std::string> PlaceScope::places_holding_source(std::string_view source) const {
  std::vector<std::string> places;
  std::string place;
  const auto pieces = split_pieces(source);
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    if (p > 0) place += kSeparator;
    place += normalized_name(pieces[p]);
    if (!in_go_package(place) || holds_source(place, source)) {
      places.push_back(place);
    }
  }
  return places;
}

namespace {

// The fewest steps from `start` to `goal` (neighbours ascending), both ends
// included; empty when `goal` cannot be reached.
std::vector<std::uint32_t> shortest_path(const IdGraph& graph, std::uint32_t start, std::uint32_t goal) {
  std::vector<std::uint32_t> parent(graph.size(), kNone);
  std::deque<std::uint32_t> queue{start};
  parent[start] = start;
  while (!queue.empty()) {
    const std::uint32_t v = queue.front();
    queue.pop_front();
    for (std::uint32_t w : graph.neighbours(v)) {
      if (parent[w] != kNone) continue;
      parent[w] = v;
      if (w == goal) {
        std::vector<std::uint32_t> path{w};
        for (std::uint32_t at = w; at != start; at = parent[at]) path.push_back(parent[at]);
        std::reverse(path.begin(), path.end());
        return path;
      }
      queue.push_back(w);
    }
  }
  return {};
}

// Whether a package's manifest references to other packages are project
// dependencies its build tool refuses to see in a loop (a ProjectReference
// or a Gradle project dependency), even before any import uses them. The
// manifests of the other languages also list development dependencies,
// whose loops their tools accept.
bool declares_project_dependencies(const BuildingBlock& package) {
  return package.language == Language::CSharp || package.language == Language::Java ||
         package.language == Language::Kotlin;
}

// The package graph check-circles searches, without statements, plus the
// project dependencies that the build declares.
IdGraph package_graph(const std::vector<std::reference_wrapper<const BuildingBlock>>& packages,
                      const PackageIndex& index, const PackageNameSet& package_names) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (const BuildingBlock& package : packages) {
    const std::uint32_t from = index.id_of(package.name);
    auto add = [&](const DependencyReference& reference) {
      const std::uint32_t to = index.resolve(reference.package);
      if (to != kNone && to != from) edges.emplace_back(from, to);
    };
    if (declares_project_dependencies(package)) {
      for (const auto& reference : package.dependencies) {
        if (reference.classify(package.name, package_names) == ReferenceScope::CrossPackage) add(reference);
      }
    }
    for_each_cross_package_reference(package, package_names, add);
  }
  return build_id_graph(index.names().size(), std::move(edges));
}

// The place `text` names inside `package`: the package's own name followed
// by the text's other pieces, so that "my_lib::a" meets the nodes of
// "my-lib".
std::string place_in(const BuildingBlock& package, std::string_view text) {
  const auto at = text.find(kSeparator);
  if (at == std::string_view::npos) return package.name;
  return package.name + std::string(text.substr(at));
}

// The Go folder a place asked about lies in: the folder it names, or the
// folder of the file it names, or, for a name the scan does not know, the
// folder it would be a new file of; none otherwise.
std::uint32_t folder_holding(const ModuleGraph& modules, const CollapsedGraph& folders,
                             std::string_view place) {
  auto name = std::lower_bound(modules.names.begin(), modules.names.end(), place);
  if (name != modules.names.end() && *name == place) {
    const std::uint32_t folder = modules.folder_of[static_cast<std::size_t>(name - modules.names.begin())];
    return folder == kNone ? kNone : folders.id_of(modules.names[folder]);
  }
  const auto parent = last_separator(place);
  return parent ? folders.id_of(place.substr(0, *parent)) : kNone;
}

// A loop that check-circles would report once from → to is written, found
// where it compares places: between packages when the two lie in different
// packages, else among the folders of their package, depth by depth (the
// first depth at which the new edge joins two folders that the other one
// already reaches), or, in Go, among the folders that are packages, across
// all Go modules. Its path runs from `to`'s side back to `from`'s.
std::optional<std::vector<std::string>> loop_check_circles_would_report(const Workspace& workspace,
                                                                        std::string_view from,
                                                                        std::string_view to) {
  const auto packages = workspace.packages();
  const PackageIndex index(packages);
  const std::uint32_t from_package = index.resolve(split_pieces(from).front());
  const std::uint32_t to_package = index.resolve(split_pieces(to).front());
  if (from_package == kNone || to_package == kNone) return std::nullopt;
  const PackageNameSet package_names = workspace.package_names();
  // The last package of a name is the one check-circles' package graph keeps.
  const auto package_named = [&](std::uint32_t id) {
    const BuildingBlock* package = nullptr;
    for (const BuildingBlock& candidate : packages) {
      if (candidate.name == index.names()[id]) package = &candidate;
    }
    return package;
  };
  const BuildingBlock* from_block = package_named(from_package);
  const BuildingBlock* to_block = package_named(to_package);

  // In Go the folders of every module are one graph, whatever modules they
  // lie in.
  if (from_block->language == Language::Go && to_block->language == Language::Go) {
    const ModuleGraph modules = go_package_module_graph(go_modules_of(packages), package_names);
    const CollapsedGraph folders = folder_graph(modules);
    const std::uint32_t start = folder_holding(modules, folders, place_in(*to_block, to));
    const std::uint32_t goal = folder_holding(modules, folders, place_in(*from_block, from));
    if (start == kNone || goal == kNone || start == goal) return std::nullopt;
    const auto path = shortest_path(folders.graph, start, goal);
    if (path.empty()) return std::nullopt;
    return names_of(std::vector<std::string_view>(folders.names.begin(), folders.names.end()), path);
  }

  if (from_package != to_package) {
    const IdGraph graph = package_graph(packages, index, package_names);
    const auto path = shortest_path(graph, to_package, from_package);
    if (path.empty()) return std::nullopt;
    return names_of(std::vector<std::string_view>(index.names().begin(), index.names().end()), path);
  }

  // The package's module graph is searched.
  const BuildingBlock* package = from_block;
  ModuleGraphBuilder builder(*package, package_names, nullptr);
  builder.walk(*package);
  const ModuleGraph modules = builder.finish();
  const std::string from_place = place_in(*package, from);
  const std::string to_place = place_in(*package, to);
  const std::uint64_t deepest = std::max(piece_count(from_place), piece_count(to_place)) - 1;
  for (std::uint64_t depth = 1; depth <= deepest; ++depth) {
    const std::string_view from_at = ancestor_view(from_place, package->name, depth);
    const std::string_view to_at = ancestor_view(to_place, package->name, depth);
    if (from_at == to_at) continue;
    const CollapsedGraph collapsed = collapse(modules, package->name, depth);
    const std::uint32_t start = collapsed.id_of(to_at);
    const std::uint32_t goal = collapsed.id_of(from_at);
    if (start == kNone || goal == kNone) continue;
    const auto path = shortest_path(collapsed.graph, start, goal);
    if (path.empty()) continue;
    return names_of(std::vector<std::string_view>(collapsed.names.begin(), collapsed.names.end()), path);
  }
  return std::nullopt;
}

}  // namespace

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
  const PlaceScope scope(workspace);
  // A block's references come one after another: the places of a source are
  // worked out once for its run of edges.
  std::unordered_map<std::string, std::vector<std::size_t>> edges_inside;
  std::vector<std::vector<std::size_t>*> places;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (i == 0 || edges[i].source != edges[i - 1].source) {
      places.clear();
      for (std::string& place : scope.places_holding_source(edges[i].source)) {
        places.push_back(&edges_inside[std::move(place)]);
      }
    }
    for (auto* inside : places) inside->push_back(i);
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
      if (scope.holds_place(from, target) || scope.holds_place(target, from)) {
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
  // No path leads back place by place; check-circles compares whole packages
  // and whole folders, and a loop it would report there is one all the same.
  if (auto loop = loop_check_circles_would_report(workspace, from, to)) return CycleVerdict{true, std::move(*loop)};
  return CycleVerdict{false, {}};
}

}  // namespace vireloom::validation
