// End-to-end tests of the preflight commands (check-import, check-dependency,
// would-create-cycle, explain-dependency, placement, context): the real
// program over small fixture workspaces, with the exact documents and the
// exit statuses that scripts and continuous integration see.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using vireloom::testing::contains;
using vireloom::testing::RunOptions;
using vireloom::testing::RunResult;
using vireloom::testing::run_vireloom;
using vireloom::testing::TempDir;

// `VIRELOOM_FIXTURES` has to be defined for this source by the build, as a string holding the
// fixture root. The path is built before `main` runs and is read only from inside test bodies, so
// no test can see it empty.
const fs::path kFixtures = fs::path(VIRELOOM_FIXTURES) / "preflight";

// Gives a string because command arguments are strings. The folder is not checked for existence,
// and one test relies on that: `no-such-dir` has to reach the program to make the scan fail. A
// name may contain a slash, as in `sources/python`.
std::string fixture(const std::string& name) { return (kFixtures / name).string(); }
// This workspace lies under `commands`, beside the `preflight` folder, so the path starts at the
// fixture root and cannot go through `fixture`.
std::string broken_config() { return (fs::path(VIRELOOM_FIXTURES) / "commands" / "broken-config").string(); }

// The notice names the configuration file that was read, or the one a new
// configuration gets.
std::string notice(const std::string& config_file) {
  // The text is compared byte for byte, backticks and long dashes included, and the file name goes
  // in twice. It ends without a newline, so each caller adds what follows it in its own document:
  // a blank line before a cycle section, for example.
  return "No dependency rules or layers are configured in `" + config_file +
         "`, so rule enforcement is off and only the structural cycle check ran. Define layers and rules in `" +
         config_file +
         "` to enable enforcement — `suggest-layers` proposes a ready-made, violation-free layering derived from "
         "the actual dependency graph, and the `architecture` tool shows the current structure.";
}
// The form for workspaces where the program falls back to the default file name. The expectations
// for `no-config` and `loops` embed it; a test that writes a configuration under another name
// calls `notice` with that name.
const std::string kNotice = notice("vireloom.yaml");

// check-dependency reads the configuration only, and its notice says that it
// made no cycle check either.
std::string check_dependency_notice(const std::string& config_file) {
  // Only the middle clause differs from `notice`; the opening and the advice at the end are the
  // same words. Change the shared wording in both, or the check-import and check-dependency
  // expectations drift apart.
  return "No dependency rules or layers are configured in `" + config_file +
         "`, so rule enforcement is off, and `check-dependency` makes no cycle check — run `would-create-cycle` or "
         "`check-import` for one. Define layers and rules in `" +
         config_file +
         "` to enable enforcement — `suggest-layers` proposes a ready-made, violation-free layering derived from "
         "the actual dependency graph, and the `architecture` tool shows the current structure.";
}

// Quiet, so standard output is the whole answer and standard error is empty.
struct OutputCase {
  // Used only in failure messages, to tell which case of a table failed.
  std::string name;
  // Written without `-q`, which `run_output_cases` puts in front.
  std::vector<std::string> args;
  // 0 for an answer, and 1 when `--ci` is given and the answer is a refusal or a loop. Without
  // `--ci` the same refusal exits with 0.
  int status;
  // The whole of standard output, final newline included, since it is compared for equality and
  // not searched.
  std::string out;
};

// Each case is a separate run of the program, so cases share no state and their order does not
// matter. The checks are EXPECT and not ASSERT: a failing case is reported and the rest of the
// table still runs.
void run_output_cases(const std::vector<OutputCase>& cases) {
  for (const auto& c : cases) {
    // `-q` has to come first because a case's own arguments contain the command name, and the flag
    // belongs in front of that.
    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = run_vireloom(args);
    EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.err;
    EXPECT_EQ(result.out, c.out) << c.name;
    // A denial or a loop is an answer and not an error, so standard error must stay empty even for
    // cases that exit with 1.
    EXPECT_EQ(result.err, "") << c.name;
  }
}

