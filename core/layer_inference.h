#pragma once
// A layering that the workspace's present dependencies already satisfy,
// inferred from the package graph (from the top-level module graph when the
// workspace has a single package), with the rules it implies, per-node
// evidence and the cycles that had to share a layer; or the reason why the
// graph has too little structure to layer.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/validation/rules.h"
#include "core/workspace.h"

namespace vireloom::layer_inference {

struct PackageEvidence {
  std::string name;
  std::string layer;
  std::uint64_t level = 0;
  std::uint64_t fan_in = 0;
  std::uint64_t fan_out = 0;
  std::optional<std::uint64_t> loc;
  bool in_cycle = false;

  bool operator==(const PackageEvidence&) const = default;
};

struct InsufficientStructure {
  std::string reason;

  bool operator==(const InsufficientStructure&) const = default;
};

struct Suggested {
  // Top layer first.
  std::vector<validation::Layer> layers;
  std::vector<validation::DependencyRule> rules;
  // Ascending by name.
  std::vector<PackageEvidence> packages;
  std::vector<std::vector<std::string>> cycles;
  bool replaces_existing_layers = false;

  bool operator==(const Suggested&) const = default;
};

struct LayerSuggestionResult {
  std::variant<InsufficientStructure, Suggested> value;

  // "# Suggested layers" with the layers, implied rules, shared cycles and
  // how to apply them to `config_file` (the configuration file's name); or
  // the reason there is not enough structure.
  std::string to_markdown(std::string_view config_file) const;

  bool operator==(const LayerSuggestionResult&) const = default;
};

// One node of the graph being layered.
struct GraphNode {
  // The package name, or "{package}::{module}".
  std::string name;
  std::vector<std::string> path;
  std::optional<std::uint64_t> loc;
  bool has_internal_dependencies = false;
  // What its layer lists for it when `path`, read as a prefix, would take in
  // other nodes too (a Go package with packages below it is listed by its own
  // files); empty: `path` itself.
  std::vector<std::vector<std::string>> listed_paths{};
};

using Edge = std::pair<std::string, std::string>;
// An edge between two nodes by their positions in the node list.
using IndexEdge = std::pair<std::size_t, std::size_t>;

// A dependency of a node (by position) on a path that none of the listed
// paths of the node it names takes in (an import of a Go package listed by
// its files): it needs a rule from the layer of the node to that path.
struct PathTarget {
  std::size_t from = 0;
  std::vector<std::string> to;

  auto operator<=>(const PathTarget&) const = default;
};

// Only the number of layers of `rules` is used: any makes the suggestion say
// that it replaces them.
LayerSuggestionResult suggest_layers(const Workspace& workspace, const validation::RuleConfig& rules);

// The layering of a given graph; `unit` ("package" or "module") names the
// nodes in the reasons. Each edge is listed once; an edge whose ends do not
// both name nodes is left out.
LayerSuggestionResult infer(const std::vector<GraphNode>& nodes, const std::vector<Edge>& edges,
                            std::string_view unit, std::size_t existing_layer_count);

// The same for a graph whose nodes may share a name (two packages called
// "example"): each node keeps its own fan-in, fan-out and lines.
LayerSuggestionResult infer_indexed(const std::vector<GraphNode>& nodes, const std::vector<IndexEdge>& edges,
                                    std::string_view unit, std::size_t existing_layer_count,
                                    const std::vector<PathTarget>& path_targets = {});

// {"status": "insufficient_structure", "reason"} or {"status": "suggested",
// "layers", "rules", "packages", "cycles", "replaces_existing_layers"}; layers
// and rules in the configuration file's own form.
nlohmann::ordered_json to_json(const LayerSuggestionResult& result);
nlohmann::ordered_json to_json(const PackageEvidence& evidence);

}  // namespace vireloom::layer_inference
