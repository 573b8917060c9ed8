/*
 * Checks which rule set applies to a workspace, and what the entry points report for the fixture
 * directories. The helpers build two packages that import each other, and layers with a single
 * rule that permits one of the two directions, so each pair checked under that rule gives two
 * references, one allowed and one refused. The rule tests combine these pieces in memory, with
 * rules at the top level, under a language entry or both. The entry point tests read real
 * directories and cover errors, a missing configuration and a present one.
 */
#include "analysis/validation.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "analysis/scan.h"
#include "core/validation/markdown.h"

namespace vireloom::analysis {
namespace {

namespace fs = std::filesystem;
using config_io::ConfigFile;
using config_io::WorkspaceConfig;
using vireloom::validation::DependencyRule;
using vireloom::validation::Layer;

const fs::path kFixtures = fs::path(VIRELOOM_SOURCE_DIR) / "tests" / "fixtures" / "commands";

BuildingBlock package_importing(std::string name, std::string target, Language language) {
  auto package = BuildingBlock::with_path(name, name, BuildingBlockKind::Package, language);
  auto module = BuildingBlock::with_path("index", name + "/index", BuildingBlockKind::Module, language);
  module.dependencies.push_back(DependencyReference::with_location(
      DependencyReference::make(target, std::nullopt, "x"),
      SourceLocation{name + "/index.ts", 1, "import x from '" + target + "';"}));
  package.children.push_back(std::move(module));
  // The module has already been moved into the package, so the returned tree is complete by
  // itself.
  return package;
}

// web -> db and db -> web: with "ui may use data" only the second is refused.
std::vector<BuildingBlock> two_way_packages(Language language) {
  return {package_importing("web", "db", language), package_importing("db", "web", language)};
}

// Layer "ui" holds package `web` and layer "data" holds `db`; the names have to match those used
// in `two_way_packages`.
std::vector<Layer> ui_over_data() {
  return {Layer{"ui", std::nullopt, {{"web"}}}, Layer{"data", std::nullopt, {{"db"}}}};
}

// A single rule from "ui" to "data". Nothing is said about the way back, which is why db -> web is
// refused.
std::vector<DependencyRule> ui_may_use_data() {
  DependencyRule rule;
  rule.from.layer = "ui";
  rule.to.layer = "data";
  return {rule};
}

ConfigFile top_level_rules() {
  ConfigFile config;
  config.layers = ui_over_data();
  config.rules = ui_may_use_data();
  return config;
}

// Leaves the top-level layers and rules empty, so whatever is checked with this configuration
// comes from the "javascript" entry.
ConfigFile javascript_entry_rules() {
  ConfigFile config;
  config.workspaces["javascript"] = WorkspaceConfig{ui_over_data(), ui_may_use_data(), std::nullopt, {}};
  return config;
}

// The group is named by the language's identifier, the same text that keys `workspaces`; the rule
// lookup goes by this name.
BuildingBlock language_group(Language language, std::vector<BuildingBlock> children) {
  auto group = BuildingBlock::make(std::string(identifier(language)), BuildingBlockKind::Workspace, language);
  group.children = std::move(children);
  return group;
}

TEST(FlatRuleConfigTest, TopLevelFirstThenTheLanguagesEntry) {
  const auto top = top_level_rules();
  const auto entry = javascript_entry_rules();
  ConfigFile both = top;
  both.workspaces = entry.workspaces;
  // The extra rule gives the entry two rules against one at the top level. A result of one rule
  // therefore shows that the top level was taken whole; the entry alone would give 2 and a merge
  // 3.
  both.workspaces["javascript"].rules.push_back(DependencyRule{});

  // The last two columns are the expected numbers of layers and rules. The `config` pointers refer
  // to the local objects above, which live until the test ends.
  const struct {
    const char* name;
    const ConfigFile* config;
    std::optional<Language> language;
    std::size_t layers;
    std::size_t rules;
  } cases[] = {
      {"top level wins over an entry", &both, Language::JavaScript, 2, 1},
      {"empty top level, language entry used", &entry, Language::JavaScript, 2, 1},
      {"empty top level, no language", &entry, std::nullopt, 0, 0},
      {"empty top level, language without entry", &entry, Language::Python, 0, 0},
      {"top level without language", &top, std::nullopt, 2, 1},
  };
  // `name` is printed on a mismatch, since otherwise the failing row could not be told from the
  // others.
  for (const auto& c : cases) {
    const auto rules = scan::flat_rule_config(*c.config, c.language);
    EXPECT_EQ(rules.layers.size(), c.layers) << c.name;
    EXPECT_EQ(rules.rules.size(), c.rules) << c.name;
  }
}

TEST(CheckRulesTest, UngroupedWorkspaceUsesTheFlatRuleSet) {
  const Workspace workspace{two_way_packages(Language::JavaScript)};
  const auto result = validation::check_rules(workspace, top_level_rules(), std::nullopt);
  // The two references are web -> db, which the rule allows, and db -> web, which it does not.
  EXPECT_EQ(result.dependencies_checked, 2u);
  EXPECT_EQ(result.dependencies_allowed, 1u);
  ASSERT_EQ(result.violations.size(), 1u);
  EXPECT_EQ(result.violations[0].from.package, "db");
  EXPECT_EQ(result.violations[0].to.package, "web");

  // Without top-level rules the language's entry applies only when a language is given.
  EXPECT_EQ(validation::check_rules(workspace, javascript_entry_rules(), Language::JavaScript).violations.size(), 1u);
  // Comparing with a default result also proves that the counts stay at zero, so the references
  // were not checked at all rather than checked and allowed.
  EXPECT_EQ(validation::check_rules(workspace, javascript_entry_rules(), std::nullopt),
            vireloom::validation::ValidationResult{});
}

TEST(CheckRulesTest, GroupsWithoutAnEntryAreCheckedWithTheTopLevelRules) {
  const Workspace workspace{{language_group(Language::JavaScript, two_way_packages(Language::JavaScript)),
                             language_group(Language::Python, two_way_packages(Language::Python))}};
  // Makes sure the test really takes the grouped path; otherwise the flat rule set could be used
  // unnoticed.
  ASSERT_TRUE(workspace.groups().has_value());
  const auto result = validation::check_rules(workspace, top_level_rules(), std::nullopt);
  // Two groups with two references each give 4 checked, and one allowed in each gives 2.
  EXPECT_EQ(result.dependencies_checked, 4u);
  EXPECT_EQ(result.dependencies_allowed, 2u);
  ASSERT_EQ(result.violations.size(), 2u);
  EXPECT_EQ(result.violations[0].from.package, "db");
  EXPECT_EQ(result.violations[1].from.package, "db");

  // A group with an entry of its own uses that entry alone: an empty Python
  // entry switches the rules off for Python only.
  auto config = top_level_rules();
  // The entry exists but is empty, which differs from having no entry: there is no fallback to the
  // top-level rules.
  config.workspaces["python"] = WorkspaceConfig{};
  const auto with_entry = validation::check_rules(workspace, config, std::nullopt);
  // What remains is the JavaScript group's share: two checked, one of them refused.
  EXPECT_EQ(with_entry.dependencies_checked, 2u);
  EXPECT_EQ(with_entry.violations.size(), 1u);
}

TEST(CheckRulesTest, EachGroupAgainstItsOwnEntryWithTotalsSummed) {
  const Workspace workspace{{language_group(Language::JavaScript, two_way_packages(Language::JavaScript)),
                             language_group(Language::Python, two_way_packages(Language::Python))}};
  auto config = javascript_entry_rules();
  // Python: the same layers and no rule at all, so both of its references are refused.
  config.workspaces["python"] = WorkspaceConfig{ui_over_data(), {}, std::nullopt, {}};
  const auto result = validation::check_rules(workspace, config, std::nullopt);
  // JavaScript adds 2 checked, 1 allowed and 1 violation; Python adds 2 checked, 0 allowed and 2
  // violations. The sums are 4, 1 and 3.
  EXPECT_EQ(result.dependencies_checked, 4u);
  EXPECT_EQ(result.dependencies_allowed, 1u);
  ASSERT_EQ(result.violations.size(), 3u);
  // Group order: the JavaScript violation first.
  EXPECT_EQ(result.violations[0].from.package, "db");
  // Python's two violations follow in the order of its packages, `web` before `db`.
  EXPECT_EQ(result.violations[1].from.package, "web");
  EXPECT_EQ(result.violations[2].from.package, "db");
}

TEST(EntryPointTest, BrokenConfigurationIsAConfigErrorBeforeAnyScan) {
  // The unary plus turns each captureless lambda into a plain function pointer. Lambdas have
  // distinct types, and the braced list needs a single one. Taking `error()` without a check
  // requires that each call fails, which the broken fixture ensures.
  for (const auto& call : {+[](const fs::path& p) { return validation::validate(p, std::nullopt, {}).error(); },
                           +[](const fs::path& p) { return validation::check_circles(p, std::nullopt, {}).error(); },
                           +[](const fs::path& p) { return scan::load_and_scan(p, std::nullopt, {}).error(); }}) {
    const AnalysisError error = call(kFixtures / "broken-config");
    EXPECT_EQ(error.kind, AnalysisErrorKind::Config);
    EXPECT_TRUE(error.message().starts_with("Failed to load configuration: ")) << error.message();
    // The detail must carry the reason; a message made of the prefix alone would pass the check
    // above.
    EXPECT_FALSE(error.detail.empty());
  }
}

// No configuration file: nothing is checked, but the tangles are still
// found and the report says so.
TEST(EntryPointTest, WithoutConfigurationRulesAreSkippedAndCirclesStillFound) {
  // No language is passed, so it has to be detected from the directory for the scan to succeed.
  const auto dir = kFixtures / "module-cycle";
  const auto report = validation::validate(dir, std::nullopt, {});
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_FALSE(report->config_found);
  EXPECT_TRUE(report->rule_result.violations.empty());
  EXPECT_EQ(report->rule_result.dependencies_checked, 0u);
  EXPECT_EQ(report->rule_result.dependencies_allowed, 0u);
  ASSERT_EQ(report->circles.size(), 1u);
  EXPECT_EQ(report->circles[0].package, "shop");
  // Rendering a default result gives the same text, so the report holds no trace of rules that
  // were not run.
  EXPECT_EQ(report->markdown,
            vireloom::validation::render_validation_markdown(vireloom::validation::ValidationResult{},
                                                             report->circles));
  EXPECT_NE(report->markdown.find("No dependencies were checked against the rules.\n"),
            std::string::npos)
      << report->markdown;

  const auto circles = validation::check_circles(dir, std::nullopt, {});
  ASSERT_TRUE(circles.has_value()) << circles.error().message();
  // Both entry points must agree on the circles for the same directory, though they render them
  // with different functions.
  EXPECT_EQ(circles->circles, report->circles);
  EXPECT_EQ(circles->markdown, vireloom::validation::render_circles_markdown(report->circles));
}

TEST(EntryPointTest, WithConfigurationTheTopLevelRulesAreChecked) {
  const auto report = validation::validate(kFixtures / "layered", std::nullopt, {});
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_TRUE(report->config_found);
  // The same proportions as in the in-memory tests: two references, one allowed, and the one from
  // `db` refused.
  EXPECT_EQ(report->rule_result.dependencies_checked, 2u);
  EXPECT_EQ(report->rule_result.dependencies_allowed, 1u);
  ASSERT_EQ(report->rule_result.violations.size(), 1u);
  EXPECT_EQ(report->rule_result.violations[0].from.package, "db");
  EXPECT_EQ(report->markdown,
            vireloom::validation::render_validation_markdown(report->rule_result, report->circles));
}

TEST(EntryPointTest, NothingToScanIsAScanError) {
  const auto dir = kFixtures / "no-language";
  const auto result = validation::validate(dir, std::nullopt, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, AnalysisErrorKind::Scan);
  // Compares just the start of the message, so the text after the prefix is left open.
  EXPECT_TRUE(result.error().message().starts_with(
      "Failed to scan workspace: No supported language detected in workspace: "))
      << result.error().message();
}

}  // namespace
}  // namespace vireloom::analysis