// check-import joins two verdicts, the rules and the cycle check, and allows the edge only when
// neither objects. The cases cover both passing, both failing, rules passing while the cycle check
// fails, and no rules at all with and without a loop.
TEST(PreflightCommands, CheckImport) {
  const std::string layered = fixture("layered");
  const std::string none = fixture("no-config");
  // The first heading carries the joint verdict, then comes the rule section, then the cycle
  // section. The other Markdown answers of this command keep that order, so a change to the layout
  // touches all of them.
  const std::string allowed =
      "# ALLOWED: app → core-lib::clamp\n\n"
      "## Allowed: app → core-lib::clamp\n\nAllowed by rule apps → core.\n\n"
      "## No cycle: app → core-lib::clamp is safe to add\n\n"
      "`app` is not reachable from `core-lib::clamp`, so this dependency would not close a loop.\n";
  // A denial by the rules does not cut the answer short: the cycle check still runs and both
  // reasons are printed. The arguments were file paths, but the answer speaks of the resolved
  // blocks, so `packages/core-lib/src/clamp.ts` shows up as `core-lib::clamp`.
  const std::string denied =
      "# DENIED — do not add this import: core-lib::clamp → ui::button\n\n"
      "## Denied: core-lib::clamp → ui::button\n\n"
      "`core-lib::clamp` is in layer `core`; `ui::button` is in layer `ui`. No rule permits core → ui. "
      "`core-lib::clamp` may not depend on anything under the current rules.\n\n"
      // ui::button imports the core-lib barrel, which passes clamp on.
      "## Would create a cycle: core-lib::clamp → ui::button\n\n"
      "Adding this edge closes the loop:\n"
      "core-lib::clamp → ui::button → core-lib::index → core-lib::clamp\n";
  // Rules allow it, but the new edge closes a loop.
  const std::string cycle_json = R"({
  "allowed": false,
  "rule": {
    "status": "checked",
    "verdict": {
      "allowed": true,
      "from_layer": "ui",
      "to_layer": "ui",
      "reason": "Allowed by rule ui → ui (\"Components may use each other\").",
      "matched_rule": {
        "from": {
          "layer": "ui"
        },
        "to": {
          "layer": "ui"
        },
        "description": "Components may use each other"
      }
    }
  },
  "cycle": {
    "creates_cycle": true,
    "closing_path": [
      "ui::button",
      "ui::theme"
    ]
  },
  "resolved_from": "ui::theme",
  "resolved_to": "ui::button"
}
)";
  // Without rules the notice stands where the rule section would be, and the first heading says
  // that the verdict rests on the cycle check alone. That keeps ALLOWED from being read as
  // approval by a rule.
  const std::string no_rules_allowed =
      "# ALLOWED (no dependency rules configured; cycle check only): web::page → db::query\n\n" + kNotice +
      "\n\n"
      "## No cycle: web::page → db::query is safe to add\n\n"
      "`web::page` is not reachable from `db::query`, so this dependency would not close a loop.\n";
  // `closing_path` holds only the route that exists already, from the target back into the source:
  // `web::page` reaches `db::index`, which lies in the source `db`. The Markdown form puts the new
  // edge in front, so the JSON list is one step shorter than the printed loop.
  const std::string no_rules_json = R"({
  "allowed": false,
  "rule": {
    "status": "no_rules_configured"
  },
  "cycle": {
    "creates_cycle": true,
    "closing_path": [
      "web::page",
      "db::index"
    ]
  },
  "resolved_from": "db",
  "resolved_to": "web::page"
}
)";
  // The denied pair runs with and without `--ci` against the same expected text. Only the exit
  // status may change, from 1 to 0; the flag must not alter the document.
  run_output_cases({
      {"allowed --ci", {"-p", layered, "check-import", "--from", "app", "--to", "core-lib::clamp", "--ci"}, 0, allowed},
      {"denied --ci",
       {"-p", layered, "check-import", "--from", "packages/core-lib/src/clamp.ts", "--to",
        "packages/ui/src/button.ts", "--ci"},
       1, denied},
      {"denied without --ci",
       {"-p", layered, "check-import", "--from", "packages/core-lib/src/clamp.ts", "--to",
        "packages/ui/src/button.ts"},
       0, denied},
      {"allowed by rules, closes a loop",
       {"-p", layered, "check-import", "--from", "packages/ui/src/theme.ts", "--to", "packages/ui/src/button.ts",
        "--format", "json", "--ci"},
       1, cycle_json},
      {"no configuration, no loop",
       {"-p", none, "check-import", "--from", "packages/web/src/page.ts", "--to", "db::query", "--ci"}, 0,
       no_rules_allowed},
      {"no configuration, closes a loop",
       {"-p", none, "check-import", "--from", "db", "--to", "packages/web/src/page.ts", "--format", "json", "--ci"},
       1, no_rules_json},
  });
}

// The answer here is the rule verdict alone. In JSON it is the same kind of object that
// check-import nests under `rule.verdict`, at the top level and without `cycle`, `resolved_from`
// or `resolved_to`. In Markdown it starts at the second heading level, since there is no joint
// verdict to put above it.
TEST(PreflightCommands, CheckDependencyReadsOnlyTheConfiguration) {
  const std::string layered = fixture("layered");
  run_output_cases({
      // A layer name stands for its first workspace path; the Markdown keeps the name.
      {"denied layer to layer",
       {"-p", layered, "check-dependency", "--from", "core", "--to", "apps", "--ci"},
       1,
       "## Denied: core → apps\n\n"
       "`core_lib` is in layer `core`; `app` is in layer `apps`. No rule permits core → apps. "
       "`core_lib` may not depend on anything under the current rules.\n"},
      {"allowed json",
       {"-p", layered, "check-dependency", "--from", "app::main", "--to", "ui", "--ci", "--format", "json"},
       0,
       R"({
  "allowed": true,
  "from_layer": "apps",
  "to_layer": "ui",
  "reason": "Allowed by rule apps → ui.",
  "matched_rule": {
    "from": {
      "layer": "apps"
    },
    "to": {
      "layer": "ui"
    }
  }
}
)"},
      {"no configuration permits everything",
       {"-p", fixture("no-config"), "check-dependency", "--from", "web", "--to", "db", "--ci"},
       0,
       "## Allowed: web → db\n\nNo rules or layers configured — all dependencies are permitted.\n\n" +
           check_dependency_notice("vireloom.yaml") + "\n"},
  });
}

// Advice to edit a file names the file that is read: a `vireloom.json`
// written on advice naming it beside a `vireloom.yml` would never be read.
TEST(PreflightCommands, AdviceNamesTheConfigurationFileRead) {
  // Each name gets a fresh directory, so two configuration files never lie side by side and there
  // is no doubt which one was read.
  for (const std::string name : {"vireloom.yml", "vireloom.json"}) {
    TempDir copy;
    // The copy keeps the configuration file out of the shared fixture, which other tests need
    // without one. The `recursive` option is required: without it `fs::copy` takes the files
    // directly in the folder and leaves out its subfolders, and with them the packages.
    fs::copy(fixture("no-config"), copy.path(), fs::copy_options::recursive);
    // Both contents parse but define no layers and no rules. The program therefore has a file to
    // name and still has to print the notice; a rule in here would make the notice disappear.
    copy.write(name, name.ends_with(".json") ? "{}" : "ignore_paths: []\n");
    const std::string dir = copy.path().string();
    run_output_cases({
        {name + " check-dependency",
         {"-p", dir, "check-dependency", "--from", "web", "--to", "db"},
         0,
         "## Allowed: web → db\n\nNo rules or layers configured — all dependencies are permitted.\n\n" +
             check_dependency_notice(name) + "\n"},
    });
    // Only the notice is of interest, so the output is searched and not compared whole. The blank
    // lines on both sides are part of the pattern and prove that the notice stands as a paragraph
    // of its own, with nothing added to it.
    const RunResult import = run_vireloom({"-q", "-p", dir, "check-import", "--from", "web", "--to", "db"});
    EXPECT_TRUE(contains(import.out, "\n\n" + notice(name) + "\n\n")) << import.out;
    const RunResult layers = run_vireloom({"-q", "-p", dir, "suggest-layers"});
    EXPECT_EQ(layers.status, 0) << layers.err;
    // The pattern stops right after the file name and the opening of the bracket, so the wording
    // that follows can change without breaking this test.
    EXPECT_TRUE(contains(layers.out, "ready-to-use `layers` and `rules` for `" + name + "` (apply")) << layers.out;
  }
}

