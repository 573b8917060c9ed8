/*
 * Turns a workspace directory into a validation report or a circles report. `validate` and
 * `check_circles` both start with `scan::load_and_scan` and hand its error back unchanged; after
 * that the work is done on the scanned workspace, first by the engine's checks and then by its
 * Markdown renderers. `check_rules` decides between checking language by language and checking the
 * workspace as a whole.
 */
#include "analysis/validation.h"

#include <utility>

#include "core/validation/circles.h"
#include "core/validation/markdown.h"

namespace vireloom::analysis::validation {
namespace {

namespace engine = vireloom::validation;

// Each language group against its own `workspaces` entry, or the top-level
// rules when it has none; totals summed and violations kept in group order.
engine::ValidationResult check_groups(const std::vector<BuildingBlock>& groups,
                                      const config_io::ConfigFile& config) {
  engine::ValidationResult total;
  for (const auto& group : groups) {
    // The group's children become the roots, so the engine sees one language at a time and the
    // group block itself is not part of the checked tree.
    const Workspace group_workspace{group.children};
    auto result = engine::find_rule_violations(group_workspace, config.group_rule_config(group.name));
    // Moves the violations out of `result`; the two counts read below are separate members and
    // keep their values.
    total.violations.insert(total.violations.end(), std::make_move_iterator(result.violations.begin()),
                            std::make_move_iterator(result.violations.end()));
    total.dependencies_checked += result.dependencies_checked;
    total.dependencies_allowed += result.dependencies_allowed;
  }
  return total;
}

}  // namespace

engine::ValidationResult check_rules(const Workspace& workspace, const config_io::ConfigFile& config,
                                     std::optional<Language> language) {
  // With groups present, `language` plays no part: each group finds its rules by its own name.
  if (const auto groups = workspace.groups()) return check_groups(groups->get(), config);
  return engine::find_rule_violations(workspace, scan::flat_rule_config(config, language));
}

std::expected<ValidationReport, AnalysisError> validate(const std::filesystem::path& path,
                                                        std::optional<Language> language,
                                                        scan::IgnoreList ignore_paths) {
  auto context = scan::load_and_scan(path, language, std::move(ignore_paths));
  if (!context) return std::unexpected(std::move(context.error()));

  ValidationReport report;
  report.config_found = context->config.has_value();
  // Without a configuration `rule_result` keeps its default value, and the report is still
  // rendered from it.
  if (context->config) report.rule_result = check_rules(context->workspace, *context->config, language);
  // Searches the whole workspace at once, not group by group as the rule check does.
  report.circles = engine::find_circular_deps(context->workspace);
  // Must come last, since the text is made from the two results filled in above.
  report.markdown = engine::render_validation_markdown(report.rule_result, report.circles);
  return report;
}

std::expected<CirclesReport, AnalysisError> check_circles(const std::filesystem::path& path,
                                                          std::optional<Language> language,
                                                          scan::IgnoreList ignore_paths) {
  auto context = scan::load_and_scan(path, language, std::move(ignore_paths));
  if (!context) return std::unexpected(std::move(context.error()));
  return circles_report(context->workspace);
}

CirclesReport circles_report(const Workspace& workspace) {
  CirclesReport report;
  report.circles = engine::find_circular_deps(workspace);
  report.markdown = engine::render_circles_markdown(report.circles);
  return report;
}

}  // namespace vireloom::analysis::validation
