// End-to-end tests of `architecture` and `suggest-layers`: the real program
// over small fixture workspaces, exact documents and exit statuses.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using vireloom::testing::contains;
using vireloom::testing::RunOptions;
using vireloom::testing::RunResult;
using vireloom::testing::run_vireloom;

// Builds the path from the fixture root fixed at compile time and does not check that it exists;
// the "nothing to scan" case relies on that.
std::string fixture(const std::string& area, const std::string& name) {
  return (fs::path(VIRELOOM_FIXTURES) / area / name).string();
}

// The closing section of each Markdown suggestion. It begins with a newline, which gives the blank
// line after the preceding list. Outputs that say there is not enough structure end without it.
const std::string kApply =
    "\n## Apply\n\nThe `--format json` output contains ready-to-use `layers` and `rules` for `vireloom.yaml` (apply "
    "via `write-config` or accept in the desktop app). Derived from the actual dependency graph, this layering "
    "validates without violations.\n";

// The full Markdown for the layered fixture at depth 2. Package sizes are the sums of their
// modules, as in ui with 3 + 1 = 4 lines. Depths 4 and 9 are expected to give the same text,
// because the fixture has no modules further down.
const std::string kLayeredArchitecture =
    "# Architecture\n"
    "\n## Layers\n"
    "- **apps** — Entry points\n  - app\n"
    "- **ui**\n  - ui\n"
    // The layer path is written core_lib; the package is core-lib.
    "- **core**\n  - core-lib\n"
    "\n## Allowed dependencies\n"
    "- apps → ui\n- apps → core\n- ui → core\n- ui → ui — Components may use each other\n"
    "\n## Packages\n"
    "- app (apps, 3 LOC)\n  - main (3 LOC)\n"
    "- core-lib (core, 2 LOC)\n  - clamp (1 LOC)\n  - index (1 LOC)\n"
    "- ui (ui, 4 LOC)\n  - button (3 LOC)\n  - theme (1 LOC)\n"
    "\n## Package dependencies\n"
    "- app → core-lib\n- app → ui\n- ui → core-lib\n"
    "\n## Module dependencies\n"
    // index passes clamp on (`export { clamp } from "./clamp"`).
    "- core-lib: index → clamp\n"
    "- ui: button → theme\n";

TEST(ArchitectureCommand, MarkdownAndJsonOfTheSummary) {
  const std::string layered = fixture("preflight", "layered");
  // The texts are compared whole, so order, blank lines and the final newline are part of what is
  // tested.
  const RunResult markdown = run_vireloom({"-q", "-p", layered, "architecture", "--depth", "2"});
  EXPECT_EQ(markdown.status, 0);
  EXPECT_EQ(markdown.out, kLayeredArchitecture);

  const RunResult json = run_vireloom({"-q", "-p", layered, "architecture", "--format", "json"});
  EXPECT_EQ(json.status, 0);
  // Without --depth the packages carry no modules and there is no list of module dependencies. A
  // description appears only where the config gives one, so the ui and core layers have none.
  // Layers and rules are in the order of the Markdown output.
  EXPECT_EQ(json.out, R"({
  "layers": [
    {
      "name": "apps",
      "description": "Entry points",
      "packages": [
        "app"
      ]
    },
    {
      "name": "ui",
      "packages": [
        "ui"
      ]
    },
    {
      "name": "core",
      "packages": [
        "core-lib"
      ]
    }
  ],
  "rules": [
    {
      "from": "apps",
      "to": "ui"
    },
    {
      "from": "apps",
      "to": "core"
    },
    {
      "from": "ui",
      "to": "core"
    },
    {
      "from": "ui",
      "to": "ui",
      "description": "Components may use each other"
    }
  ],
  "packages": [
    {
      "name": "app",
      "layer": "apps",
      "loc": 3
    },
    {
      "name": "core-lib",
      "layer": "core",
      "loc": 2
    },
    {
      "name": "ui",
      "layer": "ui",
      "loc": 4
    }
  ],
  "package_edges": [
    {
      "from": "app",
      "to": "core-lib"
    },
    {
      "from": "app",
      "to": "ui"
    },
    {
      "from": "ui",
      "to": "core-lib"
    }
  ]
}
)");
}

