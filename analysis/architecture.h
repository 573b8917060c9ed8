#pragma once
// One-call architecture analyses of a workspace directory: load the
// configuration, scan, then summarise the architecture or infer a layering,
// each with its Markdown.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "analysis/error.h"
#include "analysis/scan.h"
#include "core/architecture_view.h"
#include "core/language.h"
#include "core/layer_inference.h"

namespace vireloom::analysis::architecture {

// Deeper module levels add little for a reader and a lot of text.
inline constexpr std::uint8_t kMaxDepth = 4;

struct ArchitectureReport {
  // The whole workspace with all rules merged.
  architecture_view::ArchitectureView view;
  // Per language group with that group's rules when the workspace has groups.
  std::string markdown;
};

struct SuggestLayersReport {
  std::string markdown;
  layer_inference::LayerSuggestionResult result;
};

// The summary of an already scanned workspace. With language groups the
// Markdown has one section per group under that group's `workspaces` entry,
// while the view covers the whole workspace with all rules merged; without
// groups both use the flat rule set. `depth` above `kMaxDepth` counts as
// `kMaxDepth`.
ArchitectureReport summarize(const Workspace& workspace, const std::optional<config_io::ConfigFile>& config,
                             std::optional<Language> language, std::uint8_t depth);

// Loads, scans and summarises.
std::expected<ArchitectureReport, AnalysisError> architecture(const std::filesystem::path& path,
                                                              std::optional<Language> language,
                                                              scan::IgnoreList ignore_paths, std::uint8_t depth);

// Only top-level layers of the configuration count as layers the suggestion
// would replace.
std::expected<SuggestLayersReport, AnalysisError> suggest_layers(const std::filesystem::path& path,
                                                                 std::optional<Language> language,
                                                                 scan::IgnoreList ignore_paths);

}  // namespace vireloom::analysis::architecture
