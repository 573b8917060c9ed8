/*
 * Checks which packages are discovered from Cargo manifests, and in what order, by writing small
 * trees into scratch directories and reading them back. The workspace tests pass through `found`,
 * which flattens the blocks or the error into strings, so one comparison covers names, folders and
 * discovery order. Tests about links also capture the log, because a member skipped at the
 * boundary leaves its trace there and not in the result. Tests about dependency tables and renames
 * parse TOML from memory and call the parsing functions directly, without a tree on disk.
 */
#include "scanner/rust/package_finder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/rust/test_support.h"

namespace vireloom::scanner::rust::package_finder {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::ScratchDir;
using testing::targets;

// The smallest manifest that yields a block. It ends in a newline so that a test can append
// further tables, such as "[dependencies]" or "[workspace]", straight after it.
std::string package_manifest(std::string_view name) {
  return fmt::format("[package]\nname = \"{}\"\nversion = \"0.1.0\"\n", name);
}

// "name@path relative to the root" of each package found, or the error.
std::vector<std::string> found(const fs::path& root, const ScanConfig& config = {}) {
  auto packages = read_rust_workspace(root, config);
  // A failure becomes a one-element list, so success and failure are compared through the same
  // type.
  if (!packages) return {"error: " + packages.error().message};
  std::vector<std::string> out;
  for (const BuildingBlock& block : *packages) {
    // The root package has an empty relative path and shows as "root@"; a block outside the root
    // would show "!" and its whole path, which no expected list contains.
    auto relative = strip_path_prefix(fs::path(block.path), root);
    out.push_back(block.name + "@" + (relative ? relative->string() : "!" + block.path));
  }
  return out;
}

// Without a [workspace] table the reader takes the single-package branch: the `path` of a
// dependency is not followed there, so "../alpha" need not exist.
TEST(CargoPackages, SinglePackageWithItsDependencies) {
  ScratchDir dir;
  // "alpha" stands in two sections, renamed in the first and plain in the second, to show that a
  // rename holds for its own entry. The [target.*] table is there to show that its entries give
  // the block no reference.
  dir.write("Cargo.toml",
            "[package]\nname = \"net-util\"\n"
            "[dependencies]\nbeta = \"1\"\nalpha = { path = \"../alpha\", package = \"real\" }\n"
            "[dev-dependencies]\nalpha = \"1\"\n"
            "[build-dependencies]\ncc = \"1\"\n"
            "[target.'cfg(unix)'.dependencies]\nlibc = \"1\"\n");
  auto packages = read_rust_workspace(dir.path(), {});
  ASSERT_TRUE(packages) << packages.error().message;
  ASSERT_EQ(packages->size(), 1u);
  const BuildingBlock& block = packages->front();
  EXPECT_EQ(block.name, "net-util");
  EXPECT_EQ(block.path, dir.path().string());
  EXPECT_EQ(block.kind, BuildingBlockKind::Package);
  EXPECT_EQ(block.loc, std::nullopt);
  // Sorting goes by key before the crate name is put in: "alpha" precedes "beta", so its crate
  // "real" comes first. Sections are appended one after another and not merged, hence the later
  // "alpha"; "libc" is absent because the block is filled from the three top-level sections.
  EXPECT_EQ(targets(block.dependencies),
            (std::vector<std::string>{"real|-|real", "beta|-|beta", "alpha|-|alpha", "cc|-|cc"}));
}

TEST(CargoPackages, MemberPatternsAndDirectories) {
  ScratchDir dir;
  // The 7 is not a string and is passed over without failing the read; "missing" names no folder
  // and adds nothing.
  dir.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\", \"tools/cli\", 7, \"missing\"]\n");
  dir.write("crates/Cargo.toml", package_manifest("crates-root"));
  // Written before "a" on purpose: the glob walk orders by name, so the result must not depend on
  // creation order.
  dir.write("crates/b/Cargo.toml", package_manifest("b"));
  dir.write("crates/a/Cargo.toml", package_manifest("a"));
  dir.write("crates/x/y/Cargo.toml", package_manifest("y"));
  dir.write("crates/x/y/z/Cargo.toml", package_manifest("too-deep"));
  // A member whose manifest does not parse, like the nameless one below, is dropped by
  // `read_member`; the same faults in a lone package's root manifest are returned as errors.
  dir.write("crates/broken/Cargo.toml", "[package\n");
  dir.write("crates/nameless/Cargo.toml", "[package]\nversion = \"1\"\n");
  // This manifest and the one in ".hidden" are valid and match the glob, so their absence under a
  // default config rests on the exclusion filter given to the walk.
  dir.write("crates/target/Cargo.toml", package_manifest("build-output"));
  dir.write("crates/.hidden/Cargo.toml", package_manifest("hidden"));
  dir.write("tools/cli/Cargo.toml", package_manifest("a"));
  // The pattern names the folders one level below crates, as Cargo reads
  // it: neither crates itself nor crates/x/y.
  EXPECT_EQ(found(dir.path()), (std::vector<std::string>{"a@crates/a", "b@crates/b"}));
}

