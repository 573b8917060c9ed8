#pragma once
// Layer and rule checking: which references of a workspace the allow-rules do
// not permit, the verdict for one proposed dependency, and where one path sits
// among the layers.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/validation/records.h"
#include "core/validation/rules.h"
#include "core/workspace.h"

namespace vireloom::validation {

struct ValidationResult {
  // In the order found: package order, block pre-order, reference order.
  std::vector<RuleViolation> violations;
  std::uint64_t dependencies_checked = 0;
  std::uint64_t dependencies_allowed = 0;

  bool operator==(const ValidationResult&) const = default;
};

// The compiled form of one layer used for matching.
struct LayerWorkspacePaths {
  std::string name;
  std::vector<PathSegments> paths;
};

// Normalised "::"-joined paths of every package and every block below one.
using BlockPathIndex = std::unordered_set<std::string>;

// Where the rule check places a Go package whose folder holds other packages
// or test files, by the normalised "::"-joined path of the package: a layer
// path that takes in its folder takes in those too, while an import of it
// stands for its own non-test files, in the layer (by position) that holds
// them all.
// A package whose files lie in several layers or in none is not placed and is
// matched by its path as written.
using PlacedPackages = std::unordered_map<std::string, std::size_t>;

PlacedPackages place_go_packages(const Workspace& workspace, const std::vector<Layer>& layers);

// Every same- and cross-package reference held below a package, checked
// against the rules, Go packages placed as above. No layers and no rules: an
// empty result.
ValidationResult find_rule_violations(const Workspace& workspace, const RuleConfig& rules);

// `placed`: where a scan puts the Go packages among the paths; without one
// the paths are read as written.
DependencyVerdict check_dependency(const RuleConfig& rules, const PathSegments& from,
                                   const PathSegments& to, const PlacedPackages& placed = {});

Placement resolve_placement(const RuleConfig& rules, const PathSegments& path,
                            const PlacedPackages& placed = {});

std::vector<LayerWorkspacePaths> compile_layer_workspace_paths(const std::vector<Layer>& layers);

std::vector<AllowedEdge> allowed_dependencies_of(const PathSegments& path,
                                                 const std::vector<DependencyRule>& rules,
                                                 const std::vector<LayerWorkspacePaths>& layers,
                                                 const PlacedPackages& placed = {});

bool rule_matches(const PathSegments& from, const PathSegments& to, const DependencyRule& rule,
                  const std::vector<LayerWorkspacePaths>& layers, const PlacedPackages& placed = {});

// Whole segments, "-" and "_" alike; the empty prefix matches every path.
bool starts_with_prefix(const PathSegments& path, const PathSegments& prefix);

// The selector's layer, else its path joined by "::", else "<empty>".
std::string selector_label(const DependencySelector& selector);

// "{from label} → {to label}".
std::string rule_edge_label(const DependencyRule& rule);

std::string describe_denied(const PathSegments& from, const PathSegments& to,
                            const std::optional<std::string>& from_layer,
                            const std::optional<std::string>& to_layer,
                            const std::vector<AllowedEdge>& allowed_from);

// Split at every "::"; the empty text is one empty segment.
PathSegments workspace_path_to_segments(std::string_view text);

BlockPathIndex build_block_path_index(
    const std::vector<std::reference_wrapper<const BuildingBlock>>& packages);

// The block a reference's raw target names, as the rule check reads it: its
// longest prefix of two or more segments in `index`, else the package's
// conventional entry module, else the package itself.
PathSegments resolve_reference_target(const PathSegments& raw, const BlockPathIndex& index);

// Keeps the first edge for each `node`, in order.
void dedup_edges(std::vector<AllowedEdge>& edges);

}  // namespace vireloom::validation
