#pragma once
// The result records of validation: tangles with their evidence, rule
// violations with their endpoints, the preflight verdicts, the stored
// validation output and the diff summary. Their JSON forms are a file format
// (users keep `validate --format json` output and `diff` reads it back), so
// keys, key order and omissions are fixed here and nowhere else.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/validation/rules.h"
#include "core/workspace.h"

namespace vireloom::validation {

// One edge of a loop with the source statements behind it.
struct CycleEvidence {
  std::string from;
  std::string to;
  std::vector<SourceLocation> locations;

  bool operator==(const CycleEvidence&) const = default;
};

// One underlying edge of a tangle: module to module inside a package, package
// to package between packages.
struct DeepCycleEdge {
  std::string source;
  std::string target;
  std::vector<SourceLocation> locations;

  bool operator==(const DeepCycleEdge&) const = default;
};

// One tangle: a strongly connected group of nodes.
struct CircularDependency {
  // The representative loop; the last name repeats the first.
  std::vector<std::string> cycle;
  // Every node of the tangle, ascending.
  std::vector<std::string> members;
  // The package holding the tangle; none for a tangle between packages.
  std::optional<std::string> package;
  std::vector<CycleEvidence> evidence;
  std::vector<DeepCycleEdge> deep_edges;
  // The enumerated simple loops, each as its edges in loop order.
  std::vector<std::vector<CycleEvidence>> cycles;
  bool cycles_truncated = false;

  // The loop joined by " → "; the identity the diff compares.
  std::string display() const;

  bool operator==(const CircularDependency&) const = default;
};

// Whether a proposed edge would close a loop, and the existing path it closes.
struct CycleVerdict {
  bool creates_cycle = false;
  std::vector<std::string> closing_path;

  bool operator==(const CycleVerdict&) const = default;
};

// One end of a rule violation; every field optional.
struct ViolationLocation {
  std::optional<std::string> package;
  std::optional<std::string> module;
  std::optional<std::string> file_path;
  std::optional<std::uint64_t> line;
  std::optional<std::string> item;

  // "pkg::module::item", else "file:line", else "<unknown>".
  std::string display() const;

  bool operator==(const ViolationLocation&) const = default;
};

// Builders that chain on an empty location; there is deliberately none for
// `line`, which only survives a read-and-write round trip.
ViolationLocation with_package(ViolationLocation location, std::string package);
ViolationLocation with_module(ViolationLocation location, std::string module);
ViolationLocation with_file(ViolationLocation location, std::string file_path);
ViolationLocation with_item(ViolationLocation location, std::string item);

struct RuleViolation {
  ViolationLocation from;
  ViolationLocation to;
  std::optional<SourceLocation> location;

  // "Disallowed dependency: {from} -> {to}"; the identity the diff compares.
  std::string display() const;

  bool operator==(const RuleViolation&) const = default;
};

// The stored result of a validation, written by `validate --format json` and
// read back by `diff`.
struct ValidationOutput {
  std::vector<RuleViolation> rule_violations;
  std::vector<CircularDependency> circles;

  bool operator==(const ValidationOutput&) const = default;
};

struct DependencyVerdict {
  bool allowed = false;
  std::optional<std::string> from_layer;
  std::optional<std::string> to_layer;
  std::string reason;
  std::optional<DependencyRule> matched_rule;

  bool operator==(const DependencyVerdict&) const = default;
};

struct AllowedEdge {
  std::string node;
  std::string reason;

  bool operator==(const AllowedEdge&) const = default;
};

struct Placement {
  std::optional<std::string> layer;
  std::vector<AllowedEdge> allowed_dependencies;
  std::vector<AllowedEdge> allowed_dependents;

  bool operator==(const Placement&) const = default;
};

enum class ChangeStatus { Clean, Worsened, Improved, Unchanged, Mixed };

// "clean", "worsened", "improved", "unchanged", "mixed".
std::string_view change_status_name(ChangeStatus status);

struct DiffSummary {
  ChangeStatus status = ChangeStatus::Clean;
  std::uint64_t rule_violations_added_count = 0;
  std::uint64_t rule_violations_removed_count = 0;
  std::uint64_t circles_added_count = 0;
  std::uint64_t circles_removed_count = 0;

  bool operator==(const DiffSummary&) const = default;
};

// JSON in record order, for `validate`, `validate-rules`, `diff` and the
// preflight documents. Print with
// `dump(2, ' ', false, nlohmann::json::error_handler_t::replace)`.
nlohmann::ordered_json to_json(const CycleEvidence& evidence);
nlohmann::ordered_json to_json(const DeepCycleEdge& edge);
nlohmann::ordered_json to_json(const CircularDependency& circle);
nlohmann::ordered_json to_json(const CycleVerdict& verdict);
nlohmann::ordered_json to_json(const ViolationLocation& location);
nlohmann::ordered_json to_json(const RuleViolation& violation);
nlohmann::ordered_json to_json(const ValidationOutput& output);
nlohmann::ordered_json to_json(const DependencyVerdict& verdict);
nlohmann::ordered_json to_json(const AllowedEdge& edge);
nlohmann::ordered_json to_json(const Placement& placement);
nlohmann::ordered_json to_json(const DiffSummary& summary);
nlohmann::ordered_json to_json(const std::vector<RuleViolation>& violations);
nlohmann::ordered_json to_json(const std::vector<CircularDependency>& circles);
nlohmann::ordered_json to_json(const std::vector<AllowedEdge>& edges);

// The same records as generic values: same keys and omissions, keys in
// ascending byte order (the `check-circles --format json` form).
nlohmann::json to_generic_json(const CycleEvidence& evidence);
nlohmann::json to_generic_json(const DeepCycleEdge& edge);
nlohmann::json to_generic_json(const CircularDependency& circle);
nlohmann::json to_generic_json(const CycleVerdict& verdict);
nlohmann::json to_generic_json(const ViolationLocation& location);
nlohmann::json to_generic_json(const RuleViolation& violation);
nlohmann::json to_generic_json(const DependencyVerdict& verdict);
nlohmann::json to_generic_json(const AllowedEdge& edge);
nlohmann::json to_generic_json(const Placement& placement);
nlohmann::json to_generic_json(const std::vector<CircularDependency>& circles);
nlohmann::json to_generic_json(const std::vector<AllowedEdge>& edges);

}  // namespace vireloom::validation
