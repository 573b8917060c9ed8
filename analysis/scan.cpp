#include "analysis/scan.h"

#include <utility>

#include "config_io/read.h"
#include "scanner/factory.h"

namespace vireloom::analysis::scan {

std::expected<ScanContext, AnalysisError> load_and_scan(const std::filesystem::path& path,
                                                        std::optional<Language> language,
                                                        IgnoreList ignore_paths) {
  auto config = config_io::load_config(path);
  if (!config) return std::unexpected(AnalysisError::config(config.error().message));
  auto merged = config_io::merge_ignore_paths(std::move(ignore_paths), *config);
  auto workspace = scan_with_ignores(path, language, std::move(merged));
  if (!workspace) return std::unexpected(std::move(workspace.error()));
  return ScanContext{std::move(*workspace), std::move(*config)};
}

std::expected<Workspace, AnalysisError> scan_with_ignores(const std::filesystem::path& path,
                                                          std::optional<Language> language,
                                                          IgnoreList ignore_paths) {
  scanner::ScanConfig options;
  options.package_filter = std::nullopt;
  options.ignore_paths = std::move(ignore_paths);
  options.include_tests = true;
  options.nested_scan = false;
  auto workspace = language ? scanner::ScannerFactory::scan_workspace_with_language(path, *language, options)
                            : scanner::ScannerFactory::scan_workspace(path, options);
  if (!workspace) return std::unexpected(AnalysisError::scan(workspace.error().message));
  return std::move(*workspace);
}

validation::RuleConfig flat_rule_config(const config_io::ConfigFile& config,
                                        std::optional<Language> language) {
  auto top_level = config.rule_config();
  if (!top_level.layers.empty() || !top_level.rules.empty() || !language) return top_level;
  return config.rule_config_for(identifier(*language));
}

}  // namespace vireloom::analysis::scan
