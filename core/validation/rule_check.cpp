/*
 * Decides which dependencies the configured layers and rules allow, and explains the decision.
 * Single questions go through rule_matches, which tests selectors directly, while a whole
 * workspace goes through RuleMatcher, which looks paths up in a hash map and must give the same
 * answers. In a workspace check the Go packages are placed first, then all blocks are indexed, and
 * then each block's references are resolved against that index and tested. A dependency needs a
 * matching rule to be allowed, unless neither rules nor layers are configured. Layers are passed
 * around as positions, so every list of layers used together must keep the same order.
 */
#include "core/validation/rule_check.h"

#include <set>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/module_names.h"
#include "core/validation/circles.h"

namespace vireloom::validation {

namespace {

constexpr std::string_view kSeparator = "::";

std::string display_path(const PathSegments& path) { return fmt::format("{}", fmt::join(path, "::")); }

// Joins the segments from from up to but not including to. An empty range gives an empty text, as
// for joined(path, 1, path.size()) on a path of one segment.
std::string joined(const PathSegments& path, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += kSeparator;
    out += path[i];
  }
  return out;
}

// The layer position `placed` gives `path`, if any.
std::optional<std::size_t> placed_layer(const PathSegments& path, const PlacedPackages& placed) {
  if (placed.empty()) return std::nullopt;
  // Looks up the whole path, not its prefixes: a path below a placed package is not placed by it.
  const auto found = placed.find(normalized_name(display_path(path)));
  return found == placed.end() ? std::nullopt : std::optional(found->second);
}

// A placement wins over the layers' paths. Without one, the first layer in configured order with a
// matching prefix is reported, even if later layers hold the path as well.
std::optional<std::string> layer_of(const PathSegments& path,
                                    const std::vector<LayerWorkspacePaths>& layers,
                                    const PlacedPackages& placed) {
  // The position is used unchecked, so placed must have been built from the same list of layers.
  if (const auto at = placed_layer(path, placed)) return layers[*at].name;
  for (const auto& layer : layers) {
    for (const auto& prefix : layer.paths) {
      if (starts_with_prefix(path, prefix)) return layer.name;
    }
  }
  return std::nullopt;
}

// Membership, not assignment: a path under two overlapping layers matches a
// selector of either.
bool selector_matches(const DependencySelector& selector, const PathSegments& path,
                      const std::vector<LayerWorkspacePaths>& layers, const PlacedPackages& placed) {
  // A selector with a layer is judged by that alone; its workspace path is then ignored.
  if (selector.layer) {
    const std::optional<std::size_t> at = placed_layer(path, placed);
    for (std::size_t l = 0; l < layers.size(); ++l) {
      if (layers[l].name != *selector.layer) continue;
      // A placed path belongs to its one layer, whatever the path prefixes of this layer say.
      if (at) return *at == l;
      for (const auto& prefix : layers[l].paths) {
        if (starts_with_prefix(path, prefix)) return true;
      }
      // The search ends at the first layer of that name, as in RuleMatcher::side_of; a second
      // layer with the same name is not consulted.
      return false;
    }
    return false;
  }
  // An empty workspace path is a prefix of every path and so matches everything, while a selector
  // with neither part matches nothing.
  if (selector.workspace_path) return starts_with_prefix(path, *selector.workspace_path);
  return false;
}

std::string layer_description(const PathSegments& path, const std::optional<std::string>& layer) {
  if (layer) return fmt::format("`{}` is in layer `{}`", display_path(path), *layer);
  return fmt::format("`{}` is in no layer", display_path(path));
}

// Which layers contain a path, answered by looking up each of its leading
// parts in a hash map of the layers' paths: a path costs its length, not
// every layer's paths.
class LayerPathIndex {
 public:
  // Copies what it needs into keys and positions, so the layers may go away after construction.
  explicit LayerPathIndex(const std::vector<LayerWorkspacePaths>& layers) : layer_count_(layers.size()) {
    for (std::size_t l = 0; l < layers.size(); ++l) {
      for (const auto& path : layers[l].paths) {
        auto& holders = layers_at_[prefix_key(path, path.size())];
        // A layer that lists the same path twice is entered once. Looking at the last holder is
        // enough because layers are visited in rising order.
        if (holders.empty() || holders.back() != l) holders.push_back(l);
      }
    }
  }

