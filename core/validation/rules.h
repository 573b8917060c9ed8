#pragma once
// Layers, dependency rules and the rule set that validation consumes, plus the
// editor layout that travels with them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/serde/record_reader.h"

namespace vireloom::validation {

// A workspace path given as its segments ("core/domain" is {"core", "domain"}).
using PathSegments = std::vector<std::string>;

struct NodeLayout {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::optional<std::int32_t> width;
  std::optional<std::int32_t> height;

  bool operator==(const NodeLayout&) const = default;
};

struct EditorLayout {
  std::map<std::string, NodeLayout> nodes;

  bool operator==(const EditorLayout&) const = default;
};

struct Layer {
  std::string name;
  std::optional<std::string> description;
  std::vector<PathSegments> workspace_paths;

  bool operator==(const Layer&) const = default;
};

struct DependencySelector {
  std::optional<std::string> layer;
  std::optional<PathSegments> workspace_path;

  bool operator==(const DependencySelector&) const = default;
};

struct DependencyRule {
  DependencySelector from;
  DependencySelector to;
  std::optional<std::string> description;

  bool operator==(const DependencyRule&) const = default;
};

struct RuleConfig {
  std::vector<Layer> layers;
  std::vector<DependencyRule> rules;
  std::optional<EditorLayout> layout;

  bool operator==(const RuleConfig&) const = default;
};

// Strict readers (JSON object or array form, YAML mapping), one field table
// per record; used through `serde::from_json` / `serde::from_yaml` and by the
// readers of the records that hold these.
serde::Result read_value(serde::Source& source, NodeLayout& out);
serde::Result read_value(serde::Source& source, EditorLayout& out);
serde::Result read_value(serde::Source& source, Layer& out);
serde::Result read_value(serde::Source& source, DependencySelector& out);
serde::Result read_value(serde::Source& source, DependencyRule& out);

// Record forms, keys in declared order, optional members left out when absent
// and `workspace_paths` when empty; never a null. YAML goes through the same
// value (`serde::emit_yaml`), so the two text forms cannot drift apart.
nlohmann::ordered_json to_json(const NodeLayout& node);
nlohmann::ordered_json to_json(const EditorLayout& layout);
nlohmann::ordered_json to_json(const Layer& layer);
nlohmann::ordered_json to_json(const DependencySelector& selector);
nlohmann::ordered_json to_json(const DependencyRule& rule);

// The same members as generic values: keys in ascending byte order.
nlohmann::json to_generic_json(const NodeLayout& node);
nlohmann::json to_generic_json(const EditorLayout& layout);
nlohmann::json to_generic_json(const Layer& layer);
nlohmann::json to_generic_json(const DependencySelector& selector);
nlohmann::json to_generic_json(const DependencyRule& rule);

}  // namespace vireloom::validation
