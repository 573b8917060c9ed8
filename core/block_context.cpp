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

validation::PathSegments split_untrimmed(std::string_view text) {
  validation::PathSegments pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(kSeparator, start);
    if (at == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, at - start));
    start = at + kSeparator.size();
  }
}

// Edge indices by every place that contains the chosen end, keyed by the
// normalised place: looking a place up gives exactly the edges whose end lies
// at or inside it, in edge-list order, without a scan of all edges. This keeps
// the breadth-first searches linear in the edges they touch.
using PlaceIndex = std::unordered_map<std::string, std::vector<std::size_t>>;

template <typename End>
PlaceIndex index_by_place(const std::vector<PlaceEdge>& edges, End end) {
  PlaceIndex index;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const std::string& text = end(edges[i]);
    std::size_t at = text.find(kSeparator);
    while (true) {
      const std::string_view place = std::string_view(text).substr(0, at);
      index[normalized_name(place)].push_back(i);
      if (at == std::string::npos) break;
      at = text.find(kSeparator, at + kSeparator.size());
    }
  }
  return index;
}

const std::vector<std::size_t>& edges_at(const PlaceIndex& index, std::string_view place) {
  static const std::vector<std::size_t> kNone;
  const auto found = index.find(normalized_name(place));
  return found == index.end() ? kNone : found->second;
}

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

std::vector<std::string> transitive_dependents(const std::vector<PlaceEdge>& edges, std::string_view path) {
  const PlaceIndex by_target = index_by_place(edges, [](const PlaceEdge& e) -> const std::string& { return e.target; });
  std::unordered_set<std::string> visited;
  std::deque<std::string> queue{std::string(path)};
  while (!queue.empty()) {
    const std::string entry = std::move(queue.front());
    queue.pop_front();
    for (std::size_t i : edges_at(by_target, entry)) {
      if (visited.insert(edges[i].source).second) queue.push_back(edges[i].source);
    }
  }
  std::vector<std::string> out;
  for (const std::string& source : visited) {
    if (!validation::path_starts_with(source, path)) out.push_back(source);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool participates_in_cycle(const std::vector<PlaceEdge>& edges, std::string_view path) {
  const PlaceIndex by_source = index_by_place(edges, [](const PlaceEdge& e) -> const std::string& { return e.source; });
  std::unordered_set<std::string> visited;
  std::deque<std::string> queue;
  for (std::size_t i : edges_at(by_source, path)) {
    const std::string& target = edges[i].target;
    if (validation::path_starts_with(target, path)) continue;
    if (visited.insert(target).second) queue.push_back(target);
  }
  while (!queue.empty()) {
    const std::string entry = std::move(queue.front());
    queue.pop_front();
    // Reaching an ancestor of the block counts as reaching the block.
    if (validation::path_starts_with(entry, path) || validation::path_starts_with(path, entry)) return true;
    for (std::size_t i : edges_at(by_source, entry)) {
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
  validation::Placement placement = validation::resolve_placement(rules, split_untrimmed(path));
  const std::vector<PlaceEdge> edges = validation::build_dependency_edges(workspace);

  std::unordered_map<std::string, std::uint64_t> outgoing;
  std::unordered_map<std::string, std::uint64_t> incoming;
  for (const PlaceEdge& edge : edges) {
    const bool source_inside = validation::path_starts_with(edge.source, path);
    const bool target_inside = validation::path_starts_with(edge.target, path);
    if (source_inside && !target_inside) ++outgoing[edge.target];
    if (target_inside && !source_inside) ++incoming[edge.source];
  }

  BlockContext context;
  context.node = std::string(path);
  context.layer = std::move(placement.layer);
  context.allowed_dependencies = std::move(placement.allowed_dependencies);
  context.allowed_dependents = std::move(placement.allowed_dependents);
  context.outgoing = sort_summaries(outgoing);
  context.incoming = sort_summaries(incoming);
  context.transitive_dependents = transitive_dependents(edges, path);
  context.in_cycle = participates_in_cycle(edges, path);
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