  // Which layers hold `path`, by layer position.
  std::vector<char> memberships(const PathSegments& path) const {
    std::vector<char> inside(layer_count_, 0);
    if (layers_at_.empty()) return inside;
    // Starts at zero so that a layer with an empty path, which holds everything, is found too. For
    // a::b this looks up the keys for no segments, for a and for a::b.
    for (std::size_t count = 0; count <= path.size(); ++count) {
      auto found = layers_at_.find(prefix_key(path, count));
      if (found == layers_at_.end()) continue;
      // Flags add up over all prefixes, so a path can be inside several layers at once.
      for (std::size_t l : found->second) inside[l] = 1;
    }
    return inside;
  }

 private:
  // The first `count` segments, normalised, NUL-separated and counted, so that
  // no two different segment lists share a key.
  static std::string prefix_key(const PathSegments& path, std::size_t count) {
    // The path a::b gives "2", NUL, "a", NUL, "b", and an empty path gives "0". For this index to
    // agree with starts_with_prefix, names_match must hold exactly when the normalised names are
    // equal.
    std::string key = std::to_string(count);
    for (std::size_t i = 0; i < count; ++i) {
      key += '\0';
      key += normalized_name(path[i]);
    }
    return key;
  }

  std::size_t layer_count_;
  std::unordered_map<std::string, std::vector<std::size_t>> layers_at_;
};

// The rule set compiled for checking many references: a reference costs its
// path length and the rule list, not the rule list times every layer's paths.
// Same answers as `rule_matches`.
class RuleMatcher {
 public:
  // Keeps a reference to the rules, which must therefore outlive the matcher, but uses the layers
  // only during construction. The placed positions have to refer to this same list of layers.
  RuleMatcher(const std::vector<DependencyRule>& rules,
              const std::vector<LayerWorkspacePaths>& layers, PlacedPackages placed)
      : rules_(rules), layer_count_(layers.size()), index_(layers), placed_(std::move(placed)) {
    // Entry r of sides_ belongs to rule r; any_rule_matches walks both lists by one index.
    for (const auto& rule : rules) {
      sides_.push_back({side_of(rule.from, layers), side_of(rule.to, layers)});
    }
  }

  // The layers are `memberships` of their paths, worked out once per block
  // and once per target.
  bool any_rule_matches(const PathSegments& from, const std::vector<char>& from_layers,
                        const PathSegments& to, const std::vector<char>& to_layers) const {
    // The flags must come from this matcher's memberships for the same paths, since they are read
    // by layer position. A rule counts only if both of its sides match.
    for (std::size_t r = 0; r < rules_.size(); ++r) {
      if (side_matches(sides_[r].first, rules_[r].from, from, from_layers) &&
          side_matches(sides_[r].second, rules_[r].to, to, to_layers)) {
        return true;
      }
    }
    return false;
  }

  // Which layers hold `path`, by layer position: the one it is placed in,
  // else every layer with a path that is a prefix of it.
  std::vector<char> memberships(const PathSegments& path) const {
    if (const auto at = placed_layer(path, placed_)) {
      // A placed path gets exactly one flag, so overlapping layer paths no longer matter for it.
      std::vector<char> inside(layer_count_, 0);
      inside[*at] = 1;
      return inside;
    }
    return index_.memberships(path);
  }

 private:
  // The two largest values of the type stand for "no such layer" and "compare the path", out of
  // reach of real layer positions.
  static constexpr std::size_t kNoLayer = static_cast<std::size_t>(-1);
  static constexpr std::size_t kPathSelector = static_cast<std::size_t>(-2);

