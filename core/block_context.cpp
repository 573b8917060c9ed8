#include "core/block_context.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "core/module_names.h"
#include "core/validation/circles.h"
#include "core/validation/rule_check.h"

namespace vireloom::block_context {
namespace {

using validation::PlaceEdge;

constexpr std::string_view kSeparator = "::";


// Edge indices by every place that contains the chosen end, keyed by the
// normalised place: looking a place up gives exactly the edges whose end lies
// at or inside it, without a scan of all edges. This keeps the border count
// and the breadth-first searches linear in the edges they touch. The keys
// view into normalised copies of the ends that the index owns.
class PlaceIndex {
 public:
  template <typename End>
  PlaceIndex(const std::vector<PlaceEdge>& edges, End end) {
    for (std::size_t i = 0; i < edges.size(); ++i) {
      // "-" and "_" swap one byte for another, so the places of the
      // normalised text lie where those of the original do.
      const std::string& normalised = ends_.emplace_back(normalized_name(end(edges[i])));
      std::size_t at = normalised.find(kSeparator);
      while (true) {
        places_[std::string_view(normalised).substr(0, at)].push_back(i);
        if (at == std::string::npos) break;
        at = normalised.find(kSeparator, at + kSeparator.size());
      }
    }
  }
  // Edges by the places that hold their sources, as `scope` says (a Go
  // folder holds its own files only).
  PlaceIndex(const std::vector<PlaceEdge>& edges, const validation::PlaceScope& scope) {
    for (std::size_t i = 0; i < edges.size(); ++i) {
      for (std::string& place : scope.places_holding_source(edges[i].source)) {
        places_[ends_.emplace_back(std::move(place))].push_back(i);
      }
    }
  }
  PlaceIndex(const PlaceIndex&) = delete;
  PlaceIndex& operator=(const PlaceIndex&) = delete;

  // Edges in edge-list order.
  const std::vector<std::size_t>& at(std::string_view place) const {
    static const std::vector<std::size_t> kNone;
    const auto found = places_.find(normalized_name(place));
    return found == places_.end() ? kNone : found->second;
  }