// This command prints the cycle section alone, with no joint verdict and no notice. In the first
// case the new edge is index → app, and app already reaches `core-lib::index`, so the path is
// `app`, `core-lib::index`. The last case closes a loop too but exits with 0, because it is run
// without `--ci`.
TEST(PreflightCommands, WouldCreateCycleResolvesFilePaths) {
  const std::string layered = fixture("layered");
  run_output_cases({
      // app::main imports core-lib's index: index → app closes the loop. Left
      // unresolved, the path would match no node and pass as safe.
      {"file path closes a loop",
       {"-p", layered, "would-create-cycle", "--from", "packages/core-lib/src/index.ts", "--to", "app", "--format",
        "json", "--ci"},
       1,
       "{\n  \"creates_cycle\": true,\n  \"closing_path\": [\n    \"app\",\n    \"core-lib::index\"\n  ]\n}\n"},
      {"safe edge --ci",
       {"-p", layered, "would-create-cycle", "--from", "app", "--to", "packages/core-lib/src/clamp.ts", "--ci"},
       0,
       "## No cycle: app → core-lib::clamp is safe to add\n\n"
       "`app` is not reachable from `core-lib::clamp`, so this dependency would not close a loop.\n"},
      {"module names",
       {"-p", layered, "would-create-cycle", "--from", "ui::theme", "--to", "ui::button"},
       0,
       "## Would create a cycle: ui::theme → ui::button\n\n"
       "Adding this edge closes the loop:\nui::theme → ui::button → ui::theme\n"},
  });
}

// check-circles compares whole packages, and inside a package whole folders:
// an import that joins two of them closes a loop there even when no file of
// the target reaches the importing file, and the preflight says so.
TEST(PreflightCommands, LoopsCheckCirclesWouldReportAreNotSafe) {
  // In this fixture web already depends on db, and folder `p::b` on folder `p::a`. An import from
  // `db::other` to `web::index` adds db → web and closes the package loop, shown as the importing
  // block followed by whole packages. From `p::b::y` to `p::a::x` the import runs the same way as
  // the existing dependency, so it closes nothing.
  const std::string loops = fixture("loops");
  run_output_cases({
      {"between packages",
       {"-p", loops, "check-import", "--from", "packages/db/src/other.ts", "--to", "packages/web/src/index.ts", "--ci"},
       1,
       "# DENIED — do not add this import: db::other → web::index\n\n" + kNotice +
           "\n\n## Would create a cycle: db::other → web::index\n\nAdding this edge closes the loop:\n"
           "db::other → web → db\n"},
      {"between packages json",
       {"-p", loops, "would-create-cycle", "--from", "db::other", "--to", "web::index", "--format", "json"},
       0,
       "{\n  \"creates_cycle\": true,\n  \"closing_path\": [\n    \"web\",\n    \"db\"\n  ]\n}\n"},
      {"between folders of one package",
       {"-p", loops, "would-create-cycle", "--from", "p::a::x", "--to", "p::b::y", "--ci"},
       1,
       "## Would create a cycle: p::a::x → p::b::y\n\nAdding this edge closes the loop:\np::a::x → p::b → p::a\n"},
      {"the other way round stays safe",
       {"-p", loops, "would-create-cycle", "--from", "p::b::y", "--to", "p::a::x", "--ci"},
       0,
       "## No cycle: p::b::y → p::a::x is safe to add\n\n`p::b::y` is not reachable from `p::a::x`, so this "
       "dependency would not close a loop.\n"},
      // App declares a ProjectReference to Lib that no using needs yet:
      // MSBuild refuses the project loop an import of App from Lib makes.
      {"declared project reference",
       {"-p", fixture("declared"), "would-create-cycle", "--from", "Lib", "--to", "App", "--ci"},
       1,
       "## Would create a cycle: Lib → App\n\nAdding this edge closes the loop:\nLib → App → Lib\n"},
  });

  // Once the import is written, check-circles reports the loop it was told of.
  TempDir copy;
  fs::copy(loops, copy.path(), fs::copy_options::recursive);
  // Writes the import that the first case above asked about, so that package db now imports web.
  copy.write("packages/db/src/other.ts", "import { page } from \"web\";\n\nexport const other = page;\n");
  // Does the same one level down: `p::a::x` now imports `p::b::y`, which joins the two folders in
  // the direction that was refused.
  copy.write("packages/p/src/a/x.ts", "import { y } from \"../b/y\";\n\nexport const x = y;\n");
  // One run has to report both loops, each at its own level: whole packages as cross-package, and
  // folders as within `p`. If either is missing, the preflight has refused an edge that
  // check-circles would accept.
  const RunResult circles = run_vireloom({"-q", "-p", copy.path().string(), "check-circles", "--ci"});
  EXPECT_EQ(circles.status, 1);
  EXPECT_TRUE(contains(circles.out, "- db → web → db (cross-package)\n")) << circles.out;
  EXPECT_TRUE(contains(circles.out, "- p::a → p::b → p::a (within `p`)\n")) << circles.out;
}

