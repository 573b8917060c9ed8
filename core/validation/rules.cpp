/*
 * Converts the layer, rule and editor layout records to and from their text forms. Each reader
 * hands a table of its record's fields to `serde::read_record`, which does the parsing; the tables
 * are built on the first call and only read afterwards. Each writer fills an ordered object,
 * calling the writer of a nested record where there is one, and the generic forms are made from
 * that same object. A member that a writer can leave out is marked `Presence::Defaulted` in the
 * matching table, so the two sides must change together.
 */
#include "core/validation/rules.h"

namespace vireloom::validation {

using serde::Presence;

// The element count in the second name is written by hand, so adding a field means changing it
// along with the table.
serde::Result read_value(serde::Source& source, NodeLayout& out) {
  static const serde::RecordSpec<NodeLayout> spec{
      "struct NodeLayout",
      "struct NodeLayout with 4 elements",
      {serde::field("x", &NodeLayout::x), serde::field("y", &NodeLayout::y),
       serde::field("width", &NodeLayout::width, Presence::Defaulted),
       serde::field("height", &NodeLayout::height, Presence::Defaulted)}};
  return serde::read_record(source, out, spec);
}

serde::Result read_value(serde::Source& source, EditorLayout& out) {
  // The only member has a default, so the array form never runs short and the
  // length name is never shown.
  static const serde::RecordSpec<EditorLayout> spec{
      "struct EditorLayout",
      "struct EditorLayout with 1 element",
      {serde::field("nodes", &EditorLayout::nodes, Presence::Defaulted)}};
  return serde::read_record(source, out, spec);
}

serde::Result read_value(serde::Source& source, Layer& out) {
  static const serde::RecordSpec<Layer> spec{
      "struct Layer",
      "struct Layer with 3 elements",
      {serde::field("name", &Layer::name),
       serde::field("description", &Layer::description, Presence::Defaulted),
       serde::field("workspace_paths", &Layer::workspace_paths, Presence::Defaulted)}};
  return serde::read_record(source, out, spec);
}

// Both members are defaulted, so a selector with neither part can be read; it then matches no
// path.
serde::Result read_value(serde::Source& source, DependencySelector& out) {
  static const serde::RecordSpec<DependencySelector> spec{
      "struct DependencySelector",
      "struct DependencySelector with 2 elements",
      {serde::field("layer", &DependencySelector::layer, Presence::Defaulted),
       serde::field("workspace_path", &DependencySelector::workspace_path, Presence::Defaulted)}};
  return serde::read_record(source, out, spec);
}

serde::Result read_value(serde::Source& source, DependencyRule& out) {
  static const serde::RecordSpec<DependencyRule> spec{
      "struct DependencyRule",
      "struct DependencyRule with 3 elements",
      {serde::field("from", &DependencyRule::from), serde::field("to", &DependencyRule::to),
       serde::field("description", &DependencyRule::description, Presence::Defaulted)}};
  return serde::read_record(source, out, spec);
}

nlohmann::ordered_json to_json(const NodeLayout& node) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["x"] = node.x;
  out["y"] = node.y;
  // Tests presence, not value, so a width of 0 is still written.
  if (node.width) out["width"] = *node.width;
  if (node.height) out["height"] = *node.height;
  return out;
}

nlohmann::ordered_json to_json(const EditorLayout& layout) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (!layout.nodes.empty()) {
    nlohmann::ordered_json nodes = nlohmann::ordered_json::object();
    // The map iterates in ascending key order, so the nodes come out sorted whatever order they
    // were added in.
    for (const auto& [key, node] : layout.nodes) nodes[key] = to_json(node);
    out["nodes"] = std::move(nodes);
  }
  return out;
}

nlohmann::ordered_json to_json(const Layer& layer) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["name"] = layer.name;
  if (layer.description) out["description"] = *layer.description;
  // Written as an array of segment arrays, such as [["core","domain"]]. Only a list without paths
  // is dropped; one holding a single empty path is written as [[]], which matters because that
  // path matches everything.
  if (!layer.workspace_paths.empty()) out["workspace_paths"] = layer.workspace_paths;
  return out;
}

nlohmann::ordered_json to_json(const DependencySelector& selector) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  if (selector.layer) out["layer"] = *selector.layer;
  // A present empty path is kept: it differs from an absent one.
  if (selector.workspace_path) out["workspace_path"] = *selector.workspace_path;
  return out;
}

// `from` and `to` are written even when a selector has no parts, as {}, because the reader does
// not mark them as defaulted.
nlohmann::ordered_json to_json(const DependencyRule& rule) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["from"] = to_json(rule.from);
  out["to"] = to_json(rule.to);
  if (rule.description) out["description"] = *rule.description;
  return out;
}

// Converting to the plain json type re-sorts the keys at every level: x, y, width, height becomes
// height, width, x, y. Going through `to_json` keeps the rules for left-out members the same in
// both forms.
nlohmann::json to_generic_json(const NodeLayout& node) { return nlohmann::json(to_json(node)); }
nlohmann::json to_generic_json(const EditorLayout& layout) { return nlohmann::json(to_json(layout)); }
nlohmann::json to_generic_json(const Layer& layer) { return nlohmann::json(to_json(layer)); }
nlohmann::json to_generic_json(const DependencySelector& selector) {
  return nlohmann::json(to_json(selector));
}
nlohmann::json to_generic_json(const DependencyRule& rule) { return nlohmann::json(to_json(rule)); }

}  // namespace vireloom::validation
