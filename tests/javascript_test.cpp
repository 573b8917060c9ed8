// End-to-end tests of JavaScript and TypeScript workspaces: the real program
// over the JavaScript fixture trees.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using vireloom::testing::contains;
using vireloom::testing::expected_output;
using vireloom::testing::run;
using vireloom::testing::RunResult;

const fs::path kFixtures = fs::path(VIRELOOM_FIXTURES) / "javascript";

TEST(JavaScriptEndToEnd, RecursiveWorkspacePatternsFindPackagesAtAnyDepth) {
  // "packages/**/*" and "examples/**/*" reach every folder below them, however
  // deep, but not into node_modules; "apps/**/web" only folders named web; a
  // folder no pattern names (tools/cli) is no member.
  const RunResult result =
      run({"-l", "javascript", "-p", (kFixtures / "recursive-globs").string(), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto document = nlohmann::json::parse(result.out);
  std::vector<std::string> packages;
  for (const auto& root : document["roots"]) {
    packages.push_back(root["name"].get<std::string>() + "@" + root["path"].get<std::string>());
  }
  std::ranges::sort(packages);  // the walk keeps the operating system's listing order
  EXPECT_EQ(packages, (std::vector<std::string>{
                          "@repo/core@packages/core",
                          "@repo/react@packages/integrations/react",
                          "example-blog@examples/blog",
                          "example-site@examples/starters/nested/site",
                          "react-fixture-basic@packages/integrations/react/test/fixtures/basic",
                          "web-one@apps/one/web",
                          "web-two@apps/two/deeper/web",
                      }));
  EXPECT_TRUE(contains(result.err, " INFO Successfully scanned workspace with 7 packages\n"))
      << result.err;
}

TEST(JavaScriptEndToEnd, TsxFilesKeepTheImportsThatFollowJsx) {
  // App.tsx imports after a parenthesised JSX element; dialog.ts holds a
  // `<number>` cast, which only the grammar without JSX reads as one.
  const RunResult result = run({"-q", "-l", "javascript", "-p", (kFixtures / "tsx").string(),
                                "scan", "--format", "json-pretty"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, expected_output(kFixtures / "expected" / "tsx.json"));
}

TEST(JavaScriptEndToEnd, ReExportsAndRequireCallsAreReferences) {
  // A barrel index.ts, a CommonJS file and the script blocks of a Vue and a
  // Svelte component: every re-export and every `require` of one string is a
  // reference with its own line and statement.
  const fs::path fixture = kFixtures / "re-exports";
  const RunResult scan =
      run({"-q", "-l", "javascript", "-p", fixture.string(), "scan", "--format", "json-pretty"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(scan.out, expected_output(kFixtures / "expected" / "re-exports.json"));

  // A module that the barrel passes on has the barrel among its dependents.
  const RunResult context =
      run({"-q", "-l", "javascript", "-p", fixture.string(), "context", "--node", "src/button.ts"});
  ASSERT_EQ(context.status, 0) << context.err;
  EXPECT_TRUE(contains(context.out,
                       "## Incoming (3)\n\n- lib::Widget (1 reference)\n- lib::index (1 reference)\n"
                       "- lib::legacy (1 reference)\n"))
      << context.out;
  EXPECT_FALSE(contains(context.out, "Nothing depends on this block.")) << context.out;
}

TEST(JavaScriptEndToEnd, NodeAndTypeScriptModuleFilesAndBuildNamedFoldersInSrc) {
  // ".cts", ".mts" and ".cjs" files are sources (the first two read as
  // TypeScript), named with the extensions the suffix list leaves on; below
  // "src" a folder named build and a file named app.config.ts are the
  // package's own, while build/ and vitest.config.mts beside it stay out.
  const fs::path fixture = kFixtures / "module-kinds";
  const RunResult scan =
      run({"-q", "-l", "javascript", "-p", fixture.string(), "scan", "--format", "json-pretty"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(scan.out, expected_output(kFixtures / "expected" / "module-kinds.json"));

  // "./loader.cjs" names the TypeScript source written for it.
  const RunResult context = run({"-q", "-l", "javascript", "-p", fixture.string(), "context",
                                 "--node", "src/loader.cts"});
  ASSERT_EQ(context.status, 0) << context.err;
  EXPECT_TRUE(contains(context.out, "## Incoming (1)\n\n- cli::options (1 reference)\n"))
      << context.out;
  const RunResult build = run({"-q", "-l", "javascript", "-p", fixture.string(), "context",
                               "--node", "cli::commands::build::index"});
  ASSERT_EQ(build.status, 0) << build.err;
  EXPECT_TRUE(contains(build.out, "## Incoming (1)\n\n- cli::index (1 reference)\n"))
      << build.out;
}

TEST(JavaScriptEndToEnd, RunesModuleBesideItsComponentIsABlockOfItsOwn) {
  // counter.svelte imports counter.svelte.js: the runes module is
  // counter.svelte, the component counter; a lone settings.svelte.js keeps
  // the name settings.
  const fs::path fixture = kFixtures / "svelte-runes";
  const RunResult scan =
      run({"-q", "-l", "javascript", "-p", fixture.string(), "scan", "--format", "json-pretty"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(scan.out, expected_output(kFixtures / "expected" / "svelte-runes.json"));

  const RunResult context = run({"-q", "-l", "javascript", "-p", fixture.string(), "context",
                                 "--node", "src/lib/counter.svelte.js"});
  ASSERT_EQ(context.status, 0) << context.err;
  EXPECT_TRUE(contains(context.out, "## Incoming (2)\n\n- app::lib::counter (1 reference)\n"
                                    "- app::routes::+page (1 reference)\n"))
      << context.out;
}

TEST(JavaScriptEndToEnd, WorkspaceRootWithCodeOfItsOwnFollowsItsMembers) {
  // The root's scripts and benchmarks are a package after the members; its
  // configuration file and the members' folders are not its modules.
  const fs::path fixture = kFixtures / "workspace-root";
  const RunResult scan = run({"-l", "javascript", "-p", fixture.string(), "scan"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  const auto document = nlohmann::json::parse(scan.out);
  std::vector<std::string> blocks;
  for (const auto& root : document["roots"]) {
    blocks.push_back(root["name"].get<std::string>() + "@" + root["path"].get<std::string>());
    for (const auto& child : root["children"]) {
      blocks.push_back("  " + child["name"].get<std::string>() + "@" +
                       child["path"].get<std::string>());
    }
  }
  EXPECT_EQ(blocks, (std::vector<std::string>{"core@packages/core",
                                              "  index@packages/core/src/index.js", "monorepo@",
                                              "  benchmarking@benchmarking", "  scripts@scripts"}));
  EXPECT_TRUE(contains(scan.err, " INFO Successfully scanned workspace with 2 packages\n"))
      << scan.err;

  const RunResult context = run({"-q", "-l", "javascript", "-p", fixture.string(), "context",
                                 "--node", "packages/core/src/index.js"});
  ASSERT_EQ(context.status, 0) << context.err;
  EXPECT_TRUE(
      contains(context.out, "## Incoming (1)\n\n- monorepo::scripts::release (1 reference)\n"))
      << context.out;
}

}  // namespace