// context agrees with check-circles and with its own blast radius.
TEST(PreflightCommands, ContextAgreesWithCheckCirclesAndTheBlastRadius) {
  const std::string loops = fixture("loops");
  // p::c::c imports ../e/d and p::e::h imports ../c/c: check-circles reports
  // p::c → p::e → p::c. Its members take part, and so do the blocks inside
  // them that hold the imports making it; the rest does not.
  const std::vector<std::pair<std::string, bool>> involvement = {
      {"p::c", true},     {"p::e", true},      {"p::c::c", true}, {"p::e::h", true},
      {"p::e::d", false}, {"p::e::k", false},  {"p", false},
  };
  // Two of the false entries are easy to get wrong. `p::e::d` is the target of an import in the
  // loop but holds no import that makes it, so it does not take part. `p` contains the whole loop,
  // yet the loop runs between its folders and not through the package itself.
  for (const auto& [node, in_cycle] : involvement) {
    const RunResult result = run_vireloom({"-q", "-p", loops, "context", "--node", node, "--format", "json"});
    EXPECT_TRUE(contains(result.out, in_cycle ? "\"in_cycle\": true" : "\"in_cycle\": false")) << node;
  }

  // A Go file is imported through its folder's package: whoever imports that
  // package is incoming, as in the blast radius.
  const RunResult go =
      run_vireloom({"-q", "-p", fixture("go-module"), "context", "--node", "markup/goldmark/render.go"});
  // The node is given as a file, but the incoming reference was made to the folder's package. The
  // count in the heading is checked as well, so a second, wrongly attributed importer would fail
  // here.
  EXPECT_TRUE(contains(go.out, "## Incoming (1)\n\n- shop::hugolib::site (1 reference)\n")) << go.out;
  // This can match only the blast radius. The incoming line for the same block goes on with ` (1
  // reference)` before its newline, so it does not contain this text.
  EXPECT_TRUE(contains(go.out, "- shop::hugolib::site\n")) << go.out;

  run_output_cases({
      // An outside package: the blocks that use it are its incoming and its
      // blast radius.
      {"outside package",
       {"-p", loops, "context", "--node", "react"},
       0,
       "# Block context: react\n\n- Layer: none (not in any declared layer)\n- May depend on: nothing\n"
       "- May be depended on by: nothing\n- Cycle: no cycle involvement\n\n## Outgoing (0)\n\n"
       "## Incoming (1)\n\n- web::index (1 reference)\n\n## Blast radius (1 transitive dependents)\n\n"
       "- web::index\n"},
  });

  // A name that is no block is answered as a module not written yet, and
  // said so: a misspelt name must not read as a block nothing depends on.
  for (const std::string format : {"markdown", "json"}) {
    // Run without `-q`, since the warning goes to standard error and quiet runs print nothing
    // there. The exit status stays 0: a name inside a known package is answered, unlike a name
    // that fits nothing in the workspace.
    const RunResult misspelt = run_vireloom({"-p", loops, "context", "--node", "web::bb", "--format", format});
    EXPECT_EQ(misspelt.status, 0) << misspelt.err;
    const std::string warning = " WARN `web::bb` is no block of the scan; it is answered as a module not written yet\n";
    EXPECT_TRUE(contains(misspelt.err, warning)) << misspelt.err;
    // The first and the last occurrence being the same means that the warning was printed once.
    // The check before it is needed, because with no occurrence at all both searches give `npos`
    // and this comparison would pass.
    EXPECT_EQ(misspelt.err.find(warning), misspelt.err.rfind(warning)) << "one warning: " << misspelt.err;
    if (format == "json") {
      // The pattern runs up to the closing brace, so no key may follow `in_cycle`. The remark
      // about the unknown name is part of the Markdown text; a reader of the JSON learns of it
      // from the warning on standard error.
      EXPECT_TRUE(contains(misspelt.out, "\"transitive_dependents\": [],\n  \"in_cycle\": false\n}")) << misspelt.out;
    } else {
      EXPECT_TRUE(misspelt.out.ends_with("## Blast radius (0 transitive dependents)\n\nNo block of the scan is named "
                                         "`web::bb`: this is the answer for a module not written yet. Check the name "
                                         "if you meant an existing block.\n"))
          << misspelt.out;
    }
  }
  // The counterpart of the misspelt name: a block that exists and has no dependents ends with a
  // different sentence. The two endings must stay distinct, or a typing error could pass for a
  // block that is free to change.
  const RunResult existing = run_vireloom({"-q", "-p", loops, "context", "--node", "db::other"});
  EXPECT_TRUE(existing.out.ends_with("\nNothing depends on this block.\n")) << existing.out;
}