  // The layer a selector names (the first of that name), none, or a path.
  static std::size_t side_of(const DependencySelector& selector,
                             const std::vector<LayerWorkspacePaths>& layers) {
    // This also takes in a selector with neither layer nor path, which side_matches then turns
    // down.
    if (!selector.layer) return kPathSelector;
    for (std::size_t l = 0; l < layers.size(); ++l) {
      if (layers[l].name == *selector.layer) return l;
    }
    return kNoLayer;
  }

  static bool side_matches(std::size_t side, const DependencySelector& selector,
                           const PathSegments& path, const std::vector<char>& inside) {
    // Both markers have to be handled before the last line, which would otherwise index far
    // outside the flags.
    if (side == kNoLayer) return false;
    if (side == kPathSelector) {
      return selector.workspace_path && starts_with_prefix(path, *selector.workspace_path);
    }
    return inside[side] != 0;
  }

  const std::vector<DependencyRule>& rules_;
  std::size_t layer_count_;
  LayerPathIndex index_;
  PlacedPackages placed_;
  std::vector<std::pair<std::size_t, std::size_t>> sides_;
};

// A reference target as the rules see it: many references name the same one.
struct TargetSide {
  PathSegments raw;
  PathSegments resolved;
  std::vector<char> raw_layers;
  std::vector<char> resolved_layers;
};

// Everything one `find_rule_violations` call shares across its packages.
struct CheckContext {
  const RuleMatcher& matcher;
  PackageNameSet package_names;
  BlockPathIndex index;
  ValidationResult result;
  std::unordered_map<std::string, TargetSide> targets;
};

// The block a raw target names: its longest prefix of two or more segments
// that is a real block, else the package's conventional entry module, else the
// package itself.
PathSegments resolve_target(const PathSegments& raw, const BlockPathIndex& index) {
  if (raw.size() >= 2) {
    std::vector<std::string> prefixes;
    std::string text = normalized_name(raw[0]);
    for (std::size_t i = 1; i < raw.size(); ++i) {
      text += kSeparator;
      text += normalized_name(raw[i]);
      // Entry i - 1 holds the first i + 1 segments, which is why a prefix of len segments is found
      // at len - 2 below.
      prefixes.push_back(text);
    }
    for (std::size_t len = raw.size(); len >= 2; --len) {
      // Only the lookup uses normalised names; the returned segments keep the spelling of the
      // reference.
      if (index.contains(prefixes[len - 2])) return PathSegments(raw.begin(), raw.begin() + len);
    }
  }
  const std::string& package = raw.front();
  const std::string normal = normalized_name(package);
  // The order matters: a package with both modules resolves to lib.
  for (std::string_view entry : {std::string_view("lib"), std::string_view("main")}) {
    if (index.contains(fmt::format("{}::{}", normal, entry))) {
      return PathSegments{package, std::string(entry)};
    }
  }
  // The last conventional entry is a module named like its package, such as app::app.
  if (index.contains(fmt::format("{}::{}", normal, normal))) return PathSegments{package, package};
  return PathSegments{package};
}

// Puts the part of the raw path that the resolved block does not cover in front of the item. With
// raw app::ui::forms, resolved app::ui and item Button this gives forms::Button. With raw app and
// resolved app::lib nothing is left over, so the item stands alone.
std::string item_text(const PathSegments& raw, const PathSegments& resolved,
                      const std::string& item) {
  std::size_t shared = 0;
  while (shared < raw.size() && shared < resolved.size() && raw[shared] == resolved[shared]) {
    ++shared;
  }
  if (shared == raw.size()) return item;
  return fmt::format("{}::{}", joined(raw, shared, raw.size()), item);
}

RuleViolation make_violation(const BuildingBlock& block, const std::string& key,
                             const BuildingBlock& package, const DependencyReference& reference,
                             const PathSegments& raw, const PathSegments& resolved) {
  std::string package_prefix = package.name + "::";
  // Cuts the package name off the key, so app::ui::view in package app becomes ui::view. A key
  // that lies outside the package's prefix falls back to the block's own name.
  std::string module = key.starts_with(package_prefix) ? key.substr(package_prefix.size())
                                                       : block.name;
  RuleViolation violation;
  violation.from = with_file(with_module(with_package({}, package.name), std::move(module)),
                             block.path);
  // The target package is written as the reference spells it; restore_real_names replaces it after
  // the walk.
  violation.to = with_item(
      with_module(with_package({}, reference.package), joined(resolved, 1, resolved.size())),
      item_text(raw, resolved, reference.item));
  violation.location = reference.location;
  return violation;
}

// The checking side of one block, shared by all its references.
struct BlockSide {
  PathSegments path;
  std::vector<char> layers;
};

void check_reference(CheckContext& context, const BuildingBlock& block, const std::string& key,
                     const BlockSide& from, const BuildingBlock& package,
                     const DependencyReference& reference) {
  // References to external packages are not counted at all. Each of the others ends up either as
  // allowed or as one violation, so the checked count is the sum of both.
  if (reference.classify(package.name, context.package_names) == ReferenceScope::ExternalPackage) {
    return;
  }
  ++context.result.dependencies_checked;
  std::string target = reference.module_path
                           ? fmt::format("{}::{}", reference.package, *reference.module_path)
                           : reference.package;
  // Adds an empty entry only for a new target text. The text may have been moved into the map, so
  // from here on it is read from entry->first.
  auto [entry, inserted] = context.targets.try_emplace(std::move(target));
  TargetSide& to = entry->second;
  if (inserted) {
    to.raw = workspace_path_to_segments(entry->first);
    to.resolved = resolve_target(to.raw, context.index);
    to.raw_layers = context.matcher.memberships(to.raw);
    // Must run after resolved is set, and fills the layers only when the check below will use
    // them.
    if (to.resolved != to.raw) to.resolved_layers = context.matcher.memberships(to.resolved);
  }
  const RuleMatcher& matcher = context.matcher;
  // Either spelling can make the reference allowed: a rule may name the path as written or the
  // block it resolves to. The second test is skipped when both are equal, as it would repeat the
  // first with empty layer flags.
  bool allowed = matcher.any_rule_matches(from.path, from.layers, to.raw, to.raw_layers) ||
                 (to.resolved != to.raw && matcher.any_rule_matches(from.path, from.layers, to.resolved,
                                                                    to.resolved_layers));
  if (allowed) {
    ++context.result.dependencies_allowed;
    return;
  }
  context.result.violations.push_back(
      make_violation(block, key, package, reference, to.raw, to.resolved));
}

// Visits a block before its children, so violations come out in the order of the tree and of each
// block's references. The package stays the same all the way down, while the place grows with each
// level.
void validate_modules(CheckContext& context, const std::vector<BuildingBlock>& blocks,
                      const BuildingBlock& package, const module_names::Place& parent) {
  for (const auto& block : blocks) {
    const module_names::Place place = module_names::child_place(parent, block);
    const std::string& key = place.node;
    if (!block.dependencies.empty()) {
      // Worked out once per block and shared by its references; blocks without dependencies skip
      // the cost.
      BlockSide from{workspace_path_to_segments(key), {}};
      from.layers = context.matcher.memberships(from.path);
      for (const auto& reference : block.dependencies) {
        check_reference(context, block, key, from, package, reference);
      }
    }
    validate_modules(context, block.children, package, place);
  }
}

// Derives names through child_place just as validate_modules does, and stores them normalised
// because resolve_target looks them up that way.
void index_blocks(const std::vector<BuildingBlock>& blocks, const module_names::Place& parent,
                  BlockPathIndex& index) {
  for (const auto& block : blocks) {
    const module_names::Place place = module_names::child_place(parent, block);
    index.insert(normalized_name(place.node));
    index_blocks(block.children, place, index);
  }
}

// Writes the workspace's own spelling of a target package ("my-lib" where the
// reference said "my_lib") into each violation.
void restore_real_names(const Workspace& workspace, std::vector<RuleViolation>& violations) {
  std::unordered_map<std::string, std::string> real_names;
  // If two roots have the same normalised name, the later one supplies the spelling. A target that
  // matches no root keeps the one it has.
  for (const auto& root : workspace.roots) real_names[normalized_name(root.name)] = root.name;
  for (auto& violation : violations) {
    if (!violation.to.package) continue;
    auto found = real_names.find(normalized_name(*violation.to.package));
    if (found != real_names.end()) violation.to.package = found->second;
  }
}

}  // namespace

