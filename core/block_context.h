#pragma once
// What to know before changing one building block: its layer and allowed
// neighbours under the rule set, its weighted edges across its border, every
// block that depends on it directly or indirectly (its blast radius), and
// whether it takes part in a circular dependency.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/validation/records.h"
#include "core/validation/rules.h"
#include "core/workspace.h"

namespace vireloom::block_context {

struct EdgeSummary {
  // The other end: a target for outgoing edges, a source for incoming ones.
  std::string counterpart;
  std::uint64_t reference_count = 0;

  bool operator==(const EdgeSummary&) const = default;
};

struct BlockContext {
  // The workspace path as given.
  std::string node;
  std::optional<std::string> layer;
  std::vector<validation::AllowedEdge> allowed_dependencies;
  std::vector<validation::AllowedEdge> allowed_dependents;
  // Most references first, ties in ascending byte order.
  std::vector<EdgeSummary> outgoing;
  std::vector<EdgeSummary> incoming;
  // Ascending byte order; nothing inside the block itself.
  std::vector<std::string> transitive_dependents;
  bool in_cycle = false;
  // False when no block of the scan has the path's name, none lies inside it
  // and no reference names it: the answer is then for a module not written
  // yet, which is worth saying in case the name is misspelt. Not part of the
  // JSON.
  bool names_something = true;

  std::string to_markdown() const;

  bool operator==(const BlockContext&) const = default;
};

// `path` is a "::"-separated workspace path, not trimmed; a path lies inside
// another when its segments start with the other's ("-" and "_" alike).
BlockContext block_context(const Workspace& workspace, const validation::RuleConfig& rules,
                           std::string_view path);

nlohmann::ordered_json to_json(const EdgeSummary& summary);
// Every key always present; `layer` null when there is none.
nlohmann::ordered_json to_json(const BlockContext& context);

}  // namespace vireloom::block_context