// The last three commands report facts and give no verdict, so each case exits with 0, even the
// search that finds nothing and returns an empty `references` list. A package name as target
// covers the modules in it: the search for `core-lib` finds the import of `core-lib::index`.
// Reasons are written in the direction of the rule, so a dependent of ui reads `apps → ui`.
TEST(PreflightCommands, ExplainPlacementAndContext) {
  const std::string layered = fixture("layered");
  run_output_cases({
      {"explain markdown",
       {"-p", layered, "explain-dependency", "--from", "packages/ui/src/button.ts", "--to", "core-lib"},
       0,
       "# Dependency evidence: ui::button → core-lib\n\n1 reference(s) from 1 file(s).\n\n"
       "- packages/ui/src/button.ts:2 → core-lib::index: `clamp`\n"
       "  `import { clamp } from \"core-lib\";`\n"},
      {"explain json, nothing found",
       {"-p", layered, "explain-dependency", "--from", "core-lib", "--to", "app", "--format", "json"},
       0,
       "{\n  \"from\": \"core-lib\",\n  \"to\": \"app\",\n  \"references\": []\n}\n"},
      {"placement of a layer name",
       {"-p", layered, "placement", "--node", "ui"},
       0,
       "## Placement: ui\n\n- Layer: ui\n- May depend on:\n  - core (ui → core)\n  - ui (ui → ui)\n"
       "- May be depended on by:\n  - apps (apps → ui)\n  - ui (ui → ui)\n"},
      {"context markdown",
       {"-p", layered, "context", "--node", "core-lib"},
       0,
       "# Block context: core-lib\n\n- Layer: core\n- May depend on: nothing\n- May be depended on by:\n"
       "  - apps (apps → core)\n  - ui (ui → core)\n- Cycle: no cycle involvement\n\n## Outgoing (0)\n\n"
       "## Incoming (2)\n\n- app::main (1 reference)\n- ui::button (1 reference)\n\n"
       "## Blast radius (2 transitive dependents)\n\n- app::main\n- ui::button\n"},
      {"context json of a file",
       {"-p", layered, "context", "--node", "packages/ui/src/theme.ts", "--format", "json"},
       0,
       R"({
  "node": "ui::theme",
  "layer": "ui",
  "allowed_dependencies": [
    {
      "node": "core",
      "reason": "ui → core"
    },
    {
      "node": "ui",
      "reason": "ui → ui"
    }
  ],
  "allowed_dependents": [
    {
      "node": "apps",
      "reason": "apps → ui"
    },
    {
      "node": "ui",
      "reason": "ui → ui"
    }
  ],
  "outgoing": [],
  "incoming": [
    {
      "counterpart": "ui::button",
      "reference_count": 1
    }
  ],
  "transitive_dependents": [
    "ui::button"
  ],
  "in_cycle": false
}
)"},
  });
}

// The line is drawn at the package. `core_lib::range` is unknown, but its package is scanned, so
// the layer and the allowed neighbours can still be told, and the underscore spelling finds
// `core-lib`. The outside package has no layer, which JSON gives as a null `to_layer` and no
// `matched_rule`. When no loop closes, `closing_path` is left out and not printed empty.
TEST(PreflightCommands, NamesOfThingsNotInTheScanYetStillGetAnswers) {
  const std::string layered = fixture("layered");
  run_output_cases({
      // A module not written yet lies inside its package.
      {"context of a new module",
       {"-p", layered, "context", "--node", "core_lib::range"},
       0,
       "# Block context: core_lib::range\n\n- Layer: core\n- May depend on: nothing\n- May be depended on by:\n"
       "  - apps (apps → core)\n  - ui (ui → core)\n- Cycle: no cycle involvement\n\n## Outgoing (0)\n\n"
       "## Incoming (0)\n\n## Blast radius (0 transitive dependents)\n\nNo block of the scan is named "
       "`core_lib::range`: this is the answer for a module not written yet. Check the name if you meant an "
       "existing block.\n"},
      // An outside package that the workspace already declares gets a verdict:
      // here the rules deny it, since it lies in no layer.
      {"check-import of an outside package",
       {"-p", layered, "check-import", "--from", "app::main", "--to", "react::jsx-runtime", "--ci", "--format",
        "json"},
       1,
       R"({
  "allowed": false,
  "rule": {
    "status": "checked",
    "verdict": {
      "allowed": false,
      "from_layer": "apps",
      "to_layer": null,
      "reason": "`app::main` is in layer `apps`; `react::jsx-runtime` is in no layer. Dependencies to or from unlayered code need an explicit rule or a layer assignment. Allowed targets from `app::main`: ui (apps → ui), core (apps → core)."
    }
  },
  "cycle": {
    "creates_cycle": false
  },
  "resolved_from": "app::main",
  "resolved_to": "react::jsx-runtime"
}
)"},
      // The evidence search takes endpoints without their package segment.
      {"explain without the package segment",
       {"-p", layered, "explain-dependency", "--from", "button", "--to", "theme", "--format", "json"},
       0,
       "{\n  \"from\": \"button\",\n  \"to\": \"theme\",\n  \"references\": [\n    {\n"
       "      \"source\": \"ui::button\",\n      \"target\": \"ui::theme\",\n      \"item\": \"colour\",\n"
       "      \"location\": {\n        \"file\": \"packages/ui/src/button.ts\",\n        \"line\": 1,\n"
       "        \"statement\": \"import { colour } from \\\"./theme\\\";\"\n      }\n    }\n  ]\n}\n"},
  });
}