// Makes the file-local resolve_target available to other files. The raw path must have at least
// one segment, and the index must hold normalised names, as build_block_path_index makes them.
PathSegments resolve_reference_target(const PathSegments& raw, const BlockPathIndex& index) {
  return resolve_target(raw, index);
}

// Always returns at least one segment, which resolve_target relies on. The text a::b gives a and
// b, an empty text gives one empty segment, and a trailing separator adds an empty segment at the
// end.
PathSegments workspace_path_to_segments(std::string_view text) {
  PathSegments segments;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(kSeparator, start);
    if (at == std::string_view::npos) {
      segments.emplace_back(text.substr(start));
      return segments;
    }
    segments.emplace_back(text.substr(start, at - start));
    start = at + kSeparator.size();
  }
}

// Compares segment by segment, so a::b is a prefix of a::b::c. An empty prefix fits every path,
// and a prefix longer than the path fits none.
bool starts_with_prefix(const PathSegments& path, const PathSegments& prefix) {
  if (prefix.size() > path.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (!names_match(path[i], prefix[i])) return false;
  }
  return true;
}

// Keeps one entry per layer in the same order, so a position in the result is also a position in
// the configuration and in PlacedPackages.
std::vector<LayerWorkspacePaths> compile_layer_workspace_paths(const std::vector<Layer>& layers) {
  std::vector<LayerWorkspacePaths> compiled;
  compiled.reserve(layers.size());
  for (const auto& layer : layers) compiled.push_back({layer.name, layer.workspace_paths});
  return compiled;
}

