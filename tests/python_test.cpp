// End-to-end tests of Python workspaces: the real program scans, checks
// circles and validates the Python fixture trees.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using vireloom::testing::contains;
using vireloom::testing::read_text;
using vireloom::testing::run;
using vireloom::testing::RunOptions;
using vireloom::testing::RunResult;
using vireloom::testing::run_vireloom;

const fs::path kFixtures = fs::path(VIRELOOM_FIXTURES) / "python";

std::string fixture(const std::string& name) { return (kFixtures / name).string(); }

TEST(PythonEndToEnd, ScanPrintsTheWorkspaceDocument) {
  for (const std::string name : {"relative", "src-layout"}) {
    SCOPED_TRACE(name);
    const RunResult detected = run({"-p", fixture(name), "scan"});
    const RunResult chosen = run({"-q", "-p", fixture(name), "-l", "python", "scan"});
    ASSERT_EQ(detected.status, 0) << detected.err;
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(detected.out, chosen.out);
    EXPECT_EQ(chosen.err, "");
    EXPECT_TRUE(contains(detected.err, " INFO Detected languages: [Python]\n")) << detected.err;
    EXPECT_TRUE(contains(detected.err, " INFO Successfully scanned workspace with 1 packages\n"));
    EXPECT_EQ(nlohmann::json::parse(detected.out),
              nlohmann::json::parse(read_text(kFixtures / "expected" / (name + ".json"))));
  }
}

