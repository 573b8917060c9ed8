// End-to-end tests of JavaScript and TypeScript workspaces: the real program
// over the JavaScript fixture trees.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using vireloom::testing::contains;
using vireloom::testing::expected_output;
using vireloom::testing::read_text;
using vireloom::testing::run;
using vireloom::testing::run_vireloom;
using vireloom::testing::RunOptions;
using vireloom::testing::RunResult;

const fs::path kFixtures = fs::path(VIRELOOM_FIXTURES) / "javascript";

// The scan document of a fixture, read quietly.
nlohmann::json scan_of(const fs::path& fixture) {
  const RunResult result = run({"-q", "-l", "javascript", "-p", fixture.string(), "scan"});
  EXPECT_EQ(result.status, 0) << result.err;
  return nlohmann::json::parse(result.out);
}

void collect_references(const nlohmann::json& block, std::vector<std::string>& out) {
  for (const auto& reference : block["dependencies"]) {
    if (!reference.contains("location")) continue;  // a manifest's declaration
    const auto& location = reference["location"];
    const auto& module_path = reference["module_path"];
    out.push_back(location["file"].get<std::string>() + ":" +
                  std::to_string(location["line"].get<int>()) + " " +
                  reference["package"].get<std::string>() + "|" +
                  (module_path.is_null() ? "-" : module_path.get<std::string>()) + "|" +
                  reference["item"].get<std::string>());
  }
  for (const auto& child : block["children"]) collect_references(child, out);
}

// Every import reference of a scan as "file:line package|module path|item"
// ("-" for no module path), in document order.
std::vector<std::string> references_of(const nlohmann::json& document) {
  std::vector<std::string> out;
  for (const auto& root : document["roots"]) collect_references(root, out);
  return out;
}

std::vector<std::string> package_names_of(const nlohmann::json& document) {
  std::vector<std::string> names;
  for (const auto& root : document["roots"]) names.push_back(root["name"].get<std::string>());
  std::ranges::sort(names);  // the walk keeps the operating system's listing order
  return names;
}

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

TEST(JavaScriptEndToEnd, TheFolderOfThePackageIsItsEntryModule) {
  // `require('..')` from lib/ and test/ loads the package root: its index, as
  // the manifest names no "main". The loop through it is reported.
  const fs::path fixture = kFixtures / "root-import";
  EXPECT_EQ(references_of(scan_of(fixture)), (std::vector<std::string>{
                                                 "index.js:1 app|lib::app|app",
                                                 "lib/app.js:1 app|index|index",
                                                 "test/app.test.js:1 app|index|index",
                                             }));

  const RunResult circles = run({"-q", "-l", "javascript", "-p", fixture.string(), "check-circles"});
  ASSERT_EQ(circles.status, 0) << circles.err;
  EXPECT_EQ(circles.out,
            "# Circular Dependencies\n\nFound 1 circular dependency.\n\n"
            "- app::index → app::lib → app::index (within `app`)\n"
            "  - index.js:1\n  - lib/app.js:1\n");

  const RunResult context =
      run({"-q", "-l", "javascript", "-p", fixture.string(), "context", "--node", "app::index"});
  ASSERT_EQ(context.status, 0) << context.err;
  EXPECT_TRUE(contains(context.out, "## Incoming (2)\n\n- app::lib::app (1 reference)\n"
                                    "- app::test::app.test (1 reference)\n"))
      << context.out;
}