TEST(PreflightCommands, SourceFilePathsResolveToTheBlockHoldingTheirCode) {
  struct Case {
    // Also the name of the fixture folder under `sources/`, so a new language needs a folder of
    // that name.
    std::string language;
    // Relative to the workspace root. A leading `./` is accepted, as the `__init__.py` entry
    // shows.
    std::string file;
    // The full block name as the answer prints it. A Java class that lies directly in the source
    // root comes under `default`: `src/main/java/Loose.java` gives `java::default::Loose`.
    std::string node;
  };
  // Blocks of JavaScript, Rust, Dart, PHP and Go carry their file's path; those
  // of Python, Java and Kotlin are found by their names, which follow the
  // folders (a Kotlin class outside its package's folder included).
  const std::vector<Case> cases = {
      {"python", "src/pkg/fields.py", "pkg::fields"},
      {"python", "./src/pkg/__init__.py", "pkg::__init__"},
      {"java", "src/main/java/org/demo/Greeter.java", "java::org::demo::Greeter"},
      {"java", "src/main/java/Loose.java", "java::default::Loose"},
      {"kotlin", "src/main/kotlin/com/example/App.kt", "kotlin::com::example::App"},
      {"kotlin", "src/main/kotlin/misplaced/Order.kt", "kotlin::com::example::model::Order"},
      {"javascript", "src/lib/util.ts", "web::lib::util"},
      {"rust", "src/net/tcp.rs", "app::net::tcp"},
      {"dart", "lib/src/util.dart", "app::lib::src::util"},
      {"php", "src/Billing/Invoice.php", "shop::src::Billing::Invoice"},
  };
  for (const Case& c : cases) {
    const RunResult result =
        run_vireloom({"-q", "-p", fixture("sources/" + c.language), "context", "--node", c.file});
    EXPECT_EQ(result.status, 0) << c.file << "\n" << result.err;
    // Only the heading matters here, so the output is cut at its first newline. If the program
    // prints nothing, the cut gives an empty string and the comparison fails, as it should.
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "# Block context: " + c.node) << c.file;
  }
  // Kept out of the table because its workspace does not lie under `sources/`. The resolved name
  // is read from the JSON `node` field here, which shows that both formats report the block and
  // not the path that was passed in.
  const RunResult go = run_vireloom({"-q", "-p", fixture("go-module"), "context", "--node",
                                     "markup/goldmark/convert.go", "--format", "json"});
  EXPECT_TRUE(contains(go.out, "\"node\": \"shop::markup::goldmark::convert\"")) << go.out << go.err;

  run_output_cases({
      {"python check-import by file paths",
       {"-p", fixture("sources/python"), "check-import", "--from", "src/pkg/api.py", "--to", "src/pkg/fields.py",
        "--format", "json", "--ci"},
       0,
       R"({
  "allowed": true,
  "rule": {
    "status": "no_rules_configured"
  },
  "cycle": {
    "creates_cycle": false
  },
  "resolved_from": "pkg::api",
  "resolved_to": "pkg::fields"
}
)"},
  });

  // A file the scan never read is still no block.
  const std::vector<std::pair<std::string, std::string>> missing = {
      {"python", "src/pkg/missing.py"},
      {"java", "src/main/java/org/demo/Missing.java"},
      {"kotlin", "src/main/kotlin/com/example/Missing.kt"},
  };
  // A path is treated more strictly than a name. `web::bb` in a known package is answered as a
  // module to come, whereas a path that matches no scanned file fails with status 2 and prints no
  // document.
  for (const auto& [language, file] : missing) {
    const RunResult result = run_vireloom({"-q", "-p", fixture("sources/" + language), "context", "--node", file});
    EXPECT_EQ(result.status, 2) << file;
    EXPECT_EQ(result.out, "") << file;
  }
  // The same request without `-q`, because the runs in the loop are quiet and cannot show which
  // error caused their status 2.
  const RunResult loud = run_vireloom({"-p", fixture("sources/python"), "context", "--node", "src/pkg/missing.py"});
  EXPECT_TRUE(contains(loud.err, "ERROR `src/pkg/missing.py` looks like a file path, but no scanned building block "
                                 "has that path."))
      << loud.err;
}

TEST(PreflightCommands, BlastRadiusFollowsGoPackagesTransitively) {
  // converter ← goldmark (convert.go) ← hugolib ← commands ← the module's root
  // package ← the module site; tools/gen imports hugolib but nothing imports
  // it. other imports markup, the folder above converter, and is no dependent;
  // nor is goldmark's render.go, which imports nothing of the chain.
  const std::string go = fixture("go-module");
  // The ten entries hold packages and the files in them, for example both `shop::hugolib` and
  // `shop::hugolib::site`. For tools/gen only the file `shop::tools::gen::gen` is listed: it
  // imports hugolib, but its package is imported by nobody. The names are sorted, so a new Go file
  // in the fixture may shift the list as well as the count.
  const std::string radius =
      "## Blast radius (10 transitive dependents)\n\n"
      "- shop\n- shop::commands\n- shop::commands::server\n- shop::hugolib\n- shop::hugolib::site\n"
      "- shop::markup::goldmark\n- shop::markup::goldmark::convert\n- shop::shop\n"
      "- shop::tools::gen::gen\n- site::site\n";
  // Asks about the package at the bottom of the chain, which gives the longest radius. The pattern
  // joins the incoming section directly to the radius, so the one direct importer and the ten
  // transitive dependents are checked together, in that order.
  const RunResult package = run_vireloom({"-q", "-p", go, "context", "--node", "shop::markup::converter"});
  EXPECT_EQ(package.status, 0) << package.err;
  EXPECT_TRUE(contains(package.out, "## Incoming (1)\n\n- shop::markup::goldmark::convert (1 reference)\n\n" +
                                        radius))
      << package.out;

  // A file's code is imported through its folder's package: the importers of
  // goldmark and theirs, not the file itself or its package.
  const RunResult file = run_vireloom({"-q", "-p", go, "context", "--node", "markup/goldmark/convert.go"});
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_TRUE(contains(file.out,
                       "## Incoming (1)\n\n- shop::hugolib::site (1 reference)\n\n"
                       "## Blast radius (8 transitive dependents)\n\n"
                       "- shop\n- shop::commands\n- shop::commands::server\n- shop::hugolib\n"
                       "- shop::hugolib::site\n- shop::shop\n- shop::tools::gen::gen\n- site::site\n"))
      << file.out;

  // Nothing imports tools/gen: its file depends, its package passes nothing on.
  const RunResult leaf = run_vireloom({"-q", "-p", go, "context", "--node", "shop::hugolib"});
  EXPECT_TRUE(contains(leaf.out,
                       "## Blast radius (6 transitive dependents)\n\n- shop\n- shop::commands\n"
                       "- shop::commands::server\n- shop::shop\n- shop::tools::gen::gen\n- site::site\n"))
      << leaf.out;
}

