/*
 * Runs the module pass over small directory trees and compares the result, as plain text, with
 * what the tree should give. Most tests write files into a scratch directory, scan it through
 * `scan_package` or `scan_workspace_modules`, and flatten the blocks with `outline` and the
 * references with `describe_all`, so that one vector comparison covers names, paths, counts and
 * order together. Tests about warnings start a log capture before the scan and read its lines
 * afterwards. The helper tests at the end call the file checks, the line count and the tree
 * rewrites directly, without a full pass.
 */
#include "scanner/javascript/module_scanner.h"

#include <gtest/gtest.h>

#include "scanner/performance/directory_index.h"
#include "scanner/javascript/scanner.h"
#include "scanner/javascript/test_support.h"
#include "scanner/testing/unprivileged.h"

namespace vireloom::scanner::javascript::module_scanner {
namespace {

using testing::describe_all;
using testing::fixture;
using testing::ScratchDir;

// One line per block, indented by depth: "Kind name path loc".
void outline(const BuildingBlock& block, int depth, std::vector<std::string>& out) {
  // An empty path still leaves its separators, so the package at the scanned root reads "Package
  // app  13" with two spaces. A block without a count prints "-", which keeps "no count" apart
  // from a count of 0.
  out.push_back(fmt::format("{}{} {} {} {}", std::string(depth * 2, ' '), kind_name(block.kind),
                            block.name, block.path,
                            block.loc ? std::to_string(*block.loc) : std::string("-")));
  // A parent comes before its children and the children keep their stored order, so the expected
  // lists also pin down how siblings are sorted.
  for (const BuildingBlock& child : block.children) outline(child, depth + 1, out);
}

// Packages start at depth 0, so a line without indentation marks the start of the next package.
std::vector<std::string> outline(const std::vector<BuildingBlock>& blocks) {
  std::vector<std::string> out;
  for (const BuildingBlock& block : blocks) outline(block, 0, out);
  return out;
}

// Scans `root` as a single package with an empty path, so block paths and reference locations come
// out relative to `root` itself. The name matters too: references that resolve inside the package
// carry it, as in "app|lib::util|helper".
ScanResult<std::vector<BuildingBlock>> scan_package(const std::filesystem::path& root,
                                                    std::string name = "app",
                                                    ScanConfig config = {}) {
  std::vector<BuildingBlock> packages{
      BuildingBlock::with_path(std::move(name), "", BuildingBlockKind::Package, Language::JavaScript)};
  return scan_workspace_modules(std::move(packages), root, config);
}

// Counts add up from the modules: 1 + 1 + 2 + 5 + 3 + 1 = 13. The children of "src" stand where
// the directory stood, between legacy.cjs and the module src, and keep "src/" in their paths
// although no "src" block is left.
TEST(ModuleTree, SinglePackageTreeWithSrcDissolved) {
  auto packages = scan_package(fixture("single"));
  ASSERT_TRUE(packages) << packages.error().message;
  // dist/, docs/ (no sources) and vite.config.ts are left out; distance.ts
  // is a source like any other, and so are src.ts and legacy.cjs (named with
  // its extension).
  EXPECT_EQ(outline(*packages), (std::vector<std::string>{
                                    "Package app  13",
                                    "  Module legacy.cjs legacy.cjs 1",
                                    "  Directory components src/components 1",
                                    "    Module index src/components/index.ts 1",
                                    "  Module distance src/distance.ts 2",
                                    "  Module index src/index.ts 5",
                                    "  Directory lib src/lib 3",
                                    "    Module util src/lib/util.ts 3",
                                    "  Module src src.ts 1",
                                }));
  // Positions follow the outline above: legacy.cjs, components, distance, index, lib, src. A new
  // file in the fixture that sorts earlier shifts this index and the 5 used further down.
  const BuildingBlock& index = packages->front().children[3];
  // A reference reads package, module path, item, then file and line, then the import's text.
  // Packages from outside have "-" as module path. './lib/util' gives "lib::util" and not
  // "src::lib::util", which matches the tree after "src" is dissolved.
  EXPECT_EQ(describe_all(index.dependencies),
            (std::vector<std::string>{
                "zod|-|z@src/index.ts:2|import { z } from 'zod';",
                "react-dom|-|render@src/index.ts:3|import { render } from 'react-dom';",
                "app|lib::util|helper@src/index.ts:4|import { helper } from './lib/util';",
                "app|components::index|index@src/index.ts:5|import * as components from "
                "'./components';"}));
  // This file lies beside "src", so './src/index' names the folder outright. The prefix is dropped
  // here as well, and the reference ends at the same "index" that an import from inside "src"
  // would reach.
  const BuildingBlock& src_file = packages->front().children[5];
  EXPECT_EQ(describe_all(src_file.dependencies),
            (std::vector<std::string>{"app|index|index@src.ts:1|import './src/index';"}));
}

// Names are compared as whole components and without regard to case: "Build" and "DIST" are
// skipped, while "distance", "rebuild" and "coverage-utils" merely contain such a name and stay.
// "lib" counts 1, because lib/dist/x.js adds nothing to its parent.
TEST(ModuleTree, SkippedNamesAreWholeComponentsBelowThePackageRoot) {
  // The comparison has to begin below the package root. If it took in the full path, "builds" or
  // "dist-ci" above the root could empty the whole scan.
  ScratchDir scratch;
  // A checkout below folders named like tool output still scans.
  const std::filesystem::path root = scratch.path() / "builds" / "dist-ci" / "app";
  for (std::string_view file :
       {"distance.ts", "rebuild.js", "coverage-utils.ts", "node_modules/x/index.js",
        "Build/out.js", "DIST/x.js", ".next/page.js", ".nuxt/x.js", "coverage/lcov.js",
        ".git/hooks/x.js", ".github/workflows/x.js", "lib/dist/x.js", "lib/ok.ts"}) {
    scratch.write(("builds/dist-ci/app/" + std::string(file)), "export const a = 1;\n");
  }
  auto packages = scan_package(root);
  ASSERT_TRUE(packages) << packages.error().message;
  EXPECT_EQ(outline(*packages), (std::vector<std::string>{
                                    "Package app  4",
                                    "  Module coverage-utils coverage-utils.ts 1",
                                    "  Module distance distance.ts 1",
                                    "  Directory lib lib 1",
                                    "    Module ok lib/ok.ts 1",
                                    "  Module rebuild rebuild.js 1",
                                }));
}

// Build, vendor, Dist and tmp are ordinary folders once below the top "src", and app.config.ts is
// an ordinary source there. node_modules, in either spelling, and the dot folder .cache stay out
// even so. That leaves five modules of one line each. "lib" disappears altogether because nothing
// in it survives, and "Dist" sorts before "app" because capitals come first.
TEST(ModuleTree, BelowTheSourceFolderNoNameIsLeftOut) {
  ScratchDir scratch;
  for (std::string_view file :
       {"src/commands/build/index.ts", "src/vendor/lib.js", "src/Dist/x.ts",
        "src/app/app.config.ts", "src/tmp/t.cts", "src/node_modules/dep/index.js",
        "src/Node_Modules/dep/index.js", "src/.cache/x.js", "src/gen/api.ts",
        "src/tools/package.json", "src/tools/cli.ts", "build/out.js", "vite.config.ts",
        "lib/dist/x.ts", "lib/app.config.ts", "lib/src/build/x.ts"}) {
    // package.json gets the same line of JavaScript as the other files, which is not JSON.
    // src/tools is still taken for a nested package, so the file's presence decides and not its
    // content.
    scratch.write(std::string(file), "export const a = 1;\n");
  }
  ScanConfig config;
  // The pattern is written relative to the scanned root and includes "src", although that folder
  // no longer shows as a block in the result.
  config.ignore_paths = std::vector<std::string>{"src/gen"};
  auto packages = scan_package(scratch.path(), "app", config);
  ASSERT_TRUE(packages) << packages.error().message;
  // Outside "src" the names and the configuration rule hold as before, also
  // in a "src" deeper down; ignore patterns and nested packages hold
  // everywhere.
  EXPECT_EQ(outline(*packages), (std::vector<std::string>{
                                    "Package app  5",
                                    "  Directory Dist src/Dist 1",
                                    "    Module x src/Dist/x.ts 1",
                                    "  Directory app src/app 1",
                                    "    Module app.config src/app/app.config.ts 1",
                                    "  Directory commands src/commands 1",
                                    "    Directory build src/commands/build 1",
                                    "      Module index src/commands/build/index.ts 1",
                                    "  Directory tmp src/tmp 1",
                                    "    Module t.cts src/tmp/t.cts 1",
                                    "  Directory vendor src/vendor 1",
                                    "    Module lib src/vendor/lib.js 1",
                                }));
}

TEST(ModuleTree, RunesModuleBesideItsComponentKeepsItsSvelteSuffix) {
  ScratchDir scratch;
  for (std::string_view file :
       {"lib/counter.svelte", "lib/counter.svelte.js", "lib/store.svelte.ts", "lib/Button.svelte",
        "lib/timer.svelte.ts", "lib/timer.ts"}) {
    scratch.write(std::string(file), "let a = 1;\n");
  }
  auto packages = scan_package(scratch.path());
  ASSERT_TRUE(packages) << packages.error().message;
  // A lone runes module keeps today's name, and so does one whose stem is
  // shared by a plain module only.
  EXPECT_EQ(outline(*packages), (std::vector<std::string>{
                                    "Package app  6",
                                    "  Directory lib lib 6",
                                    "    Module Button lib/Button.svelte 1",
                                    "    Module counter lib/counter.svelte 1",
                                    "    Module counter.svelte lib/counter.svelte.js 1",
                                    "    Module store lib/store.svelte.ts 1",
                                    "    Module timer lib/timer.svelte.ts 1",
                                    "    Module timer lib/timer.ts 1",
                                }));
}

// Scans the same workspace twice, first while the root holds only text files and then after a
// script is added to it. The member's source stays the same throughout, so a change in how its
// imports read comes from the root taking part.
TEST(ModuleTree, PackageKeptOnlyWithSourcesTakesNoPartWithout) {
  ScratchDir scratch;
  scratch.write("packages/web/index.js",
                "const fp = require('lodash/fp');\nconst root = require('monorepo');\n");
  // Its own package.json makes packages/web a nested package as seen from the root. Without it,
  // the second scan would list index.js under "monorepo" as well as under "web".
  scratch.write("packages/web/package.json", "{\"name\": \"web\"}");
  scratch.write("README.md", "# monorepo\n");
  scratch.write("docs/guide.md", "guide\n");
  // The blocks are moved into the pass, so they are built anew for each call.
  auto scan = [&] {
    std::vector<BuildingBlock> members{BuildingBlock::with_path(
        "web", "packages/web", BuildingBlockKind::Package, Language::JavaScript)};
    BuildingBlock root =
        BuildingBlock::with_path("monorepo", "", BuildingBlockKind::Package, Language::JavaScript);
    // This declared dependency is what could change the member's reading of 'lodash/fp'. It makes
    // the first scan a real check that a root left out has no influence.
    root.dependencies.push_back(DependencyReference::external("lodash", "lodash"));
    std::vector<BuildingBlock> optional;
    optional.push_back(std::move(root));
    return scan_workspace_modules(std::move(members), scratch.path(), {}, std::move(optional));
  };
  // Without a source file of its own the root is left out, and neither its
  // name nor its manifest changes how the member's imports read.
  auto without = scan();
  ASSERT_TRUE(without) << without.error().message;
  EXPECT_EQ(outline(*without),
            (std::vector<std::string>{"Package web packages/web 2",
                                      "  Module index packages/web/index.js 2"}));
  // With the root left out, "monorepo" is read like an outside package, with "-" as its module
  // path, and the item for 'lodash/fp' is "default".
  EXPECT_EQ(describe_all(without->front().children[0].dependencies),
            (std::vector<std::string>{
                "lodash|-|default@packages/web/index.js:1|const fp = require('lodash/fp');",
                "monorepo|-|default@packages/web/index.js:2|const root = require('monorepo');"}));

  // With one it follows the members; the member's folder stays the member's.
  scratch.write("scripts/release.js", "import { x } from '../packages/web/index.js';\n");
  auto with = scan();
  ASSERT_TRUE(with) << with.error().message;
  EXPECT_EQ(outline(*with), (std::vector<std::string>{
                                "Package web packages/web 2",
                                "  Module index packages/web/index.js 2",
                                "Package monorepo  1",
                                "  Directory scripts scripts 1",
                                "    Module release scripts/release.js 1",
                            }));
  // The same two lines read differently now: 'lodash/fp' gives the item "fp", and 'monorepo' has
  // become a package of the workspace with the module path "index".
  EXPECT_EQ(describe_all(with->front().children[0].dependencies),
            (std::vector<std::string>{
                "lodash|-|fp@packages/web/index.js:1|const fp = require('lodash/fp');",
                "monorepo|index|default@packages/web/index.js:2|const root = "
                "require('monorepo');"}));
}

// Covers references in both directions between a member and the appended root, together with a
// member that drops out for lack of modules.
TEST(ModuleTree, KeptRootResolvesLikeAnyPackageAndEmptyUnnamedOnesTakeNoPart) {
  // The appended root reads its "#" imports through its own manifest and
  // reaches a member's folder by a relative path; a member reaches the
  // root's scripts the same way. A member without a "name" that holds no
  // module is left out before any import is read, like a root without code.
  ScratchDir scratch;
  // The target is given relative to the manifest's folder. '#bench' should therefore end at the
  // module bench::run of the root package, not at an outside package.
  scratch.write("package.json", R"({"name": "monorepo", "imports": {"#bench": "./bench/run.js"}})");
  scratch.write("packages/web/package.json", R"({"name": "web"})");
  scratch.write("packages/web/src/index.js",
                "import { release } from '../../../scripts/release.js';\n"
                "import marker from 'marker';\n");
  // The manifest exists but gives no name, so "marker" is only the folder's name. That puts this
  // member under the rule that a package needs at least one module to be kept.
  scratch.write("packages/marker/package.json", R"({"type": "module"})");
  scratch.write("scripts/release.js",
                "import { start } from '../packages/web/src/index.js';\n"
                "import { measure } from '#bench';\n");
  scratch.write("bench/run.js", "export const measure = 1;\n");
  // "marker" is passed in as a regular member, not in the optional list, so its absence from the
  // result comes from the rule for unnamed packages.
  std::vector<BuildingBlock> members;
  for (std::string_view name : {"web", "marker"}) {
    members.push_back(BuildingBlock::with_path(std::string(name), "packages/" + std::string(name),
                                               BuildingBlockKind::Package,
                                               Language::JavaScript));
  }
  std::vector<BuildingBlock> optional;
  optional.push_back(
      BuildingBlock::with_path("monorepo", "", BuildingBlockKind::Package, Language::JavaScript));
  auto scanned =
      scan_workspace_modules(std::move(members), scratch.path(), {}, std::move(optional));
  ASSERT_TRUE(scanned) << scanned.error().message;
  EXPECT_EQ(outline(*scanned), (std::vector<std::string>{
                                   "Package web packages/web 2",
                                   "  Module index packages/web/src/index.js 2",
                                   "Package monorepo  3",
                                   "  Directory bench bench 1",
                                   "    Module run bench/run.js 1",
                                   "  Directory scripts scripts 2",
                                   "    Module release scripts/release.js 2",
                               }));
  // The relative path climbs out of packages/web and is credited to the package that owns the
  // target, "monorepo". 'marker' has "-" as its module path because the member of that name was
  // dropped before imports were read.
  EXPECT_EQ(describe_all(scanned->front().children[0].dependencies),
            (std::vector<std::string>{
                "monorepo|scripts::release|release@packages/web/src/index.js:1|import { release "
                "} from '../../../scripts/release.js';",
                "marker|-|default@packages/web/src/index.js:2|import marker from 'marker';"}));
  // The root follows the members, hence `back()`; its children are bench and then scripts, so
  // index 1 is scripts. The path through packages/web/src/index.js ends as "web|index", with the
  // member's folder and its "src" both removed.
  EXPECT_EQ(describe_all(scanned->back().children[1].children[0].dependencies),
            (std::vector<std::string>{
                "web|index|start@scripts/release.js:1|import { start } from "
                "'../packages/web/src/index.js';",
                "monorepo|bench::run|measure@scripts/release.js:2|import { measure } from "
                "'#bench';"}));
}

// Modules without code are still listed and show 0, whereas the package shows "-" when its total
// comes to nothing. "B" stands before "a" because capitals sort first, and the two modules from
// "src" take that folder's place at the end. "tools" is gone because of its package.json.
TEST(ModuleTree, IgnorePatternsNestedPackagesAndEmptySources) {
  ScratchDir scratch;
  scratch.write("src/gen/api.ts", "export const a = 1;\n");
  scratch.write("src/empty.ts", "");
  scratch.write("src/comments.js", "// one\n/* two */\n * three\n");
  scratch.write("tools/package.json", "{}");
  scratch.write("tools/cli.ts", "export {};\n");
  scratch.write("B.ts", "");
  scratch.write("a.ts", "");
  ScanConfig config;
  config.ignore_paths = std::vector<std::string>{"src/gen"};
  auto packages = scan_package(scratch.path(), "app", config);
  ASSERT_TRUE(packages) << packages.error().message;
  EXPECT_EQ(outline(*packages), (std::vector<std::string>{
                                    "Package app  -",
                                    "  Module B B.ts 0",
                                    "  Module a a.ts 0",
                                    "  Module comments src/comments.js 0",
                                    "  Module empty src/empty.ts 0",
                                }));
}

// Bytes that are not UTF-8, in a file's name or in its text (a latin-1
// string), are read as U+FFFD: the file is scanned like any other.
TEST(ModuleTree, SourcesThatAreNotUtf8AreScanned) {
  // 0xE9 is "é" in latin-1 but is not valid UTF-8 where it stands here. The single byte becomes
  // one U+FFFD, written as EF BF BD in the expected text, in the block's name and in its path
  // alike.
  ScratchDir scratch;
  scratch.write("caf\xe9.ts", "const s = 'caf\xe9';\n");
  scratch.write("ok.ts", "export {};\n");
  testing::LogCapture log;
  auto packages = scan_package(scratch.path());
  ASSERT_TRUE(packages) << packages.error().message;
  EXPECT_EQ(outline(*packages),
            (std::vector<std::string>{"Package app  2", "  Module caf\xef\xbf\xbd caf\xef\xbf\xbd.ts 1",
                                      "  Module ok ok.ts 1"}));
  // Replacing the bytes is silent: neither the file's name nor its content may produce a warning.
  EXPECT_TRUE(log.lines().empty());
}

// Both links resolve to the scanned root. Following them would find a.ts again and again under
// longer paths; instead it appears once and each link gets one warning.
TEST(ModuleTree, SymbolicLinkLoopIsWalkedOnce) {
  ScratchDir scratch;
  scratch.write("src/a.ts", "import b from './loop/a';\n");
  // The target of a relative link is read from the folder that holds the link, so ".." inside
  // "src" is the scanned root.
  std::filesystem::create_directory_symlink("..", scratch.path() / "src" / "loop");
  std::filesystem::create_directory_symlink(".", scratch.path() / "self");
  testing::LogCapture log;
  auto packages = scan_package(scratch.path());
  ASSERT_TRUE(packages) << packages.error().message;
  EXPECT_EQ(outline(*packages),
            (std::vector<std::string>{"Package app  1", "  Module a src/a.ts 1"}));
  // In walk order: the root's subdirectory "self", then what "src" holds.
  const std::string root = scratch.path().string();
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                       fmt::format("WARN:Skipping directory \"{}/self\": it leads back to a "
                                   "directory that encloses it", root),
                       fmt::format("WARN:Skipping directory \"{}/src/loop\": it leads back to a "
                                   "directory that encloses it", root)}));
}

