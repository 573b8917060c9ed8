#include "analysis/preflight.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "config_io/read.h"
#include "core/log.h"
#include "core/module_names.h"
#include "core/path_text.h"
#include "core/text.h"
#include "core/validation/circles.h"
#include "core/validation/markdown.h"
#include "core/validation/rule_check.h"

namespace vireloom::analysis::preflight {
namespace {

namespace engine = vireloom::validation;

constexpr std::string_view kSeparator = "::";

// What follows `root` in `path` when the path begins with it, component by
// component; else the path itself. The default root "." thus drops a leading
// "./".
std::string relative_to_root(std::string_view path, std::string_view root) {
  if (auto stripped = path_text::strip_prefix(path, root)) return std::move(*stripped);
  return std::string(path);
}

// A block before its children, children in stored order; blocks with an empty
// path are never matched, but their children are searched. A match answers
// the block's node as every analysis names it.
bool walk(const std::vector<BuildingBlock>& blocks, const module_names::Place& parent, std::string_view root,
          std::string_view relative, std::string& found) {
  for (const BuildingBlock& block : blocks) {
    module_names::Place place = module_names::child_place(parent, block);
    if (!block.path.empty() && path_text::equal(relative_to_root(block.path, root), relative)) {
      found = std::move(place.node);
      return true;
    }
    if (walk(block.children, place, root, relative, found)) return true;
  }
  return false;
}

// A source file whose block does not carry the file's path: the Java and
// Kotlin scanners give a class the path of its package's folder and its own
// name, the Python scanner gives every module its package's path. Such a block
// still tells where its code lives through its names, which follow the folders
// (a Python module's names are its folders below the source root, a Java
// class's names its package). A block that records its file has the file's
// extension in its path and is found by that path alone.
class FileByNames {
 public:
  // `relative` is the file's path relative to the root, with its extension.
  explicit FileByNames(std::string_view relative)
      : relative_(relative),
        pieces_(path_text::components(relative)),
        stem_(path_text::file_stem(relative)),
        file_name_(path_text::file_name(relative)) {}

  // The node of the block whose names agree with the most trailing folders of
  // the file (its own name first, "-" and "_" alike), among the blocks without
  // children of packages whose folder holds the file; none when no block
  // agrees or two different ones agree equally well.
  std::optional<std::string> find(const Workspace& workspace, std::string_view root) {
    for (const BuildingBlock& package : workspace.packages()) {
      if (!path_text::strip_prefix(relative_, relative_to_root(package.path, root))) continue;
      visit(package.children, module_names::package_place(package));
    }
    if (best_score_ == 0 || ambiguous_) return std::nullopt;
    return best_;
  }

 private:
  void visit(const std::vector<BuildingBlock>& blocks, const module_names::Place& parent) {
    for (const BuildingBlock& block : blocks) {
      module_names::Place place = module_names::child_place(parent, block);
      if (!block.children.empty()) {
        visit(block.children, place);
        continue;
      }
      if (path_text::extension(block.path)) continue;
      consider(std::move(place.node));
    }
  }

  void consider(std::string node) {
    const PathSegments names = split_node(node);
    std::size_t score = 0;
    if (!names.empty() && (names_match(names.back(), stem_) || names_match(names.back(), file_name_))) {
      score = 1;
      while (score < names.size() && score < pieces_.size() &&
             names_match(names[names.size() - 1 - score], pieces_[pieces_.size() - 1 - score])) {
        ++score;
      }
    }
    if (score == 0 || score < best_score_) return;
    if (score == best_score_) {
      ambiguous_ = ambiguous_ || node != best_;
      return;
    }
    best_score_ = score;
    best_ = std::move(node);
    ambiguous_ = false;
  }

  static PathSegments split_node(std::string_view node) {
    PathSegments names;
    std::size_t start = 0;
    while (true) {
      const std::size_t at = node.find(kSeparator, start);
      names.emplace_back(node.substr(start, at == std::string_view::npos ? at : at - start));
      if (at == std::string_view::npos) return names;
      start = at + kSeparator.size();
    }
  }