TEST(PreflightCommands, WithoutPathTheCurrentDirectoryIsTheRootAndDotSlashIsDropped) {
  RunOptions options;
  // There is no `-p` among the arguments, so the working directory is the only hint at the root.
  // The paths are untidy on purpose: the leading `./`, the doubled slash and the trailing slash
  // must all be dropped for them to resolve to `app::main` and `ui`.
  options.cwd = fixture("layered");
  options.args = {"-q", "explain-dependency", "--from", "./packages/app/src/main.ts", "--to", "packages//ui/"};
  const RunResult result = run_vireloom(options);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "# Dependency evidence: app::main → ui\n\n1 reference(s) from 1 file(s).\n\n"
            "- packages/app/src/main.ts:1 → ui::index: `Button`\n"
            "  `import { Button } from \"ui\";`\n");
}

TEST(PreflightCommands, AnyFormatButExactlyJsonPrintsMarkdown) {
  const std::string layered = fixture("layered");
  // The reference run has no `--format` at all, so the loop also proves that the default is
  // Markdown. The match is case-sensitive, hence `JSON` among the values, and an unknown or empty
  // value is not an error: it exits with 0 and prints the same text.
  const RunResult markdown = run_vireloom({"-q", "-p", layered, "placement", "--node", "ui"});
  for (const std::string format : {"JSON", "yaml", "markdown", ""}) {
    const RunResult result = run_vireloom({"-q", "-p", layered, "placement", "--node", "ui", "--format", format});
    EXPECT_EQ(result.status, 0) << format;
    EXPECT_EQ(result.out, markdown.out) << format;
  }
}

// Two kinds of failure are kept apart. Status 2 means that the request could not be answered, for
// example because a name, a path or the workspace was not found; status 3 means that the
// configuration could not be loaded. Neither depends on `--ci`, and neither is 1, so a script can
// tell a failed run from a denied import.
TEST(PreflightCommands, FailuresAreLoggedWithTheirExitStatus) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int status;
    // Searched for within standard error, so it may be only the start of a message. Entries that
    // end in a colon and a space leave the detail after it open; entries that end in a newline fix
    // the wording to its end.
    std::string error;
  };
  const std::string layered = fixture("layered");
  const std::string broken = broken_config();
  const std::vector<Case> cases = {
      {"context of a missing file", {"-p", layered, "context", "--node", "src/missing.ts"}, 2,
       "ERROR `src/missing.ts` looks like a file path, but no scanned building block has that path. Pass a path "
       "relative to the workspace root, or a `pkg::module` name.\n"},
      {"path outside the root", {"-p", layered, "explain-dependency", "--from", "../../etc/passwd", "--to", "x"}, 2,
       "ERROR `../../etc/passwd` looks like a file path"},
      {"source fails before target",
       {"-p", layered, "check-import", "--from", "a/b.ts", "--to", "c/d.ts"}, 2, "ERROR `a/b.ts` looks like"},
      {"would-create-cycle unknown path",
       {"-p", layered, "would-create-cycle", "--from", "app", "--to", "src/nowhere.ts", "--ci"}, 2,
       "ERROR `src/nowhere.ts` looks like"},
      {"context of a misspelt node", {"-p", layered, "context", "--node", "nosuch::thing"}, 2,
       "ERROR `nosuch::thing` names no scanned building block and no package that the workspace references. "
       "Pass a `pkg::module` name of the scan, or a path relative to the workspace root.\n"},
      {"explain-dependency from a misspelt node",
       {"-p", layered, "explain-dependency", "--from", "nosuch::thing", "--to", "ui"}, 2,
       "ERROR `nosuch::thing` names no scanned building block"},
      {"explain-dependency to a misspelt node",
       {"-p", layered, "explain-dependency", "--from", "ui", "--to", "ui-kit"}, 2,
       "ERROR `ui-kit` names no scanned building block"},
      {"check-import from a misspelt node",
       {"-p", layered, "check-import", "--from", "nosuch::thing", "--to", "ui", "--ci"}, 2,
       "ERROR `nosuch::thing` names no scanned building block"},
      {"check-import to an outside package nothing imports",
       {"-p", layered, "check-import", "--from", "app", "--to", "lodash", "--format", "json"}, 2,
       "ERROR `lodash` names no scanned building block"},
      {"would-create-cycle to a misspelt node",
       {"-p", layered, "would-create-cycle", "--from", "app", "--to", "core_lb", "--ci"}, 2,
       "ERROR `core_lb` names no scanned building block"},
      {"only separators", {"-p", layered, "context", "--node", "::"}, 2,
       "ERROR `::` names no scanned building block"},
      {"invalid workspace path", {"-p", layered, "placement", "--node", " :: "}, 2,
       "ERROR ` :: ` is not a valid workspace path (expected something like `apps::web`).\n"},
      {"nothing to scan", {"-p", fixture("no-such-dir"), "context", "--node", "x"}, 2,
       "ERROR Failed to scan workspace: "},
      {"check-import broken config", {"-p", broken, "check-import", "--from", "a", "--to", "b", "--ci"}, 3,
       "ERROR Failed to load configuration: "},
      {"check-dependency broken config", {"-p", broken, "check-dependency", "--from", "a", "--to", "b"}, 3,
       "ERROR Failed to load configuration: "},
      {"would-create-cycle broken config", {"-p", broken, "would-create-cycle", "--from", "a", "--to", "b"}, 3,
       "ERROR Failed to load configuration: "},
      {"explain-dependency broken config", {"-p", broken, "explain-dependency", "--from", "a", "--to", "b"}, 3,
       "ERROR Failed to load configuration: "},
      {"context broken config", {"-p", broken, "context", "--node", "a"}, 3, "ERROR Failed to load configuration: "},
      {"placement broken config", {"-p", broken, "placement", "--node", "a", "--format", "json"}, 3,
       "ERROR Failed to load configuration: "},
  };
  for (const auto& c : cases) {
    const RunResult result = run_vireloom(c.args);
    EXPECT_EQ(result.status, c.status) << c.name;
    // Nothing may reach standard output on failure, or a script that parses it could take a
    // fragment for an answer.
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_TRUE(contains(result.err, c.error)) << c.name << "\n" << result.err;

    // The same request again with `-q`. The message disappears but the status must not change,
    // because for a quiet caller the status is all that tells of the failure.
    std::vector<std::string> quiet = {"-q"};
    quiet.insert(quiet.end(), c.args.begin(), c.args.end());
    const RunResult hushed = run_vireloom(quiet);
    EXPECT_EQ(hushed.status, c.status) << c.name;
    EXPECT_EQ(hushed.err, "") << c.name;
  }
}