// Each row is a whole tree with the packages expected from it, covering how members, the root
// package and the exclusion rules combine.
TEST(CargoPackages, WorkspaceShapes) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> expected;
    ScanConfig config = {};
  };
  const std::string workspace_with_root = "[workspace]\nmembers = []\n[package]\nname = \"root\"\n";
  // A "workspace" key of any type selects the workspace branch, so `workspace = 5` has no members
  // but still adds its root package, and a bare [workspace] gives an empty list instead of an
  // error. In the last row the config names "skipme" alone; "vendor" and ".git" must drop out by
  // the exclusion rules, which are applied to plain entries too, before their folders are looked
  // up.
  const std::vector<Case> cases = {
      {"lone star names the root's folders, and the root package comes after them",
       {{"Cargo.toml", "[workspace]\nmembers = [\"*\"]\n[package]\nname = \"root\"\n"},
        {"a/Cargo.toml", package_manifest("a")}, {"a/b/Cargo.toml", package_manifest("b")},
        {"a/b/c/Cargo.toml", package_manifest("c")}},
       {"a@a", "root@"}},
      {"a star before the last segment matches the names at its depth",
       {{"Cargo.toml", "[workspace]\nmembers = [\"crates/*/sub\"]\n"},
        {"crates/a/sub/Cargo.toml", package_manifest("a")},
        {"crates/a/other/Cargo.toml", package_manifest("other")}},
       {"a@crates/a/sub"}},
      {"empty members fall back to the root package", {{"Cargo.toml", workspace_with_root}},
       {"root@"}},
      {"a workspace value that is not a table has no members",
       {{"Cargo.toml", "workspace = 5\n[package]\nname = \"root\"\n"}}, {"root@"}},
      {"no members and no package", {{"Cargo.toml", "[workspace]\n"}}, {}},
      {"root package also when every member fails",
       {{"Cargo.toml", "[workspace]\nmembers = [\"gone\"]\n[package]\nname = \"root\"\n"}},
       {"root@"}},
      {"the root package comes after its members",
       {{"Cargo.toml", "[workspace]\nmembers = [\"m\"]\n[package]\nname = \"root\"\n"},
        {"m/Cargo.toml", package_manifest("m")}},
       {"m@m", "root@"}},
      {"a member named like the root package keeps its place, the root is left out",
       {{"Cargo.toml", "[workspace]\nmembers = [\"m\"]\n[package]\nname = \"root\"\n"},
        {"m/Cargo.toml", package_manifest("root")}},
       {"root@m"}},
      {"a root package without a name is left out",
       {{"Cargo.toml", "[workspace]\nmembers = [\"m\"]\n[package]\nversion = \"1\"\n"},
        {"m/Cargo.toml", package_manifest("m")}},
       {"m@m"}},
      {"excluded and ignored members",
       {{"Cargo.toml", "[workspace]\nmembers = [\"vendor/v\", \".git/g\", \"skipme\", \"keep\"]\n"},
        {"vendor/v/Cargo.toml", package_manifest("v")}, {".git/g/Cargo.toml", package_manifest("g")},
        {"skipme/Cargo.toml", package_manifest("s")}, {"keep/Cargo.toml", package_manifest("k")}},
       {"k@keep"},
       testing::ignoring({"skipme"})},
  };
  // A new directory for each row keeps the files of one case from becoming members in the next.
  for (const Case& c : cases) {
    ScratchDir dir;
    for (const auto& [path, text] : c.files) dir.write(path, text);
    EXPECT_EQ(found(dir.path(), c.config), c.expected) << c.name;
  }
}