TEST(JavaScriptEndToEnd, RelativeImportsIntoAnotherPackageGoToThatPackage) {
  // cli reaches into core's folder and back into its own by relative paths;
  // a path above the scanned root stays the importer's, as before.
  const fs::path fixture = kFixtures / "leave-package";
  EXPECT_EQ(references_of(scan_of(fixture)),
            (std::vector<std::string>{
                "packages/cli/src/index.ts:1 core|segment|segment",
                "packages/cli/src/index.ts:2 core|index|entry",
                "packages/cli/src/index.ts:3 cli|own|own",
                "packages/cli/src/index.ts:4 cli|outside|outside",
                "packages/core/src/report.ts:1 cli|index|run",
            }));

  const RunResult circles = run({"-q", "-l", "javascript", "-p", fixture.string(), "check-circles"});
  ASSERT_EQ(circles.status, 0) << circles.err;
  EXPECT_EQ(circles.out,
            "# Circular Dependencies\n\nFound 1 circular dependency.\n\n"
            "- cli → core → cli (cross-package)\n"
            "  - packages/cli/src/index.ts:1\n  - packages/cli/src/index.ts:2\n"
            "  - packages/core/src/report.ts:1\n");

  const RunResult cycle = run({"-q", "-l", "javascript", "-p", fixture.string(),
                               "would-create-cycle", "--from", "core", "--to", "cli", "--ci"});
  EXPECT_EQ(cycle.status, 1) << cycle.err;
  EXPECT_TRUE(contains(cycle.out, "## Would create a cycle: core → cli\n")) << cycle.out;
}

TEST(JavaScriptEndToEnd, SubpathImportsResolveThroughThePackagesImportsMap) {
  // Exact keys, the pattern with the longest prefix, conditions in their
  // order, arrays in theirs; a target that names built output is passed
  // over, a bare target is that package, an unmapped "#" stays as written.
  EXPECT_EQ(references_of(scan_of(kFixtures / "subpath-imports")),
            (std::vector<std::string>{
                "src/index.js:1 compiler|utils::builders|builders",
                "src/index.js:2 compiler|phases::parse|parse",
                "src/index.js:3 compiler|extra::x|x",
                "src/index.js:4 compiler|client::index|client",
                "src/index.js:5 compiler|list|default",
                "src/index.js:6 lodash|-|default",
                "src/index.js:7 #gone|-|default",
                "src/index.js:8 #unmapped|-|default",
            }));
}

TEST(JavaScriptEndToEnd, WorkspacePackagesResolveThroughExportsAndMain) {
  // "exports" first (conditions, patterns), then "main" for the bare name,
  // when they name a source file the scan reads; otherwise a subpath is a
  // path below the package's folder and the bare name its index.
  const nlohmann::json document = scan_of(kFixtures / "workspace-exports");
  EXPECT_EQ(references_of(document),
            (std::vector<std::string>{
                "packages/app/src/main.js:1 lib|index|a",
                "packages/app/src/main.js:2 lib|internal::client|c",
                "packages/app/src/main.js:3 lib|built|b",
                "packages/app/src/main.js:4 @acme/main|lib::entry|default",
                "packages/app/src/main.js:5 @acme/main|lib::entry|default",
                "packages/app/src/main.js:6 built|index|default",
                "packages/app/src/main.js:7 plain|index|default",
                "packages/app/src/main.js:8 plain|utils::format|f",
                "packages/app/src/main.js:9 plain|tools::index|index",
                "packages/app/src/main.js:10 unnamed|index|default",
            }));
  // The manifest that only marks lib/compiler's module type is no package;
  // one without a name that holds modules is.
  EXPECT_EQ(package_names_of(document),
            (std::vector<std::string>{"@acme/main", "app", "built", "lib", "plain", "unnamed"}));
}

TEST(JavaScriptEndToEnd, ADeclarationFileStandsForTheModuleItDeclares) {
  // store/public exists only as public.d.ts; both.ts has a declaration file
  // beside it and stays itself; store is a folder without an index, so
  // TypeScript loads store.d.ts beside it.
  EXPECT_EQ(references_of(scan_of(kFixtures / "declarations")),
            (std::vector<std::string>{
                "src/index.ts:1 web|store::public.d|R",
                "src/index.ts:2 web|store::public.d|S",
                "src/index.ts:3 web|store::both|T",
                "src/index.ts:4 web|store.d|U",
            }));
}

