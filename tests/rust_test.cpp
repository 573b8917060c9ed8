// End-to-end tests of the Rust scanner through the real program: Cargo
// crates and workspaces, nested roots and a repository mixing languages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using vireloom::testing::run;
using vireloom::testing::RunResult;

const fs::path kFixtures = fs::path(VIRELOOM_FIXTURES);

std::string rust_fixture(const std::string& name) { return (kFixtures / "rust" / name).string(); }

nlohmann::ordered_json golden(const std::string& name) {
  std::ifstream in(kFixtures / "rust" / "expected" / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::ordered_json::parse(text.str());
}

// Log lines without the scan's duration.
std::vector<std::string> log_lines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(" INFO Workspace scan completed in ")) line = " INFO Workspace scan completed";
    lines.push_back(line);
  }
  return lines;
}

TEST(RustEndToEnd, ScanOfASingleCrate) {
  const RunResult result = run({"-p", rust_fixture("single"), "scan"});
  EXPECT_EQ(result.status, 0) << result.err;
  ASSERT_TRUE(result.out.ends_with("}\n"));
  EXPECT_EQ(nlohmann::ordered_json::parse(result.out), golden("single.json"));
  EXPECT_EQ(log_lines(result.err), (std::vector<std::string>{
                                        " INFO Detected languages: [Rust]",
                                        " INFO Workspace scan completed",
                                        " INFO Successfully scanned workspace with 1 packages",
                                    }));
}

