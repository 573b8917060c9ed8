#pragma once
// The architecture summary of a scanned workspace: the configured layers with
// the packages placed in them, the rules, every package with its size and
// (down to a chosen depth) its module tree and module edges, and the edges
// between packages. Compact context for a reader or a language model.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/validation/rules.h"
#include "core/workspace.h"

namespace vireloom::architecture_view {

// One dependency between two packages of the workspace.
struct PackageEdge {
  std::string from;
  std::string to;

  bool operator==(const PackageEdge&) const = default;
};

struct LayerView {
  std::string name;
  std::optional<std::string> description;
  // Names of the packages the layer places, ascending.
  std::vector<std::string> packages;

  bool operator==(const LayerView&) const = default;
};

struct RuleView {
  std::string from;
  std::string to;
  std::optional<std::string> description;

  bool operator==(const RuleView&) const = default;
};

struct ModuleView {
  // The module's path below its package, joined by "::".
  std::string name;
  std::optional<std::uint64_t> loc;

  bool operator==(const ModuleView&) const = default;
};

struct ModuleEdge {
  std::string from;
  std::string to;

  bool operator==(const ModuleEdge&) const = default;
};

struct PackageSummary {
  std::string name;
  std::optional<std::string> layer;
  std::optional<std::uint64_t> loc;
  std::vector<ModuleView> modules;
  std::vector<ModuleEdge> module_edges;

  bool operator==(const PackageSummary&) const = default;
};

struct ArchitectureView {
  std::vector<LayerView> layers;
  std::vector<RuleView> rules;
  std::vector<PackageSummary> packages;
  std::vector<PackageEdge> package_edges;

  // `depth` 0 lists no modules; callers cap it (the entry point at 4).
  static ArchitectureView summarize_with_depth(const Workspace& workspace,
                                               const validation::RuleConfig& rules,
                                               std::uint8_t depth);

  // "# Architecture\n", then the two halves below.
  std::string to_markdown() const;
  // Layers and allowed dependencies; nothing for empty lists.
  std::string config_sections_markdown() const;
  // Packages with their modules, package dependencies, module dependencies.
  std::string package_sections_markdown() const;

  bool operator==(const ArchitectureView&) const = default;
};

// The distinct dependencies between workspace packages, ascending by `from`
// then `to`, taken from the blocks below each package (a package block's own,
// manifest-declared references make no edge). A reference that spells a
// package with "_" where the package has "-" names that package.
std::vector<PackageEdge> collect_package_edges(const Workspace& workspace);

// The workspace package a reference's package text names. The package of
// exactly that name wins; otherwise the names equal to it once "_" and "-"
// are alike, of which the byte-wise smallest, so that the answer never depends
// on the order in which packages were found.
class WorkspacePackageNames {
 public:
  explicit WorkspacePackageNames(const Workspace& workspace);
  std::optional<std::string> resolve(std::string_view referenced) const;

 private:
  std::unordered_set<std::string> exact_;
  // Name with every "_" replaced by "-" → the smallest package name with it.
  std::unordered_map<std::string, std::string> dashed_;
};

// The package block a cross-package reference names, by its position in
// `Workspace::packages`. The name resolves as `WorkspacePackageNames` does;
// packages may share it (three Dart packages called "example", a Dart and a
// JavaScript package of one name), and then the reference names the one of
// its own language, then the one whose path shares the most leading segments
// with the referencing package's, then the first.
class WorkspacePackagePositions {
 public:
  explicit WorkspacePackagePositions(const Workspace& workspace);
  std::optional<std::size_t> resolve(std::size_t from, std::string_view referenced) const;

 private:
  std::vector<std::reference_wrapper<const BuildingBlock>> packages_;
  WorkspacePackageNames names_;
  std::unordered_map<std::string, std::vector<std::size_t>> positions_;
};

// The distinct dependencies between workspace packages by their positions in
// `Workspace::packages`, ascending, taken as `collect_package_edges` takes
// them.
std::vector<std::pair<std::size_t, std::size_t>> collect_package_position_edges(const Workspace& workspace);

// Whether a layer path of exactly one segment names the package. "-" and "_"
// count as equal, as validation treats them, so a layer path `my_lib` places
// the package `my-lib`.
bool layer_places_package(const validation::Layer& layer, std::string_view package);

// JSON forms, keys in declared order, absent values and empty module lists
// left out.
nlohmann::ordered_json to_json(const PackageEdge& edge);
nlohmann::ordered_json to_json(const LayerView& layer);
nlohmann::ordered_json to_json(const RuleView& rule);
nlohmann::ordered_json to_json(const ModuleView& module);
nlohmann::ordered_json to_json(const ModuleEdge& edge);
nlohmann::ordered_json to_json(const PackageSummary& summary);
// {"layers", "rules", "packages", "package_edges"}, each always an array.
nlohmann::ordered_json to_json(const ArchitectureView& view);

}  // namespace vireloom::architecture_view