  std::string_view relative_;
  std::vector<std::string_view> pieces_;
  std::string_view stem_;
  std::string_view file_name_;
  std::size_t best_score_ = 0;
  std::string best_;
  bool ambiguous_ = false;
};

// A text names a file when it holds no "::" and its last component has an
// extension ("src/app.py", "Gson.java").
bool looks_like_a_file(std::string_view text) {
  return text.find(kSeparator) == std::string_view::npos && path_text::extension(text).has_value();
}

bool has_rules(const RuleConfig& rules) { return !rules.layers.empty() || !rules.rules.empty(); }

// Whether a `pkg::module` text can match anything at all: a block of the scan
// or a place inside one (a module not written yet), or a package that a
// reference names (an outside library the code already imports). Each of
// these begins with a package name, so the first segment decides; with the
// package segment left out it may also name a block directly below a package
// or the first module segment of a reference.
bool names_a_known_place(const Workspace& workspace, std::string_view text, PackageSegment package_segment) {
  const PathSegments segments = to_segments(text);
  if (segments.empty()) return false;
  const std::string first = normalized_name(segments.front());
  const auto is_first = [&first](std::string_view name) { return normalized_name(name) == first; };
  const auto first_module_segment = [](std::string_view module_path) {
    return module_path.substr(0, module_path.find(kSeparator));
  };
  const bool omitted_allowed = package_segment == PackageSegment::MayBeOmitted;

  std::vector<const BuildingBlock*> pending;
  for (const BuildingBlock& package : workspace.packages()) {
    if (is_first(package.name)) return true;
    for (const BuildingBlock& child : package.children) {
      if (omitted_allowed && is_first(first_module_segment(child.name))) return true;
    }
    pending.push_back(&package);
  }
  // Every reference below every package, the package's own included.
  while (!pending.empty()) {
    const BuildingBlock& block = *pending.back();
    pending.pop_back();
    for (const DependencyReference& reference : block.dependencies) {
      if (is_first(reference.package)) return true;
      if (omitted_allowed && reference.module_path && is_first(first_module_segment(*reference.module_path))) {
        return true;
      }
    }
    for (const BuildingBlock& child : block.children) pending.push_back(&child);
  }
  return false;
}

std::string root_text(const std::filesystem::path& root) { return root.generic_string(); }

}  // namespace

PathSegments to_segments(std::string_view text) {
  PathSegments segments;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(kSeparator, start);
    const std::string_view piece = text::trim(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (!piece.empty()) segments.emplace_back(piece);
    if (at == std::string_view::npos) return segments;
    start = at + kSeparator.size();
  }
}

std::expected<PathSegments, AnalysisError> resolve_endpoint(const std::vector<engine::Layer>& layers,
                                                            std::string_view text) {
  for (const engine::Layer& layer : layers) {
    if (layer.name != text) continue;
    if (!layer.workspace_paths.empty() && !layer.workspace_paths.front().empty()) {
      return layer.workspace_paths.front();
    }
    return std::unexpected(
        AnalysisError::other(fmt::format("Layer `{}` has no workspace paths, so it cannot be resolved.", text)));
  }
  PathSegments segments = to_segments(text);
  if (segments.empty()) {
    return std::unexpected(AnalysisError::other(
        fmt::format("`{}` is not a valid workspace path (expected something like `apps::web`).", text)));
  }
  return segments;
}

std::optional<std::string> find_block_by_path(
    const std::vector<std::reference_wrapper<const BuildingBlock>>& packages, const std::filesystem::path& root,
    std::string_view relative) {
  const std::string root_string = root_text(root);
  // The first package in workspace order that holds the path answers.
  for (const BuildingBlock& package : packages) {
    if (!package.path.empty() && path_text::equal(relative_to_root(package.path, root_string), relative)) {
      return package.name;
    }
    std::string found;
    if (walk(package.children, module_names::package_place(package), root_string, relative, found)) return found;
  }
  return std::nullopt;
}

std::expected<std::string, AnalysisError> resolve_import_endpoint(const scan::ScanContext& context,
                                                                  const std::filesystem::path& root,
                                                                  std::string_view text,
                                                                  PackageSegment package_segment) {
  const std::string relative = relative_to_root(text, root_text(root));
  if (auto found = find_block_by_path(context.workspace.packages(), root, relative)) return std::move(*found);
  if (looks_like_a_file(text)) {
    if (auto found = FileByNames(relative).find(context.workspace, root_text(root))) return std::move(*found);
  }
  // Scoped package names ("@scope/name") hold a "/" too: a text whose first
  // segment names a workspace package is a `pkg::module` name, not a path.
  const std::string first_segment(text.substr(0, text.find(kSeparator)));
  if (text.find('/') != std::string_view::npos && !context.workspace.package_names().contains(first_segment)) {
    return std::unexpected(AnalysisError::other(fmt::format(
        "`{}` looks like a file path, but no scanned building block has that path. Pass a path relative to the "
        "workspace root, or a `pkg::module` name.",
        text)));
  }
  // A misspelt name would otherwise be answered as a block that nothing
  // touches: an empty context, no evidence, an import that looks safe.
  if (!names_a_known_place(context.workspace, text, package_segment)) {
    return std::unexpected(AnalysisError::other(fmt::format(
        "`{}` names no scanned building block and no package that the workspace references. Pass a `pkg::module` "
        "name of the scan, or a path relative to the workspace root.",
        text)));
  }
  return std::string(text);
}

std::expected<RuleConfig, AnalysisError> load_rule_config(const std::filesystem::path& root) {
  auto config = config_io::load_config(root);
  if (!config) return std::unexpected(AnalysisError::config(config.error().message));
  if (!*config) return RuleConfig{};
  return (*config)->merged_rule_config();
}

RuleConfig rule_config_for_endpoint(const Workspace& workspace, const std::optional<config_io::ConfigFile>& config,
                                    std::optional<Language> language, std::string_view endpoint) {
  if (!config) return RuleConfig{};
  const auto groups = workspace.groups();
  if (!groups) return scan::flat_rule_config(*config, language);
  const std::string first_segment(endpoint.substr(0, endpoint.find(kSeparator)));
  for (const BuildingBlock& group : groups->get()) {
    const Workspace group_workspace{group.children};
    if (group_workspace.package_names().contains(first_segment)) return config->group_rule_config(group.name);
  }
  return RuleConfig{};
}

namespace {

// The scanned workspace with both ends of an asked-about edge resolved.
struct ScannedEdge {
  scan::ScanContext context;
  std::string from;
  std::string to;
};

std::expected<ScannedEdge, AnalysisError> scan_edge(const std::filesystem::path& root,
                                                    std::optional<Language> language,
                                                    scan::IgnoreList ignore_paths,
                                                    std::string_view from, std::string_view to,
                                                    PackageSegment package_segment = PackageSegment::Required) {
  auto context = scan::load_and_scan(root, language, std::move(ignore_paths));
  if (!context) return std::unexpected(std::move(context.error()));
  auto resolved_from = resolve_import_endpoint(*context, root, from, package_segment);
  if (!resolved_from) return std::unexpected(std::move(resolved_from.error()));
  auto resolved_to = resolve_import_endpoint(*context, root, to, package_segment);
  if (!resolved_to) return std::unexpected(std::move(resolved_to.error()));
  return ScannedEdge{std::move(*context), std::move(*resolved_from), std::move(*resolved_to)};
}

}  // namespace

namespace {

// How to turn enforcement on; the close of both no-rules notices.
std::string enable_rules_advice(std::string_view config_file) {
  return fmt::format(
      "Define layers and rules in `{}` to enable enforcement — `suggest-layers` proposes a ready-made, "
      "violation-free layering derived from the actual dependency graph, and the `architecture` tool shows the "
      "current structure.",
      config_file);
}

// check-dependency reads the configuration only: it must not claim a cycle
// check, and points to the commands that make one.
std::string check_dependency_no_rules_notice(std::string_view config_file) {
  return fmt::format(
      "No dependency rules or layers are configured in `{}`, so rule enforcement is off, and `check-dependency` "
      "makes no cycle check — run `would-create-cycle` or `check-import` for one. {}",
      config_file, enable_rules_advice(config_file));
}

}  // namespace

std::string no_rules_notice(std::string_view config_file) {
  return fmt::format(
      "No dependency rules or layers are configured in `{}`, so rule enforcement is off and only the structural "
      "cycle check ran. {}",
      config_file, enable_rules_advice(config_file));
}

std::expected<ImportCheck, AnalysisError> check_import(const std::filesystem::path& root,
                                                       std::optional<Language> language,
                                                       scan::IgnoreList ignore_paths, std::string_view from,
                                                       std::string_view to) {
  auto edge = scan_edge(root, language, std::move(ignore_paths), from, to);
  if (!edge) return std::unexpected(std::move(edge.error()));

  const RuleConfig rules = rule_config_for_endpoint(edge->context.workspace, edge->context.config, language, edge->from);
  ImportCheck check;
  if (has_rules(rules)) {
    check.rule = engine::check_dependency(rules, to_segments(edge->from), to_segments(edge->to),
                                          engine::place_go_packages(edge->context.workspace, rules.layers));
  }
  check.cycle = engine::would_create_cycle(edge->context.workspace, edge->from, edge->to);
  check.allowed = (!check.rule || check.rule->allowed) && !check.cycle.creates_cycle;

  const std::string_view title = !check.allowed ? "DENIED — do not add this import"
                                 : check.rule   ? "ALLOWED"
                                                : "ALLOWED (no dependency rules configured; cycle check only)";
  const std::string rule_section =
      check.rule ? engine::render_dependency_verdict_markdown(*check.rule, edge->from, edge->to)
                 : fmt::format("{}\n", no_rules_notice(config_io::config_file_name(root)));
  const std::string cycle_section = engine::render_cycle_verdict_markdown(check.cycle, edge->from, edge->to);
  check.markdown = fmt::format("# {}: {} → {}\n\n{}\n{}", title, edge->from, edge->to, rule_section,
                               cycle_section);
  check.resolved_from = std::move(edge->from);
  check.resolved_to = std::move(edge->to);
  return check;
}

std::expected<DependencyCheck, AnalysisError> check_dependency(const std::filesystem::path& root,
                                                               std::string_view from, std::string_view to) {
  auto rules = load_rule_config(root);
  if (!rules) return std::unexpected(std::move(rules.error()));
  auto from_segments = resolve_endpoint(rules->layers, from);
  if (!from_segments) return std::unexpected(std::move(from_segments.error()));
  auto to_segments_ = resolve_endpoint(rules->layers, to);
  if (!to_segments_) return std::unexpected(std::move(to_segments_.error()));

  DependencyCheck check;
  check.verdict = engine::check_dependency(*rules, *from_segments, *to_segments_);
  check.markdown = engine::render_dependency_verdict_markdown(check.verdict, from, to);
  if (!has_rules(*rules)) {
    check.markdown += fmt::format("\n{}\n", check_dependency_no_rules_notice(config_io::config_file_name(root)));
  }
  return check;
}

std::expected<PlacementReport, AnalysisError> placement(const std::filesystem::path& root, std::string_view node) {
  auto rules = load_rule_config(root);
  if (!rules) return std::unexpected(std::move(rules.error()));
  auto segments = resolve_endpoint(rules->layers, node);
  if (!segments) return std::unexpected(std::move(segments.error()));

  PlacementReport report;
  report.placement = engine::resolve_placement(*rules, *segments);
  report.markdown = engine::render_placement_markdown(report.placement, node);
  return report;
}

std::expected<DependencyExplanation, AnalysisError> explain_dependency(const std::filesystem::path& root,
                                                                       std::optional<Language> language,
                                                                       scan::IgnoreList ignore_paths,
                                                                       std::string_view from,
                                                                       std::string_view to) {
  auto edge = scan_edge(root, language, std::move(ignore_paths), from, to, PackageSegment::MayBeOmitted);
  if (!edge) return std::unexpected(std::move(edge.error()));

  DependencyExplanation explanation;
  explanation.evidence = dependency_evidence::collect_dependency_evidence(
      edge->context.workspace, to_segments(edge->from), to_segments(edge->to));
  explanation.markdown = explanation.evidence.to_markdown();
  return explanation;
}

std::expected<CycleCheck, AnalysisError> would_create_cycle(const std::filesystem::path& root,
                                                            std::optional<Language> language,
                                                            scan::IgnoreList ignore_paths, std::string_view from,
                                                            std::string_view to) {
  // A file path must be answered for the block it names: left unresolved it
  // matches no node, and an edge that does close a loop would pass as safe.
  auto edge = scan_edge(root, language, std::move(ignore_paths), from, to);
  if (!edge) return std::unexpected(std::move(edge.error()));

  CycleCheck check;
  check.verdict = engine::would_create_cycle(edge->context.workspace, edge->from, edge->to);
  check.markdown = engine::render_cycle_verdict_markdown(check.verdict, edge->from, edge->to);
  check.resolved_from = std::move(edge->from);
  check.resolved_to = std::move(edge->to);
  return check;
}

std::expected<BlockContextReport, AnalysisError> block_context(const std::filesystem::path& root,
                                                               std::optional<Language> language,
                                                               scan::IgnoreList ignore_paths,
                                                               std::string_view node) {
  auto context = scan::load_and_scan(root, language, std::move(ignore_paths));
  if (!context) return std::unexpected(std::move(context.error()));
  auto resolved = resolve_import_endpoint(*context, root, node);
  if (!resolved) return std::unexpected(std::move(resolved.error()));

  const RuleConfig rules = rule_config_for_endpoint(context->workspace, context->config, language, *resolved);
  BlockContextReport report;
  report.context = block_context::block_context(context->workspace, rules, *resolved);
  if (!report.context.names_something) {
    log::warn("`{}` is no block of the scan; it is answered as a module not written yet", *resolved);
  }
  report.markdown = report.context.to_markdown();
  return report;
}

nlohmann::ordered_json to_json(const ImportCheck& check) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["allowed"] = check.allowed;
  nlohmann::ordered_json rule = nlohmann::ordered_json::object();
  if (check.rule) {
    rule["status"] = "checked";
    rule["verdict"] = engine::to_json(*check.rule);
  } else {
    rule["status"] = "no_rules_configured";
  }
  out["rule"] = std::move(rule);
  out["cycle"] = engine::to_json(check.cycle);
  out["resolved_from"] = check.resolved_from;
  out["resolved_to"] = check.resolved_to;
  return out;
}

}  // namespace vireloom::analysis::preflight
