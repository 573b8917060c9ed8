#pragma once
// Named views of the dependency graph, stored in the configuration file by a
// graph editor and carried through unchanged by this system.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/serde/record_reader.h"
#include "core/visualization.h"

namespace vireloom {

// A node of the graph as the editor names it: its path segments.
using ViewNode = std::vector<std::string>;

struct ViewConfig {
  std::uint32_t depth = 0;
  // An empty list and a missing key are the same.
  std::vector<std::string> selected_packages;
  // Absent and present-but-empty differ for the two node lists.
  std::optional<std::vector<ViewNode>> deselected_nodes;
  std::optional<std::uint32_t> min_loc;
  std::optional<std::uint32_t> max_loc;
  bool show_only_circular_deps = false;
  DependencyGraphConfig dependency_config;
  std::optional<std::vector<ViewNode>> expanded_nodes;

  bool operator==(const ViewConfig&) const = default;
};

struct SavedView {
  std::string name;
  ViewConfig config;

  bool operator==(const SavedView&) const = default;
};

// Strict readers: "depth" and "dependencyConfig" of a view, "name" and
// "config" of a saved view are required; the rest take their defaults, also
// when a JSON array form ends early.
serde::Result read_value(serde::Source& source, ViewConfig& out);
serde::Result read_value(serde::Source& source, SavedView& out);

// Record form, camelCase keys in declared order: "depth", "selectedPackages"
// (only when not empty), "deselectedNodes", "minLoc", "maxLoc" (only when
// present), "showOnlyCircularDeps", "dependencyConfig" (always),
// "expandedNodes" (only when present).
nlohmann::ordered_json to_json(const ViewConfig& config);
// "name", "config".
nlohmann::ordered_json to_json(const SavedView& view);

// The same members with the keys in ascending byte order.
nlohmann::json to_generic_json(const ViewConfig& config);
nlohmann::json to_generic_json(const SavedView& view);

}  // namespace vireloom
