/*
 * Reads and writes saved graph views by handing a field table to the generic record reader and by
 * building ordered JSON member by member. A saved view nests a view config, which in turn nests a
 * dependency graph config, and both directions follow that nesting. Key names are spelled out
 * separately in the readers and writers, so a change must be made in both.
 */
#include "core/views.h"

namespace vireloom {

using serde::Presence;

serde::Result read_value(serde::Source& source, ViewConfig& out) {
  // Built on the first call and reused. The field order is also the position order of the JSON
  // array form, so reordering entries changes which element fills which member. Entries without
  // Presence::Defaulted must not be given a default silently: the element count in the text has to
  // match this list too.
  static const serde::RecordSpec<ViewConfig> spec{
      "struct ViewConfig",
      "struct ViewConfig with 8 elements",
      {serde::field("depth", &ViewConfig::depth),
       serde::field("selectedPackages", &ViewConfig::selected_packages, Presence::Defaulted),
       serde::field("deselectedNodes", &ViewConfig::deselected_nodes, Presence::Defaulted),
       serde::field("minLoc", &ViewConfig::min_loc, Presence::Defaulted),
       serde::field("maxLoc", &ViewConfig::max_loc, Presence::Defaulted),
       serde::field("showOnlyCircularDeps", &ViewConfig::show_only_circular_deps,
                    Presence::Defaulted),
       serde::field("dependencyConfig", &ViewConfig::dependency_config),
       serde::field("expandedNodes", &ViewConfig::expanded_nodes, Presence::Defaulted)}};
  return serde::read_record(source, out, spec);
}

serde::Result read_value(serde::Source& source, SavedView& out) {
  static const serde::RecordSpec<SavedView> spec{
      "struct SavedView",
      "struct SavedView with 2 elements",
      {serde::field("name", &SavedView::name), serde::field("config", &SavedView::config)}};
  return serde::read_record(source, out, spec);
}

// Assignment order is output order, because ordered_json keeps insertion order.
nlohmann::ordered_json to_json(const ViewConfig& config) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["depth"] = config.depth;
  if (!config.selected_packages.empty()) out["selectedPackages"] = config.selected_packages;
  // Tests presence, not size: an empty list is written as [] so that it does not read back as
  // absent.
  if (config.deselected_nodes) {
    out["deselectedNodes"] = nlohmann::ordered_json::array();
    for (const ViewNode& node : *config.deselected_nodes) out["deselectedNodes"].push_back(node);
  }
  if (config.min_loc) out["minLoc"] = *config.min_loc;
  if (config.max_loc) out["maxLoc"] = *config.max_loc;
  out["showOnlyCircularDeps"] = config.show_only_circular_deps;
  out["dependencyConfig"] = to_json(config.dependency_config);
  if (config.expanded_nodes) {
    out["expandedNodes"] = nlohmann::ordered_json::array();
    for (const ViewNode& node : *config.expanded_nodes) out["expandedNodes"].push_back(node);
  }
  return out;
}

nlohmann::ordered_json to_json(const SavedView& view) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["name"] = view.name;
  out["config"] = to_json(view.config);
  return out;
}

// Converting to nlohmann::json sorts the keys at every level, nested objects included.
nlohmann::json to_generic_json(const ViewConfig& config) { return nlohmann::json(to_json(config)); }

nlohmann::json to_generic_json(const SavedView& view) { return nlohmann::json(to_json(view)); }

}  // namespace vireloom
