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

// The fixture trees are shared by the whole suite, so tests that need a changed tree copy it into
// a TempDir first and write there. VIRELOOM_FIXTURES must be defined by the build as a string
// literal, since it is used as a path here.
const fs::path kFixtures = fs::path(VIRELOOM_FIXTURES) / "python";

std::string fixture(const std::string& name) { return (kFixtures / name).string(); }

// Runs the scan twice per fixture, once with the language detected and once forced with "-l
// python", and requires the two outputs to match byte for byte. Only the first run may log,
// because "-q" must leave stderr empty.
TEST(PythonEndToEnd, ScanPrintsTheWorkspaceDocument) {
  for (const std::string name : {"relative", "src-layout"}) {
    // Adds the fixture name to failure messages, as the assertions below are the same for both
    // rounds. A failing ASSERT leaves the whole test, so the second fixture is not tried after one
    // in the first round.
    SCOPED_TRACE(name);
    const RunResult detected = run({"-p", fixture(name), "scan"});
    const RunResult chosen = run({"-q", "-p", fixture(name), "-l", "python", "scan"});
    ASSERT_EQ(detected.status, 0) << detected.err;
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    EXPECT_EQ(detected.out, chosen.out);
    EXPECT_EQ(chosen.err, "");
    EXPECT_TRUE(contains(detected.err, " INFO Detected languages: [Python]\n")) << detected.err;
    EXPECT_TRUE(contains(detected.err, " INFO Successfully scanned workspace with 1 packages\n"));
    // Both sides are parsed before they are compared, so the expected files may be formatted
    // freely. The order of array elements still counts.
    EXPECT_EQ(nlohmann::json::parse(detected.out),
              nlohmann::json::parse(read_text(kFixtures / "expected" / (name + ".json"))));
  }
}

// The fixture holds two loops inside one package, at different depths: billing and orders directly
// under shop, and models and views two folders further down. Folding modules into their top-level
// folder would hide the second loop.
TEST(PythonEndToEnd, CheckCirclesFindsLoopsBelowTheTopLevel) {
  // With "--ci" the command exits with 1 when it finds loops. The JSON run below leaves the flag
  // out and exits with 0 on the same fixture, so the status alone tells nothing without it.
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
  // The auto copies the array out of the parsed document, which is a temporary that dies at the
  // end of this line. The size must be asserted before circles[1] is read, because indexing a
  // const JSON array past its end is undefined.
  const auto circles = nlohmann::json::parse(json.out)["circles"];
  ASSERT_EQ(circles.size(), 2u);
  EXPECT_EQ(circles[1]["members"],
            nlohmann::json::array({"shop::orders::api::models", "shop::orders::api::views"}));
  // A loop of two modules has one edge for each direction. The array comparison depends on order,
  // so the edge starting at models has to come first.
  EXPECT_EQ(circles[1]["deep_edges"],
            nlohmann::json::parse(R"([{"source":"shop::orders::api::models","target":"shop::orders::api::views"},
                                      {"source":"shop::orders::api::views","target":"shop::orders::api::models"}])"));
  EXPECT_EQ(circles[1]["package"], "shop");
}

// The loop must be reported from inventory::stock down, without an additional name for the
// directory above the package.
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

// Sends the same tree through four commands and compares each full output, so a command that built
// module names in its own way would fail here. The edges behind the expected texts are docs::conf
// → levels, items → levels, levels → items and tests::check_items → items.
TEST(PythonEndToEnd, FlatLayoutModulesHaveOneNameInEveryCommand) {
  // The package directory sits beside docs/ and tests/: every command names
  // inventory/stock/items.py inventory::stock::items, as the imports do.
  const std::string root = fixture("flat-layout");

  // The blast radius follows incoming edges transitively. The two direct dependents are levels and
  // check_items; docs::conf is the third because it depends on levels, which depends on items. It
  // is therefore missing under "Incoming" but listed here.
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

  // Asks for one direction of the loop between items and levels. The evidence names the item as
  // `*`.
  const RunResult evidence = run({"-q", "-p", root, "explain-dependency", "--from", "inventory::stock::levels",
                                  "--to", "inventory::stock::items"});
  EXPECT_EQ(evidence.status, 0) << evidence.err;
  EXPECT_EQ(evidence.out,
            "# Dependency evidence: inventory::stock::levels → inventory::stock::items\n\n"
            "1 reference(s) from 0 file(s).\n\n"
            "- inventory::stock::levels → inventory::stock::items: `*`\n");

  // A folder's count is the sum of what lies below it, and the package's is the sum of its
  // children: 0 + 1 + 5 + 2 + 1 = 9. Depth 2 is just enough to print the modules inside docs,
  // stock and tests, while the dependency list names modules by their path below the package.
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

  // The target is a folder, not a module. The loop closes because check_items, which lies inside
  // inventory::tests, already depends on items; the printed path names the folder that was asked
  // for. The status stays 0 although a cycle is predicted.
  const RunResult would = run({"-q", "-p", root, "would-create-cycle", "--from", "inventory::stock::items",
                               "--to", "inventory::tests"});
  EXPECT_EQ(would.status, 0) << would.err;
  EXPECT_EQ(would.out,
            "## Would create a cycle: inventory::stock::items → inventory::tests\n\n"
            "Adding this edge closes the loop:\n"
            "inventory::stock::items → inventory::tests → inventory::stock::items\n");
}

