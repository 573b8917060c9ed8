#pragma once
// Comparison of a base and a head validation output: what the head added,
// removed and kept. Violations are identified by display text; circular
// dependencies by display text and, where both copies carry them, members.

#include <vector>

#include "core/validation/records.h"

namespace vireloom::validation {

struct ValidationDiff {
  std::vector<RuleViolation> rule_violations_added;
  std::vector<RuleViolation> rule_violations_removed;
  std::vector<RuleViolation> rule_violations_unchanged;
  std::vector<CircularDependency> circles_added;
  std::vector<CircularDependency> circles_removed;
  std::vector<CircularDependency> circles_unchanged;
  DiffSummary summary;

  static ValidationDiff compare(const ValidationOutput& base, const ValidationOutput& head);

  bool operator==(const ValidationDiff&) const = default;
};

// The diff document: the six lists in field order, then `summary`.
nlohmann::ordered_json to_json(const ValidationDiff& diff);

}  // namespace vireloom::validation
