#pragma once
// The edge options of a saved dependency-graph view. The graph editor that
// writes them gives them their meaning; this system only carries them through
// the configuration file.

#include <nlohmann/json.hpp>

#include "core/serde/record_reader.h"

namespace vireloom {

struct DependencyGraphConfig {
  bool cross_packages = false;
  bool local = false;
  bool deduplicate_edges = false;
  bool enable_edge_propagation = false;

  bool operator==(const DependencyGraphConfig&) const = default;
};

// Strict reader; all four keys are required, reported in declared order.
serde::Result read_value(serde::Source& source, DependencyGraphConfig& out);

// Keys "crossPackages", "local", "deduplicateEdges", "enableEdgePropagation",
// all always written, in this order.
nlohmann::ordered_json to_json(const DependencyGraphConfig& config);
// The same members with the keys in ascending byte order.
nlohmann::json to_generic_json(const DependencyGraphConfig& config);

}  // namespace vireloom