TEST(RustEndToEnd, ScanOfAWorkspaceWithAMemberLeadingOutside) {
  const RunResult result = run({"-p", rust_fixture("workspace"), "-l", "rust", "scan"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(nlohmann::ordered_json::parse(result.out), golden("workspace.json"));
  EXPECT_EQ(log_lines(result.err),
            (std::vector<std::string>{
                " WARN Skipping workspace member \"../outside\" of \"" + rust_fixture("workspace") +
                    "\": it leads outside the workspace",
                " INFO Workspace scan completed",
                " INFO Successfully scanned workspace with 3 packages",
            }));
}

TEST(RustEndToEnd, RootPackageOfAWorkspaceAndMembersThatNameNothing) {
  // Members "./gone" and "plugins/*" name nothing: skipped without a WARN.
  const RunResult result = run({"-p", rust_fixture("rooted"), "-l", "rust", "scan"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(nlohmann::ordered_json::parse(result.out), golden("rooted.json"));
  EXPECT_EQ(log_lines(result.err), (std::vector<std::string>{
                                        " INFO Workspace scan completed",
                                        " INFO Successfully scanned workspace with 2 packages",
                                    }));
}

TEST(RustEndToEnd, ReferencesThroughExternCratesItemMacrosAndReExports) {
  // facade: `extern crate` items; macros: modules and imports inside
  // `cfg_if!` and a crate's own wrappers; reexport: `pub use` of another crate.
  for (const std::string name : {"facade", "macros", "reexport"}) {
    const RunResult result = run({"-q", "-p", rust_fixture(name), "-l", "rust", "scan"});
    EXPECT_EQ(result.status, 0) << name << result.err;
    EXPECT_EQ(result.err, "") << name;
    EXPECT_EQ(nlohmann::ordered_json::parse(result.out), golden(name + ".json")) << name;
  }
}

TEST(RustEndToEnd, NestedRootsCarryTheirPathInBlocksAndLocations) {
  const RunResult result = run({"-q", "-p", rust_fixture("nested"), "scan"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(nlohmann::ordered_json::parse(result.out), golden("nested.json"));
}

TEST(RustEndToEnd, CircularDependencyBetweenNestedCrates) {
  const RunResult result = run({"-q", "-p", rust_fixture("nested"), "check-circles", "--ci"});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.out,
            "# Circular Dependencies\n"
            "\n"
            "Found 1 circular dependency.\n"
            "\n"
            "- cart → ui → cart (cross-package)\n"
            "  - shop/cart/src/lib.rs:2\n"
            "  - shop/ui/src/lib.rs:3\n");
}

TEST(RustEndToEnd, ValidateChecksCrateReferencesAgainstLayers) {
  const fs::path scratch =
      fs::temp_directory_path() / ("vireloom-rust-e2e-" + std::to_string(::getpid()));
  fs::remove_all(scratch);
  fs::copy(rust_fixture("workspace"), scratch, fs::copy_options::recursive);
  std::ofstream(scratch / "vireloom.yaml")
      << "layers:\n"
         "  - name: app\n    workspace_paths: [[cli]]\n"
         "  - name: net\n    workspace_paths: [[netutil]]\n"
         "  - name: base\n    workspace_paths: [[core-types]]\n"
         "rules:\n"
         "  - from: { layer: app }\n    to: { layer: base }\n";
  const RunResult result = run({"-q", "-p", scratch.string(), "validate", "--ci"});
  fs::remove_all(scratch);
  EXPECT_EQ(result.status, 1) << result.err;
  const std::size_t edges = result.out.find("### Disallowed edges\n");
  const std::size_t violations = result.out.find("### Violations\n");
  ASSERT_NE(edges, std::string::npos) << result.out;
  ASSERT_NE(violations, std::string::npos) << result.out;
  // cli reaches netutil through its re-exports (Pool from the pool module,
  // Frame from the codec directory's frame module), core-types only as allowed.
  // netutil's prelude opens its pool module with a glob, an edge of its own.
  EXPECT_EQ(result.out.substr(edges, violations - edges),
            "### Disallowed edges\n"
            "- core-types → core-types (1 violation)\n"
            "- netutil → netutil (5 violations)\n"
            "- netutil → core-types (2 violations)\n"
            "- cli → netutil (3 violations)\n"
            "\n");
  EXPECT_NE(result.out.find("- cli::main → netutil::pool::Pool\n  - apps/cli/src/main.rs:1\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("- cli::main → netutil::codec::frame::Frame\n  - apps/cli/src/main.rs:3\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("- netutil::lib → netutil::pool::*\n  - crates/netutil/src/lib.rs:9\n"),
            std::string::npos)
      << result.out;
}

// editor: a workspace whose main crate names two crates under other names
// (one through the workspace's shared dependencies), imports modules of
// another crate by name, reaches through a type into it and opens a crate
// and two modules of a third with globs.
TEST(RustEndToEnd, RenamedCratesGlobsModuleImportsAndPathsThroughATypeReachTheirBlocks) {
  const RunResult scan = run({"-q", "-p", rust_fixture("editor"), "scan"});
  EXPECT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(nlohmann::ordered_json::parse(scan.out), golden("editor.json"));

  const RunResult evidence = run({"-q", "-p", rust_fixture("editor"), "explain-dependency",
                                  "--from", "editor-term", "--to", "editor-tui"});
  EXPECT_EQ(evidence.status, 0) << evidence.err;
  EXPECT_EQ(evidence.out,
            "# Dependency evidence: editor-term → editor-tui\n"
            "\n"
            "3 reference(s) from 1 file(s).\n"
            "\n"
            "- editor-term → editor-tui: `editor-tui`\n"
            "- term/src/main.rs:3 → editor-tui::buffer: `Buffer`\n"
            "  `use tui::buffer::Buffer;`\n"
            "- term/src/main.rs:8 → editor-tui::layout: `Rect`\n"
            "  `let area = tui::layout::Rect::default();`\n");

  const RunResult cycle = run({"-q", "-p", rust_fixture("editor"), "would-create-cycle", "--from",
                               "editor-tui", "--to", "editor-term", "--ci"});
  EXPECT_EQ(cycle.status, 1) << cycle.err;
  EXPECT_EQ(cycle.out,
            "## Would create a cycle: editor-tui → editor-term\n"
            "\n"
            "Adding this edge closes the loop:\n"
            "editor-tui → editor-term → editor_tui::buffer\n");

  const RunResult circles = run({"-q", "-p", rust_fixture("editor"), "check-circles", "--ci"});
  EXPECT_EQ(circles.status, 1) << circles.err;
  EXPECT_EQ(circles.out,
            "# Circular Dependencies\n"
            "\n"
            "Found 1 circular dependency.\n"
            "\n"
            "- editor-core::movement → editor-core::selection → editor-core::movement (within "
            "`editor-core`)\n"
            "  - core/src/movement.rs:1\n"
            "  - core/src/selection.rs:1\n");

  const RunResult context =
      run({"-q", "-p", rust_fixture("editor"), "context", "--node", "editor-core::movement"});
  EXPECT_EQ(context.status, 0) << context.err;
  EXPECT_NE(context.out.find("## Outgoing (2)\n\n"
                             "- editor-core::error (1 reference)\n"
                             "- editor-core::selection (1 reference)\n\n"
                             "## Incoming (2)\n\n"
                             "- editor-core::selection (1 reference)\n"
                             "- editor-term::main (1 reference)\n"),
            std::string::npos)
      << context.out;
}

TEST(RustEndToEnd, MixedRepositoryScansBothLanguages) {
  const RunResult result =
      run({"-q", "-p", (kFixtures / "scanner" / "mixed").string(), "scan"});
  EXPECT_EQ(result.status, 0) << result.err;
  const auto document = nlohmann::ordered_json::parse(result.out);
  ASSERT_EQ(document["roots"].size(), 2u);
  EXPECT_EQ(document["roots"][0]["name"], "rust");
  EXPECT_EQ(document["roots"][0]["children"][0]["name"], "core");
  EXPECT_EQ(document["roots"][1]["name"], "javascript");
}

TEST(RustEndToEnd, RootManifestFailuresFailTheScan) {
  const fs::path scratch =
      fs::temp_directory_path() / ("vireloom-rust-e2e-root-" + std::to_string(::getpid()));
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[lib]\n", "ERROR Error scanning workspace: Invalid Cargo.toml: no [workspace] or "
                   "[package] section found"},
      {"[package]\nversion = \"1\"\n",
       "ERROR Error scanning workspace: Package name not found or not a string"},
  };
  for (const auto& [manifest, error] : cases) {
    std::ofstream(scratch / "Cargo.toml", std::ios::trunc) << manifest;
    const RunResult result = run({"-p", scratch.string(), "scan"});
    EXPECT_EQ(result.status, 2) << manifest;
    EXPECT_EQ(result.out, "") << manifest;
    EXPECT_EQ(log_lines(result.err), (std::vector<std::string>{
                                          " INFO Detected languages: [Rust]",
                                          " INFO Workspace scan completed",
                                          error,
                                      }))
        << manifest;
  }
  // A manifest below the root that cannot be read fails the scan as well.
  std::ofstream(scratch / "Cargo.toml", std::ios::trunc) << "[package]\nname = \"app\"\n";
  fs::create_directories(scratch / "vendored" / "Cargo.toml");
  const RunResult result = run({"-p", scratch.string(), "scan"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(log_lines(result.err),
            (std::vector<std::string>{" INFO Detected languages: [Rust]",
                                      " INFO Workspace scan completed",
                                      "ERROR Error scanning workspace: Failed to read " +
                                          (scratch / "vendored" / "Cargo.toml").string() +
                                          ": Is a directory (os error 21)"}));
  fs::remove_all(scratch);
}

TEST(RustEndToEnd, WorkspaceMembersAsCargoListsThem) {
  // "app-*" matches names one level below the root, so the example with a
  // workspace of its own is no member. "crates/*" matches crates/a and
  // crates/old, which `exclude` takes back; crates/a/fuzz has its own
  // workspace; libs/util is a member as crates/a's path dependency.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"glob-members", "# Architecture\n\n## Packages\n- app-core (1 LOC)\n"},
      {"excluded-members",
       "# Architecture\n\n## Packages\n- a (3 LOC)\n- util (3 LOC)\n\n"
       "## Package dependencies\n- a → util\n"},
  };
  for (const auto& [fixture, architecture] : cases) {
    const RunResult result =
        run({"-q", "-l", "rust", "-p", rust_fixture(std::string(fixture)), "architecture"});
    EXPECT_EQ(result.status, 0) << fixture << result.err;
    EXPECT_EQ(result.err, "") << fixture;
    EXPECT_EQ(result.out, architecture) << fixture;
  }
  const RunResult scan = run({"-l", "rust", "-p", rust_fixture("excluded-members"), "scan"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  const nlohmann::json document = nlohmann::json::parse(scan.out);
  std::vector<std::string> packages;
  for (const auto& root : document["roots"]) {
    packages.push_back(root["name"].get<std::string>() + "@" + root["path"].get<std::string>());
  }
  EXPECT_EQ(packages, (std::vector<std::string>{"a@crates/a", "util@libs/util"}));
  EXPECT_EQ(log_lines(scan.err), (std::vector<std::string>{
                                     " INFO Workspace scan completed",
                                     " INFO Successfully scanned workspace with 2 packages",
                                 }));
}

TEST(RustEndToEnd, OtherCratesReachOnlyThePublicModulesOfTheRoot) {
  // m's root: `mod command; pub mod net; pub(crate) mod util;` beside
  // `pub fn command()` and `pub fn util()`; app's `use m::command;` and
  // `use m::util;` name the functions (cargo check passes), so they land on
  // the root, while `use m::net;` names the public module.
  const std::string fixture = rust_fixture("private-module");
  const RunResult evidence =
      run({"-q", "-p", fixture, "explain-dependency", "--from", "app", "--to", "m"});
  EXPECT_EQ(evidence.status, 0) << evidence.err;
  EXPECT_EQ(evidence.out,
            "# Dependency evidence: app → m\n"
            "\n"
            "4 reference(s) from 1 file(s).\n"
            "\n"
            "- app → m: `m`\n"
            "- app/src/main.rs:1 → m: `command`\n"
            "  `use m::command;`\n"
            "- app/src/main.rs:2 → m::net: `net`\n"
            "  `use m::net;`\n"
            "- app/src/main.rs:3 → m: `util`\n"
            "  `use m::util;`\n");

  const RunResult context = run({"-q", "-p", fixture, "context", "--node", "m::lib"});
  EXPECT_EQ(context.status, 0) << context.err;
  EXPECT_NE(context.out.find("## Outgoing (3)\n\n"
                             "- m::command (1 reference)\n"
                             "- m::net (1 reference)\n"
                             "- m::util (1 reference)\n\n"
                             "## Incoming (1)\n\n"
                             "- app::main (2 references)\n"),
            std::string::npos)
      << context.out;
}

TEST(RustEndToEnd, AUseOfANestedModuleNamesThatModule) {
  // net/tcp.rs: `use super::udp;` then `udp::send()`, beside `mod tcp;` and
  // `mod udp;` in net/mod.rs: the use names the sibling module, not net.
  const std::string fixture = rust_fixture("nested-module-use");
  const RunResult circles = run({"-q", "-p", fixture, "check-circles", "--ci"});
  EXPECT_EQ(circles.status, 0) << circles.err;
  EXPECT_EQ(circles.out, "# Circular Dependencies\n\nNo circular dependencies found.\n");

  const RunResult context = run({"-q", "-p", fixture, "context", "--node", "app::net::udp"});
  EXPECT_EQ(context.status, 0) << context.err;
  EXPECT_NE(context.out.find("## Incoming (1)\n\n- app::net::tcp (1 reference)\n"),
            std::string::npos)
      << context.out;

  const RunResult cycle = run({"-q", "-p", fixture, "would-create-cycle", "--from",
                               "app::net::udp", "--to", "app::net::tcp", "--ci"});
  EXPECT_EQ(cycle.status, 1) << cycle.err;
  EXPECT_EQ(cycle.out,
            "## Would create a cycle: app::net::udp → app::net::tcp\n"
            "\n"
            "Adding this edge closes the loop:\n"
            "app::net::udp → app::net::tcp → app::net::udp\n");

  // a/b.rs: `use super::c;` and `c::cc()`; a/c.rs calls `crate::a::b::bb()`.
  const RunResult loop =
      run({"-q", "-p", rust_fixture("nested-module-loop"), "check-circles", "--ci"});
  EXPECT_EQ(loop.status, 1) << loop.err;
  EXPECT_EQ(loop.out,
            "# Circular Dependencies\n"
            "\n"
            "Found 1 circular dependency.\n"
            "\n"
            "- app::a::b → app::a::c → app::a::b (within `app`)\n"
            "  - src/a/b.rs:1\n"
            "  - src/a/c.rs:2\n");
}

TEST(RustEndToEnd, OtherCratesReachANestedModuleOnlyThroughPublicModules) {
  // m: `pub mod net;`; net/mod.rs: `pub mod tcp; mod codec; mod frame;`,
  // `pub use codec::*;` and `pub fn frame()`. app's
  // `use m::net::{codec, tcp as t};` names the public module tcp and the
  // function codec (the module is private); tcp's `use super::{codec as c,
  // frame};` names the module codec and, for frame, the function as well.
  const std::string fixture = rust_fixture("nested-public-module");
  const RunResult evidence =
      run({"-q", "-p", fixture, "explain-dependency", "--from", "app", "--to", "m"});
  EXPECT_EQ(evidence.status, 0) << evidence.err;
  EXPECT_EQ(evidence.out,
            "# Dependency evidence: app → m\n"
            "\n"
            "3 reference(s) from 1 file(s).\n"
            "\n"
            "- app → m: `m`\n"
            "- app/src/main.rs:1 → m::net::mod: `codec`\n"
            "  `use m::net::{codec, tcp as t};`\n"
            "- app/src/main.rs:1 → m::net::tcp: `tcp`\n"
            "  `use m::net::{codec, tcp as t};`\n");

  const RunResult context = run({"-q", "-p", fixture, "context", "--node", "m::net::tcp"});
  EXPECT_EQ(context.status, 0) << context.err;
  EXPECT_NE(context.out.find("## Outgoing (2)\n\n"
                             "- m::net::codec (1 reference)\n"
                             "- m::net::mod (1 reference)\n\n"
                             "## Incoming (1)\n\n"
                             "- app::main (1 reference)\n"),
            std::string::npos)
      << context.out;
}

TEST(RustEndToEnd, RawIdentifiersNameModulesAndTheirFiles) {
  // p/mod.rs: `mod r#type;` and `pub use r#type::Kind;`; p/type.rs uses q.
  const std::string fixture = rust_fixture("raw-identifier-modules");
  const RunResult scan = run({"-p", fixture, "-l", "rust", "scan"});
  EXPECT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(nlohmann::ordered_json::parse(scan.out), golden("raw-identifier-modules.json"));
  EXPECT_EQ(log_lines(scan.err), (std::vector<std::string>{
                                     " INFO Workspace scan completed",
                                     " INFO Successfully scanned workspace with 1 packages",
                                 }));

  const RunResult context = run({"-q", "-p", fixture, "context", "--node", "app::q"});
  EXPECT_EQ(context.status, 0) << context.err;
  EXPECT_NE(context.out.find("## Incoming (1)\n\n- app::p::type (1 reference)\n"),
            std::string::npos)
      << context.out;
}

TEST(RustEndToEnd, AFileReadLineByLineKeepsTheRepeatsItWrote) {
  // src/lib.rs does not parse; without src/model.rs its two equal lines
  // `use crate::model::User;` both stay, while `use crate::model::User::new;`,
  // which only the cut back to the crate makes equal to them, goes.
  const RunResult evidence = run({"-q", "-p", rust_fixture("fallback-repeats"),
                                  "explain-dependency", "--from", "repeats::lib", "--to",
                                  "repeats"});
  EXPECT_EQ(evidence.status, 0) << evidence.err;
  EXPECT_EQ(evidence.out,
            "# Dependency evidence: repeats::lib → repeats\n"
            "\n"
            "2 reference(s) from 1 file(s).\n"
            "\n"
            "- src/lib.rs:1 → repeats: `model`\n"
            "  `use crate::model::User;`\n"
            "- src/lib.rs:2 → repeats: `model`\n"
            "  `use crate::model::User;`\n");
}

// A module file `a.rs` with its module `io` in `a/` stands for the file: a
// `use` of an item of `a` takes in `a.rs` alone, not `a/io.rs`, as with the
// same code laid out as `b/mod.rs` and `b/io.rs`. Either way `form` reaches
// `io` only through the module file that calls it.
TEST(RustEndToEnd, AModuleFileBesideItsFolderEnclosesNothing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"app::a::io", "app::a"},
      {"app::b::io", "app::b::mod"},
  };
  for (const auto& [node, module_file] : cases) {
    const RunResult context = run({"-q", "-p", rust_fixture("file-beside-folder"), "context", "--node", node});
    EXPECT_EQ(context.status, 0) << context.err;
    EXPECT_TRUE(vireloom::testing::contains(context.out, "## Incoming (1)\n\n- " + module_file +
                                          " (1 reference)\n\n## Blast radius (2 transitive dependents)\n\n"
                                          "- " + module_file + "\n- app::form\n"))
        << node << "\n" << context.out;
  }
}

}  // namespace