// Two Python workspaces lie below the scanned directory, each with its own root. The loop between
// billing and orders can only show when references are resolved across both roots, so the
// cross-package line proves that they share one graph. Without "--ci" the two loops leave the
// status at 0.
TEST(PythonEndToEnd, NestedRootsAreFoundAndTheirPackagesFormOneGraph) {
  const RunResult result = run({"-p", fixture("nested"), "check-circles"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "# Circular Dependencies\n\n"
            "Found 2 circular dependencies.\n\n"
            "- orders::api → orders::models → orders::api (within `orders`)\n"
            "- billing → orders → billing (cross-package)\n");
  // The first run goes without "-q" so that this log line reaches stderr. The check stops before
  // the path, which depends on where the fixtures lie.
  EXPECT_TRUE(contains(result.err, " INFO Found 2 nested Python workspaces under ")) << result.err;

  const RunResult scan = run({"-q", "-p", fixture("nested"), "scan"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  const auto roots = nlohmann::json::parse(scan.out)["roots"];
  ASSERT_EQ(roots.size(), 2u);
  // Root paths are given relative to the directory passed with "-p", not to the nested root
  // itself. The path of a block below a root follows the same rule, as the last check shows.
  EXPECT_EQ(roots[0]["path"], "services/billing");
  EXPECT_EQ(roots[1]["path"], "services/orders");
  EXPECT_EQ(roots[1]["children"][1]["path"], "services/orders");
}

// One import, db::models → web, breaks a layer rule and is also part of the loop between the two
// packages. The validate command reports both findings, and "--ci" turns them into status 1.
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

  // For the same fixture, validate-rules returns the violation but an empty "circles" list, though
  // validate reports a loop there. It runs without "--ci", so the violation does not change the
  // status.
  const RunResult rules =
      run({"-q", "-p", fixture("layered"), "-l", "python", "validate-rules", "--format", "json"});
  EXPECT_EQ(rules.status, 0) << rules.err;
  // An import of the package as a whole has an empty module and the item "*", which the Markdown
  // report above prints as web::*.
  EXPECT_EQ(nlohmann::json::parse(rules.out), nlohmann::json::parse(R"({
    "rule_violations": [{"from": {"package": "db", "module": "models", "file_path": "db"},
                         "to": {"package": "web", "module": "", "item": "*"}}],
    "circles": []})"));
}

// With two languages in one workspace, the roots are one group per language, in the order of the
// log line: JavaScript, then Python. The packages move one level down, so api is a child of the
// python group and not a root.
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

  // The language group adds nothing to module names: the loop reads api::models, not
  // python::api::models.
  const RunResult circles = run({"-q", "-p", fixture("mixed"), "check-circles"});
  EXPECT_EQ(circles.out,
            "# Circular Dependencies\n\n"
            "Found 1 circular dependency.\n\n"
            "- api::models → api::views → api::models (within `api`)\n");
}

// A name in a "from package import name" statement may be a submodule or a plain value, and the
// two lead to different edges. The loop between a and b exists only when both names are resolved
// as submodules; treating them as values would point both imports at the package instead.
TEST(PythonEndToEnd, FromImportsOfSubmodulesShowTheirLoops) {
  // app/a.py: "from app import b, util"; app/b.py: "from . import a, VERSION".
  const std::string root = fixture("from-imports");
  const RunResult circles = run({"-q", "-p", root, "check-circles", "--ci"});
  EXPECT_EQ(circles.status, 1) << circles.err;
  EXPECT_EQ(circles.out,
            "# Circular Dependencies\n\n"
            "Found 1 circular dependency.\n\n"
            "- app::a → app::b → app::a (within `app`)\n");

  // The path runs from the new edge's target back to its source: b imports a, and a imports util.
  // It ends at app::util, the folder that holds text, because a imports the sub-package and not
  // text itself.
  const RunResult would =
      run({"-q", "-p", root, "would-create-cycle", "--from", "app::util::text", "--to", "app::b"});
  EXPECT_EQ(would.status, 0) << would.err;
  EXPECT_EQ(would.out,
            "## Would create a cycle: app::util::text → app::b\n\n"
            "Adding this edge closes the loop:\n"
            "app::util::text → app::b → app::a → app::util\n");

  // Items that are no module ("VERSION") name the package's "__init__.py"
  // once, which Python runs for them; no module of theirs is made up. The
  // sub-package "util" is its own "__init__.py" for the same reason.
  const RunResult scan = run({"-q", "-p", root, "scan"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  std::map<std::string, std::vector<std::string>> references;
  // The lambda receives itself as a parameter because it cannot name itself in its own body. The
  // "-> void" is needed too: the recursive call would otherwise use a return type that is not
  // deduced yet. Each visited block must have "dependencies" and "children", since reading a
  // missing key of a const JSON object is undefined.
  const auto collect = [&](auto&& self, const nlohmann::json& block) -> void {
    for (const auto& reference : block["dependencies"]) {
      if (reference["package"] != "app") continue;
      // References are appended in document order, so the lists compared below also fix the order
      // within a module. A block gets a key only when its first reference is stored.
      references[block["name"]].push_back(
          reference["module_path"].is_null() ? "-" : reference["module_path"].get<std::string>());
    }
    for (const auto& child : block["children"]) self(self, child);
  };
  collect(collect, nlohmann::json::parse(scan.out)["roots"][0]);
  // Traced for app::a, "from app import b, util" gives b as a module and util::__init__ for the
  // sub-package. For app::b, "from . import a, VERSION" gives a as a module and __init__ for the
  // value. As blocks without references have no key, the equality also proves that no other block
  // refers to app.
  EXPECT_EQ(references, (std::map<std::string, std::vector<std::string>>{
                            {"app::a", {"b", "util::__init__"}},
                            {"app::api::v1::routes", {"util::text"}},
                            {"app::b", {"a", "__init__"}},
                            {"app::util::text", {"__init__"}},
                            {"tests::check_b", {"b", "__init__"}},
                        }));
}

// The counts must carry up through folders that hold no module themselves: routes has 5 lines, so
// v1 and api show 5 as well. The package total is 1 + 3 + 5 + 3 + 4 + 3 + 3 = 22.
TEST(PythonEndToEnd, SummariesCountAFoldersWholeSubtree) {
  // app/api holds only the folder v1: it shows the lines below it.
  const RunResult architecture = run({"-q", "-p", fixture("from-imports"), "architecture", "--depth", "3"});
  EXPECT_EQ(architecture.status, 0) << architecture.err;
  EXPECT_EQ(architecture.out,
            "# Architecture\n\n"
            "## Packages\n"
            "- app (22 LOC)\n"
            "  - __init__ (1 LOC)\n"
            "  - a (3 LOC)\n"
            "  - api (5 LOC)\n"
            "    - v1 (5 LOC)\n"
            "      - routes (5 LOC)\n"
            "  - b (3 LOC)\n"
            "  - setup (4 LOC)\n"
            "  - tests (3 LOC)\n"
            "    - check_b (3 LOC)\n"
            "  - util (3 LOC)\n"
            "    - __init__ (0 LOC)\n"
            "    - text (3 LOC)\n\n"
            "## Module dependencies\n"
            "- app: a → b\n"
            "- app: a → util::__init__\n"
            "- app: api::v1::routes → util::text\n"
            "- app: b → __init__\n"
            "- app: b → a\n"
            "- app: tests::check_b → __init__\n"
            "- app: tests::check_b → b\n"
            "- app: util::text → __init__\n");

  // The fan counts also cover the whole subtree. For util, the incoming edges are from a and from
  // api::v1::routes, and the outgoing one is from util::text to the package's __init__. For api,
  // the one outgoing edge lies two levels down, in routes.
  const RunResult layers = run({"-q", "-p", fixture("from-imports"), "suggest-layers"});
  EXPECT_EQ(layers.status, 0) << layers.err;
  EXPECT_TRUE(contains(layers.out, "  - app::api (fan-in 0, fan-out 1, 5 LOC)\n")) << layers.out;
  EXPECT_TRUE(contains(layers.out, "  - app::util (fan-in 2, fan-out 1, 3 LOC)\n")) << layers.out;
}

// A missing "__init__.py" in one test folder must not turn that folder into a package of its own.
// The package count, the single root and its name check this from three sides.
TEST(PythonEndToEnd, ATestFolderNamedLikeALibraryIsNoPackage) {
  // tests/unit holds "__init__.py", tests/opencensus (tests of the library
  // of that name) does not: the nested root is one package named after it.
  const RunResult scan = run({"-p", fixture("test-folders"), "scan"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_TRUE(contains(scan.err, " INFO Successfully scanned workspace with 1 packages\n")) << scan.err;
  const auto roots = nlohmann::json::parse(scan.out)["roots"];
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0]["name"], "tests");
  EXPECT_EQ(roots[0]["path"], "tests");

  // Depth 0 prints the package line alone, with neither children nor a section of module
  // dependencies. The full comparison would therefore show a second package at once.
  const RunResult architecture = run({"-q", "-p", fixture("test-folders"), "architecture", "--depth", "0"});
  EXPECT_EQ(architecture.status, 0) << architecture.err;
  EXPECT_EQ(architecture.out, "# Architecture\n\n## Packages\n- tests (7 LOC)\n");
}

// A requirements file alone must not make a directory a Python root. If it did, the log would list
// Python beside Go, and the forced "-l python" scan would not end in the detection error.
TEST(PythonEndToEnd, RequirementsWithoutPythonSourcesAreNoPythonRoot) {
  // A Go module whose requirements.txt lists its documentation tools.
  const RunResult layers = run({"-p", fixture("go-doc-tools"), "suggest-layers", "--format", "json"});
  EXPECT_EQ(layers.status, 0) << layers.err;
  EXPECT_TRUE(contains(layers.err, " INFO Detected languages: [Go]\n")) << layers.err;
  const auto result = nlohmann::json::parse(layers.out);
  EXPECT_EQ(result["status"], "suggested") << layers.out;
  EXPECT_EQ(result["layers"].size(), 3u) << layers.out;

  // Nor is it one when Python is asked for.
  const RunResult chosen = run({"-l", "python", "-p", fixture("go-doc-tools"), "scan"});
  // Status 2 marks a scan that could not be done, unlike status 1, which "--ci" uses for findings.
  // Nothing may be written to stdout then, so a caller cannot mistake the output for a document.
  EXPECT_EQ(chosen.status, 2);
  EXPECT_EQ(chosen.out, "");
  EXPECT_TRUE(contains(chosen.err, "ERROR Error scanning workspace: No supported language detected in "
                                   "workspace: " + fixture("go-doc-tools") + "\n"))
      << chosen.err;
}

TEST(PythonEndToEnd, ARootGivenAsDotIsNamedAfterItsDirectory) {
  // The working directory has to be set for this run, because "." means something only relative to
  // it. The path has no name of its own to offer, so the root's name must come from the directory
  // it resolves to, while its "path" stays empty.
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

// The setup.cfg is enough to have the directory taken for Python, but no package can be built from
// it. The scan must fail with the message about the missing package, not with the one about an
// undetected language.
TEST(PythonEndToEnd, APythonRootWithoutAPackageFailsTheScan) {
  // The process id keeps test processes that run at the same time apart. A directory left by an
  // earlier process with the same id is removed first, since a leftover source file would change
  // the result.
  const fs::path dir = fs::temp_directory_path() / ("vireloom-python-e2e-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the program reads it.
  std::ofstream(dir / "setup.cfg") << "[options]\nzip_safe = False\n";
  const RunResult result = run({"-p", dir.string(), "scan"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(contains(result.err, "ERROR Error scanning workspace: No Python package found at " +
                                       dir.string() +
                                       ". Expected pyproject.toml, setup.py, setup.cfg, "
                                       "requirements.txt, Pipfile, or Python source files\n"))
      << result.err;
  // The checks above are EXPECTs, which do not leave the test on failure, so the directory is
  // removed after a failed check too.
  fs::remove_all(dir);
}

// "package|module path|item" of every reference, by the block that holds it
// ("-" for no module path).
std::map<std::string, std::vector<std::string>> references_by_block(const std::string& scan_out) {
  // Keys are block names without the package, such as "core" for app::core. Blocks without
  // references get no key, and blocks of the same name in different roots would share one list.
  std::map<std::string, std::vector<std::string>> references;
  const auto collect = [&](auto&& self, const nlohmann::json& block) -> void {
    // References stored on a package block itself are left out, but its children are still
    // visited. The explicit self parameter and return type are what allow the lambda to recurse.
    if (block["kind"] != "Package") {
      for (const auto& reference : block["dependencies"]) {
        const std::string module =
            reference["module_path"].is_null() ? "-" : reference["module_path"].get<std::string>();
        // For example, app/__init__.py with "from .core import run" gives "app|core|*" under the
        // key "__init__". The item must be a string, as get throws on null; only the module path
        // may be null.
        references[block["name"]].push_back(reference["package"].get<std::string>() + "|" + module + "|" +
                                            reference["item"].get<std::string>());
      }
    }
    for (const auto& child : block["children"]) self(self, child);
  };
  // The document needs a name here. In a range-for over parse(...)["roots"], the reference would
  // point into a temporary that, before C++23, is destroyed before the first iteration.
  const nlohmann::json document = nlohmann::json::parse(scan_out);
  for (const auto& root : document["roots"]) collect(collect, root);
  return references;
}

// The loop runs between a package's "__init__.py" and one of its modules. It can show only if an
// import of the package counts as an edge to the __init__ module; an edge to the package as a
// whole would have no block inside it to close the loop.
TEST(PythonEndToEnd, AModuleImportingItsOwnPackageDependsOnItsInitModuleInEveryCommand) {
  // app/__init__.py: "from .core import run"; app/core.py: "from app import
  // VERSION", which Python refuses while app/__init__.py is still running.
  const std::string root = fixture("own-package");
  const RunResult circles = run({"-q", "-p", root, "check-circles", "--ci"});
  EXPECT_EQ(circles.status, 1) << circles.err;
  EXPECT_EQ(circles.out,
            "# Circular Dependencies\n\n"
            "Found 1 circular dependency.\n\n"
            "- app::__init__ → app::core → app::__init__ (within `app`)\n");

  // The node is given as a file path, while the answer uses the module name app::__init__. Both
  // spellings must lead to the same block.
  const RunResult context = run({"-q", "-p", root, "context", "--node", "app/__init__.py"});
  EXPECT_EQ(context.status, 0) << context.err;
  EXPECT_EQ(context.out,
            "# Block context: app::__init__\n\n"
            "- Layer: none (not in any declared layer)\n"
            "- May depend on: nothing\n"
            "- May be depended on by: nothing\n"
            "- Cycle: participates in a circular dependency\n\n"
            "## Outgoing (1)\n\n"
            "- app::core (1 reference)\n\n"
            "## Incoming (1)\n\n"
            "- app::core (1 reference)\n\n"
            "## Blast radius (1 transitive dependents)\n\n"
            "- app::core\n");

  // The tree already has this edge. The answer is still a cycle, because the other direction,
  // __init__ → core, is enough to close it.
  const RunResult would = run({"-q", "-p", root, "would-create-cycle", "--from", "app::core", "--to", "app::__init__"});
  EXPECT_EQ(would.status, 0) << would.err;
  EXPECT_EQ(would.out,
            "## Would create a cycle: app::core → app::__init__\n\n"
            "Adding this edge closes the loop:\n"
            "app::core → app::__init__ → app::core\n");

  const RunResult scan = run({"-q", "-p", root, "scan"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(references_by_block(scan.out), (std::map<std::string, std::vector<std::string>>{
                                               {"__init__", {"app|core|*"}},
                                               {"core", {"app|__init__|*"}},
                                           }));
}

// Which manifest wins decides where the sources are looked for. Had the copy below tests/fixtures
// won, the package would lack the two modules and their loop, so the line count, the references
// and the circles below confirm the choice.
TEST(PythonEndToEnd, OfTwoManifestsNamingOnePackageTheOneWithSourcesIsKept) {
  // tests/fixtures/pyproject.toml is a copy of the project's manifest, met
  // later by the walk; the package's sources lie below the root's.
  const std::string root = fixture("same-name-manifests");
  const RunResult scan = run({"-p", root, "scan"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_TRUE(contains(scan.err, " WARN Two manifests name the Python package \"app\": pyproject.toml and "
                                 "tests/fixtures/pyproject.toml; keeping pyproject.toml, the one whose package "
                                 "holds Python sources\n"))
      << scan.err;
  const auto package = nlohmann::json::parse(scan.out)["roots"][0];
  EXPECT_EQ(package["name"], "app");
  EXPECT_EQ(package["loc"], 2);
  EXPECT_EQ(references_by_block(scan.out), (std::map<std::string, std::vector<std::string>>{
                                               {"a", {"app|b|*"}},
                                               {"b", {"app|a|*"}},
                                           }));

  const RunResult circles = run({"-q", "-p", root, "check-circles", "--ci"});
  EXPECT_EQ(circles.status, 1) << circles.err;
  EXPECT_EQ(circles.out,
            "# Circular Dependencies\n\n"
            "Found 1 circular dependency.\n\n"
            "- app::a → app::b → app::a (within `app`)\n");
}

// With no manifest, app's module root is its own folder, yet its modules import each other through
// the name app. The loop appears only when "from app import b" is resolved to the module b of that
// same root.
TEST(PythonEndToEnd, FromImportsOfSubmodulesInSiblingPackageFoldersShowTheirLoops) {
  // No manifest: app/ and tests/ are packages side by side, each its own
  // module root. app/a.py: "from app import b"; app/b.py: "from app import a".
  const std::string root = fixture("sibling-from-imports");
  const RunResult circles = run({"-q", "-p", root, "check-circles", "--ci"});
  EXPECT_EQ(circles.status, 1) << circles.err;
  EXPECT_EQ(circles.out,
            "# Circular Dependencies\n\n"
            "Found 1 circular dependency.\n\n"
            "- app::a → app::b → app::a (within `app`)\n");

  const RunResult would = run({"-q", "-p", root, "would-create-cycle", "--from", "app::b", "--to", "app::a"});
  EXPECT_EQ(would.status, 0) << would.err;
  EXPECT_EQ(would.out,
            "## Would create a cycle: app::b → app::a\n\n"
            "Adding this edge closes the loop:\n"
            "app::b → app::a → app::b\n");

  // The test's import of the other package stays as it was.
  const RunResult scan = run({"-q", "-p", root, "scan"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  // The import in test_a crosses from one package to another and keeps no module path, hence
  // "app|-|*". Those inside app name the module they reach.
  EXPECT_EQ(references_by_block(scan.out), (std::map<std::string, std::vector<std::string>>{
                                               {"a", {"app|b|*"}},
                                               {"b", {"app|a|*"}},
                                               {"test_a", {"app|-|*"}},
                                           }));
}

// In app::app the second part is a module, not a repetition of the package name. Dropping it would
// merge the module with its package and break the loop of three at that point.
TEST(PythonEndToEnd, AModuleNamedLikeItsPackageIsAModuleInEveryCommand) {
  // src/app/app.py → app.config → app.factory → app.app.
  const std::string root = fixture("named-like-package");
  const RunResult circles = run({"-q", "-p", root, "check-circles", "--ci"});
  EXPECT_EQ(circles.status, 1) << circles.err;
  EXPECT_TRUE(contains(circles.out, "  - representative loop: app::app → app::config → app::factory → app::app\n"))
      << circles.out;

  // One expected text serves both spellings of the node, the module name and the file path. The
  // blast radius is 2: factory imports app directly, and config reaches it through factory.
  const std::string expected_context =
      "# Block context: app::app\n\n"
      "- Layer: none (not in any declared layer)\n"
      "- May depend on: nothing\n"
      "- May be depended on by: nothing\n"
      "- Cycle: participates in a circular dependency\n\n"
      "## Outgoing (1)\n\n"
      "- app::config (1 reference)\n\n"
      "## Incoming (1)\n\n"
      "- app::factory (1 reference)\n\n"
      "## Blast radius (2 transitive dependents)\n\n"
      "- app::config\n"
      "- app::factory\n";
  for (const std::string node : {"app::app", "src/app/app.py"}) {
    SCOPED_TRACE(node);
    const RunResult context = run({"-q", "-p", root, "context", "--node", node});
    EXPECT_EQ(context.status, 0) << context.err;
    EXPECT_EQ(context.out, expected_context);
  }

  const RunResult architecture = run({"-q", "-p", root, "architecture", "--depth", "1"});
  EXPECT_EQ(architecture.status, 0) << architecture.err;
  EXPECT_EQ(architecture.out,
            "# Architecture\n\n"
            "## Packages\n"
            "- app (3 LOC)\n"
            "  - __init__ (0 LOC)\n"
            "  - app (1 LOC)\n"
            "  - config (1 LOC)\n"
            "  - factory (1 LOC)\n\n"
            "## Module dependencies\n"
            "- app: app → config\n"
            "- app: config → factory\n"
            "- app: factory → app\n");
}

// Two packages lie side by side below src, and the project's name is that of only one. Modules of
// the other are listed under tool with their folder kept, as in tool::_tool::a, so that their
// imports of each other are edges inside the scan.
TEST(PythonEndToEnd, ATopLevelPackageBesideTheOwnInTheSourceRootShowsItsLoops) {
  // src/_tool/a.py: "from _tool.b import x"; src/_tool/b.py: "from _tool.a
  // import y"; src/tool/__init__.py: "from _tool.a import y". "import tool"
  // fails in Python; "_tool" is no outside package.
  const std::string root = fixture("src-private-package");
  const RunResult circles = run({"-q", "-p", root, "-l", "python", "check-circles", "--ci"});
  EXPECT_EQ(circles.status, 1) << circles.err;
  EXPECT_EQ(circles.out,
            "# Circular Dependencies\n\n"
            "Found 1 circular dependency.\n\n"
            "- tool::_tool::a → tool::_tool::b → tool::_tool::a (within `tool`)\n");

  const RunResult scan = run({"-q", "-p", root, "scan"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  // The keys start at the source root, so _tool::a and tool::__init__ stand beside each other. All
  // three references name the package tool, the import that crosses between the two folders
  // included.
  EXPECT_EQ(references_by_block(scan.out), (std::map<std::string, std::vector<std::string>>{
                                               {"_tool::a", {"tool|_tool::b|*"}},
                                               {"_tool::b", {"tool|_tool::a|*"}},
                                               {"tool::__init__", {"tool|_tool::a|*"}},
                                           }));

  // The module a already imports b, so an import from b to a is denied. With "--ci" the denial
  // becomes status 1; would-create-cycle below answers with status 0 for the same pair.
  const RunResult check = run({"-q", "-p", root, "check-import", "--from", "src/_tool/b.py", "--to",
                               "src/_tool/a.py", "--ci"});
  EXPECT_EQ(check.status, 1) << check.err;
  EXPECT_TRUE(check.out.starts_with("# DENIED — do not add this import: tool::_tool::b → tool::_tool::a\n"))
      << check.out;

  // Without b's import, adding it back is the loop.
  vireloom::testing::TempDir dir;
  // The fixture is copied because the next step overwrites b.py. Its new content has no import,
  // which leaves a → b as the one edge between the two modules, and the tested edge b → a closes
  // the loop over it.
  fs::copy(root, dir.path(), fs::copy_options::recursive);
  dir.write("src/_tool/b.py", "x = 1\n");
  const RunResult would = run({"-q", "-p", dir.path().string(), "would-create-cycle", "--from",
                               "tool::_tool::b", "--to", "tool::_tool::a"});
  EXPECT_EQ(would.status, 0) << would.err;
  EXPECT_EQ(would.out,
            "## Would create a cycle: tool::_tool::b → tool::_tool::a\n\n"
            "Adding this edge closes the loop:\n"
            "tool::_tool::b → tool::_tool::a → tool::_tool::b\n");
}

// The loop lies between the sub-package's "__init__.py" and its module c. The module x also
// imports the sub-package but is imported by neither, so it must appear as a dependent and not as
// a member of the loop.
TEST(PythonEndToEnd, AnImportOfARegularSubPackageDependsOnItsInitModule) {
  // shop/sub/__init__.py: "from shop.sub.c import helper"; shop/sub/c.py:
  // "from shop.sub import BASE", which Python refuses while the sub-package's
  // "__init__.py" is still running; shop/x.py: "from shop.sub import BASE".
  const std::string root = fixture("sub-package-init");
  const RunResult circles = run({"-q", "-p", root, "check-circles", "--ci"});
  EXPECT_EQ(circles.status, 1) << circles.err;
  EXPECT_EQ(circles.out,
            "# Circular Dependencies\n\n"
            "Found 1 circular dependency.\n\n"
            "- shop::sub::__init__ → shop::sub::c → shop::sub::__init__ (within `shop`)\n");

  // The import of the sub-package is no import of its module c.
  const RunResult init = run({"-q", "-p", root, "context", "--node", "shop::sub::__init__"});
  EXPECT_EQ(init.status, 0) << init.err;
  EXPECT_EQ(init.out,
            "# Block context: shop::sub::__init__\n\n"
            "- Layer: none (not in any declared layer)\n"
            "- May depend on: nothing\n"
            "- May be depended on by: nothing\n"
            "- Cycle: participates in a circular dependency\n\n"
            "## Outgoing (1)\n\n"
            "- shop::sub::c (1 reference)\n\n"
            "## Incoming (2)\n\n"
            "- shop::sub::c (1 reference)\n"
            "- shop::x (1 reference)\n\n"
            "## Blast radius (2 transitive dependents)\n\n"
            "- shop::sub::c\n"
            "- shop::x\n");
  // Seen from c, the one incoming reference is from __init__. If x's "from shop.sub import BASE"
  // counted as an import of everything in the folder, x would be listed here as well.
  const RunResult module = run({"-q", "-p", root, "context", "--node", "shop::sub::c"});
  EXPECT_EQ(module.status, 0) << module.err;
  EXPECT_TRUE(contains(module.out, "## Outgoing (1)\n\n- shop::sub::__init__ (1 reference)\n\n"
                                   "## Incoming (1)\n\n- shop::sub::__init__ (1 reference)\n\n"))
      << module.out;
}

// The counterpart of the previous test: an import of a sub-package must not count as an import of
// its modules. From b the path leads to sub::__init__, which imports nothing, so c is not reached.
// Taking the folder as one node would give a false loop, since c lies inside it.
TEST(PythonEndToEnd, AnImportOfASiblingThatImportsTheSubPackageIsSafe) {
  // app/sub/b.py: "from app.sub import X"; c.py and the sub-package's
  // "__init__.py" import nothing. Python imports the tree with c importing b.
  const std::string root = fixture("sub-package-preflight");
  const RunResult would =
      run({"-q", "-p", root, "would-create-cycle", "--from", "app::sub::c", "--to", "app::sub::b"});
  EXPECT_EQ(would.status, 0) << would.err;
  EXPECT_EQ(would.out,
            "## No cycle: app::sub::c → app::sub::b is safe to add\n\n"
            "`app::sub::c` is not reachable from `app::sub::b`, so this dependency would not close a loop.\n");
  const RunResult check =
      run({"-q", "-p", root, "check-import", "--from", "app/sub/c.py", "--to", "app/sub/b.py", "--ci"});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_TRUE(check.out.starts_with("# ALLOWED")) << check.out;

  // Makes the change that the two commands above allowed, on a copy, and checks that the resulting
  // tree has no loop. This ties the prediction to what a scan finds once the import has been
  // written.
  vireloom::testing::TempDir dir;
  fs::copy(root, dir.path(), fs::copy_options::recursive);
  dir.write("app/sub/c.py", "from app.sub import b\n\nC = 1\n");
  const RunResult circles = run({"-q", "-p", dir.path().string(), "check-circles", "--ci"});
  EXPECT_EQ(circles.status, 0) << circles.err;
  EXPECT_EQ(circles.out, "# Circular Dependencies\n\nNo circular dependencies found.\n");
}

// The namespace app is shared between distributions, so the prefix alone does not decide whether
// an import stays inside. In cli::main, app.util.text has a source here and becomes a module of
// app, while app.core keeps its dotted name and has no module path.
TEST(PythonEndToEnd, ANamespacePackagesPartsFromAnotherDistributionAreOutsideReferences) {
  // src/app has no __init__.py; app.core comes from the distribution app-core.
  const std::string root = fixture("shared-namespace");
  const RunResult scan = run({"-q", "-p", root, "scan"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(references_by_block(scan.out), (std::map<std::string, std::vector<std::string>>{
                                               {"cli::main", {"app.core|-|*", "app|util::text|*"}},
                                           }));

  // Asking for a name without a block is no error: the status is 0 and a warning explains the
  // answer. "Incoming (0)" shows that the import of app.core in cli::main is not taken for an edge
  // to this name. The run omits "-q" so that the warning can be read.
  const RunResult context = run({"-p", root, "context", "--node", "app::core"});
  EXPECT_EQ(context.status, 0) << context.err;
  EXPECT_TRUE(contains(context.out, "## Incoming (0)\n")) << context.out;
  EXPECT_TRUE(contains(context.err, " WARN `app::core` is no block of the scan; it is answered as a module not "
                                    "written yet\n"))
      << context.err;

  // The layers that suggest-layers proposes validate without violations.
  vireloom::testing::TempDir dir;
  fs::copy(root, dir.path(), fs::copy_options::recursive);
  const RunResult layers = run({"-q", "-p", dir.path().string(), "suggest-layers", "--format", "json"});
  ASSERT_EQ(layers.status, 0) << layers.err;
  const auto suggested = nlohmann::json::parse(layers.out);
  // Each inner pair starts with a string, so nlohmann::json builds an object with the keys
  // "layers" and "rules" and not an array of arrays. The other fields of the suggestion are left
  // out.
  const nlohmann::json config = {{"layers", suggested["layers"]}, {"rules", suggested["rules"]}};
  RunOptions write;
  write.args = {"-q", "write-config", "-c", config.dump()};
  // The command gets no "-p", so the working directory has to be the copy that validate reads
  // afterwards. Writing must come first and is asserted, as validate would otherwise run without
  // the suggested rules.
  write.cwd = dir.path();
  const RunResult written = run_vireloom(write);
  ASSERT_EQ(written.status, 0) << written.err;
  const RunResult validate = run({"-q", "-p", dir.path().string(), "validate", "--ci"});
  EXPECT_EQ(validate.status, 0) << validate.err;
  // The count is 1 although cli::main holds two references: app.core has no block in the scan, so
  // no layer rule applies to it.
  EXPECT_TRUE(contains(validate.out, "All 1 dependencies are allowed by the rules.\n")) << validate.out;
}

}  // namespace