// The expected lines mix two sources: links met while listing directories, and imports met while
// scanning files. Files are scanned after the listing is complete, yet the lines must come out by
// place in the walk and not by the time of the work.
TEST(ModuleTree, WarningsComeOutInWalkOrder) {
  // Lines of every kind, each from its place in the walk: a directory's files
  // in name order (a link that leads out among them), then its subdirectories.
  ScratchDir scratch;
  // The scanned root is a subfolder, which leaves room beside it for outside.ts. The link to that
  // file leaves the root but stays inside the scratch directory.
  const std::filesystem::path root = scratch / "app";
  scratch.write("outside.ts", "export {};\n");
  // The first ".." cancels "lib" and the second climbs above the scanned root, so the import is
  // reported. a.ts itself remains a module and counts its line.
  scratch.write("app/a.ts", "import x from '$lib/../../etc';\n");
  std::filesystem::create_symlink(scratch / "outside.ts", root / "away.ts");
  // 0xFF and 0xFE cannot occur in UTF-8. The file is still counted as one line and adds nothing to
  // the log, so no line for it stands between away.ts and src/c.ts.
  scratch.write("app/bad.ts", "x = \xff\xfe\n");
  scratch.write("app/src/c.ts", "import y from '$lib/../../../etc';\n");
  std::filesystem::create_directory_symlink("..", root / "src" / "loop");
  testing::LogCapture log;
  auto packages = scan_package(root);
  ASSERT_TRUE(packages) << packages.error().message;
  EXPECT_EQ(outline(*packages),
            (std::vector<std::string>{"Package app  3", "  Module a a.ts 1", "  Module bad bad.ts 1",
                                      "  Module c src/c.ts 1"}));
  const std::string at = root.string();
  // The warning names the importing module as app::src::c, still with "src", although the outline
  // shows c directly below the package.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "WARN:Not resolving import path lib::..::..::etc of app::a: it leads outside the "
                "scanned root",
                fmt::format("WARN:Skipping \"{}/away.ts\": the link leads outside the scanned root",
                            at),
                "WARN:Not resolving import path lib::..::..::..::etc of app::src::c: it leads "
                "outside the scanned root",
                fmt::format("WARN:Skipping directory \"{}/src/loop\": it leads back to a directory "
                            "that encloses it",
                            at)}));
}

