// End-to-end tests of Dart packages: the real program over the Dart fixture
// trees, scanned directly and as nested roots.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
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

// Each test hands one or more fixture trees below this folder to `run` and judges only the exit
// status, standard output and log text that come back in the `RunResult`. Text output is matched
// whole or by a fragment, while JSON output is parsed and cut down to the fields under test. The
// tests share nothing but this path, so they need no particular order.
const fs::path kFixtures = fs::path(VIRELOOM_FIXTURES) / "dart";

TEST(DartEndToEnd, ScanPrintsTheWorkspaceDocumentAndLogsSkippedItems) {
  const fs::path mono = kFixtures / "mono";
  const RunResult result = run({"-p", mono.string(), "scan", "--format", "json-pretty"});
  // A package that cannot be read costs a warning, not the scan: the status stays 0 although
  // `broken` is skipped.
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, expected_output(kFixtures / "expected" / "mono.json"));
  const std::string broken = (mono / "packages" / "broken").string();
  EXPECT_TRUE(contains(result.err, " WARN Failed to read Dart package at " + broken +
                                       ": pubspec.yaml has no `name` field: " + broken +
                                       "/pubspec.yaml\n"))
      << result.err;
  // From `packages/app/lib/src`, three steps up lead to `packages/shared.dart`, which lies outside
  // `packages/app`. The file is named relative to the scanned root here, unlike the full path in
  // the warning above.
  EXPECT_TRUE(contains(result.err,
                       " WARN Relative import escapes package root, skipping: ../../../shared.dart "
                       "in packages/app/lib/src/util.dart\n"))
      << result.err;
}

TEST(DartEndToEnd, NestedRootsKeepReferencesBetweenTheirPackages) {
  const RunResult result = run({"-q", "-p", (kFixtures / "nested").string(), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto document = nlohmann::json::parse(result.out);
  // Each root becomes one line, its name and path followed by its dependencies, as in
  // "client@apps/mobile/client shared". Comparing the whole list also pins the order of the roots
  // and rules out extra references.
  std::vector<std::string> roots;
  for (const auto& root : document["roots"]) {
    std::string line = root["name"].get<std::string>() + "@" + root["path"].get<std::string>();
    for (const auto& reference : root["dependencies"]) {
      line += " " + reference["package"].get<std::string>();
    }
    roots.push_back(line);
  }
  EXPECT_EQ(roots, (std::vector<std::string>{"client@apps/mobile/client shared",
                                             "shared@apps/mobile/shared",
                                             "gen@tools/x/y/gen"}));
}

TEST(DartEndToEnd, PackagesImportingEachOtherFormACircle) {
  const RunResult result = run(
      {"-q", "-p", (kFixtures / "cycle").string(), "check-circles", "--format", "json", "--ci"});
  EXPECT_EQ(result.status, 1) << result.err;
  const auto document = nlohmann::json::parse(result.out);
  // Stops the test here on any other count, since the next line indexes the first circle. The path
  // repeats its starting package, so two packages give three entries.
  ASSERT_EQ(document["circles"].size(), 1u) << result.out;
  EXPECT_EQ(document["circles"][0]["cycle"], nlohmann::json::parse(R"(["a", "b", "a"])"));
}

// The markdown `context` prints for a block nothing in the scan enforces
// layers on, from its incoming section on.
std::string context_tail(const std::string& node, const std::string& incoming_and_radius) {
  // The outgoing count is fixed at 0, so this suits only blocks that import nothing. The argument
  // must begin with a line break to give the blank line before its heading.
  return "# Block context: " + node +
         "\n\n- Layer: none (not in any declared layer)\n- May depend on: nothing\n"
         "- May be depended on by: nothing\n- Cycle: no cycle involvement\n\n## Outgoing (0)\n" +
         incoming_and_radius;
}

// `mf.dart` beside the folder `mf/`: an import of `mf.dart` names the file,
// which encloses nothing, so it neither imports `mf/io_mf.dart` nor passes
// its importers on, unless `mf.dart` itself imports `io_mf`.
TEST(DartEndToEnd, AFileBesideAFolderOfItsNameEnclosesNothing) {
  struct Case {
    std::string fixture;
    std::string expected;
  };
  // In the first fixture `form` reaches `io_mf` through `mf`: one direct importer, but two
  // transitive dependents. In the second that link is absent, so both counts drop to 0.
  const std::vector<Case> cases = {
      {"file-beside-folder",
       "\n## Incoming (1)\n\n- p::lib::src::mf (1 reference)\n\n"
       "## Blast radius (2 transitive dependents)\n\n- p::lib::src::form\n- p::lib::src::mf\n"},
      {"file-beside-quiet-folder",
       "\n## Incoming (0)\n\n## Blast radius (0 transitive dependents)\n\nNothing depends on this block.\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = run(
        {"-q", "-p", (kFixtures / c.fixture).string(), "context", "--node", "p::lib::src::mf::io_mf"});
    EXPECT_EQ(result.status, 0) << c.fixture << result.err;
    EXPECT_EQ(result.out, context_tail("p::lib::src::mf::io_mf", c.expected)) << c.fixture;
  }
  // The file's own importers are still its incoming edges.
  const RunResult file = run({"-q", "-p", (kFixtures / "file-beside-quiet-folder").string(), "context",
                              "--node", "p::lib::src::mf"});
  EXPECT_EQ(file.status, 0) << file.err;
  // Shows that the zeros above do not come from a lost import: the one in `form` is counted on
  // `mf` itself.
  EXPECT_TRUE(contains(file.out, "## Incoming (1)\n\n- p::lib::src::form (1 reference)\n")) << file.out;
}

}  // namespace