// The tree stays fixed while the [workspace] table varies, so a difference between rows comes from
// the patterns and `exclude` alone.
TEST(CargoPackages, MembersAsCargoReadsThem) {
  struct Case {
    const char* name;
    std::string workspace;
    std::vector<std::string> expected;
  };
  // One tree, read through different [workspace] tables.
  const std::vector<std::pair<std::string, std::string>> tree = {
      {"app-core/Cargo.toml", package_manifest("app-core")},
      {"app-web/Cargo.toml", package_manifest("app-web")},
      {"apps/Cargo.toml", package_manifest("apps")},
      {"crates/a/Cargo.toml", package_manifest("a")},
      {"crates/b1/Cargo.toml", package_manifest("b1")},
      {"crates/b2/Cargo.toml", package_manifest("b2")},
      {"crates/old/Cargo.toml", package_manifest("old")},
      {"crates/old/inner/Cargo.toml", package_manifest("old-inner")},
      {"crates/a/fuzz/Cargo.toml", package_manifest("a-fuzz") + "[workspace]\n"},
      {"crates/nested/Cargo.toml", package_manifest("nested") + "[workspace]\nmembers = []\n"},
      {"crates/group/deep/x/Cargo.toml", package_manifest("x")},
      {"examples/demo/Cargo.toml",
       package_manifest("demo") +
           "[dependencies]\napp-core = { path = \"../../app-core\" }\n[workspace]\n"},
  };
  const std::vector<Case> cases = {
      {"a glob matches the last segment against names; a nested workspace is no member",
       "members = [\"app-*\"]", {"app-core@app-core", "app-web@app-web"}},
      {"\"?\" takes one character and \"[...]\" one of a set",
       "members = [\"crates/b?\", \"crates/[a-b]\", \"crates/[!ab]*\"]",
       {"b1@crates/b1", "b2@crates/b2", "a@crates/a", "old@crates/old"}},
      {"exclude takes back what a glob matches, and what lies below it",
       "members = [\"crates/*\", \"crates/old/inner\"]\nexclude = [\"crates/old\"]",
       {"a@crates/a", "b1@crates/b1", "b2@crates/b2", "old-inner@crates/old/inner"}},
      {"a plain entry stays a member whatever exclude says",
       "members = [\"crates/old\"]\nexclude = [\"crates/old\", \"crates\"]", {"old@crates/old"}},
      {"\"**\" stands for any number of folders",
       "members = [\"crates/**/x\", \"crates/old/**\"]",
       {"x@crates/group/deep/x", "old@crates/old", "old-inner@crates/old/inner"}},
      {"a plain entry with its own workspace is no member either",
       "members = [\"crates/nested\", \"crates/a/fuzz\"]", {}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    for (const auto& [path, text] : tree) dir.write(path, text);
    // `c.workspace` is the body of the [workspace] table, so a row can set `members` and `exclude`
    // but starts without a root package.
    dir.write("Cargo.toml", "[workspace]\n" + c.workspace + "\n");
    EXPECT_EQ(found(dir.path()), c.expected) << c.name;
  }
}

TEST(CargoPackages, PathDependenciesBelowTheRootBecomeMembers) {
  ScratchDir dir;
  // The path of "shared" is relative to the workspace root, whereas paths in a member's own
  // entries start at that member's folder.
  dir.write("Cargo.toml",
            "[workspace]\nmembers = [\"app\"]\nexclude = [\"skipped\"]\n"
            "[workspace.dependencies]\nshared = { path = \"libs/shared\" }\n"
            "[package]\nname = \"root\"\n[dev-dependencies]\ntool = { path = \"tools/tool\" }\n");
  // Each entry tests one outcome. "skipped" is dropped by `exclude`, which applies to path
  // dependencies as it does to glob matches; "own" declares its own workspace; "../../elsewhere"
  // climbs from app/ past the root; "registry" is a bare version without a path. The [target.*]
  // entry is followed, although such entries give the block no reference.
  dir.write("app/Cargo.toml",
            package_manifest("app") +
                "[dependencies]\nutil = { path = \"../libs/util\" }\nshared = { workspace = true }\n"
                "skipped = { path = \"../skipped\" }\nown = { path = \"../own\" }\n"
                "outside = { path = \"../../elsewhere\" }\nregistry = \"1\"\n"
                "[target.'cfg(unix)'.build-dependencies]\nunix = { path = \"../libs/unix\" }\n");
  // Reached through app, and itself leading to libs/deep: "../deep" joined to "libs/util" resolves
  // to "libs/deep". "deep" comes last because packages are worked off in the order added, so the
  // root's "tool" is reached before the dependencies of "util".
  dir.write("libs/util/Cargo.toml",
            package_manifest("util") + "[dependencies]\ndeep = { path = \"../deep\" }\n");
  dir.write("libs/deep/Cargo.toml", package_manifest("deep"));
  dir.write("libs/shared/Cargo.toml", package_manifest("shared"));
  dir.write("libs/unix/Cargo.toml", package_manifest("unix"));
  // Below the root but named by no entry, so it must stay out: members come from entries and
  // paths, not from a search of the tree.
  dir.write("libs/unused/Cargo.toml", package_manifest("unused"));
  dir.write("tools/tool/Cargo.toml", package_manifest("tool"));
  dir.write("skipped/Cargo.toml", package_manifest("skipped"));
  dir.write("own/Cargo.toml", package_manifest("own") + "[workspace]\n");
  // The members, the root package, then the packages reached through path
  // dependencies (a manifest's entries in key order), each once, in the
  // order reached.
  EXPECT_EQ(found(dir.path()),
            (std::vector<std::string>{"app@app", "root@", "shared@libs/shared", "util@libs/util",
                                      "unix@libs/unix", "tool@tools/tool", "deep@libs/deep"}));
}

// The steps share one directory and overwrite its manifest, so the check for a missing file has to
// come first.
TEST(CargoPackages, RootManifestFailures) {
  ScratchDir dir;
  EXPECT_EQ(found(dir.path()),
            std::vector<std::string>{"error: Cargo.toml not found at " + (dir / "Cargo.toml").string()});
  dir.write("Cargo.toml", "[dependencies]\nserde = \"1\"\n");
  EXPECT_EQ(found(dir.path()),
            std::vector<std::string>{"error: Invalid Cargo.toml: no [workspace] or [package] section found"});
  // For a lone package a missing name fails the whole read; in a workspace the root package would
  // merely be left out.
  dir.write("Cargo.toml", "[package]\nversion = \"1\"\n");
  EXPECT_EQ(found(dir.path()), std::vector<std::string>{"error: Package name not found or not a string"});
  dir.write("Cargo.toml", "[package]\nname = 3\n");
  EXPECT_EQ(found(dir.path()), std::vector<std::string>{"error: Package name not found or not a string"});
  dir.write("Cargo.toml", "[package\n");
  const std::vector<std::string> broken = found(dir.path());
  // Stops the test before `broken[0]` is indexed on an empty list.
  ASSERT_EQ(broken.size(), 1u);
  // Compares the beginning alone, since the column and the description that follow come from the
  // TOML parser.
  EXPECT_TRUE(broken[0].starts_with("error: Failed to parse " + (dir / "Cargo.toml").string() +
                                    ": TOML parse error at line 1"))
      << broken[0];
  // Called directly because `read_rust_workspace` does not return this message: it looks for a
  // "package" key before reading the root package, and a member's error is discarded.
  EXPECT_EQ(read_package_from_toml(dir.path(), toml::table{}).error().message,
            "No [package] section found in Cargo.toml");
}

TEST(CargoPackages, MembersLeadingOutsideTheWorkspaceAreSkipped) {
  ScratchDir outside;
  outside.write("Cargo.toml", package_manifest("outsider"));
  outside.write("nested/Cargo.toml", package_manifest("outsider-nested"));
  ScratchDir dir;
  // A relative path that climbs out through "..", so the entry is refused by its text alone,
  // before links are considered.
  const std::string escape = fs::relative(outside.path(), dir.path()).string();
  dir.write("Cargo.toml", fmt::format("[workspace]\nmembers = [\"{0}\", \"{0}/*\", \"/etc\", "
                                      "\"linked\", \"globbed/*\", \"inside\", \"inside/*\"]\n",
                                      escape));
  // "linked" lies inside the root by its text, so it passes `join_within_root` and is stopped when
  // the link is resolved.
  fs::create_directory_symlink(outside.path(), dir / "linked");
  fs::create_directory_symlink(outside.path(), dir / "globbed");
  dir.write("inside/Cargo.toml", package_manifest("inside"));
  fs::create_directories(dir / "inside/linked-manifest");
  // Here the folder is real and only its manifest is a link; the separate check in `read_member`
  // keeps "outsider" from being read.
  fs::create_symlink(outside / "Cargo.toml", dir / "inside/linked-manifest/Cargo.toml");
  LogCapture log;
  EXPECT_EQ(found(dir.path()), std::vector<std::string>{"inside@inside"});
  const std::string root = fmt::format("{:?}", dir.path().string());
  // Warnings follow the order of the `members` entries: three refused by their text, naming the
  // entry as written, then three refused as links, naming the path on disk.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                fmt::format("WARN:Skipping workspace member {:?} of {}: it leads outside the workspace", escape, root),
                fmt::format("WARN:Skipping workspace member {:?} of {}: it leads outside the workspace", escape + "/*", root),
                fmt::format("WARN:Skipping workspace member \"/etc\" of {}: it leads outside the workspace", root),
                fmt::format("WARN:Skipping {:?}: the link leads outside the scanned root", (dir / "linked").string()),
                fmt::format("WARN:Skipping {:?}: the link leads outside the scanned root", (dir / "globbed").string()),
                fmt::format("WARN:Skipping {:?}: the link leads outside the scanned root",
                            (dir / "inside/linked-manifest/Cargo.toml").string()),
            }));
}

