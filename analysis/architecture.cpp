/*
 * Turns a directory, or a workspace scanned earlier, into a report that pairs a structured result
 * with its Markdown. Both functions that take a path begin with `scan::load_and_scan` and hand its
 * error on unchanged, so a failed scan never reaches the analysis. From there `architecture`
 * passes workspace and configuration to `summarize`, which chooses rules and layout by whether the
 * workspace has groups, while `suggest_layers` goes to the layer inference.
 */
#include "analysis/architecture.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "config_io/read.h"

namespace vireloom::analysis::architecture {
namespace {

using architecture_view::ArchitectureView;

// The language's display name when the group is named by a language
// identifier; the group's own name otherwise.
std::string group_title(const std::string& name) {
  // "javascript" becomes "JavaScript", while a name such as "unlisted" comes back as it is.
  if (auto language = language_from_str(name)) return std::string(display_name(*language));
  return name;
}

}  // namespace

ArchitectureReport summarize(const Workspace& workspace, const std::optional<config_io::ConfigFile>& loaded,
                             std::optional<Language> language, std::uint8_t depth) {
  // A missing configuration becomes an empty one, so the rule lookups below need no separate case
  // for it.
  const config_io::ConfigFile config = loaded.value_or(config_io::ConfigFile{});
  const auto groups = workspace.groups();
  // A depth of 9 becomes 4; 0 stays 0.
  const std::uint8_t capped = std::min(depth, kMaxDepth);

  // `language` matters only without groups; with them the merged rules cover every language.
  const auto rules = groups ? config.merged_rule_config() : scan::flat_rule_config(config, language);
  ArchitectureReport report;
  report.view = ArchitectureView::summarize_with_depth(workspace, rules, capped);
  if (!groups) {
    report.markdown = report.view.to_markdown();
    return report;
  }
  report.markdown = "# Architecture\n";
  for (const BuildingBlock& group : groups->get()) {
    // Wrapping the children in their own workspace limits the view to this group.
    const Workspace group_workspace{group.children};
    const ArchitectureView group_view =
        ArchitectureView::summarize_with_depth(group_workspace, config.group_rule_config(group.name), capped);
    report.markdown += fmt::format("\n# Workspace: {}\n", group_title(group.name));
    // Only the sections are appended, because `to_markdown()` would repeat the "# Architecture"
    // heading for each group.
    report.markdown += group_view.config_sections_markdown();
    report.markdown += group_view.package_sections_markdown();
  }
  return report;
}

std::expected<ArchitectureReport, AnalysisError> architecture(const std::filesystem::path& path,
                                                              std::optional<Language> language,
                                                              scan::IgnoreList ignore_paths, std::uint8_t depth) {
  auto context = scan::load_and_scan(path, language, std::move(ignore_paths));
  if (!context) return std::unexpected(std::move(context.error()));
  return summarize(context->workspace, context->config, language, depth);
}

std::expected<SuggestLayersReport, AnalysisError> suggest_layers(const std::filesystem::path& path,
                                                                 std::optional<Language> language,
                                                                 scan::IgnoreList ignore_paths) {
  auto context = scan::load_and_scan(path, language, std::move(ignore_paths));
  if (!context) return std::unexpected(std::move(context.error()));
  const vireloom::validation::RuleConfig rules =
      context->config ? context->config->rule_config() : vireloom::validation::RuleConfig{};
  SuggestLayersReport report;
  report.result = layer_inference::suggest_layers(context->workspace, rules);
  report.markdown = report.result.to_markdown(config_io::config_file_name(path));
  return report;
}

}  // namespace vireloom::analysis::architecture
