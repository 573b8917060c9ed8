#pragma once
// Layers, dependency rules and the rule set that validation consumes, plus the
// editor layout that travels with them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace vireloom::validation