TEST(ArchitectureCommand, DepthIsCappedAtFourWithANotice) {
  const std::string layered = fixture("preflight", "layered");
  // These two runs leave out -q, because the notice about the depth goes to standard error and -q
  // would hide it.
  const RunResult four = run_vireloom({"-p", layered, "architecture", "--depth", "4"});
  const RunResult nine = run_vireloom({"-p", layered, "architecture", "--depth", "9"});
  EXPECT_EQ(nine.status, 0);
  // Comparing with a run at depth 4 shows that 9 is cut to the limit and not refused or reset to
  // the default.
  EXPECT_EQ(nine.out, four.out);
  EXPECT_EQ(nine.out, kLayeredArchitecture);
  EXPECT_TRUE(contains(nine.err, " INFO Depth 9 exceeds maximum, clamping to 4\n")) << nine.err;
  EXPECT_FALSE(contains(four.err, "exceeds maximum")) << four.err;
  // With -q standard error stays completely empty, the notice included.
  EXPECT_EQ(run_vireloom({"-q", "-p", layered, "architecture", "--depth", "9"}).err, "");

  // Depth 0 (the default): packages only.
  const RunResult zero = run_vireloom({"-q", "-p", layered, "architecture"});
  EXPECT_FALSE(contains(zero.out, "## Module dependencies")) << zero.out;
  EXPECT_TRUE(contains(zero.out, "\n## Packages\n- app (apps, 3 LOC)\n- core-lib (core, 2 LOC)\n- ui (ui, 4 LOC)\n"))
      << zero.out;
}

TEST(ArchitectureCommand, LanguageChoosesTheWorkspacesEntryWithoutTopLevelRules) {
  const std::string grouped = fixture("preflight", "grouped");
  // Without a language the layers inside the workspace entry are not picked up, so the packages
  // are printed without a layer and the Layers section is missing.
  EXPECT_EQ(run_vireloom({"-q", "-p", grouped, "architecture"}).out,
            "# Architecture\n\n## Packages\n- app (2 LOC)\n- lib (1 LOC)\n\n## Package dependencies\n- app → lib\n");
  // With -l javascript the layers of that entry apply. They cover only app, so lib is still listed
  // without a layer.
  EXPECT_EQ(run_vireloom({"-q", "-l", "javascript", "-p", grouped, "architecture"}).out,
            "# Architecture\n\n## Layers\n- **ui**\n  - app\n\n## Packages\n- app (ui, 2 LOC)\n- lib (1 LOC)\n\n"
            "## Package dependencies\n- app → lib\n");
}