TEST(JavaScriptEndToEnd, AFileBesideAFolderComesBeforeTheFoldersIndex) {
  // TypeScript tries its own extensions on the file, then on the folder's
  // index, and only then JavaScript's: foo.ts, baz.tsx and qux.d.ts beside
  // their folders are what "./foo", "./baz" and "./qux" load, while bar.js
  // comes after bar/index.ts. A folder alone still loads its index.
  const fs::path fixture = kFixtures / "file-before-index";
  EXPECT_EQ(references_of(scan_of(fixture)), (std::vector<std::string>{
                                                 "src/main.ts:1 p|foo|f",
                                                 "src/main.ts:2 p|bar::index|b",
                                                 "src/main.ts:3 p|baz|z",
                                                 "src/main.ts:4 p|qux.d|Q",
                                                 "src/main.ts:5 p|only::index|o",
                                             }));

  const RunResult file =
      run({"-q", "-l", "javascript", "-p", fixture.string(), "context", "--node", "p::foo"});
  ASSERT_EQ(file.status, 0) << file.err;
  EXPECT_TRUE(contains(file.out, "## Incoming (1)\n\n- p::main (1 reference)\n")) << file.out;
}

TEST(JavaScriptEndToEnd, AManifestStartingWithAByteOrderMarkIsRead) {
  // The root's manifest and b's start with a UTF-8 byte-order mark, as Node
  // and the package managers accept: the scan keeps both members and a's
  // import of b.
  const fs::path fixture = kFixtures / "byte-order-mark";
  ASSERT_TRUE(read_text(fixture / "package.json").starts_with("\xEF\xBB\xBF"));
  ASSERT_TRUE(read_text(fixture / "packages" / "b" / "package.json").starts_with("\xEF\xBB\xBF"));
  const RunResult result =
      run({"-q", "-l", "javascript", "-p", fixture.string(), "architecture"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            "# Architecture\n\n## Packages\n- a (1 LOC)\n- b (1 LOC)\n\n"
            "## Package dependencies\n- a → b\n");
}

TEST(JavaScriptEndToEnd, AnUnnamedRootIsNamedAfterItsFolderHoweverItsPathIsWritten) {
  // The root's manifest names no package: its scripts are a package named
  // after the folder, from inside it, above it and below it alike.
  const fs::path fixture = kFixtures / "unnamed-root";
  const std::string architecture =
      "# Architecture\n\n## Packages\n- a (1 LOC)\n- unnamed-root (1 LOC)\n\n"
      "## Package dependencies\n- unnamed-root → a\n";
  const std::pair<fs::path, std::vector<std::string>> cases[] = {
      {kFixtures, {"-p", "unnamed-root"}},
      {kFixtures, {"-p", "unnamed-root/"}},
      {kFixtures, {"-p", "unnamed-root/scripts/.."}},
      {fixture, {}},
      {fixture, {"-p", "."}},
      {fixture, {"-p", "./"}},
      {fixture, {"-p", "../unnamed-root"}},
      {fixture / "scripts", {"-p", ".."}},
  };
  for (const auto& [cwd, path] : cases) {
    RunOptions options;
    options.cwd = cwd;
    options.args = {"-q", "-l", "javascript"};
    options.args.insert(options.args.end(), path.begin(), path.end());
    options.args.push_back("architecture");
    const RunResult result = run_vireloom(options);
    const std::string where = cwd.filename().string() + " " + (path.empty() ? "" : path.back());
    EXPECT_EQ(result.status, 0) << where << result.err;
    EXPECT_EQ(result.out, architecture) << where;
  }
}

TEST(JavaScriptEndToEnd, MemberListsAsThePackageManagersReadThem) {
  // A negated pnpm entry takes away the example it matches, and its import
  // with it; a wildcard before the last segment matches the folders at its
  // depth, and a segment starting with "." names hidden ones.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"negated-members",
       "# Architecture\n\n## Packages\n- a (1 LOC)\n- basic (1 LOC)\n"},
      {"nested-wildcard-members",
       "# Architecture\n\n## Packages\n- auth (1 LOC)\n- db (1 LOC)\n- ssg (1 LOC)\n- web (1 LOC)\n"
       "\n## Package dependencies\n- ssg → auth\n- web → db\n"},
  };
  for (const auto& [fixture, architecture] : cases) {
    const RunResult result = run(
        {"-q", "-l", "javascript", "-p", (kFixtures / fixture).string(), "architecture"});
    EXPECT_EQ(result.status, 0) << fixture << result.err;
    EXPECT_EQ(result.err, "") << fixture;
    EXPECT_EQ(result.out, architecture) << fixture;
  }
}