// Looks at the layer first, the same precedence selector_matches uses, so the label names the part
// that was tested.
std::string selector_label(const DependencySelector& selector) {
  if (selector.layer) return *selector.layer;
  if (selector.workspace_path) return display_path(*selector.workspace_path);
  return "<empty>";
}

std::string rule_edge_label(const DependencyRule& rule) {
  return fmt::format("{} → {}", selector_label(rule.from), selector_label(rule.to));
}

// Suited to single questions: each call may go through the paths of a layer. RuleMatcher answers
// the same for many references and has to be changed along with this.
bool rule_matches(const PathSegments& from, const PathSegments& to, const DependencyRule& rule,
                  const std::vector<LayerWorkspacePaths>& layers, const PlacedPackages& placed) {
  return selector_matches(rule.from, from, layers, placed) && selector_matches(rule.to, to, layers, placed);
}

// Keeps the first edge for each node and the order of the rest. If two rules lead to core, only
// the reason of the earlier one survives.
void dedup_edges(std::vector<AllowedEdge>& edges) {
  std::unordered_set<std::string> seen;
  std::vector<AllowedEdge> kept;
  kept.reserve(edges.size());
  for (auto& edge : edges) {
    // The name is copied into the set before the edge is moved, so the move cannot disturb the
    // comparison.
    if (seen.insert(edge.node).second) kept.push_back(std::move(edge));
  }
  edges = std::move(kept);
}

std::vector<AllowedEdge> allowed_dependencies_of(const PathSegments& path,
                                                 const std::vector<DependencyRule>& rules,
                                                 const std::vector<LayerWorkspacePaths>& layers,
                                                 const PlacedPackages& placed) {
  std::vector<AllowedEdge> edges;
  for (const auto& rule : rules) {
    // Matches the path against the rule's source side only; the target side supplies the label.
    if (!selector_matches(rule.from, path, layers, placed)) continue;
    edges.push_back(AllowedEdge{selector_label(rule.to), rule_edge_label(rule)});
  }
  dedup_edges(edges);
  return edges;
}

