#pragma once
// Validation results as Markdown with fixed headings and sentences: the
// program's default output format.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/validation/records.h"
#include "core/validation/rule_check.h"

namespace vireloom::validation {

std::string render_rules_markdown(const ValidationResult& result);
// With the per-cut source locations.
std::string render_circles_markdown(const std::vector<CircularDependency>& circles);
// Rules and circles together; cuts point to `check-circles` for statements.
std::string render_validation_markdown(const ValidationResult& result,
                                       const std::vector<CircularDependency>& circles);
std::string render_placement_markdown(const Placement& placement, std::string_view node);
std::string render_cycle_verdict_markdown(const CycleVerdict& verdict, std::string_view from,
                                          std::string_view to);
std::string render_dependency_verdict_markdown(const DependencyVerdict& verdict,
                                               std::string_view from, std::string_view to);

void push_rules_body(std::string& out, const ValidationResult& result);
void push_circles_body(std::string& out, const std::vector<CircularDependency>& circles,
                       bool show_locations);

// Package, "::module", "::item" (empty parts left out, and the item when it
// only repeats the module's last segment); else the file path; else
// "<unknown>".
std::string format_location(const ViolationLocation& location);

// Whether a text shows the endpoint's item: present, not empty, and not the
// last segment of its module again (a JVM or C# reference names the class
// both as the module's last segment and as the item, and `a::B::B` would
// name no block).
bool shows_item(const ViolationLocation& location);

using PackagePair = std::pair<std::string, std::string>;
// (from package, to package) → violation count, in first-seen order.
std::vector<std::pair<PackagePair, std::size_t>> group_violations(
    const std::vector<RuleViolation>& violations);

}  // namespace vireloom::validation