TEST(CargoPackages, MembersThatNameNothingAreSkippedWithoutAMessage) {
  ScratchDir dir;
  dir.write("Cargo.toml", "[workspace]\nmembers = [\"./gone\", \"missing/*\", \"a/b/*\", \"kept\"]\n");
  dir.write("kept/Cargo.toml", package_manifest("kept"));
  // A dangling link in front of a glob. "a/b" does not exist, and existence is tested before the
  // boundary, so no warning is due.
  fs::create_directory_symlink("nowhere", dir / "a");
  LogCapture log;
  EXPECT_EQ(found(dir.path()), std::vector<std::string>{"kept@kept"});
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

// The walk reports links without following them, so each one must be resolved before it can count
// as a member folder.
TEST(CargoPackages, GlobMembersThatAreLinksCountWhenTheyStayInside) {
  ScratchDir outside;
  outside.write("Cargo.toml", package_manifest("outsider"));
  ScratchDir dir;
  dir.write("Cargo.toml", "[workspace]\nmembers = [\"crates/*\"]\n");
  dir.write("real/Cargo.toml", package_manifest("real"));
  dir.write("crates/plain/Cargo.toml", package_manifest("plain"));
  dir.write("crates/notes.txt", "not a member\n");
  fs::create_directory_symlink("../real", dir / "crates/link");
  fs::create_directory_symlink(outside.path(), dir / "crates/evil");
  // This link and the dangling one fail the directory test, which precedes the boundary check;
  // they are skipped silently, while "evil" is a directory and earns a warning.
  fs::create_symlink("notes.txt", dir / "crates/file-link");
  fs::create_directory_symlink("../missing", dir / "crates/dangling");
  LogCapture log;
  // The linked package keeps the path it was found under, crates/link, not that of its target. It
  // comes first because "link" sorts before "plain"; package names play no part in the order.
  EXPECT_EQ(found(dir.path()), (std::vector<std::string>{"real@crates/link", "plain@crates/plain"}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{fmt::format(
                             "WARN:Skipping {:?}: the link leads outside the scanned root",
                             (dir / "crates/evil").string())});
}

TEST(CargoPackages, MemberLinksStayWithinTheScanBoundaryNotTheNestedRoot) {
  // top/ is the scanned root; the nested workspace ws/ links to crates beside it.
  ScratchDir top;
  top.write("shared/one/Cargo.toml", package_manifest("one"));
  top.write("shared/two/Cargo.toml", package_manifest("two"));
  top.write("ws/Cargo.toml", "[workspace]\nmembers = [\"one\", \"many/*\"]\n");
  fs::create_directory_symlink("../shared/one", top / "ws/one");
  fs::create_directories(top / "ws/many");
  fs::create_directory_symlink("../../shared/two", top / "ws/many/two");
  ScanConfig config;
  // Widens the boundary from ws/ to top/, so links into top/shared count as inside.
  config.link_boundary = top.path();
  {
    // The inner scope ends this capture before the second one below is created.
    LogCapture log;
    EXPECT_EQ(found(top / "ws", config), (std::vector<std::string>{"one@one", "two@many/two"}));
    EXPECT_TRUE(log.lines().empty());
  }
  // Without the wider boundary the nested root itself bounds the links.
  LogCapture log;
  // The return value is ignored, as the warnings alone show that both links were refused.
  found(top / "ws");
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                fmt::format("WARN:Skipping {:?}: the link leads outside the scanned root", (top / "ws/one").string()),
                fmt::format("WARN:Skipping {:?}: the link leads outside the scanned root",
                            (top / "ws/many/two").string())}));
}

