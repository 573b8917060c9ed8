#include "core/block_context.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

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

const std::string& source_of(const PlaceEdge& edge) { return edge.source; }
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

std::vector<std::string> transitive_dependents(const std::vector<PlaceEdge>& edges, const PlaceIndex& by_target,
                                               std::string_view path) {
  // Views into `edges`, which outlive the search.
  std::unordered_set<std::string_view> visited;
  std::deque<std::string_view> queue{path};
  while (!queue.empty()) {
    const std::string_view entry = queue.front();
    queue.pop_front();
    for (std::size_t i : by_target.at(entry)) {
      if (visited.insert(edges[i].source).second) queue.push_back(edges[i].source);
    }
  }
  std::vector<std::string> out;
  for (const std::string_view source : visited) {
    if (!validation::path_starts_with(source, path)) out.emplace_back(source);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool participates_in_cycle(const std::vector<PlaceEdge>& edges, const PlaceIndex& by_source,
                           std::string_view path) {
  std::unordered_set<std::string_view> visited;
  std::deque<std::string_view> queue;
  for (std::size_t i : by_source.at(path)) {
    const std::string& target = edges[i].target;
    if (validation::path_starts_with(target, path)) continue;
    if (visited.insert(target).second) queue.push_back(target);
  }
  while (!queue.empty()) {
    const std::string_view entry = queue.front();
    queue.pop_front();
    // Reaching an ancestor of the block counts as reaching the block.
    if (validation::path_starts_with(entry, path) || validation::path_starts_with(path, entry)) return true;
    for (std::size_t i : by_source.at(entry)) {
      if (visited.insert(edges[i].target).second) queue.push_back(edges[i].target);
    }
  }
  return false;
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
  validation::Placement placement = validation::resolve_placement(rules, validation::workspace_path_to_segments(path));
  const std::vector<PlaceEdge> edges = validation::build_dependency_edges(workspace);

  const PlaceIndex by_source(edges, source_of);
  const PlaceIndex by_target(edges, target_of);

  // Only edges with an end inside the block can cross its border.
  std::unordered_map<std::string, std::uint64_t> outgoing;
  for (std::size_t i : by_source.at(path)) {
    if (!validation::path_starts_with(edges[i].target, path)) ++outgoing[edges[i].target];
  }
  std::unordered_map<std::string, std::uint64_t> incoming;
  for (std::size_t i : by_target.at(path)) {
    if (!validation::path_starts_with(edges[i].source, path)) ++incoming[edges[i].source];
  }

  BlockContext context;
  context.node = std::string(path);
  context.layer = std::move(placement.layer);
  context.allowed_dependencies = std::move(placement.allowed_dependencies);
  context.allowed_dependents = std::move(placement.allowed_dependents);
  context.outgoing = sort_summaries(outgoing);
  context.incoming = sort_summaries(incoming);
  context.transitive_dependents = transitive_dependents(edges, by_target, path);
  context.in_cycle = participates_in_cycle(edges, by_source, path);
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
  if (transitive_dependents.empty()) {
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