TEST(ArchitectureCommand, AFileBesideAFolderOfItsNameIsOneModuleWithTheLinesOfBoth) {
  // Config.php (10 lines) beside Config/ (10), config.ts (2) beside config/ (4).
  struct Case {
    std::string name;
    std::string expected;
  };
  // The sums show that neither half of a pair is lost or counted twice. In PHP Config has 10 + 10
  // = 20 lines, of which Loader has 10, and with the 9 of Support src comes to 29. In JavaScript
  // config has 2 + 4 = 6, and with the 3 of paths the package comes to 9. The file's use of its
  // own folder stays visible as config → config::loader.
  const std::vector<Case> cases{
      {"file-beside-folder-php",
       "# Architecture\n\n## Packages\n"
       "- settings (29 LOC)\n"
       "  - src (29 LOC)\n"
       "    - Config (20 LOC)\n"
       "      - Loader (10 LOC)\n"
       "    - Support (9 LOC)\n"
       "      - Paths (9 LOC)\n\n"
       "## Module dependencies\n"
       "- settings: src::Config → src::Config::Loader\n"
       "- settings: src::Config::Loader → src::Support::Paths\n"},
      {"file-beside-folder-js",
       "# Architecture\n\n## Packages\n"
       "- settings (9 LOC)\n"
       "  - config (6 LOC)\n"
       "    - loader (4 LOC)\n"
       "  - paths (3 LOC)\n\n"
       "## Module dependencies\n"
       "- settings: config → config::loader\n"
       "- settings: config::loader → paths\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Depth 3 is needed to reach src::Config::Loader, the deepest module of the PHP fixture.
    const RunResult result = run_vireloom({"-q", "-p", fixture("architecture", c.name), "architecture", "--depth", "3"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.expected);
  }

  // Layer suggestions over the top-level modules count the pair once too.
  const RunResult layers = run_vireloom({"-q", "-p", fixture("architecture", "file-beside-folder-js"), "suggest-layers"});
  EXPECT_EQ(layers.status, 0) << layers.err;
  // config shows fan-out 1, for paths alone: its use of config::loader stays inside the node and
  // turns up as the line on internal dependencies instead.
  EXPECT_EQ(layers.out,
            "# Suggested layers\n\n## Layers (top → bottom)\n\n"
            "- **Apps**\n  - settings::config (fan-in 0, fan-out 1, 6 LOC)\n"
            "- **Core**\n  - settings::paths (fan-in 1, fan-out 0, 3 LOC)\n\n"
            "## Implied rules (observed dependencies only)\n\n- Apps → Core\n"
            "- settings::config internal dependencies allowed\n" +
                kApply);
}

TEST(SuggestLayersCommand, PackagesOfOneNameKeepTheirOwnCounts) {
  // Two Dart packages called "example" (2 and 5 lines), and a Dart and a
  // JavaScript package both called "alpha": the Dart one is used by beta and
  // the first example, the JavaScript one by site.
  const std::string root = fixture("architecture", "shared-names");
  // Run without -q, since the warning about shared names is checked on standard error.
  const RunResult result = run_vireloom({"-p", root, "suggest-layers"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Packages of the same name appear as separate lines with their own counts. Had they been merged
  // by name, alpha would show one line with fan-in 3 and example one with 7 lines of code.
  EXPECT_EQ(result.out,
            "# Suggested layers\n\n## Layers (top → bottom)\n\n"
            "- **Apps**\n"
            "  - example (fan-in 0, fan-out 1, 2 LOC)\n"
            "  - example (fan-in 0, fan-out 1, 5 LOC)\n"
            "  - site (fan-in 0, fan-out 1, 2 LOC)\n"
            "- **Layer 1**\n"
            "  - beta (fan-in 1, fan-out 1, 2 LOC)\n"
            "- **Core**\n"
            "  - alpha (fan-in 1, fan-out 0, 1 LOC)\n"
            "  - alpha (fan-in 2, fan-out 0, 1 LOC)\n\n"
            "## Implied rules (observed dependencies only)\n\n"
            "- Apps → Layer 1\n- Apps → Core\n- Layer 1 → Core\n" +
                kApply);
  // One WARN per name that two packages of one language share.
  EXPECT_TRUE(contains(result.err, " WARN 2 Dart packages share the name \"example\": dart/alpha/example, "
                                   "dart/beta/example\n"))
      << result.err;
  // The two alpha packages belong to different languages, so their common name calls for no
  // warning.
  EXPECT_FALSE(contains(result.err, "share the name \"alpha\"")) << result.err;

  const RunResult json = run_vireloom({"-q", "-p", root, "suggest-layers", "--format", "json"});
  // Stops here on failure, because parsing an output that is not JSON would throw.
  ASSERT_EQ(json.status, 0) << json.err;
  const auto packages = nlohmann::json::parse(json.out)["packages"];
  // In name order the six are alpha twice, beta, example twice and site. Entries 0 and 1 are
  // therefore the two alphas, told apart by fan-in, and entries 3 and 4 the two examples, told
  // apart by their lines.
  ASSERT_EQ(packages.size(), 6u);
  EXPECT_EQ(packages[0], nlohmann::json::parse(R"({"name":"alpha","layer":"Core","level":0,"fan_in":1,"fan_out":0,
                                                   "loc":1,"in_cycle":false})"));
  EXPECT_EQ(packages[1]["fan_in"], 2);
  EXPECT_EQ(packages[3]["loc"], 2);
  EXPECT_EQ(packages[4]["loc"], 5);
}

TEST(SuggestLayersCommand, LayeredCyclicAndTooLittleStructure) {
  struct Case {
    std::string name;
    std::string path;
    // Appended after the subcommand, so these are options of suggest-layers and not of the
    // program.
    std::vector<std::string> args;
    std::string out;
  };
  // The first two rows get a suggestion, the other three a reason why there is none. In the first,
  // core-lib has fan-in 2 from app and ui, and the internal lines for core-lib and ui come from
  // index → clamp and button → theme. A project with a single package is judged by its modules,
  // which is why the last two reasons speak of modules.
  const std::vector<Case> cases = {
      {"layered, with declared layers",
       fixture("preflight", "layered"),
       {},
       "# Suggested layers\n\n"
       "Warning: the config already declares layers — applying this suggestion replaces them.\n\n"
       "## Layers (top → bottom)\n\n"
       "- **Apps**\n  - app (fan-in 0, fan-out 2, 3 LOC)\n"
       "- **Layer 1**\n  - ui (fan-in 1, fan-out 1, 4 LOC)\n"
       "- **Core**\n  - core-lib (fan-in 2, fan-out 0, 2 LOC)\n"
       "\n## Implied rules (observed dependencies only)\n\n"
       "- Apps → Layer 1\n- Apps → Core\n- Layer 1 → Core\n- core-lib internal dependencies allowed\n"
       "- ui internal dependencies allowed\n" +
           kApply},
      // Layers declared only inside `workspaces` are not replaced.
      {"layers only in workspaces entries",
       fixture("preflight", "grouped"),
       {},
       "# Suggested layers\n\n## Layers (top → bottom)\n\n"
       "- **Apps**\n  - app (fan-in 0, fan-out 1, 2 LOC)\n"
       "- **Core**\n  - lib (fan-in 1, fan-out 0, 1 LOC)\n"
       "\n## Implied rules (observed dependencies only)\n\n- Apps → Core\n" +
           kApply},
      {"two packages in a cycle",
       fixture("commands", "layered"),
       {"--format", "json"},
       "{\n  \"status\": \"insufficient_structure\",\n  \"reason\": \"all 2 packages form one mutually-dependent "
       "cycle — untangle it first (`check-circles`)\"\n}\n"},
      {"single package, modules in a cycle",
       fixture("commands", "module-cycle"),
       {},
       "# Suggested layers\n\nNot enough structure to suggest layers: all 2 modules form one mutually-dependent "
       "cycle — untangle it first (`check-circles`)\n"},
      {"single package, single module",
       fixture("preflight", "single"),
       {},
       "# Suggested layers\n\nNot enough structure to suggest layers: found only one module — layers need at least "
       "two\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-q", "-p", c.path, "suggest-layers"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = run_vireloom(args);
    // Too little structure is an answer and not a failure, so those rows end with status 0 as
    // well.
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(result.out, c.out) << c.name;
  }
}

// A fresh copy of a fixture tree, removed again when the test ends.
class FixtureCopy {
 public:
  // The process id keeps test processes that run side by side apart. Within one process the path
  // is the same for each copy, so only one may be alive at a time: a second would delete the tree
  // of the first.
  explicit FixtureCopy(const std::string& source) {
    path_ = fs::temp_directory_path() / ("vireloom-architecture-" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left behind, since fs::copy fails
    // on files that already exist. A missing folder is no error here.
    fs::remove_all(path_);
    fs::copy(source, path_, fs::copy_options::recursive);
  }
  ~FixtureCopy() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Takes a suggestion all the way round: it is computed on a copy, written as the config of that
// copy and then used to check the very dependencies it came from.
TEST(SuggestLayersCommand, SuggestedLayeringValidatesWithoutViolations) {
  FixtureCopy copy(fixture("preflight", "layered"));
  const RunResult suggestion = run_vireloom({"-q", "-p", copy.path().string(), "suggest-layers", "--format", "json"});
  ASSERT_EQ(suggestion.status, 0);
  const auto document = nlohmann::json::parse(suggestion.out);
  // Without enough structure the document has another status and neither layers nor rules, so the
  // steps below would have nothing to write.
  ASSERT_EQ(document["status"], "suggested");

  // The fixture's own config declares layers and rules too. It has to go, so that the validation
  // runs on the suggested ones alone.
  fs::remove(copy.path() / "vireloom.yaml");
  // The stream is a temporary that is flushed and closed at the end of this statement, so the file
  // is complete before the next program run reads it.
  std::ofstream(copy.path() / "vireloom.json")
      << nlohmann::json{{"layers", document["layers"]}, {"rules", document["rules"]}}.dump(2);
  const RunResult validation =
      run_vireloom({"-q", "-l", "javascript", "-p", copy.path().string(), "validate-rules", "--ci"});
  EXPECT_EQ(validation.status, 0) << validation.out;
  // The number guards against a pass with nothing checked. It agrees with kLayeredArchitecture,
  // which lists three package dependencies and two module dependencies.
  EXPECT_TRUE(contains(validation.out, "All 5 dependencies are allowed by the rules.")) << validation.out;
}

TEST(ArchitectureCommand, FormatsAndFailures) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int status;
    // Looked for as a part of standard error, because the configuration and scan messages go on
    // with details that are not fixed here.
    std::string error;
  };
  const std::string layered = fixture("preflight", "layered");
  const std::string broken = fixture("commands", "broken-config");
  // Status 3 stands for a config that cannot be loaded, status 2 for a bad format or a workspace
  // that cannot be scanned. Format names are matched with their case, so JSON in capitals is
  // refused.
  const std::vector<Case> cases = {
      {"architecture, format in capitals", {"-p", layered, "architecture", "--format", "JSON"}, 2,
       "ERROR Unknown format: 'JSON'. Expected 'markdown' or 'json'.\n"},
      {"suggest-layers, unknown format", {"-p", layered, "suggest-layers", "--format", "yaml"}, 2,
       "ERROR Unknown format: 'yaml'. Expected 'markdown' or 'json'.\n"},
      // The analysis fails before the format is looked at.
      {"architecture, broken config and unknown format", {"-p", broken, "architecture", "--format", "x"}, 3,
       "ERROR Failed to load configuration: "},
      {"suggest-layers, broken config", {"-p", broken, "suggest-layers"}, 3, "ERROR Failed to load configuration: "},
      {"architecture, nothing to scan", {"-p", fixture("preflight", "missing"), "architecture"}, 2,
       "ERROR Failed to scan workspace: "},
  };
  for (const auto& c : cases) {
    const RunResult result = run_vireloom(c.args);
    EXPECT_EQ(result.status, c.status) << c.name;
    // A failed run must leave standard output empty, so that a caller who pipes it never reads
    // half a document.
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_TRUE(contains(result.err, c.error)) << c.name << "\n" << result.err;

    // The same command again with -q in front: even the error text is hidden, and the exit status
    // alone still tells of the failure.
    std::vector<std::string> quiet = {"-q"};
    quiet.insert(quiet.end(), c.args.begin(), c.args.end());
    const RunResult hushed = run_vireloom(quiet);
    EXPECT_EQ(hushed.status, c.status) << c.name;
    EXPECT_EQ(hushed.err, "") << c.name;
  }
}

TEST(ArchitectureCommand, ADocumentThatCannotBeWrittenFailsTheRun) {
  for (const std::string command : {"architecture", "suggest-layers"}) {
    RunOptions options;
    // The shell takes the first argument after the script as $0 and the rest as "$@", so the
    // script runs the program with its own arguments and output sent to /dev/full, where each
    // write fails as on a full disk. With exec the program replaces the shell, and the status seen
    // is its own.
    options.args = {"-c", "exec \"$0\" \"$@\" > /dev/full", VIRELOOM_BINARY, "-p", fixture("preflight", "layered"),
                    command, "--format", "json"};
    const RunResult result = vireloom::testing::run_program("/bin/sh", options);
    // The analysis itself succeeds here, so the status can only come from noticing the failed
    // write.
    EXPECT_EQ(result.status, 2) << command;
    EXPECT_TRUE(contains(result.err, "ERROR Failed to write JSON to standard output: ")) << command << result.err;
  }
}

TEST(ArchitectureCommand, WithoutPathTheCurrentDirectoryIsAnalysed) {
  RunOptions options;
  // Stands in for the missing -p. The result has to equal that of the run with an explicit path.
  options.cwd = fixture("preflight", "layered");
  options.args = {"-q", "architecture", "--depth", "2"};
  const RunResult result = run_vireloom(options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, kLayeredArchitecture);
}

}  // namespace

// Each fixture is run twice. The first run, in its own folder, checks the exact Markdown. The
// second works on a copy, where the JSON suggestion is saved through write-config and the checks
// must then accept the project. A node that the suggestion and the rule check understand
// differently would show up as a violation there.
TEST(SuggestLayersCommand, NodesAreWhatValidateAndCheckCirclesSee) {
  struct Case {
    std::string fixture;
    std::string markdown;
    // No row sets this, so the default command serves all of them; a row may name another one.
    std::vector<std::string> validate = {"validate", "--ci"};
  };
  // Each text holds only the part between the common heading and kApply. Layer numbers count
  // upwards from Core: in the first row b uses a package of Core and is Layer 1, and x uses b and
  // is Layer 2. Nodes listed by their own files, such as m::m, are printed without counts.
  const std::vector<Case> cases = {
      // Go packages, not top-level folders: no loop that Go and check-circles
      // do not see. The root package and m::a, which have packages below
      // them, are listed by their own files, where the rule check places an
      // import of them: no rule names their folders.
      {"go-nested-packages",
       "- **Apps**\n  - m::m\n  - m::b_test (fan-in 0, fan-out 2, 7 LOC)\n"
       "- **Layer 2**\n  - m::a::x (fan-in 1, fan-out 1, 3 LOC)\n"
       "- **Layer 1**\n  - m::b (fan-in 2, fan-out 1, 3 LOC)\n"
       "- **Core**\n  - m::a::a\n  - m::a::y (fan-in 1, fan-out 0, 2 LOC)\n\n"
       "## Implied rules (observed dependencies only)\n\n"
       "- Apps → Layer 2\n- Apps → Layer 1\n- Apps → Core\n- Layer 2 → Layer 1\n- Layer 1 → Core\n"},
      // Two Go modules that use each other: their Go packages have no loop.
      {"go-module-loop",
       "- **Apps**\n  - a::p (fan-in 0, fan-out 1, 3 LOC)\n  - b::r (fan-in 0, fan-out 1, 3 LOC)\n"
       "- **Core**\n  - a::s (fan-in 1, fan-out 0, 2 LOC)\n  - b::q (fan-in 1, fan-out 0, 2 LOC)\n\n"
       "## Implied rules (observed dependencies only)\n\n- Apps → Core\n"},
      // p's and q's own tests import each other's package: Go builds each
      // package's tests apart, so the test files are nodes of their own and
      // the packages are listed by their other files, where an import of
      // them lies.
      {"go-own-tests",
       "- **Apps**\n  - m::p::p_test (fan-in 0, fan-out 1, 6 LOC)\n  - m::q::q_test (fan-in 0, fan-out 1, 6 LOC)\n"
       "- **Core**\n  - m::p::p\n  - m::q::q\n\n"
       "## Implied rules (observed dependencies only)\n\n- Apps → Core\n"},
      // One source folder above everything: its children are the nodes.
      {"php-source-chain",
       "- **Apps**\n  - shop::src::Http (fan-in 0, fan-out 1, 4 LOC)\n"
       "- **Core**\n  - shop::src::Domain (fan-in 1, fan-out 0, 3 LOC)\n\n"
       "## Implied rules (observed dependencies only)\n\n- Apps → Core\n"},
      {"java-source-chain",
       "- **Apps**\n  - java-source-chain::com::acme::shop::web (fan-in 0, fan-out 1, 3 LOC)\n"
       "- **Core**\n  - java-source-chain::com::acme::shop::domain (fan-in 1, fan-out 0, 2 LOC)\n\n"
       "## Implied rules (observed dependencies only)\n\n- Apps → Core\n"},
      // `use crate::root` reaches the crate's root file.
      {"rust-root-file",
       "- **Apps**\n  - app::b (fan-in 0, fan-out 1, 2 LOC)\n"
       "- **Layer 1**\n  - app::a (fan-in 1, fan-out 1, 2 LOC)\n"
       "- **Core**\n  - app::lib (fan-in 1, fan-out 0, 3 LOC)\n\n"
       "## Implied rules (observed dependencies only)\n\n- Apps → Layer 1\n- Layer 1 → Core\n"},
      // web's Java and Kotlin sources are one node of 3 + 2 lines.
      {"gradle-java-kotlin",
       "- **Apps**\n  - web (fan-in 0, fan-out 1, 5 LOC)\n"
       "- **Layer 1**\n  - api (fan-in 1, fan-out 1, 3 LOC)\n"
       "- **Core**\n  - core (fan-in 1, fan-out 0, 2 LOC)\n\n"
       "## Implied rules (observed dependencies only)\n\n- Apps → Layer 1\n- Layer 1 → Core\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    // Names taken from the folder need the fixture's own place.
    const RunResult markdown = run_vireloom({"-q", "-p", fixture("architecture", c.fixture), "suggest-layers"});
    EXPECT_EQ(markdown.status, 0) << markdown.err;
    EXPECT_EQ(markdown.out, "# Suggested layers\n\n## Layers (top → bottom)\n\n" + c.markdown + kApply);

    // write-config changes the project, so it must not run in the fixture itself. The copy is
    // destroyed at the end of each round, before the next one takes the same path.
    FixtureCopy copy(fixture("architecture", c.fixture));
    const std::string root = copy.path().string();
    const RunResult json = run_vireloom({"-q", "-p", root, "suggest-layers", "--format", "json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto suggestion = nlohmann::json::parse(json.out);
    // The config below is built from layers and rules, which only a document of this status is
    // sure to carry.
    ASSERT_EQ(suggestion["status"], "suggested");
    const std::string config =
        nlohmann::json{{"layers", suggestion["layers"]}, {"rules", suggestion["rules"]}}.dump();
    // The config travels as one command-line argument, with no shell in between that would need
    // quoting.
    const RunResult written = run_vireloom({"-q", "-p", root, "write-config", "-f", "json", "-c", config});
    EXPECT_EQ(written.status, 0) << written.err;
    std::vector<std::string> validate = {"-q", "-p", root};
    validate.insert(validate.end(), c.validate.begin(), c.validate.end());
    const RunResult validation = run_vireloom(validate);
    // Status 0 means that the saved suggestion permits each dependency found in the project.
    EXPECT_EQ(validation.status, 0) << validation.out << validation.err;

    // Layers are listed from the top, so index 0 is Apps and index 3 is Core in this fixture.
    if (c.fixture == "go-nested-packages") {
      // What is listed names one Go package: m::a's layer does not take in
      // m::a::x, nor the root's layer everything.
      EXPECT_EQ(suggestion["layers"][0]["workspace_paths"], nlohmann::json::parse(R"([["m","m"],["m","b_test"]])"));
      EXPECT_EQ(suggestion["layers"][3]["workspace_paths"], nlohmann::json::parse(R"([["m","a","a"],["m","a","y"]])"));
      // A rule aimed at a folder path would also take in the packages below that folder, so no
      // target may carry one.
      for (const auto& rule : suggestion["rules"]) EXPECT_FALSE(rule["to"].contains("workspace_path")) << rule;
      // m::a::y is in Core and m::a::x in Layer 2, so this dependency would point upwards. It
      // would be allowed if the layer of m::a covered its whole folder, as both would then share
      // it.
      const RunResult upward = run_vireloom({"-q", "-p", root, "check-dependency", "--from", "m::a::y", "--to", "m::a::x"});
      EXPECT_TRUE(contains(upward.out, "Denied: m::a::y → m::a::x")) << upward.out;
    }
    if (c.fixture == "gradle-java-kotlin") {
      // Each path in one layer: api may not use web.
      const RunResult upward = run_vireloom({"-q", "-p", root, "check-dependency", "--from", "api", "--to", "web"});
      // web is in Apps and api in Layer 1, and the suggested rules only lead downwards. If a path
      // of web were also listed in the layer of api, the answer could be different.
      EXPECT_TRUE(contains(upward.out, "Denied")) << upward.out;
    }
  }
}