// Builds the text in the order: layer of each side, why no rule applied, then what the source may
// use instead. The layers and the allowed edges are taken as given, so they should belong to the
// same two paths.
std::string describe_denied(const PathSegments& from, const PathSegments& to,
                            const std::optional<std::string>& from_layer,
                            const std::optional<std::string>& to_layer,
                            const std::vector<AllowedEdge>& allowed_from) {
  // Names the pair of layers only when both are known; if one is missing, the text points to an
  // explicit rule or a layer assignment.
  std::string first = from_layer && to_layer
                          ? fmt::format("No rule permits {} → {}.", *from_layer, *to_layer)
                          : std::string("Dependencies to or from unlayered code need an explicit "
                                        "rule or a layer assignment.");
  std::string second;
  if (allowed_from.empty()) {
    second = fmt::format("`{}` may not depend on anything under the current rules.",
                         display_path(from));
  } else {
    std::vector<std::string> targets;
    for (const auto& edge : allowed_from) {
      targets.push_back(fmt::format("{} ({})", edge.node, edge.reason));
    }
    second = fmt::format("Allowed targets from `{}`: {}.", display_path(from),
                         fmt::join(targets, ", "));
  }
  return fmt::format("{}; {}. {} {}", layer_description(from, from_layer),
                     layer_description(to, to_layer), first, second);
}

// Judges the two paths as given, without resolving the target to a block as the workspace check
// does.
DependencyVerdict check_dependency(const RuleConfig& rules, const PathSegments& from,
                                   const PathSegments& to, const PlacedPackages& placed) {
  auto layers = compile_layer_workspace_paths(rules.layers);
  DependencyVerdict verdict;
  // Set before the first return so that the verdict reports the layers whatever the outcome.
  verdict.from_layer = layer_of(from, layers, placed);
  verdict.to_layer = layer_of(to, layers, placed);
  // Needs both lists to be empty. With layers but no rules, the loop below finds nothing and the
  // dependency is denied.
  if (rules.rules.empty() && rules.layers.empty()) {
    verdict.allowed = true;
    verdict.reason = "No rules or layers configured — all dependencies are permitted.";
    return verdict;
  }
  // The first matching rule in configured order is the one reported, so reordering rules can
  // change the reason but not whether the dependency is allowed.
  for (const auto& rule : rules.rules) {
    if (!rule_matches(from, to, rule, layers, placed)) continue;
    verdict.allowed = true;
    verdict.matched_rule = rule;
    verdict.reason = rule.description ? fmt::format("Allowed by rule {} (\"{}\").",
                                                    rule_edge_label(rule), *rule.description)
                                      : fmt::format("Allowed by rule {}.", rule_edge_label(rule));
    return verdict;
  }
  verdict.allowed = false;
  verdict.reason = describe_denied(from, to, verdict.from_layer, verdict.to_layer,
                                   allowed_dependencies_of(from, rules.rules, layers, placed));
  return verdict;
}

Placement resolve_placement(const RuleConfig& rules, const PathSegments& path, const PlacedPackages& placed) {
  auto layers = compile_layer_workspace_paths(rules.layers);
  Placement placement;
  placement.layer = layer_of(path, layers, placed);
  placement.allowed_dependencies = allowed_dependencies_of(path, rules.rules, layers, placed);
  // The reverse of the allowed dependencies: the path is matched against each rule's target side,
  // and the source side becomes the label.
  for (const auto& rule : rules.rules) {
    if (!selector_matches(rule.to, path, layers, placed)) continue;
    placement.allowed_dependents.push_back(
        AllowedEdge{selector_label(rule.from), rule_edge_label(rule)});
  }
  dedup_edges(placement.allowed_dependents);
  return placement;
}

// Holds the package names themselves as well as all nested blocks, so resolve_target can look up
// whole paths in one set.
BlockPathIndex build_block_path_index(
    const std::vector<std::reference_wrapper<const BuildingBlock>>& packages) {
  BlockPathIndex index;
  for (const BuildingBlock& package : packages) {
    index.insert(normalized_name(package.name));
    index_blocks(package.children, module_names::package_place(package), index);
  }
  return index;
}