TEST(JavaScriptEndToEnd, AMemberReachedByTwoPatternsIsOnePackage) {
  // "examples/*" reaches examples/minimal/server and client, and so does
  // "examples/minimal/*": one package each, one reference for one import, no
  // warning about packages sharing a name.
  const fs::path fixture = kFixtures / "overlapping-members";
  const RunResult layers = run({"-l", "javascript", "-p", fixture.string(), "suggest-layers"});
  ASSERT_EQ(layers.status, 0) << layers.err;
  EXPECT_FALSE(contains(layers.err, "WARN")) << layers.err;
  EXPECT_TRUE(contains(layers.out,
                       "- **Apps**\n"
                       "  - examples-minimal-client (fan-in 0, fan-out 1, 1 LOC)\n"
                       "- **Core**\n"
                       "  - examples-minimal (fan-in 0, fan-out 0)\n"
                       "  - examples-minimal-server (fan-in 1, fan-out 0, 1 LOC)\n\n"))
      << layers.out;

  const RunResult context = run({"-q", "-l", "javascript", "-p", fixture.string(), "context",
                                 "--node", "examples-minimal-client", "--format", "json"});
  ASSERT_EQ(context.status, 0) << context.err;
  const auto outgoing = nlohmann::json::parse(context.out)["outgoing"];
  EXPECT_EQ(outgoing, nlohmann::json::parse(R"([{"counterpart":"examples-minimal-server::index",
                                                 "reference_count":1}])"));
}

TEST(JavaScriptEndToEnd, ASubpathNamingNothingBelowThePackageIsReadFromItsSrcFolder) {
  // a's "exports" name built output only. 'a/obs' names nothing below
  // packages/a and lands where a's own './obs' does; what names a file or
  // folder below the package, and what names nothing in "src" either,
  // resolves as before.
  const fs::path fixture = kFixtures / "subpath-src";
  std::vector<std::string> references = references_of(scan_of(fixture));
  std::ranges::sort(references);  // packages come in the operating system's listing order
  EXPECT_EQ(references,
            (std::vector<std::string>{
                "packages/a/src/index.ts:1 a|obs::index|index",
                "packages/a/src/obs/helper.ts:1 a|obs::index|o",
                "packages/a/src/obs/index.ts:1 a|obs::helper|helper",
                "packages/b/src/index.ts:1 a|obs::index|o",
                "packages/b/src/index.ts:2 a|util|u",
                "packages/b/src/index.ts:3 a|obs::index|o",
                "packages/b/src/index.ts:4 a|scripts::build|build",
                "packages/b/src/index.ts:5 a|missing|gone",
            }));

  const RunResult evidence = run({"-q", "-p", fixture.string(), "explain-dependency", "--from",
                                  "b", "--to", "packages/a/src/obs/index.ts"});
  EXPECT_EQ(evidence.status, 0) << evidence.err;
  EXPECT_EQ(evidence.out,
            "# Dependency evidence: b → a::obs::index\n"
            "\n"
            "2 reference(s) from 1 file(s).\n"
            "\n"
            "- packages/b/src/index.ts:1 → a::obs::index: `o`\n"
            "  `import { o } from 'a/obs';`\n"
            "- packages/b/src/index.ts:3 → a::obs::index: `o`\n"
            "  `import { o as same } from 'a/src/obs';`\n");

  const RunResult circles = run({"-q", "-p", fixture.string(), "check-circles", "--ci"});
  EXPECT_EQ(circles.status, 1) << circles.err;
  EXPECT_EQ(circles.out,
            "# Circular Dependencies\n"
            "\n"
            "Found 1 circular dependency.\n"
            "\n"
            "- a::obs::helper → a::obs::index → a::obs::helper (within `a`)\n"
            "  - packages/a/src/obs/helper.ts:1\n"
            "  - packages/a/src/obs/index.ts:1\n");

  const RunResult context = run({"-q", "-p", fixture.string(), "context", "--node", "a::obs::helper"});
  EXPECT_EQ(context.status, 0) << context.err;
  EXPECT_TRUE(contains(context.out, "- Cycle: participates in a circular dependency\n\n"
                                    "## Outgoing (1)\n\n"
                                    "- a::obs::index (1 reference)\n"))
      << context.out;
}

}  // namespace
