#pragma once
// Questions asked before a change is made, about one dependency or one block:
// may this import be added (rules and cycles together), is this dependency
// allowed, where does this node belong, which references stand behind a
// dependency, would a new dependency close a loop, and what is the full
// context of a block. Each answer is a record (what `--format json` prints)
// and its Markdown.
//
// Endpoints are text from the user. They are only ever compared with the
// scanned model; nothing named by an endpoint is opened.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "analysis/error.h"
#include "analysis/scan.h"
#include "config_io/types.h"
#include "core/block_context.h"
#include "core/dependency_evidence.h"
#include "core/language.h"
#include "core/validation/records.h"
#include "core/validation/rules.h"
#include "core/workspace.h"

namespace vireloom::analysis::preflight {

using vireloom::validation::PathSegments;
using vireloom::validation::RuleConfig;

// Shown where check-import finds no rule set: rule enforcement is off. It
// names `config_file`, the file the rules would be read from.
std::string no_rules_notice(std::string_view config_file);

// ---- endpoints and rule sets -------------------------------------------

// Split at "::", each piece trimmed of Unicode white space, empty pieces
// dropped.
PathSegments to_segments(std::string_view text);

// A layer name (exact) stands for the layer's first workspace path; any other
// text is a workspace path.
std::expected<PathSegments, AnalysisError> resolve_endpoint(const std::vector<vireloom::validation::Layer>& layers,
                                                            std::string_view text);

// How an endpoint may name a place of the scan. The evidence search lets the
// package segment be left out ("src::api" for "web::src::api"); the context,
// cycle and rule checks compare whole workspace paths.
enum class PackageSegment { Required, MayBeOmitted };

// A source-file path relative to `root` becomes the "::"-joined names of the
// scanned block with that path; a text without "/", or whose first "::"
// segment is a workspace package's name (scoped names hold a "/"), is
// returned as it is when it can match something: a block or a place inside
// one, or a package that a reference names. Anything else is an error, so a
// misspelt endpoint is never answered as a block that nothing touches.
std::expected<std::string, AnalysisError> resolve_import_endpoint(
    const scan::ScanContext& context, const std::filesystem::path& root, std::string_view text,
    PackageSegment package_segment = PackageSegment::Required);

// The joined names of the first block whose path equals `relative` (component
// by component), searching each package depth first, packages in ascending
// byte order of their names.
std::optional<std::string> find_block_by_path(
    const std::vector<std::reference_wrapper<const BuildingBlock>>& packages, const std::filesystem::path& root,
    std::string_view relative);

// All rules of the configuration merged; the empty rule set without one.
std::expected<RuleConfig, AnalysisError> load_rule_config(const std::filesystem::path& root);

// The rule set that governs an endpoint: the flat one in a workspace without
// language groups, else the entry of the group whose packages hold the
// endpoint's first segment (none: the empty rule set).
RuleConfig rule_config_for_endpoint(const Workspace& workspace, const std::optional<config_io::ConfigFile>& config,
                                    std::optional<Language> language, std::string_view endpoint);

// ---- reports -------------------------------------------------------------

struct ImportCheck {
  bool allowed = false;
  // None: the rule set had neither layers nor rules, so nothing was checked.
  std::optional<vireloom::validation::DependencyVerdict> rule;
  vireloom::validation::CycleVerdict cycle;
  std::string resolved_from;
  std::string resolved_to;
  std::string markdown;
};

struct DependencyCheck {
  vireloom::validation::DependencyVerdict verdict;
  std::string markdown;
};

struct PlacementReport {
  vireloom::validation::Placement placement;
  std::string markdown;
};

struct DependencyExplanation {
  dependency_evidence::DependencyEvidence evidence;
  std::string markdown;
};

struct CycleCheck {
  vireloom::validation::CycleVerdict verdict;
  // The endpoints after resolution, as the verdict was computed for them.
  std::string resolved_from;
  std::string resolved_to;
  std::string markdown;
};

struct BlockContextReport {
  block_context::BlockContext context;
  std::string markdown;
};

// ---- operations ----------------------------------------------------------

std::expected<ImportCheck, AnalysisError> check_import(const std::filesystem::path& root,
                                                       std::optional<Language> language,
                                                       scan::IgnoreList ignore_paths, std::string_view from,
                                                       std::string_view to);

// Reads the configuration only; scans nothing.
std::expected<DependencyCheck, AnalysisError> check_dependency(const std::filesystem::path& root,
                                                               std::string_view from, std::string_view to);

// Reads the configuration only; scans nothing.
std::expected<PlacementReport, AnalysisError> placement(const std::filesystem::path& root, std::string_view node);

std::expected<DependencyExplanation, AnalysisError> explain_dependency(const std::filesystem::path& root,
                                                                       std::optional<Language> language,
                                                                       scan::IgnoreList ignore_paths,
                                                                       std::string_view from,
                                                                       std::string_view to);

// Both endpoints are resolved as `check_import` resolves them, so a file path
// that would close a loop is answered for the block it names.
std::expected<CycleCheck, AnalysisError> would_create_cycle(const std::filesystem::path& root,
                                                            std::optional<Language> language,
                                                            scan::IgnoreList ignore_paths, std::string_view from,
                                                            std::string_view to);

std::expected<BlockContextReport, AnalysisError> block_context(const std::filesystem::path& root,
                                                               std::optional<Language> language,
                                                               scan::IgnoreList ignore_paths,
                                                               std::string_view node);

// {"allowed", "rule": {"status": "checked", "verdict"} or {"status":
// "no_rules_configured"}, "cycle", "resolved_from", "resolved_to"}.
nlohmann::ordered_json to_json(const ImportCheck& check);

}  // namespace vireloom::analysis::preflight