TEST(PythonEndToEnd, CheckCirclesFindsLoopsBelowTheTopLevel) {
  const RunResult markdown = run({"-q", "-p", fixture("relative"), "check-circles", "--ci"});
  EXPECT_EQ(markdown.status, 1) << markdown.err;
  EXPECT_EQ(markdown.out,
            "# Circular Dependencies\n\n"
            "Found 2 circular dependencies.\n\n"
            "- shop::billing → shop::orders → shop::billing (within `shop`)\n"
            "- shop::orders::api::models → shop::orders::api::views → shop::orders::api::models "
            "(within `shop`)\n");

  const RunResult json = run({"-q", "-p", fixture("relative"), "check-circles", "--format", "json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto circles = nlohmann::json::parse(json.out)["circles"];
  ASSERT_EQ(circles.size(), 2u);
  EXPECT_EQ(circles[1]["members"],
            nlohmann::json::array({"shop::orders::api::models", "shop::orders::api::views"}));
  EXPECT_EQ(circles[1]["deep_edges"],
            nlohmann::json::parse(R"([{"source":"shop::orders::api::models","target":"shop::orders::api::views"},
                                      {"source":"shop::orders::api::views","target":"shop::orders::api::models"}])"));
  EXPECT_EQ(circles[1]["package"], "shop");
}

TEST(PythonEndToEnd, FlatLayoutBesideTestsStillShowsItsLoops) {
  // The module tree starts above the package's own directory here.
  const RunResult result = run({"-q", "-p", fixture("flat-layout"), "check-circles", "--ci"});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.out,
            "# Circular Dependencies\n\n"
            "Found 1 circular dependency.\n\n"
            "- inventory::stock::items → inventory::stock::levels → "
            "inventory::stock::items (within `inventory`)\n");
}

TEST(PythonEndToEnd, FlatLayoutModulesHaveOneNameInEveryCommand) {
  // The package directory sits beside docs/ and tests/: every command names
  // inventory/stock/items.py inventory::stock::items, as the imports do.
  const std::string root = fixture("flat-layout");

  const RunResult context = run({"-q", "-p", root, "context", "--node", "inventory::stock::items"});
  EXPECT_EQ(context.status, 0) << context.err;
  EXPECT_EQ(context.out,
            "# Block context: inventory::stock::items\n\n"
            "- Layer: none (not in any declared layer)\n"
            "- May depend on: nothing\n"
            "- May be depended on by: nothing\n"
            "- Cycle: participates in a circular dependency\n\n"
            "## Outgoing (1)\n\n"
            "- inventory::stock::levels (1 reference)\n\n"
            "## Incoming (2)\n\n"
            "- inventory::stock::levels (1 reference)\n"
            "- inventory::tests::check_items (1 reference)\n\n"
            "## Blast radius (3 transitive dependents)\n\n"
            "- inventory::docs::conf\n"
            "- inventory::stock::levels\n"
            "- inventory::tests::check_items\n");

  const RunResult evidence = run({"-q", "-p", root, "explain-dependency", "--from", "inventory::stock::levels",
                                  "--to", "inventory::stock::items"});
  EXPECT_EQ(evidence.status, 0) << evidence.err;
  EXPECT_EQ(evidence.out,
            "# Dependency evidence: inventory::stock::levels → inventory::stock::items\n\n"
            "1 reference(s) from 0 file(s).\n\n"
            "- inventory::stock::levels → inventory::stock::items: `*`\n");

  const RunResult architecture = run({"-q", "-p", root, "architecture", "--depth", "2"});
  EXPECT_EQ(architecture.status, 0) << architecture.err;
  EXPECT_EQ(architecture.out,
            "# Architecture\n\n"
            "## Packages\n"
            "- inventory (9 LOC)\n"
            "  - __init__ (0 LOC)\n"
            "  - docs (1 LOC)\n"
            "    - conf (1 LOC)\n"
            "  - setup (5 LOC)\n"
            "  - stock (2 LOC)\n"
            "    - __init__ (0 LOC)\n"
            "    - items (1 LOC)\n"
            "    - levels (1 LOC)\n"
            "  - tests (1 LOC)\n"
            "    - check_items (1 LOC)\n\n"
            "## Module dependencies\n"
            "- inventory: docs::conf → stock::levels\n"
            "- inventory: stock::items → stock::levels\n"
            "- inventory: stock::levels → stock::items\n"
            "- inventory: tests::check_items → stock::items\n");

  const RunResult would = run({"-q", "-p", root, "would-create-cycle", "--from", "inventory::stock::items",
                               "--to", "inventory::tests"});
  EXPECT_EQ(would.status, 0) << would.err;
  EXPECT_EQ(would.out,
            "## Would create a cycle: inventory::stock::items → inventory::tests\n\n"
            "Adding this edge closes the loop:\n"
            "inventory::stock::items → inventory::tests → inventory::stock::items\n");
}

TEST(PythonEndToEnd, NestedRootsAreFoundAndTheirPackagesFormOneGraph) {
  const RunResult result = run({"-p", fixture("nested"), "check-circles"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "# Circular Dependencies\n\n"
            "Found 2 circular dependencies.\n\n"
            "- orders::api → orders::models → orders::api (within `orders`)\n"
            "- billing → orders → billing (cross-package)\n");
  EXPECT_TRUE(contains(result.err, " INFO Found 2 nested Python workspaces under ")) << result.err;

  const RunResult scan = run({"-q", "-p", fixture("nested"), "scan"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  const auto roots = nlohmann::json::parse(scan.out)["roots"];
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0]["path"], "services/billing");
  EXPECT_EQ(roots[1]["path"], "services/orders");
  EXPECT_EQ(roots[1]["children"][1]["path"], "services/orders");
}

TEST(PythonEndToEnd, ValidateChecksLayersOfPythonPackages) {
  const RunResult markdown = run({"-q", "-p", fixture("layered"), "validate", "--ci"});
  EXPECT_EQ(markdown.status, 1) << markdown.err;
  EXPECT_EQ(markdown.out,
            "# Validation\n\n"
            "## Rules\n\n"
            "Found 1 rule violations across 1 disallowed edge.\n\n"
            "### Disallowed edges\n"
            "- db → web (1 violation)\n\n"
            "### Violations\n"
            "- db::models → web::*\n\n"
            "## Circular dependencies\n\n"
            "Found 1 circular dependency.\n\n"
            "- db → web → db (cross-package)\n");

  const RunResult rules =
      run({"-q", "-p", fixture("layered"), "-l", "python", "validate-rules", "--format", "json"});
  EXPECT_EQ(rules.status, 0) << rules.err;
  EXPECT_EQ(nlohmann::json::parse(rules.out), nlohmann::json::parse(R"({
    "rule_violations": [{"from": {"package": "db", "module": "models", "file_path": "db"},
                         "to": {"package": "web", "module": "", "item": "*"}}],
    "circles": []})"));
}

TEST(PythonEndToEnd, PythonBesideJavaScriptIsScannedAsTwoGroups) {
  const RunResult result = run({"-p", fixture("mixed"), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.err, " INFO Detected languages: [JavaScript, Python]\n")) << result.err;
  const auto roots = nlohmann::json::parse(result.out)["roots"];
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0]["name"], "javascript");
  EXPECT_EQ(roots[0]["kind"], "Workspace");
  EXPECT_EQ(roots[1]["name"], "python");
  EXPECT_EQ(roots[1]["children"][0]["name"], "api");
  EXPECT_EQ(roots[1]["children"][0]["language"], "python");

  const RunResult circles = run({"-q", "-p", fixture("mixed"), "check-circles"});
  EXPECT_EQ(circles.out,
            "# Circular Dependencies\n\n"
            "Found 1 circular dependency.\n\n"
            "- api::models → api::views → api::models (within `api`)\n");
}

TEST(PythonEndToEnd, ARootGivenAsDotIsNamedAfterItsDirectory) {
  RunOptions options;
  options.args = {"-q", "-p", ".", "scan"};
  options.cwd = kFixtures / "sources-only";
  const RunResult result = run_vireloom(options);
  ASSERT_EQ(result.status, 0) << result.err;
  const auto root = nlohmann::json::parse(result.out)["roots"][0];
  EXPECT_EQ(root["name"], "sources-only");
  EXPECT_EQ(root["path"], "");
  EXPECT_EQ(root["loc"], 1);
  EXPECT_EQ(root["children"][0]["name"], "tool");
}

TEST(PythonEndToEnd, APythonRootWithoutAPackageFailsTheScan) {
  const fs::path dir = fs::temp_directory_path() / ("vireloom-python-e2e-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "setup.cfg") << "[options]\nzip_safe = False\n";
  const RunResult result = run({"-p", dir.string(), "scan"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(contains(result.err, "ERROR Error scanning workspace: No Python package found at " +
                                       dir.string() +
                                       ". Expected pyproject.toml, setup.py, setup.cfg, "
                                       "requirements.txt, Pipfile, or Python source files\n"))
      << result.err;
  fs::remove_all(dir);
}

}  // namespace
