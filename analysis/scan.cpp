/*
 * Turns a workspace directory into a scanned model together with its configuration, and picks the
 * rule set for a workspace without groups. Loading comes first because the configuration adds to
 * the ignore list that the scan needs. Both scanning functions return failures as values, marked
 * as configuration or scan errors.
 */
#include "analysis/scan.h"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/file_read.h"
#include "config_io/read.h"
#include "core/text.h"
#include "scanner/factory.h"

namespace vireloom::analysis::scan {
namespace {

namespace fs = std::filesystem;

// A workspace path that names no directory is said so plainly, instead of
// being scanned as an empty tree ("No supported language detected").
std::optional<std::string> not_a_workspace(const fs::path& path) {
  // With an error code, `status` reports failure without throwing. It follows symbolic links, so a
  // link to a directory is accepted.
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  const std::string shown = text::lossy_utf8(path.native());
  // Tested before `error`, which may also be set for a missing path and would give the less
  // helpful message.
  if (status.type() == fs::file_type::not_found) return fmt::format("Workspace path does not exist: {}", shown);
  if (error) return fmt::format("Workspace path cannot be read: {}: {}", shown, file_read::os_message(error));
  if (!fs::is_directory(status)) return fmt::format("Workspace path is not a directory: {}", shown);
  return std::nullopt;
}

}  // namespace

std::expected<ScanContext, AnalysisError> load_and_scan(const std::filesystem::path& path,
                                                        std::optional<Language> language,
                                                        IgnoreList ignore_paths) {
  auto config = config_io::load_config(path);
  if (!config) return std::unexpected(AnalysisError::config(config.error().message));
  auto merged = config_io::merge_ignore_paths(std::move(ignore_paths), *config);
  auto workspace = scan_with_ignores(path, language, std::move(merged));
  if (!workspace) return std::unexpected(std::move(workspace.error()));
  // The configuration is moved out only here, since the merge above still reads it.
  return ScanContext{std::move(*workspace), std::move(*config)};
}

std::expected<Workspace, AnalysisError> scan_with_ignores(const std::filesystem::path& path,
                                                          std::optional<Language> language,
                                                          IgnoreList ignore_paths) {
  if (auto refusal = not_a_workspace(path)) return std::unexpected(AnalysisError::scan(std::move(*refusal)));
  scanner::ScanConfig options;
  options.package_filter = std::nullopt;
  options.ignore_paths = std::move(ignore_paths);
  options.include_tests = true;
  options.nested_scan = false;
  // Without a language, the scanner covers all it detects.
  auto workspace = language ? scanner::ScannerFactory::scan_workspace_with_language(path, *language, options)
                            : scanner::ScannerFactory::scan_workspace(path, options);
  if (!workspace) return std::unexpected(AnalysisError::scan(workspace.error().message));
  return std::move(*workspace);
}

validation::RuleConfig flat_rule_config(const config_io::ConfigFile& config,
                                        std::optional<Language> language) {
  auto top_level = config.rule_config();
  // One layer or one rule at the top level is enough to win, and the two sets are never merged.
  // With a single top-level rule and no layers, the language's own layers are ignored.
  if (!top_level.layers.empty() || !top_level.rules.empty() || !language) return top_level;
  return config.rule_config_for(identifier(*language));
}

}  // namespace vireloom::analysis::scan