// Separates two cases that look alike: a path that exists but is no directory fails the whole pass
// with the system's message, while a path that does not exist gives a package without children and
// with "-" as its count.
TEST(ModuleTree, PackageRootThatCannotBeListedFailsThePass) {
  ScratchDir scratch;
  scratch.write("web", "not a directory");
  std::vector<BuildingBlock> packages{
      BuildingBlock::with_path("web", "web", BuildingBlockKind::Package, Language::JavaScript)};
  auto result = scan_workspace_modules(std::move(packages), scratch.path(), {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Not a directory (os error 20)");

  std::vector<BuildingBlock> missing{
      BuildingBlock::with_path("gone", "gone", BuildingBlockKind::Package, Language::JavaScript)};
  auto absent = scan_workspace_modules(std::move(missing), scratch.path(), {});
  ASSERT_TRUE(absent);
  EXPECT_EQ(outline(*absent), (std::vector<std::string>{"Package gone gone -"}));
}

// The same lack of permission has two outcomes. Below a package root the folder is dropped without
// a log line, and at a package root it is the error of the pass.
TEST(ModuleTree, UnlistableDirectoriesAreLeftOutSilentlyBelowThePackageRoot) {
  ScratchDir scratch;
  scratch.write("web/lib/ok.ts", "export {};\n");
  scratch.write("web/locked/x.ts", "export {};\n");
  scratch.write("api/index.ts", "export {};\n");
  // This is mode 0701. A user who is neither the owner nor in the group may pass through the
  // folder but not read its entries, so the directory is found to exist and then fails to list.
  // The owner keeps full rights.
  const auto pass_only = std::filesystem::perms::owner_all | std::filesystem::perms::others_exec;
  std::filesystem::permissions(scratch.path() / "web" / "locked", pass_only);
  std::filesystem::permissions(scratch.path() / "api", pass_only);
  // Results go back as text, with the empty string for success, so a failure says which step went
  // wrong and what was found.
  const auto check = [&]() -> std::string {
    testing::LogCapture log;
    std::vector<BuildingBlock> web{
        BuildingBlock::with_path("web", "web", BuildingBlockKind::Package, Language::JavaScript)};
    auto scanned = scan_workspace_modules(std::move(web), scratch.path(), {});
    if (!scanned) return "web failed: " + scanned.error().message;
    const std::vector<std::string> expected{"Package web web 1", "  Directory lib web/lib 1",
                                            "    Module ok web/lib/ok.ts 1"};
    if (const std::vector<std::string> found = outline(*scanned); found != expected) {
      std::string text = "web outline:";
      for (const std::string& line : found) text += " [" + line + "]";
      return text;
    }
    if (!log.lines().empty()) return "logged: " + log.lines().front();

    std::vector<BuildingBlock> api{
        BuildingBlock::with_path("api", "api", BuildingBlockKind::Package, Language::JavaScript)};
    auto failed = scan_workspace_modules(std::move(api), scratch.path(), {});
    if (failed) return "api scan succeeded";
    if (failed.error().message != "Permission denied (os error 13)") return failed.error().message;
    return "";
  };
  // The superuser is not held back by mode bits and could list both folders, so the check has to
  // run without those rights to meet the refusal at all.
  EXPECT_EQ(scanner::testing::run_unprivileged(check), "");
}

// The package path goes in front of block paths and of the file in a reference, but not into the
// module path, which stays "lib::b" relative to the package. No b.ts was written: a relative
// import gets its module path from its text and the importer's place even if the target does not
// exist.
TEST(ModuleTree, PackagePathPrefixesBlockPathsAndLocationFiles) {
  ScratchDir scratch;
  scratch.write("packages/web/src/lib/a.ts", "import { b } from './b';\n");
  std::vector<BuildingBlock> packages{BuildingBlock::with_path(
      "web", "packages/web", BuildingBlockKind::Package, Language::JavaScript)};
  auto result = scan_workspace_modules(std::move(packages), scratch.path(), {});
  ASSERT_TRUE(result);
  EXPECT_EQ(outline(*result), (std::vector<std::string>{
                                  "Package web packages/web 1",
                                  "  Directory lib packages/web/src/lib 1",
                                  "    Module a packages/web/src/lib/a.ts 1",
                              }));
  EXPECT_EQ(describe_all(result->front().children[0].children[0].dependencies),
            (std::vector<std::string>{
                "web|lib::b|b@packages/web/src/lib/a.ts:1|import { b } from './b';"}));
}

// On POSIX systems a backslash is an ordinary character in a file name. Were it taken for a
// separator, the importer would sit in a folder "a" and './c' would become "a::c" instead of "c".
TEST(ModuleTree, BackslashInAFileNameIsNoSeparatorOfItsModulePath) {
  ScratchDir scratch;
  scratch.write("a\\b.ts", "import c from './c';\n");
  auto packages = scan_package(scratch.path());
  ASSERT_TRUE(packages) << packages.error().message;
  // The module sits at the package root: "./c" names a sibling. Only the
  // recorded paths turn the backslash into "/".
  EXPECT_EQ(outline(*packages),
            (std::vector<std::string>{"Package app  1", "  Module a\\b a/b.ts 1"}));
  EXPECT_EQ(describe_all(packages->front().children[0].dependencies),
            (std::vector<std::string>{"app|c|default@a/b.ts:1|import c from './c';"}));
}

TEST(ModuleTreeHelpers, CountCodeLines) {
  const std::pair<std::string_view, std::uint64_t> cases[] = {
      {"", 0},
      {"a\nb\n", 2},
      {"a\r\nb", 2},
      {"  * comment\n/\n */\n", 1},
      {"// x\n/* y */\n*\nx\n", 1},
      {"\t\xe2\x80\x83\n", 0},  // tab and EM SPACE only
      {"\n\n\n", 0},
  };
  for (auto [text, expected] : cases) EXPECT_EQ(count_code_lines(text), expected) << text;
}

// Extensions are matched by exact case, so "App.JS" is no source. ".ts" is none either, because
// the standard library treats a name that merely begins with a dot as having no extension. A
// configuration file needs both parts: "a.config.css" has the right stem but no source extension,
// and "config.ts" lacks the dot before "config".
TEST(ModuleTreeHelpers, FileClasses) {
  for (std::string_view name : {"a.js", "a.ts", "a.jsx", "a.tsx", "a.mjs", "a.cjs", "a.mts",
                                 "a.cts", "a.vue", "a.svelte"}) {
    EXPECT_TRUE(is_javascript_file(name)) << name;
  }
  for (std::string_view name : {"App.JS", "x.CTS", "x", ".ts", "x.css", "x.d"}) {
    EXPECT_FALSE(is_javascript_file(name)) << name;
  }
  for (std::string_view name : {"vite.config.ts", "tailwind.config.cjs", ".config.js",
                                 "dir/a.config.mjs", "vitest.config.mts", "tsup.config.cts"}) {
    EXPECT_TRUE(is_config_file(name)) << name;
  }
  for (std::string_view name : {"config.ts", "vite.config", "a.configs.ts", "a.config.css"}) {
    EXPECT_FALSE(is_config_file(name)) << name;
  }
}

// Checks one level of replacement. The "src" directory inside the first "src" moves up and stays a
// directory, the module named "src" is untouched, and the last "src" directory, being empty, is
// replaced by nothing.
TEST(ModuleTreeHelpers, DissolveSrcReplacesOnlyTheDirectory) {
  auto block = [](std::string name, BuildingBlockKind kind, std::vector<BuildingBlock> children = {}) {
    BuildingBlock b = BuildingBlock::make(std::move(name), kind, Language::JavaScript);
    b.children = std::move(children);
    return b;
  };
  std::vector<BuildingBlock> children{
      block("a", BuildingBlockKind::Module),
      block("src", BuildingBlockKind::Directory,
            {block("src", BuildingBlockKind::Directory), block("x", BuildingBlockKind::Module)}),
      block("src", BuildingBlockKind::Module),
      block("src", BuildingBlockKind::Directory),
  };
  dissolve_src_directory(children);
  std::vector<std::string> names;
  for (const auto& child : children) names.push_back(fmt::format("{}:{}", child.name, kind_name(child.kind)));
  EXPECT_EQ(names, (std::vector<std::string>{"a:Module", "src:Directory", "x:Module", "src:Module"}));
}

// One prefix goes and no more: "src::src::a" becomes "src::a". A bare "src" has no separator after
// it and stays, as do "srcx::a" and a "src" further along the path. The external reference has no
// module path to shorten.
TEST(ModuleTreeHelpers, StripTransparentPrefixOnce) {
  BuildingBlock block = BuildingBlock::make("m", BuildingBlockKind::Module, Language::JavaScript);
  for (std::string_view path : {"src::src::a", "src/b", "src", "srcx::a", "lib::src::a"}) {
    block.dependencies.push_back(DependencyReference::make("p", std::string(path), "i"));
  }
  block.dependencies.push_back(DependencyReference::external("q", "i"));
  BuildingBlock parent = BuildingBlock::make("d", BuildingBlockKind::Directory, Language::JavaScript);
  // The references sit one level below the block passed in, so the result also depends on the call
  // descending into children.
  parent.children.push_back(block);
  std::vector<BuildingBlock> blocks{parent};
  strip_transparent_prefix_from_deps(blocks);
  EXPECT_EQ(describe_all(blocks[0].children[0].dependencies),
            (std::vector<std::string>{"p|src::a|i", "p|b|i", "p|src|i", "p|srcx::a|i",
                                      "p|lib::src::a|i", "q|-|i"}));
}

// Asks the same questions without an index, with an index that has listed nothing, and with one
// that has the listings at hand. The answers must agree, so a caller may pass whatever it has.
TEST(ModuleTree, NestedPackagesAreFoundAlikeWithAndWithoutListings) {
  ScratchDir scratch;
  // The root has a manifest of its own, so its expected `false` comes from being the package root
  // and not from lacking the file.
  scratch.write("package.json", "{}");
  scratch.write("apps/web/package.json", "{}");
  scratch.write("apps/plain/main.ts", "");
  scratch.write("apps/dir/package.json/x.json", "{}");
  scratch.write("apps/target.json", "{}");
  std::filesystem::create_directories(scratch / "apps/linked");
  std::filesystem::create_symlink(scratch / "apps/target.json", scratch / "apps/linked/package.json");
  std::filesystem::create_directories(scratch / "apps/dangling");
  std::filesystem::create_symlink(scratch / "apps/none.json", scratch / "apps/dangling/package.json");
  const std::pair<std::string_view, bool> cases[] = {
      {"", false},  // the package root itself
      {"apps/web", true},
      {"apps/plain", false},
      // Only a file counts, reached through a link or not.
      {"apps/dir", false},
      {"apps/linked", true},
      {"apps/dangling", false},
      {"apps/missing", false},
  };
  const DirectoryIndex unlisted;
  const DirectoryIndex listed;
  // "apps/missing" is left out here because there is no directory to list, so even the filled
  // index has no listing for it.
  for (std::string_view directory : {"", "apps", "apps/web", "apps/plain", "apps/dir",
                                     "apps/linked", "apps/dangling"}) {
    ASSERT_TRUE(listed.listing(scratch / directory).has_value()) << directory;
  }
  // The cast gives the three list elements one common type; a bare `nullptr` beside two pointers
  // would keep the list's element type from being deduced.
  for (const DirectoryIndex* index : {static_cast<const DirectoryIndex*>(nullptr), &unlisted,
                                      &listed}) {
    for (auto [directory, expected] : cases) {
      EXPECT_EQ(is_nested_package(scratch / directory, scratch / "", index), expected)
          << directory << (index == &listed ? " listed" : "");
    }
  }
}

}  // namespace
}  // namespace vireloom::scanner::javascript::module_scanner
