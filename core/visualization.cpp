/*
 * Maps the four edge flags of a graph view between JSON and a struct, with a static field table
 * for reading and one ordered writer that also feeds the sorted form.
 */
#include "core/visualization.h"

namespace vireloom {

serde::Result read_value(serde::Source& source, DependencyGraphConfig& out) {
  static const serde::RecordSpec<DependencyGraphConfig> spec{
      "struct DependencyGraphConfig",
      "struct DependencyGraphConfig with 4 elements",
      {serde::field("crossPackages", &DependencyGraphConfig::cross_packages),
       serde::field("local", &DependencyGraphConfig::local),
       serde::field("deduplicateEdges", &DependencyGraphConfig::deduplicate_edges),
       serde::field("enableEdgePropagation", &DependencyGraphConfig::enable_edge_propagation)}};
  return serde::read_record(source, out, spec);
}

nlohmann::ordered_json to_json(const DependencyGraphConfig& config) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["crossPackages"] = config.cross_packages;
  out["local"] = config.local;
  out["deduplicateEdges"] = config.deduplicate_edges;
  out["enableEdgePropagation"] = config.enable_edge_propagation;
  return out;
}

nlohmann::json to_generic_json(const DependencyGraphConfig& config) {
  // nlohmann::json holds object members in a sorted map, so the conversion reorders them:
  // crossPackages, deduplicateEdges, enableEdgePropagation, local. The values are untouched.
  return nlohmann::json(to_json(config));
}

}  // namespace vireloom
