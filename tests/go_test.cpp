// End-to-end tests of Go workspaces: the real program over the Go fixture
// trees, alone and beside JavaScript.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using vireloom::testing::contains;
using vireloom::testing::expected_output;
using vireloom::testing::run;
using vireloom::testing::RunResult;

const fs::path kFixtures = fs::path(VIRELOOM_FIXTURES) / "go";

TEST(GoEndToEnd, ScanPrintsTheWorkspaceDocumentAndLogsSkippedMembers) {
  const fs::path work = kFixtures / "work";
  const RunResult result = run({"-p", work.string(), "scan", "--format", "json-pretty"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, expected_output(kFixtures / "expected" / "work.json"));
  EXPECT_TRUE(contains(result.err, " WARN go.work references directory that does not exist: " +
                                       (work / "missing").string() + "\n"))
      << result.err;
  EXPECT_TRUE(contains(result.err, " WARN Skipping go.work member \"../outside\" of \"" +
                                       work.string() + "\": it leads outside the workspace\n"))
      << result.err;
  EXPECT_TRUE(contains(result.err, " INFO Successfully scanned workspace with 3 packages\n"))
      << result.err;
}

TEST(GoEndToEnd, GoBesideJavaScriptGivesOneGroupPerLanguage) {
  const RunResult result = run({"-q", "-p", (kFixtures / "with-js").string(), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto document = nlohmann::json::parse(result.out);
  std::vector<std::string> groups;
  for (const auto& root : document["roots"]) {
    std::vector<std::string> children;
    for (const auto& child : root["children"]) {
      children.push_back(child["name"].get<std::string>() + "@" + child["path"].get<std::string>());
    }
    groups.push_back(fmt::format("{} {} {} [{}]", root["kind"].get<std::string>(),
                                 root["name"].get<std::string>(), root["language"].get<std::string>(),
                                 fmt::join(children, ", ")));
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"Workspace go go [svc@]",
                                              "Workspace javascript javascript [web@web]"}));

  // One language alone, by its identifier.
  const RunResult go_only = run({"-q", "-l", "go", "-p", (kFixtures / "with-js").string(), "scan"});
  ASSERT_EQ(go_only.status, 0) << go_only.err;
  const auto go_document = nlohmann::json::parse(go_only.out);
  ASSERT_EQ(go_document["roots"].size(), 1u);
  EXPECT_EQ(go_document["roots"][0]["name"], "svc");
  EXPECT_EQ(go_document["roots"][0]["kind"], "Package");
}

TEST(GoEndToEnd, ImportCycleBetweenDirectoriesIsACircle) {
  const fs::path cycle = kFixtures / "cycle";
  const RunResult result = run({"-q", "-p", cycle.string(), "check-circles", "--format", "json", "--ci"});
  EXPECT_EQ(result.status, 1) << result.err;
  const auto document = nlohmann::json::parse(result.out);
  ASSERT_EQ(document["circles"].size(), 1u) << result.out;
  EXPECT_EQ(document["circles"][0]["cycle"],
            nlohmann::json::parse(R"(["loop::a", "loop::b", "loop::a"])"));
}

TEST(GoEndToEnd, ValidateFindsTheLayerViolationWithItsImport) {
  const RunResult result =
      run({"-q", "-p", (kFixtures / "layered").string(), "validate", "--format", "json", "--ci"});
  EXPECT_EQ(result.status, 1) << result.err;
  const auto document = nlohmann::json::parse(result.out);
  EXPECT_EQ(document["rule_violations"], nlohmann::json::parse(R"([{
    "from": {"package": "db", "module": "store::store", "file_path": "db/store/store.go"},
    "to": {"package": "web", "module": "render", "item": "render"},
    "location": {"file": "db/store/store.go", "line": 3,
                 "statement": "import \"example.com/web/render\""}}])"))
      << result.out;
  ASSERT_EQ(document["circles"].size(), 1u);
  // Go refuses the loop between the two folders, each in its own module.
  EXPECT_EQ(document["circles"][0]["members"], nlohmann::json::parse(R"(["db::store", "web::render"])"));
  EXPECT_EQ(document["circles"][0]["package"], nullptr);
}