TEST(PreflightCommands, AnAnswerThatCannotBeWrittenFailsTheRun) {
  // Standard output on a full device: the verdict never reaches the caller.
  RunOptions options;
  // With `sh -c`, the first argument after the script becomes `$0`, here the program, and the rest
  // become `$@`. The quotes keep each argument whole, and `exec` replaces the shell, so the status
  // that comes back is the program's own. Writes to `/dev/full` fail as if the disk were full; the
  // device is found on Linux, and the test needs it.
  options.args = {"-c", "exec \"$0\" \"$@\" > /dev/full", VIRELOOM_BINARY, "-p", fixture("layered"),
                  "check-dependency", "--from", "app", "--to", "ui", "--format", "json"};
  const RunResult result = vireloom::testing::run_program("/bin/sh", options);
  // The rules allow app → ui, so a run that ignored the failed write would exit with 0. The caller
  // would then see success with no document.
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(contains(result.err, "ERROR Failed to write JSON to standard output: ")) << result.err;
}

// With no rules, check-dependency answers from the configuration alone: an
// edge that closes a loop is Allowed by it, and its notice sends the reader to
// the commands that check for loops, which refuse that edge.
TEST(PreflightCommands, CheckDependencyWithoutRulesClaimsNoCycleCheck) {
  const std::string loops = fixture("loops");
  // The same edge that the test of check-circles loops uses, known to close web → db. `--ci` is
  // included so that a command which finds the loop must exit with 1.
  const std::vector<std::string> pair = {"--from", "db::other", "--to", "web::index", "--ci"};
  // Builds the same request for a given command, so the three runs differ in the command name
  // alone. It captures `loops` and `pair` by reference, which holds because it is called only
  // within this test.
  auto args = [&](std::string command) {
    std::vector<std::string> all = {"-p", loops, std::move(command)};
    all.insert(all.end(), pair.begin(), pair.end());
    return all;
  };
  const std::string allowed = "## Allowed: db::other → web::index\n\n"
                              "No rules or layers configured — all dependencies are permitted.\n\n" +
                              check_dependency_notice("vireloom.yaml") + "\n";
  // Run without `-q`, so the empty standard error below shows that the notice belongs to the
  // answer and is not logged. The status is 0 even with `--ci`, since this command has no verdict
  // on loops to give.
  const RunResult dependency = run_vireloom(args("check-dependency"));
  EXPECT_EQ(dependency.status, 0) << dependency.err;
  EXPECT_EQ(dependency.out, allowed);
  EXPECT_EQ(dependency.err, "");
  run_output_cases({
      {"would-create-cycle refuses the pair", args("would-create-cycle"), 1,
       "## Would create a cycle: db::other → web::index\n\nAdding this edge closes the loop:\n"
       "db::other → web → db\n"},
      // check-import does check for loops: its notice stays as it was.
      {"check-import keeps its notice", args("check-import"), 1,
       "# DENIED — do not add this import: db::other → web::index\n\n" + kNotice +
           "\n\n## Would create a cycle: db::other → web::index\n\nAdding this edge closes the loop:\n"
           "db::other → web → db\n"},
  });
}

TEST(PreflightCommands, CycleInvolvementStaysInOneLanguage) {
  // The Rust crate app uses the crate engine, and the JavaScript package
  // engine imports the package app: two languages, no loop in either.
  const std::string tree = fixture("languages-apart");
  const RunResult circles = run_vireloom({"-q", "-p", tree, "check-circles", "--ci"});
  EXPECT_EQ(circles.status, 0) << circles.err;
  EXPECT_EQ(circles.out, "# Circular Dependencies\n\nNo circular dependencies found.\n");
  for (const std::string node : {"app", "engine"}) {
    const RunResult context = run_vireloom({"-q", "-p", tree, "context", "--node", node});
    EXPECT_TRUE(contains(context.out, "- Cycle: no cycle involvement\n")) << node << "\n" << context.out;
  }

  // Once the JavaScript app imports engine, the loop lies in one language.
  TempDir copy;
  fs::copy(tree, copy.path(), fs::copy_options::recursive);
  // Replaces the JavaScript side only. Its engine already imports app, so the new import completes
  // app → engine → app within JavaScript, while the Rust crates stay as they were.
  copy.write("packages/app/src/index.js", "import { engine } from \"engine\";\n\nexport const app = engine;\n");
  const RunResult loop = run_vireloom({"-q", "-p", copy.path().string(), "check-circles", "--ci"});
  EXPECT_EQ(loop.status, 1) << loop.err;
  EXPECT_TRUE(contains(loop.out, "- app \u2192 engine \u2192 app (cross-package)\n")) << loop.out;
  for (const std::string node : {"app", "engine"}) {
    const RunResult context = run_vireloom({"-q", "-p", copy.path().string(), "context", "--node", node});
    EXPECT_TRUE(contains(context.out, "- Cycle: participates in a circular dependency\n")) << node << "\n"
                                                                                          << context.out;
  }
}

}  // namespace
