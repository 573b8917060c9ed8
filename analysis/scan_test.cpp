/*
 * Runs the two scan entry points over small fixture directories and checks what ends up in the
 * resulting workspace or error. `load_and_scan` yields a context holding an optional configuration
 * beside the workspace, while `scan_with_ignores` yields the bare workspace. Block names found
 * anywhere in the tree serve as evidence that a path was scanned or left out.
 */
#include "analysis/scan.h"

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

namespace vireloom::analysis::scan {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(VIRELOOM_SOURCE_DIR) / "tests" / "fixtures" / "commands";

// Searches depth first from the roots and stops at the first match, so a name counts at whatever
// level it sits.
bool has_block_named(const Workspace& workspace, const std::string& name) {
  // The lambda calls itself through `search`, which needs a named `std::function` type: with plain
  // `auto` the name could not be used inside its own initializer.
  std::function<bool(const std::vector<BuildingBlock>&)> search = [&](const auto& blocks) {
    for (const auto& block : blocks) {
      if (block.name == name || search(block.children)) return true;
    }
    return false;
  };
  return search(workspace.roots);
}

TEST(LoadAndScanTest, ConfigurationIgnorePathsTakePartInTheScan) {
  const auto dir = kFixtures / "ignored-by-config";
  const auto context = load_and_scan(dir, std::nullopt, std::nullopt);
  ASSERT_TRUE(context.has_value()) << context.error().message();
  ASSERT_TRUE(context->config.has_value());
  EXPECT_EQ(context->config->ignore_paths, std::vector<std::string>{"legacy"});
  EXPECT_TRUE(has_block_named(context->workspace, "main"));
  EXPECT_FALSE(has_block_named(context->workspace, "old"));

  // The same directory scanned without the configuration's list keeps it.
  const auto unfiltered = scan_with_ignores(dir, std::nullopt, std::nullopt);
  // Proves that "old" is missing above because of the ignore list, not because the fixture lacks
  // it.
  ASSERT_TRUE(unfiltered.has_value()) << unfiltered.error().message();
  EXPECT_TRUE(has_block_named(*unfiltered, "old"));
}

TEST(LoadAndScanTest, CommandLineIgnorePathsApplyWithoutAConfiguration) {
  const auto dir = kFixtures / "module-cycle";
  const auto all = load_and_scan(dir, Language::JavaScript, std::nullopt);
  ASSERT_TRUE(all.has_value()) << all.error().message();
  EXPECT_FALSE(all->config.has_value());
  EXPECT_TRUE(has_block_named(all->workspace, "cart"));

  // "cart" was present in the scan above with the same language, so its absence here comes from
  // ignoring "src" alone.
  const auto ignored = load_and_scan(dir, Language::JavaScript, std::vector<std::string>{"src"});
  ASSERT_TRUE(ignored.has_value()) << ignored.error().message();
  EXPECT_FALSE(has_block_named(ignored->workspace, "cart"));
}

TEST(LoadAndScanTest, BrokenConfigurationKeepsTheLoadersMessage) {
  const auto context = load_and_scan(kFixtures / "broken-config", std::nullopt, std::nullopt);
  ASSERT_FALSE(context.has_value());
  EXPECT_EQ(context.error().kind, AnalysisErrorKind::Config);
  EXPECT_EQ(context.error().message(), "Failed to load configuration: " + context.error().detail);
}

TEST(ScanWithIgnoresTest, DetectionFailureIsAScanErrorAndAGivenLanguageIsScanned) {
  // With no language passed in, one has to be detected, and this fixture gives nothing to detect.
  const auto none = scan_with_ignores(kFixtures / "no-language", std::nullopt, std::nullopt);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().kind, AnalysisErrorKind::Scan);

  const auto javascript = scan_with_ignores(kFixtures / "module-cycle", Language::JavaScript, std::nullopt);
  ASSERT_TRUE(javascript.has_value()) << javascript.error().message();
  EXPECT_TRUE(has_block_named(*javascript, "shop"));
}

}  // namespace
}  // namespace vireloom::analysis::scan