namespace {

// The one layer position that holds every own non-test file of `package`;
// none when they lie in several layers, in none, or there are none.
std::optional<std::size_t> layer_of_own_files(const GoPackageFiles& package, const LayerPathIndex& index) {
  // The set holds views into the package's own test file names, so it may not outlive the package.
  std::unordered_set<std::string_view> tests;
  for (const auto& [file, lines] : package.test_files) tests.insert(file);
  std::optional<std::size_t> found;
  for (const std::string& file : package.files) {
    if (tests.contains(file)) continue;
    const std::vector<char> inside = index.memberships(workspace_path_to_segments(file));
    std::optional<std::size_t> only;
    for (std::size_t l = 0; l < inside.size(); ++l) {
      if (!inside[l]) continue;
      // A file inside two layers leaves the package without a layer, even if the other files
      // agree.
      if (only) return std::nullopt;
      only = l;
    }
    // Each file must lie in exactly one layer, and in the same one as the files before it. Files
    // in layers 1 and 1 give 1, while 1 and 2, or 1 and none, give nothing.
    if (!only || (found && *found != *only)) return std::nullopt;
    found = only;
  }
  return found;
}

}  // namespace

// Gives a Go package a layer by its files where its name alone could mislead. Packages left out of
// the result are matched by their path as usual.
PlacedPackages place_go_packages(const Workspace& workspace, const std::vector<Layer>& layers) {
  PlacedPackages placed;
  if (layers.empty()) return placed;
  const LayerPathIndex index(compile_layer_workspace_paths(layers));
  for (const BuildingBlock& module : workspace.packages()) {
    if (module.language != Language::Go) continue;
    const std::vector<GoPackageFiles> packages = go_packages_of(module);
    // Sorted, because the search for packages below another one relies on lower_bound.
    std::set<std::string> names;
    for (const GoPackageFiles& package : packages) names.insert(normalized_name(package.name));
    for (const GoPackageFiles& package : packages) {
      std::string name = normalized_name(package.name);
      const std::string below = name + std::string(kSeparator);
      // Finds the first name not less than the package name plus separator. Among app, app::db and
      // apple, the search for app:: lands on app::db, so app holds another package; apple does not
      // count because it lacks the separator.
      const auto next = names.lower_bound(below);
      const bool holds_packages = next != names.end() && next->starts_with(below);
      // Its own test files are built apart from it too, and a layering may
      // list them apart.
      if (!holds_packages && package.test_files.empty()) continue;
      // No entry is made when the files disagree. If a name is already present, emplace keeps the
      // earlier layer.
      if (const auto layer = layer_of_own_files(package, index)) placed.emplace(std::move(name), *layer);
    }
  }
  return placed;
}

ValidationResult find_rule_violations(const Workspace& workspace, const RuleConfig& rules) {
  // With nothing configured the result is empty and its counts stay zero, as no reference is
  // looked at. With layers but no rules, every reference that is not external becomes a violation.
  if (rules.rules.empty() && rules.layers.empty()) return {};
  auto packages = workspace.packages();
  auto layers = compile_layer_workspace_paths(rules.layers);
  // Both the compiled layers and the placements come from rules.layers, so their positions agree.
  RuleMatcher matcher(rules.rules, layers, place_go_packages(workspace, rules.layers));
  // The block index must be complete before the walk, because a reference may point to a package
  // that is visited later.
  CheckContext context{matcher, workspace.package_names(), build_block_path_index(packages), {}, {}};
  for (const BuildingBlock& package : packages) {
    validate_modules(context, package.children, package, module_names::package_place(package));
  }
  // Runs last, since it rewrites the targets of violations that the walk has already collected.
  restore_real_names(workspace, context.result.violations);
  // A member is not moved out on return by itself; without the explicit move the whole list of
  // violations would be copied.
  return std::move(context.result);
}

}  // namespace vireloom::validation
