#pragma once
// One-call validation of a workspace directory: load the configuration, scan,
// check the rules and find circular dependencies, with the Markdown report.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/error.h"
#include "analysis/scan.h"
#include "core/language.h"
#include "core/validation/records.h"
#include "core/validation/rule_check.h"

namespace vireloom::analysis::validation {

struct ValidationReport {
  // Violations and counts over all language groups.
  vireloom::validation::ValidationResult rule_result;
  std::vector<vireloom::validation::CircularDependency> circles;
  std::string markdown;
  // Whether the directory had a configuration file; without one no rule was
  // checked.
  bool config_found = false;
};

struct CirclesReport {
  std::vector<vireloom::validation::CircularDependency> circles;
  std::string markdown;
};

// Rules and circular dependencies. A multi-language workspace checks each
// language group against that language's `workspaces` entry, or against the
// top-level rules when the language has no entry; otherwise the flat rule set
// (`scan::flat_rule_config`) applies.
std::expected<ValidationReport, AnalysisError> validate(const std::filesystem::path& path,
                                                        std::optional<Language> language,
                                                        scan::IgnoreList ignore_paths);

// The circles of an already scanned workspace and their Markdown.
CirclesReport circles_report(const Workspace& workspace);

// Circular dependencies only. The configuration is still loaded (its ignore
// paths take part in the scan, and a broken file is still a `Config` error).
std::expected<CirclesReport, AnalysisError> check_circles(const std::filesystem::path& path,
                                                          std::optional<Language> language,
                                                          scan::IgnoreList ignore_paths);

// The rule check of `validate` on an already scanned workspace.
vireloom::validation::ValidationResult check_rules(const Workspace& workspace,
                                                   const config_io::ConfigFile& config,
                                                   std::optional<Language> language);

}  // namespace vireloom::analysis::validation