TEST(CargoPackages, DependencySections) {
  auto parsed = parse_manifest("[a]\nz = 1\ny = 1\n[b]\nx = 1\nc = \"text\"\n");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(targets(parse_dependencies_section(parsed->get("a"))),
            (std::vector<std::string>{"y|-|y", "z|-|z"}));
  // "c" holds a string, not a table, and gives an empty list just as a null node does.
  EXPECT_TRUE(parse_dependencies_section(parsed->get("b")->as_table()->get("c")).empty());
  EXPECT_TRUE(parse_dependencies_section(nullptr).empty());
}

TEST(CargoPackages, RenamedDependenciesNameTheirCrate) {
  auto workspace = parse_manifest(
      "[workspace]\nmembers = [\"term\"]\n"
      "[workspace.dependencies]\n"
      "view = { path = \"view\", package = \"editor-view\" }\n"
      "log = \"0.4\"\n");
  // "log" inherits an entry that is a bare version, so it keeps its key. "off" has `workspace =
  // false`, but its own `package` is read first and wins anyway. "odd" has a `package` that is not
  // a string, which counts as absent.
  auto member = parse_manifest(
      "[package]\nname = \"term\"\n"
      "[dependencies]\n"
      "tui = { path = \"../tui\", package = \"editor-tui\" }\n"
      "view = { workspace = true }\n"
      "log = { workspace = true }\n"
      "plain = \"1\"\n"
      "[dev-dependencies]\n"
      "fake-clock = { version = \"1\", package = \"clock\" }\n"
      "off = { workspace = false, package = \"on\" }\n"
      "[build-dependencies]\n"
      "odd = { package = 3 }\n");
  ASSERT_TRUE(workspace && member);
  // `shared` points into the document held by `workspace`, which must therefore outlive each use
  // of it.
  const toml::table* shared = workspace_dependencies(*workspace);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(workspace_dependencies(*member), nullptr);

  // "term" serves as the block's path only; nothing is read from disk.
  auto package = read_package_from_toml("term", *member, shared);
  ASSERT_TRUE(package);
  // Order follows the keys log, plain, tui, view, so "editor-tui" stands after "plain" although
  // its crate name would sort earlier.
  EXPECT_EQ(targets(package->dependencies),
            (std::vector<std::string>{"log|-|log", "plain|-|plain", "editor-tui|-|editor-tui",
                                      "editor-view|-|editor-view", "clock|-|clock", "on|-|on",
                                      "odd|-|odd"}));
  // Holds only entries whose crate differs from their key, so "log", "plain" and "odd" are
  // missing. Keys are in code form, "fake-clock" becoming "fake_clock", while values keep the
  // manifest's hyphens.
  EXPECT_EQ(crate_renames(*member, shared),
            (CrateRenames{{"fake_clock", "clock"}, {"off", "on"}, {"tui", "editor-tui"},
                          {"view", "editor-view"}}));
  // Without the workspace's table an inherited entry keeps its key.
  EXPECT_EQ(crate_renames(*member, nullptr),
            (CrateRenames{{"fake_clock", "clock"}, {"off", "on"}, {"tui", "editor-tui"}}));

  const CrateRenames renames = crate_renames(*member, shared);
  // The part before the first "::" is looked up, and the crate found is written with underscores:
  // "tui" gives "editor-tui", then "editor_tui", and the rest is appended unchanged.
  EXPECT_EQ(through_renames("tui::buffer::Buffer", renames), "editor_tui::buffer::Buffer");
  EXPECT_EQ(through_renames("view", renames), "editor_view");
  // The whole first segment has to match, so "tuix" is not taken for "tui"; in the next check
  // "tui" is a later segment and stays as it is.
  EXPECT_EQ(through_renames("tuix::a", renames), "tuix::a");
  EXPECT_EQ(through_renames("crate::tui", renames), "crate::tui");
}

// Runs the rename through the whole workspace read, where the root's shared table must reach the
// member's block.
TEST(CargoPackages, MembersInheritRenamesFromTheWorkspace) {
  ScratchDir dir;
  dir.write("Cargo.toml",
            "[workspace]\nmembers = [\"term\"]\n[workspace.dependencies]\n"
            "view = { path = \"view\", package = \"editor-view\" }\n");
  dir.write("term/Cargo.toml", package_manifest("term") + "[dependencies]\nview = { workspace = true }\n");
  auto packages = read_rust_workspace(dir.path(), {});
  ASSERT_TRUE(packages) << packages.error().message;
  // The inherited path "view" is followed too, but no manifest exists there, so "term" remains the
  // sole package.
  ASSERT_EQ(packages->size(), 1u);
  EXPECT_EQ(targets(packages->front().dependencies),
            (std::vector<std::string>{"editor-view|-|editor-view"}));
}

}  // namespace
}  // namespace vireloom::scanner::rust::package_finder