 private:
  // A deque, so that growing it never moves the texts the keys view into.
  std::deque<std::string> ends_;
  std::unordered_map<std::string_view, std::vector<std::size_t>> places_;
};

const std::string& target_of(const PlaceEdge& edge) { return edge.target; }

std::vector<EdgeSummary> sort_summaries(const std::unordered_map<std::string, std::uint64_t>& counts) {
  std::vector<EdgeSummary> summaries;
  summaries.reserve(counts.size());
  for (const auto& [counterpart, count] : counts) summaries.push_back(EdgeSummary{counterpart, count});
  std::sort(summaries.begin(), summaries.end(), [](const EdgeSummary& a, const EdgeSummary& b) {
    if (a.reference_count != b.reference_count) return a.reference_count > b.reference_count;
    return a.counterpart < b.counterpart;
  });
  return summaries;
}

// Edge indices by their exact target, normalised.
std::unordered_map<std::string, std::vector<std::size_t>> edges_by_exact_target(const std::vector<PlaceEdge>& edges) {
  std::unordered_map<std::string, std::vector<std::size_t>> by_target;
  for (std::size_t i = 0; i < edges.size(); ++i) by_target[normalized_name(edges[i].target)].push_back(i);
  return by_target;
}

// Breadth first from the path. A source found is a dependent, and so, when
// others import it, is the place through which its code is taken in (a Go
// file's folder package): the walk goes on from both. Such a place passes on
// only the importers that name it exactly, not those of the blocks inside it,
// whose code the source does not use; nor does a source that stands for a
// file pass on the importers of the blocks the scan puts below it.
using ExactTargets = std::unordered_map<std::string, std::vector<std::size_t>>;

std::vector<std::string> transitive_dependents(const std::vector<PlaceEdge>& edges, const PlaceIndex& by_target,
                                               const ExactTargets& by_exact_target,
                                               const std::unordered_map<std::string, std::vector<std::string>>& enclosing,
                                               const validation::PlaceScope& scope,
                                               const validation::SourceFiles& files, std::string_view path) {
  const auto importers_of = [&by_exact_target](std::string_view place) -> const std::vector<std::size_t>* {
    const auto found = by_exact_target.find(normalized_name(place));
    return found == by_exact_target.end() ? nullptr : &found->second;
  };
  struct Entry {
    std::string_view place;
    bool exact;
    // The block asked about, with all the tree puts below it.
    bool whole = false;
  };
  // Views into `edges` and `enclosing`, which outlive the search.
  std::unordered_set<std::string_view> visited;
  std::unordered_set<std::string_view> expanded_exactly;
  std::deque<Entry> queue{Entry{path, false, true}};
  // A place passes on the importers of what it holds: not, in Go, those of
  // the folders below it, which are packages apart.
  const auto passes_on = [&](const Entry& entry, const PlaceEdge& edge) {
    return entry.exact || (scope.holds_place(entry.place, edge.target) &&
                           (entry.whole || files.takes_in(entry.place, edge.target)));
  };
  const auto enqueue_enclosing = [&](std::string_view source, bool list) {
    const auto places = enclosing.find(std::string(source));
    if (places == enclosing.end()) return;
    for (const std::string& place : places->second) {
      if (importers_of(place) == nullptr || !expanded_exactly.insert(place).second) continue;
      if (list) visited.insert(place);
      queue.push_back(Entry{place, true});
    }
  };
  // The path's own code is taken in through its enclosing places too.
  enqueue_enclosing(path, false);
  while (!queue.empty()) {
    const Entry entry = queue.front();
    queue.pop_front();
    const std::vector<std::size_t>* found = entry.exact ? importers_of(entry.place) : &by_target.at(entry.place);
    for (std::size_t i : *found) {
      if (!passes_on(entry, edges[i]) || !visited.insert(edges[i].source).second) continue;
      queue.push_back(Entry{edges[i].source, false});
      enqueue_enclosing(edges[i].source, true);
    }
  }
  std::vector<std::string> out;
  // The block's own code is no dependent of it; a Go sub-folder's is.
  for (const std::string_view source : visited) {
    if (!scope.holds_source(path, source)) out.emplace_back(source);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool participates_in_cycle(const std::vector<PlaceEdge>& edges, const PlaceIndex& by_source,
                           const validation::PlaceScope& scope, std::string_view path) {
  std::unordered_set<std::string_view> visited;
  std::deque<std::string_view> queue;
  for (std::size_t i : by_source.at(path)) {
    const std::string& target = edges[i].target;
    if (scope.holds_place(path, target)) continue;
    if (visited.insert(target).second) queue.push_back(target);
  }
  while (!queue.empty()) {
    const std::string_view entry = queue.front();
    queue.pop_front();
    // Reaching an ancestor of the block counts as reaching the block.
    if (scope.holds_place(path, entry) || scope.holds_place(entry, path)) return true;
    for (std::size_t i : by_source.at(entry)) {
      if (visited.insert(edges[i].target).second) queue.push_back(edges[i].target);
    }
  }
  return false;
}

// The packages of each language group of the workspace; none when it has no
// groups.
std::vector<std::vector<std::reference_wrapper<const BuildingBlock>>> language_groups(const Workspace& workspace) {
  std::vector<std::vector<std::reference_wrapper<const BuildingBlock>>> groups;
  const auto roots = workspace.groups();
  if (!roots) return groups;
  const auto collect = [](auto&& self, const BuildingBlock& block,
                          std::vector<std::reference_wrapper<const BuildingBlock>>& packages) -> void {
    if (block.kind != BuildingBlockKind::Workspace) {
      packages.emplace_back(block);
      return;
    }
    for (const BuildingBlock& child : block.children) self(self, child, packages);
  };
  for (const BuildingBlock& root : roots->get()) collect(collect, root, groups.emplace_back());
  return groups;
}

// Whether a path leads from the block back into it. A loop never crosses
// language groups, as in check-circles: each group's edges are followed
// apart, so that two packages of one name in two languages do not chain one
// language's edge into the other's.
bool participates_in_cycle_in_a_language_group(const Workspace& workspace, const std::vector<PlaceEdge>& edges,
                                               const PlaceIndex& by_source, const validation::PlaceScope& scope,
                                               std::string_view path) {
  const auto groups = language_groups(workspace);
  if (groups.empty()) return participates_in_cycle(edges, by_source, scope, path);
  const PackageNameSet names = workspace.package_names();
  for (const auto& packages : groups) {
    std::vector<PlaceEdge> group_edges;
    for (const BuildingBlock& package : packages) {
      validation::collect_edges(package.children, package.name, module_names::package_place(package), names,
                                group_edges);
    }
    if (participates_in_cycle(group_edges, PlaceIndex(group_edges, scope), scope, path)) return true;
  }
  return false;
}

// Whether the block takes part in a tangle check-circles reports: it is one
// of its members, or it lies inside a member and holds the source of one of
// the module edges that make the tangle.
bool member_of_reported_tangle(const Workspace& workspace, const validation::PlaceScope& scope,
                               std::string_view path) {
  const auto same_place = [](std::string_view a, std::string_view b) {
    return validation::path_starts_with(a, b) && validation::path_starts_with(b, a);
  };
  for (const auto& tangle : validation::find_circular_deps(workspace)) {
    for (const std::string& member : tangle.members) {
      if (same_place(path, member)) return true;
      if (!scope.holds_place(member, path)) continue;
      for (const auto& edge : tangle.deep_edges) {
        if (scope.holds_source(path, edge.source)) return true;
      }
    }
  }
  return false;
}

// Calls `visit(package, block, node)` for every block below a package, in
// package order and block pre-order, until it returns false; answers
// whether the walk went to the end.
template <typename Visit>
bool visit_blocks(const Workspace& workspace, Visit&& visit) {
  for (const BuildingBlock& package : workspace.packages()) {
    const auto walk = [&](auto&& self, const std::vector<BuildingBlock>& blocks,
                          const module_names::Place& parent) -> bool {
      for (const auto& block : blocks) {
        const module_names::Place place = module_names::child_place(parent, block);
        if (!visit(package, block, place.node)) return false;
        if (!self(self, block.children, place)) return false;
      }
      return true;
    };
    if (!walk(walk, package.children, module_names::package_place(package))) return false;
  }
  return true;
}

// References to an outside package named by `path` (its name alone), by the
// node of the block that holds them: an outside package has no block, yet
// the blocks that use it are what a change of it reaches.
std::unordered_map<std::string, std::uint64_t> outside_package_importers(const Workspace& workspace,
                                                                          std::string_view path) {
  std::unordered_map<std::string, std::uint64_t> importers;
  if (path.find(kSeparator) != std::string_view::npos) return importers;
  const PackageNameSet names = workspace.package_names();
  if (names.contains(std::string(path))) return importers;
  const std::string wanted = normalized_name(path);
  visit_blocks(workspace, [&](const BuildingBlock& package, const BuildingBlock& block, const std::string& node) {
    for (const auto& reference : block.dependencies) {
      if (reference.classify(package.name, names) == ReferenceScope::ExternalPackage &&
          normalized_name(reference.package) == wanted) {
        ++importers[node];
      }
    }
    return true;
  });
  return importers;
}

// Whether some package or block of the scan lies at or inside `path`, or
// some edge names a place at or inside it.
bool names_something(const Workspace& workspace, const std::vector<PlaceEdge>& edges, std::string_view path) {
  for (const auto& edge : edges) {
    if (validation::path_starts_with(edge.target, path) || validation::path_starts_with(edge.source, path)) {
      return true;
    }
  }
  for (const BuildingBlock& package : workspace.packages()) {
    if (validation::path_starts_with(package.name, path)) return true;
  }
  const bool none_inside = visit_blocks(workspace, [&](const BuildingBlock&, const BuildingBlock&,
                                                       const std::string& node) {
    return !validation::path_starts_with(node, path);
  });
  return !none_inside;
}

void push_allowed(std::string& out, std::string_view label, const std::vector<validation::AllowedEdge>& edges) {
  if (edges.empty()) {
    out += fmt::format("- {}: nothing\n", label);
    return;
  }
  out += fmt::format("- {}:\n", label);
  for (const auto& edge : edges) out += fmt::format("  - {} ({})\n", edge.node, edge.reason);
}

void push_edge_summaries(std::string& out, std::string_view title, const std::vector<EdgeSummary>& summaries) {
  out += fmt::format("\n## {} ({})\n", title, summaries.size());
  if (summaries.empty()) return;
  out += "\n";
  for (const EdgeSummary& summary : summaries) {
    out += fmt::format("- {} ({} reference{})\n", summary.counterpart, summary.reference_count,
                       summary.reference_count == 1 ? "" : "s");
  }
}

}  // namespace

BlockContext block_context(const Workspace& workspace, const validation::RuleConfig& rules,
                           std::string_view path) {
  validation::Placement placement = validation::resolve_placement(
      rules, validation::workspace_path_to_segments(path), validation::place_go_packages(workspace, rules.layers));
  const std::vector<PlaceEdge> edges = validation::build_dependency_edges(workspace);
  const validation::PlaceScope scope(workspace);

  const PlaceIndex by_source(edges, scope);
  // Everything below the block; in Go the folders below it are packages
  // apart, which the scope tells.
  const PlaceIndex by_target(edges, target_of);

  // Only edges with an end inside the block can cross its border.
  std::unordered_map<std::string, std::uint64_t> outgoing;
  for (std::size_t i : by_source.at(path)) {
    if (!scope.holds_place(path, edges[i].target)) ++outgoing[edges[i].target];
  }
  std::unordered_map<std::string, std::uint64_t> incoming;
  for (std::size_t i : by_target.at(path)) {
    if (scope.holds_place(path, edges[i].target) && !scope.holds_source(path, edges[i].source)) {
      ++incoming[edges[i].source];
    }
  }
  // A block whose code is taken in through an enclosing place (a Go file
  // through its folder's package, a C# class through its namespace) is
  // imported by whoever names that place exactly, as its blast radius says.
  const validation::SourceFiles files(workspace);
  const auto enclosing = validation::build_enclosing_places(workspace, files);
  const ExactTargets by_exact_target = edges_by_exact_target(edges);
  if (const auto places = enclosing.find(std::string(path)); places != enclosing.end()) {
    for (const std::string& place : places->second) {
      const auto importers = by_exact_target.find(normalized_name(place));
      if (importers == by_exact_target.end()) continue;
      for (std::size_t i : importers->second) {
        if (!scope.holds_source(path, edges[i].source)) ++incoming[edges[i].source];
      }
    }
  }
  const auto outside_importers = outside_package_importers(workspace, path);
  for (const auto& [importer, count] : outside_importers) incoming[importer] += count;

  BlockContext context;
  context.node = std::string(path);
  context.layer = std::move(placement.layer);
  context.allowed_dependencies = std::move(placement.allowed_dependencies);
  context.allowed_dependents = std::move(placement.allowed_dependents);
  context.outgoing = sort_summaries(outgoing);
  context.incoming = sort_summaries(incoming);
  context.transitive_dependents =
      transitive_dependents(edges, by_target, by_exact_target, enclosing, scope, files, path);
  if (!outside_importers.empty()) {
    // The blocks using an outside package, and whatever depends on them.
    std::set<std::string> dependents;
    for (const auto& [importer, count] : outside_importers) {
      dependents.insert(importer);
      for (std::string& dependent :
           transitive_dependents(edges, by_target, by_exact_target, enclosing, scope, files, importer)) {
        dependents.insert(std::move(dependent));
      }
    }
    context.transitive_dependents.assign(dependents.begin(), dependents.end());
  }
  context.in_cycle = participates_in_cycle_in_a_language_group(workspace, edges, by_source, scope, path) ||
                     member_of_reported_tangle(workspace, scope, path);
  context.names_something = !outside_importers.empty() || names_something(workspace, edges, path);
  return context;
}

std::string BlockContext::to_markdown() const {
  std::string out = fmt::format("# Block context: {}\n\n", node);
  out += layer ? fmt::format("- Layer: {}\n", *layer) : "- Layer: none (not in any declared layer)\n";
  push_allowed(out, "May depend on", allowed_dependencies);
  push_allowed(out, "May be depended on by", allowed_dependents);
  out += fmt::format("- Cycle: {}\n",
                     in_cycle ? "participates in a circular dependency" : "no cycle involvement");
  push_edge_summaries(out, "Outgoing", outgoing);
  push_edge_summaries(out, "Incoming", incoming);
  out += fmt::format("\n## Blast radius ({} transitive dependents)\n", transitive_dependents.size());
  if (!names_something) {
    out += fmt::format(
        "\nNo block of the scan is named `{}`: this is the answer for a module not written yet. Check the name "
        "if you meant an existing block.\n",
        node);
  } else if (transitive_dependents.empty()) {
    out += "\nNothing depends on this block.\n";
  } else {
    out += "\n";
    for (const std::string& dependent : transitive_dependents) out += fmt::format("- {}\n", dependent);
  }
  return out;
}

nlohmann::ordered_json to_json(const EdgeSummary& summary) {
  return nlohmann::ordered_json{{"counterpart", summary.counterpart},
                                {"reference_count", summary.reference_count}};
}

nlohmann::ordered_json to_json(const BlockContext& context) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["node"] = context.node;
  out["layer"] = context.layer ? nlohmann::ordered_json(*context.layer) : nlohmann::ordered_json(nullptr);
  out["allowed_dependencies"] = validation::to_json(context.allowed_dependencies);
  out["allowed_dependents"] = validation::to_json(context.allowed_dependents);
  auto& outgoing = out["outgoing"] = nlohmann::ordered_json::array();
  for (const EdgeSummary& summary : context.outgoing) outgoing.push_back(to_json(summary));
  auto& incoming = out["incoming"] = nlohmann::ordered_json::array();
  for (const EdgeSummary& summary : context.incoming) incoming.push_back(to_json(summary));
  out["transitive_dependents"] = context.transitive_dependents;
  out["in_cycle"] = context.in_cycle;
  return out;
}

}  // namespace vireloom::block_context