TEST(GoEndToEnd, MajorVersionModulesAreNamedBeforeTheirSuffix) {
  // Two "/v2" modules in one go.work: each is named by the segment before the
  // suffix, and so are the requirements and the same-module references.
  const RunResult result = run({"-q", "-p", (kFixtures / "major-version").string(), "scan",
                                "--format", "json-pretty"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, expected_output(kFixtures / "expected" / "major-version.json"));
}

TEST(GoEndToEnd, ExternalTestPackagesStandBesideTheirFolders) {
  // "package render_test" files sit in a block "render_test" right after
  // "render", with the folder's path; "package render" test files stay in
  // "render"; a folder holding only external tests leaves just its test block.
  const fs::path blog = kFixtures / "test-packages";
  const RunResult scan = run({"-q", "-p", blog.string(), "scan", "--format", "json-pretty"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(scan.out, expected_output(kFixtures / "expected" / "test-packages.json"));

  // config imports render, and render's external test imports config: Go
  // compiles that, so no loop. A test file of the package itself that closes
  // a loop is still one (Go refuses it too).
  struct CirclesCase {
    std::string fixture;
    int status;
    std::string out;
  };
  const std::vector<CirclesCase> cases = {
      {"test-packages", 0, "# Circular Dependencies\n\nNo circular dependencies found.\n"},
      {"in-package-test-loop", 1,
       "# Circular Dependencies\n\nFound 1 circular dependency.\n\n"
       "- loop::a \u2192 loop::b \u2192 loop::a (within `loop`)\n"
       "  - a/a.go:3\n  - b/b_test.go:6\n"},
      // Every folder is a package of its own, never folded into the folder
      // above: config imports render while render/html (its external test,
      // or its own code) imports config, which Go compiles.
      {"nested-test-package", 0, "# Circular Dependencies\n\nNo circular dependencies found.\n"},
      {"nested-package-loop", 0, "# Circular Dependencies\n\nNo circular dependencies found.\n"},
  };
  for (const CirclesCase& c : cases) {
    const RunResult circles =
        run({"-q", "-p", (kFixtures / c.fixture).string(), "check-circles", "--ci"});
    EXPECT_EQ(circles.status, c.status) << c.fixture << "\n" << circles.err;
    EXPECT_EQ(circles.out, c.out) << c.fixture;
  }

  // The external test's imports are still explained, from its own block.
  struct ExplainCase {
    std::string from;
    std::string to;
    std::string evidence;
  };
  const std::vector<ExplainCase> explained = {
      {"blog::render_test", "blog::config",
       "1 reference(s) from 1 file(s).\n\n- render/render_test.go:6 \u2192 blog::config: "
       "`config`\n  `\"example.com/blog/config\"`\n"},
      {"render/render_test.go", "blog::render",
       "1 reference(s) from 1 file(s).\n\n- render/render_test.go:7 \u2192 blog::render: "
       "`render`\n  `\"example.com/blog/render\"`\n"},
  };
  for (const ExplainCase& c : explained) {
    const RunResult explain =
        run({"-q", "-p", blog.string(), "explain-dependency", "--from", c.from, "--to", c.to});
    EXPECT_EQ(explain.status, 0) << explain.err;
    EXPECT_TRUE(contains(explain.out, c.evidence)) << c.from << "\n" << explain.out;
  }
}

TEST(GoEndToEnd, EveryFolderIsAPackageOfItsOwn) {
  // a/y imports b, which imports a/x: Go compiles that, as it does f → e
  // beside e/sub. d's own test imports c, which imports d: Go refuses that,
  // and so does check-circles.
  const std::string tree = (kFixtures / "folder-packages").string();
  const RunResult refused = run({"-q", "-p", tree, "check-circles", "--ci"});
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_EQ(refused.out,
            "# Circular Dependencies\n\nFound 1 circular dependency.\n\n"
            "- m::c \u2192 m::d \u2192 m::c (within `m`)\n  - c/c.go:3\n  - d/d_test.go:6\n");
  const RunResult compiles = run({"-q", "-p", tree, "-i", "d", "check-circles", "--ci"});
  EXPECT_EQ(compiles.status, 0) << compiles.err;
  EXPECT_EQ(compiles.out, "# Circular Dependencies\n\nNo circular dependencies found.\n");

  struct Question {
    std::string from;
    std::string to;
    int status;
    std::string out;
  };
  const std::vector<Question> questions = {
      // e/sub is a package apart from e, which f imports.
      {"m::e::sub", "m::f", 0, R"({"creates_cycle":false})"},
      {"m::e::sub::sub", "m::f", 0, R"({"creates_cycle":false})"},
      {"m::e", "m::f", 1, R"({"closing_path":["m::f","m::e"],"creates_cycle":true})"},
      {"m::e::e", "m::f", 1, R"({"closing_path":["m::f","m::e"],"creates_cycle":true})"},
      {"m::b", "m::a::y", 1, R"({"closing_path":["m::a::y","m::b"],"creates_cycle":true})"},
      {"m::a::x", "m::a::y", 1, R"({"closing_path":["m::a::y","m::b","m::a::x"],"creates_cycle":true})"},
  };
  for (const Question& q : questions) {
    const RunResult answer =
        run({"-q", "-p", tree, "would-create-cycle", "--from", q.from, "--to", q.to, "--ci", "--format", "json"});
    EXPECT_EQ(answer.status, q.status) << q.from << " → " << q.to << "\n" << answer.err;
    EXPECT_EQ(nlohmann::json::parse(answer.out), nlohmann::json::parse(q.out)) << q.from << " → " << q.to;
  }
  const RunResult safe = run({"-q", "-p", tree, "would-create-cycle", "--from", "m::e::sub", "--to", "m::f"});
  EXPECT_EQ(safe.out,
            "## No cycle: m::e::sub \u2192 m::f is safe to add\n\n"
            "`m::e::sub` is not reachable from `m::f`, so this dependency would not close a loop.\n");

  const std::vector<std::pair<std::string, bool>> involvement = {
      {"m::a", false}, {"m::a::y", false}, {"m::a::y::y", false}, {"m::b", false},  {"m::e::sub", false},
      {"m::c", true},  {"m::d", true},     {"m::d::d_test", true}, {"m::d::d", false},
  };
  for (const auto& [node, in_cycle] : involvement) {
    const RunResult context = run({"-q", "-p", tree, "context", "--node", node, "--format", "json"});
    EXPECT_EQ(context.status, 0) << context.err;
    EXPECT_EQ(nlohmann::json::parse(context.out)["in_cycle"], in_cycle) << node;
  }
}

TEST(GoEndToEnd, ABrokenNestedManifestSkipsItsRootOnly) {
  // A Go tool whose JavaScript test fixtures hold one broken package.json:
  // that nested root is skipped with a WARN naming its manifest, the other
  // is scanned; only when every nested root fails does the scan fail.
  const fs::path tool = kFixtures / "nested-broken-manifest";
  const std::string skipped =
      " WARN Skipping " + (tool / "fixtures" / "broken").string() +
      " in nested JavaScript scan of " + tool.string() + ": Failed to parse " +
      (tool / "fixtures" / "broken" / "package.json").string() +
      ": EOF while parsing a value at line 3 column 0\n";
  struct BrokenCase {
    std::vector<std::string> options;
    int status;
    std::string roots;  // root names with their children's names
  };
  const std::vector<BrokenCase> cases = {
      {{}, 0, "go[tool] javascript[ok-fixture]"},
      {{"-l", "javascript"}, 0, "ok-fixture[index]"},
      {{"-l", "javascript", "-i", "ok"}, 2, ""},
  };
  for (const BrokenCase& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-p", tool.string(), "scan"});
    const RunResult result = run(args);
    const std::string label = fmt::format("{}", fmt::join(c.options, " "));
    EXPECT_EQ(result.status, c.status) << label << "\n" << result.err;
    EXPECT_TRUE(contains(result.err, skipped)) << label << "\n" << result.err;
    if (c.status != 0) {
      EXPECT_EQ(result.out, "") << label;
      EXPECT_TRUE(contains(result.err, "ERROR Error scanning workspace: Failed to parse " +
                                           (tool / "fixtures" / "broken" / "package.json").string() +
                                           ": EOF while parsing a value at line 3 column 0\n"))
          << label << "\n" << result.err;
      continue;
    }
    const auto document = nlohmann::json::parse(result.out);
    std::vector<std::string> roots;
    for (const auto& root : document["roots"]) {
      std::vector<std::string> children;
      for (const auto& child : root["children"]) children.push_back(child["name"]);
      roots.push_back(fmt::format("{}[{}]", root["name"].get<std::string>(), fmt::join(children, ",")));
    }
    EXPECT_EQ(fmt::format("{}", fmt::join(roots, " ")), c.roots) << label;
  }
}

// The packages and package edges of `architecture` over a fixture.
RunResult architecture_of(const std::string& fixture) {
  return run({"-q", "-p", (kFixtures / fixture).string(), "architecture"});
}

TEST(GoEndToEnd, EveryGoModBelowTheRootStartsAModuleOfItsOwn) {
  // nested-modules: cmd/tool holds its own go.mod inside the shop module, so
  // Go's shop module ends there and the tool imports shop like any module.
  // modules-below: no root module; lib one level down hides none of the
  // deeper modules, and the modules under _scratch and testdata are left out
  // as the go tool leaves them out.
  struct Case {
    std::string fixture;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"nested-modules",
       "# Architecture\n\n## Packages\n- shop (5 LOC)\n- tool (7 LOC)\n\n"
       "## Package dependencies\n- tool \u2192 shop\n"},
      {"modules-below",
       "# Architecture\n\n## Packages\n- api (6 LOC)\n- gen (3 LOC)\n- lib (2 LOC)\n\n"
       "## Package dependencies\n- api \u2192 lib\n- gen \u2192 lib\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = architecture_of(c.fixture);
    EXPECT_EQ(result.status, 0) << c.fixture << "\n" << result.err;
    EXPECT_EQ(result.out, c.out) << c.fixture;
  }

  // The packages in path order, each walked without the modules inside it.
  const RunResult scan = run({"-p", (kFixtures / "modules-below").string(), "scan"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_TRUE(contains(scan.err, " INFO Successfully scanned workspace with 3 packages\n")) << scan.err;
  EXPECT_FALSE(contains(scan.err, "WARN")) << scan.err;
  const auto document = nlohmann::json::parse(scan.out);
  std::vector<std::string> packages;
  for (const auto& root : document["roots"]) {
    packages.push_back(root["name"].get<std::string>() + "@" + root["path"].get<std::string>());
  }
  EXPECT_EQ(packages, (std::vector<std::string>{"lib@lib", "api@services/api", "gen@tools/gen"}));
}

TEST(GoEndToEnd, ModulesWhosePathsEndAlikeAreNamedApart) {
  // example.com/a/pkg and example.com/b/pkg/v2 are a/pkg and b/pkg, in the
  // scan and in every reference to them (svc's go.mod requirement and import
  // included); no "share the name" warning is left, and no analysis sees the
  // loop that merging the two would make.
  const fs::path fixture = kFixtures / "ending-alike";
  const RunResult scan = run({"-p", fixture.string(), "scan", "--format", "json-pretty"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(scan.out, expected_output(kFixtures / "expected" / "ending-alike.json"));
  EXPECT_FALSE(contains(scan.err, "share the name")) << scan.err;

  const RunResult architecture = architecture_of("ending-alike");
  EXPECT_EQ(architecture.out,
            "# Architecture\n\n## Packages\n- a/pkg (3 LOC)\n- b/pkg (5 LOC)\n- svc (3 LOC)\n\n"
            "## Package dependencies\n- a/pkg \u2192 svc\n- svc \u2192 b/pkg\n");

  struct CommandCase {
    std::vector<std::string> command;
    std::string expected;  // a part of the output
  };
  const std::vector<CommandCase> cases = {
      {{"check-circles"}, "No circular dependencies found.\n"},
      {{"context", "--node", "svc"},
       "- Cycle: no cycle involvement\n\n## Outgoing (1)\n\n- b/pkg (1 reference)\n\n"
       "## Incoming (1)\n\n- a/pkg::pkg (1 reference)\n"},
      {{"would-create-cycle", "--from", "svc", "--to", "a/pkg"},
       "## Would create a cycle: svc \u2192 a/pkg\n\nAdding this edge closes the loop:\n"
       "svc \u2192 a/pkg \u2192 svc\n"},
      {{"would-create-cycle", "--from", "svc", "--to", "b/pkg"},
       "## No cycle: svc \u2192 b/pkg is safe to add\n"},
      {{"suggest-layers"}, "- **Apps**\n  - a/pkg (fan-in 0, fan-out 1, 3 LOC)\n"},
  };
  for (const CommandCase& c : cases) {
    std::vector<std::string> args{"-q", "-p", fixture.string()};
    args.insert(args.end(), c.command.begin(), c.command.end());
    const RunResult result = run(args);
    const std::string label = fmt::format("{}", fmt::join(c.command, " "));
    EXPECT_EQ(result.status, 0) << label << "\n" << result.err;
    EXPECT_TRUE(contains(result.out, c.expected)) << label << "\n" << result.out;
  }
}

TEST(GoEndToEnd, TheRootFilesOfAModuleStandForItsPackage) {
  // main.go imports the folder tool/ of module example.com/tool: the root
  // files are tool::main, the folder stays tool::tool, and neither is a loop.
  const fs::path fixture = kFixtures / "root-and-folder";
  struct Case {
    std::vector<std::string> command;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"context", "--node", "tool::tool"},
       "# Block context: tool::tool\n\n- Layer: none (not in any declared layer)\n"
       "- May depend on: nothing\n- May be depended on by: nothing\n- Cycle: no cycle involvement\n\n"
       "## Outgoing (0)\n\n## Incoming (1)\n\n- tool::main (1 reference)\n\n"
       "## Blast radius (1 transitive dependents)\n\n- tool::main\n"},
      {{"context", "--node", "main.go"},
       "# Block context: tool::main\n\n- Layer: none (not in any declared layer)\n"
       "- May depend on: nothing\n- May be depended on by: nothing\n- Cycle: no cycle involvement\n\n"
       "## Outgoing (1)\n\n- tool::tool (1 reference)\n\n## Incoming (0)\n\n"
       "## Blast radius (0 transitive dependents)\n\nNothing depends on this block.\n"},
      {{"check-circles"}, "# Circular Dependencies\n\nNo circular dependencies found.\n"},
      {{"architecture", "--depth", "1"},
       "# Architecture\n\n## Packages\n- tool (5 LOC)\n  - main (3 LOC)\n  - tool (2 LOC)\n\n"
       "## Module dependencies\n- tool: main \u2192 tool\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-q", "-p", fixture.string()};
    args.insert(args.end(), c.command.begin(), c.command.end());
    const RunResult result = run(args);
    const std::string label = fmt::format("{}", fmt::join(c.command, " "));
    EXPECT_EQ(result.status, 0) << label << "\n" << result.err;
    EXPECT_EQ(result.out, c.out) << label;
  }

  // The scan document keeps the root files' block named like the package.
  const RunResult scan = run({"-q", "-p", fixture.string(), "scan"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  const auto package = nlohmann::json::parse(scan.out)["roots"][0];
  ASSERT_EQ(package["children"].size(), 2u) << scan.out;
  EXPECT_EQ(package["children"][0]["name"], "tool");
  EXPECT_EQ(package["children"][0]["path"], "");
  EXPECT_EQ(package["children"][1]["name"], "tool");
  EXPECT_EQ(package["children"][1]["path"], "tool");
}

TEST(GoEndToEnd, FoldersGoBuildsAreScannedAndFoldersItIgnoresAreNot) {
  // build/ and dist/ are packages like any other; store/_old.go and
  // store/testdata/ are never compiled, so the loop their imports would make
  // with cache/ is none. A configured ignore still leaves a folder out.
  struct Case {
    std::vector<std::string> options;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{},
       "# Architecture\n\n## Packages\n- app (16 LOC)\n  - build (2 LOC)\n  - cache (3 LOC)\n"
       "  - dist (3 LOC)\n  - main (6 LOC)\n  - store (2 LOC)\n\n## Module dependencies\n"
       "- app: cache \u2192 store\n- app: dist \u2192 store\n- app: main \u2192 build\n"
       "- app: main \u2192 store\n"},
      {{"-i", "build,cache"},
       "# Architecture\n\n## Packages\n- app (11 LOC)\n  - dist (3 LOC)\n  - main (6 LOC)\n"
       "  - store (2 LOC)\n\n## Module dependencies\n- app: dist \u2192 store\n"
       "- app: main \u2192 store\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(),
                {"-q", "-p", (kFixtures / "build-rules").string(), "architecture", "--depth", "1"});
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.out) << fmt::format("{}", fmt::join(c.options, " "));
  }
  const RunResult circles =
      run({"-q", "-p", (kFixtures / "build-rules").string(), "check-circles", "--ci"});
  EXPECT_EQ(circles.status, 0) << circles.err;
  EXPECT_EQ(circles.out, "# Circular Dependencies\n\nNo circular dependencies found.\n");
}

TEST(GoEndToEnd, DirectoryWithoutModuleFails) {
  const RunResult result =
      run({"-l", "go", "-p", (kFixtures / "work" / "internal").string(), "scan"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(contains(result.err, "No supported language detected in workspace: " +
                                       (kFixtures / "work" / "internal").string()))
      << result.err;
}

// Runs the program quietly over `tree` with `command`.
RunResult run_in(const std::string& tree, const std::vector<std::string>& command) {
  std::vector<std::string> args{"-q", "-p", tree};
  args.insert(args.end(), command.begin(), command.end());
  return run(args);
}

struct CommandCase {
  std::vector<std::string> command;
  int status;
  std::string out;
};

void expect_answers(const std::string& tree, const std::vector<CommandCase>& cases) {
  for (const CommandCase& c : cases) {
    const RunResult result = run_in(tree, c.command);
    const std::string label = fmt::format("{}", fmt::join(c.command, " "));
    EXPECT_EQ(result.status, c.status) << label << "\n" << result.err;
    EXPECT_EQ(result.out, c.out) << label;
  }
}

// "- Cycle: …" up to the end of the context's Incoming section.
std::string context_head(const std::string& cycle, const std::string& outgoing, const std::string& incoming) {
  return "- Cycle: " + cycle + "\n\n## Outgoing " + outgoing + "\n\n## Incoming " + incoming + "\n";
}

TEST(GoEndToEnd, AnImportOfTheModulePathNamesTheRootPackage) {
  // lib.go (the root package) imports codec, and refl/v1 imports the module
  // path example.com/lib: codec importing refl/v1 closes a loop Go refuses
  // ("import cycle not allowed"), refl/v1 importing codec does not.
  const std::string tree = (kFixtures / "root-package").string();
  expect_answers(
      tree,
      {
          {{"would-create-cycle", "--from", "lib::codec", "--to", "lib::refl::v1", "--ci"},
           1,
           "## Would create a cycle: lib::codec \u2192 lib::refl::v1\n\nAdding this edge closes the loop:\n"
           "lib::codec \u2192 lib::refl::v1 \u2192 lib \u2192 lib::codec\n"},
          {{"would-create-cycle", "--from", "lib::refl::v1", "--to", "lib::codec", "--format", "json"},
           0,
           "{\n  \"creates_cycle\": false\n}\n"},
          {{"check-import", "--from", "codec/codec.go", "--to", "refl/v1/v1.go", "--format", "json", "--ci"},
           1,
           "{\n  \"allowed\": false,\n  \"rule\": {\n    \"status\": \"no_rules_configured\"\n  },\n"
           "  \"cycle\": {\n    \"creates_cycle\": true,\n    \"closing_path\": [\n"
           "      \"lib::refl::v1::v1\",\n      \"lib\",\n      \"lib::codec\"\n    ]\n  },\n"
           "  \"resolved_from\": \"lib::codec::codec\",\n  \"resolved_to\": \"lib::refl::v1::v1\"\n}\n"},
          {{"check-circles", "--ci"}, 0, "# Circular Dependencies\n\nNo circular dependencies found.\n"},
      });

  // The root package holds its own files only: refl/v1 is its importer.
  struct ContextCase {
    std::string node;
    std::string head;
  };
  const std::vector<ContextCase> contexts = {
      {"lib::refl::v1", context_head("no cycle involvement", "(1)\n\n- lib (1 reference)", "(0)")},
      {"lib", context_head("no cycle involvement", "(1)\n\n- lib::codec (1 reference)",
                           "(1)\n\n- lib::refl::v1::v1 (1 reference)")},
  };
  for (const ContextCase& c : contexts) {
    const RunResult context = run_in(tree, {"context", "--node", c.node});
    EXPECT_EQ(context.status, 0) << context.err;
    EXPECT_TRUE(contains(context.out, c.head)) << c.node << "\n" << context.out;
  }

  // Once codec imports refl/v1, check-circles reports the loop Go refuses.
  vireloom::testing::TempDir copy;
  fs::copy(tree, copy.path(), fs::copy_options::recursive);
  copy.write("codec/codec.go", "package codec\n\nimport _ \"example.com/lib/refl/v1\"\n\nconst Name = \"codec\"\n");
  expect_answers(copy.path().string(),
                 {{{"check-circles", "--ci"},
                   1,
                   "# Circular Dependencies\n\nFound 1 circular dependency.\n\n"
                   "- Tangle of 3 modules (within `lib`): lib, lib::codec, lib::refl::v1\n"
                   "  - representative loop: lib \u2192 lib::codec \u2192 lib::refl::v1 \u2192 lib\n"
                   "  - lib.go:3\n  - codec/codec.go:3\n  - refl/v1/v1.go:3\n"
                   "  - suggested cuts to dissolve the tangle (1 loops):\n"
                   "    - cut lib \u2192 lib::codec \u2014 breaks 1 of 1 loops, 1 reference\n"
                   "      - lib.go:3 `import \"example.com/lib/codec\"`\n"}});
  const RunResult involved = run_in(copy.path().string(), {"context", "--node", "lib::refl::v1"});
  EXPECT_TRUE(contains(involved.out, "- Cycle: participates in a circular dependency\n")) << involved.out;
}

TEST(GoEndToEnd, LoopsAreBetweenGoPackagesAcrossModules) {
  // a/p imports b/q and b/r imports a/s: the modules use each other, which Go
  // accepts, while no package leads back to itself.
  const std::string tree = (kFixtures / "modules-apart").string();
  const std::string allowed_import =
      "# ALLOWED (no dependency rules configured; cycle check only): a::s::s \u2192 b::q::q\n\n";
  expect_answers(
      tree,
      {
          {{"check-circles", "--ci"}, 0, "# Circular Dependencies\n\nNo circular dependencies found.\n"},
          {{"would-create-cycle", "--from", "a::s", "--to", "b::q", "--ci"},
           0,
           "## No cycle: a::s \u2192 b::q is safe to add\n\n`a::s` is not reachable from `b::q`, so this "
           "dependency would not close a loop.\n"},
          {{"would-create-cycle", "--from", "b::q", "--to", "a::p", "--format", "json"},
           0,
           "{\n  \"creates_cycle\": true,\n  \"closing_path\": [\n    \"a::p\",\n    \"b::q\"\n  ]\n}\n"},
          {{"architecture"},
           0,
           "# Architecture\n\n## Packages\n- a (5 LOC)\n- b (5 LOC)\n\n## Package dependencies\n"
           "- a \u2192 b\n- b \u2192 a\n"},
      });
  const RunResult import = run_in(tree, {"check-import", "--from", "a/s/s.go", "--to", "b/q/q.go", "--ci"});
  EXPECT_EQ(import.status, 0) << import.err;
  EXPECT_TRUE(import.out.starts_with(allowed_import)) << import.out;
  for (const std::string node : {"a", "b", "a::p", "b::r"}) {
    const RunResult context = run_in(tree, {"context", "--node", node});
    EXPECT_TRUE(contains(context.out, "- Cycle: no cycle involvement\n")) << node << "\n" << context.out;
  }

  // b/q importing a/p closes a loop between the two modules' folders, which
  // Go refuses: it is reported by its folders, between packages.
  vireloom::testing::TempDir copy;
  fs::copy(tree, copy.path(), fs::copy_options::recursive);
  copy.write("b/q/q.go", "package q\n\nimport \"example.com/a/p\"\n\nvar Name = p.Name\n");
  const std::string loop = copy.path().string();
  expect_answers(loop, {{{"check-circles", "--ci"},
                         1,
                         "# Circular Dependencies\n\nFound 1 circular dependency.\n\n"
                         "- a::p \u2192 b::q \u2192 a::p (cross-package)\n  - a/p/p.go:3\n  - b/q/q.go:3\n"}});
  const RunResult json = run_in(loop, {"check-circles", "--format", "json"});
  const auto circles = nlohmann::json::parse(json.out)["circles"];
  ASSERT_EQ(circles.size(), 1u) << json.out;
  EXPECT_EQ(circles[0]["members"], nlohmann::json::parse(R"(["a::p", "b::q"])"));
  EXPECT_EQ(circles[0]["package"], nullptr);
  for (const auto& [node, in_cycle] : std::vector<std::pair<std::string, bool>>{
           {"a", true}, {"b::q", true}, {"a::p::p", true}, {"a::s", false}, {"b::r", false}}) {
    const RunResult context = run_in(loop, {"context", "--node", node, "--format", "json"});
    EXPECT_EQ(nlohmann::json::parse(context.out)["in_cycle"], in_cycle) << node;
  }
}

TEST(GoEndToEnd, APackagesOwnTestsPassNothingOnToItsImporters) {
  // a's own test imports f; b imports a, whose code does not use f (go list
  // -deps ./b has no f): the test file depends on f, a and b do not.
  const std::string tree = (kFixtures / "test-radius").string();
  const RunResult context = run_in(tree, {"context", "--node", "m::f"});
  EXPECT_EQ(context.status, 0) << context.err;
  EXPECT_TRUE(context.out.ends_with("## Incoming (1)\n\n- m::a::a_test (1 reference)\n\n"
                                    "## Blast radius (1 transitive dependents)\n\n- m::a::a_test\n"))
      << context.out;
  // a's code itself still reaches b.
  const RunResult package = run_in(tree, {"context", "--node", "m::a"});
  EXPECT_TRUE(package.out.ends_with("## Blast radius (1 transitive dependents)\n\n- m::b::b\n")) << package.out;
}

// Writes the layers and rules `suggest-layers` gives for `tree` into its
// configuration; returns the descriptions of the rules.
std::vector<std::string> apply_suggestion(const std::string& tree) {
  const RunResult suggested = run_in(tree, {"suggest-layers", "--format", "json"});
  EXPECT_EQ(suggested.status, 0) << suggested.err;
  const auto suggestion = nlohmann::json::parse(suggested.out);
  const nlohmann::json config = {{"layers", suggestion["layers"]}, {"rules", suggestion["rules"]}};
  const RunResult written = run_in(tree, {"write-config", "-c", config.dump()});
  EXPECT_EQ(written.status, 0) << written.err;
  std::vector<std::string> descriptions;
  for (const auto& rule : suggestion["rules"]) descriptions.push_back(rule["description"]);
  return descriptions;
}

TEST(GoEndToEnd, AnImportOfAPackageWithPackagesBelowItLiesInTheLayerOfItsOwnFiles) {
  // The root package m (core.go, util.go) is imported by a, which b imports;
  // internal (i.go) is imported by internal/x, which internal/y imports. A
  // rule to the folder of m or internal would allow the packages above it.
  struct Case {
    std::string fixture;
    std::string lower;     // Layer 1
    std::string upper;     // Apps
    std::string imported;  // Core, by its own files
    std::string core_file;
  };
  const std::vector<Case> cases = {
      {"root-below", "m::a", "m::b", "m", "m::core"},
      {"inner-below", "n::internal::x", "n::internal::y", "n::internal", "n::internal::i"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    vireloom::testing::TempDir copy;
    fs::copy(kFixtures / c.fixture, copy.path(), fs::copy_options::recursive);
    const std::string tree = copy.path().string();
    EXPECT_EQ(apply_suggestion(tree), (std::vector<std::string>{"Apps \u2192 Layer 1", "Layer 1 \u2192 Core"}));
    // The verdict's text, with `{0}` … `{3}` the lower, upper, imported and
    // core paths of the case.
    const auto text = [&](std::string_view pattern) {
      return fmt::format(fmt::runtime(pattern), c.lower, c.upper, c.imported, c.core_file);
    };
    expect_answers(
        tree,
        {
            {{"validate", "--ci"},
             0,
             "# Validation\n\n## Rules\n\nAll 2 dependencies are allowed by the rules.\n\n"
             "## Circular dependencies\n\nNo circular dependencies found.\n"},
            {{"-l", "go", "validate-rules", "--ci"},
             0,
             "# Rule Validation\n\nAll 2 dependencies are allowed by the rules.\n"},
            {{"check-dependency", "--from", c.lower, "--to", c.upper, "--ci"},
             1,
             text("## Denied: {0} \u2192 {1}\n\n`{0}` is in layer `Layer 1`; `{1}` is in layer `Apps`. No rule "
                  "permits Layer 1 \u2192 Apps. Allowed targets from `{0}`: Core (Layer 1 \u2192 Core).\n")},
            {{"check-dependency", "--from", c.upper, "--to", c.core_file, "--ci"},
             1,
             text("## Denied: {1} \u2192 {3}\n\n`{1}` is in layer `Apps`; `{3}` is in layer `Core`. No rule "
                  "permits Apps \u2192 Core. Allowed targets from `{1}`: Layer 1 (Apps \u2192 Layer 1).\n")},
            // Without a scan the path is read as written: no layer lists it.
            {{"check-dependency", "--from", c.lower, "--to", c.imported, "--ci"},
             1,
             text("## Denied: {0} \u2192 {2}\n\n`{0}` is in layer `Layer 1`; `{2}` is in no layer. Dependencies "
                  "to or from unlayered code need an explicit rule or a layer assignment. Allowed targets from "
                  "`{0}`: Core (Layer 1 \u2192 Core).\n")},
            {{"check-import", "--from", c.lower, "--to", c.imported, "--ci"},
             0,
             text("# ALLOWED: {0} \u2192 {2}\n\n## Allowed: {0} \u2192 {2}\n\nAllowed by rule Layer 1 \u2192 Core "
                  "(\"Layer 1 \u2192 Core\").\n\n## No cycle: {0} \u2192 {2} is safe to add\n\n`{0}` is not "
                  "reachable from `{2}`, so this dependency would not close a loop.\n")},
            {{"check-import", "--from", c.upper, "--to", c.imported, "--ci"},
             1,
             text("# DENIED \u2014 do not add this import: {1} \u2192 {2}\n\n## Denied: {1} \u2192 {2}\n\n`{1}` is "
                  "in layer `Apps`; `{2}` is in layer `Core`. No rule permits Apps \u2192 Core. Allowed targets "
                  "from `{1}`: Layer 1 (Apps \u2192 Layer 1).\n\n## No cycle: {1} \u2192 {2} is safe to add\n\n"
                  "`{1}` is not reachable from `{2}`, so this dependency would not close a loop.\n")},
        });
    const RunResult context = run_in(tree, {"context", "--node", c.imported});
    EXPECT_TRUE(context.out.starts_with(
        text("# Block context: {2}\n\n- Layer: Core\n- May depend on: nothing\n- May be depended on by:\n"
             "  - Layer 1 (Layer 1 \u2192 Core)\n")))
        << context.out;
  }

  // Own files in two layers: the import is read by its path, as written.
  vireloom::testing::TempDir split;
  fs::copy(kFixtures / "root-below", split.path(), fs::copy_options::recursive);
  split.write("vireloom.yaml",
              "layers:\n- name: Top\n  workspace_paths: [[m, b], [m, util]]\n"
              "- name: Bottom\n  workspace_paths: [[m, a], [m, core]]\n"
              "rules:\n- from: {layer: Top}\n  to: {layer: Bottom}\n"
              "- from: {layer: Bottom}\n  to: {layer: Bottom}\n");
  const RunResult import = run_in(split.path().string(), {"check-import", "--from", "m::a", "--to", "m", "--ci"});
  EXPECT_EQ(import.status, 1) << import.err;
  EXPECT_TRUE(contains(import.out, "`m::a` is in layer `Bottom`; `m` is in no layer.")) << import.out;
  const RunResult context = run_in(split.path().string(), {"context", "--node", "m"});
  EXPECT_TRUE(contains(context.out, "- Layer: none (not in any declared layer)\n")) << context.out;
}

}  // namespace
