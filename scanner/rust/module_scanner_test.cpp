/*
 * Builds small Cargo trees in scratch directories, runs the scanner over them and compares the
 * outcome with exact expected values. The tests of module trees go through the full workspace scan
 * and check either its text outline, where indentation shows nesting, or the built blocks. Others
 * call the manifest walk and the submodule lookup directly. Where warnings matter, a log capture
 * is created just before the scan and its whole list compared, so an extra, missing or reordered
 * line fails the test. Links and named pipes stand in for sources that must not, or cannot, be
 * read.
 */
#include "scanner/rust/module_scanner.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "scanner/rust/scanner.h"
#include "scanner/rust/test_support.h"

namespace vireloom::scanner::rust::module_scanner {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::outline;
using testing::ScratchDir;

// The name given here is the "app" that heads the expected outlines and starts each reference line
// in them.
const char* const kAppManifest = "[package]\nname = \"app\"\n";

// A failed scan comes back as text too, so a comparison with an outline shows the error message
// instead of dereferencing an empty result.
std::string scanned(const fs::path& root, const ScanConfig& config = {}) {
  auto packages = scan_rust_workspace(root, config);
  if (!packages) return "error: " + packages.error().message;
  return outline(*packages);
}

// A line count includes the modules below: tcp.rs has 2 lines and its x 1, giving 3, and net is 3
// + 3 + 1 = 7. Blank and comment lines add nothing, so util.rs shows 2 only through its helper.
// The package total is 4 + 1 + 1 + 2 + 7 = 15.
TEST(RustModules, TopLevelFilesDirectoriesAndDeclaredSubmodules) {
  ScratchDir dir;
  dir.write("Cargo.toml", kAppManifest);
  // The modules util and net are roots of their own, so they do not appear again below lib. The
  // undeclared shadow.rs is a root as well: top-level files need no `mod` line.
  dir.write("src/lib.rs", "mod util;\npub mod net;\nmod gone;\nuse crate::net::tcp::Stream;\n");
  dir.write("src/main.rs", "fn main() {}\n");
  dir.write("src/util.rs", "mod helper;\n// only a comment\n");
  dir.write("src/util/helper.rs", "use crate::net;\n");
  dir.write("src/net/mod.rs", "pub mod tcp;\nmod util;\nmod missing;\n");
  dir.write("src/net/tcp.rs", "mod x;\npub struct Stream;\n");
  dir.write("src/net/x.rs", "// not where tcp.rs keeps its x\n");
  dir.write("src/net/tcp/x.rs", "use super::Stream;\n");
  dir.write("src/net/util.rs", "a module of net, whatever its name\n");
  dir.write("src/plain/a.rs", "no mod.rs: not a module of its own\n");
  // Although shadow.rs hides shadow/mod.rs, its submodules are still looked up in the shadow
  // directory, which is how inner.rs is found.
  dir.write("src/shadow.rs", "mod inner;\n");
  dir.write("src/shadow/mod.rs", "the file shadow.rs wins over this directory\n");
  dir.write("src/shadow/inner.rs", "\n");
  // A directory module holds its own file as a child called "mod". With an empty file that child
  // counts 0 lines, while the directory block has no count at all, shown as "-".
  dir.write("src/empty/mod.rs", "");
  dir.write("src/lib/gone.rs", "not where lib.rs keeps its modules\n");
  dir.write("src/notes.txt", "not rust\n");
  EXPECT_EQ(scanned(dir.path()),
            "app@ loc=15\n"
            "  lib@src/lib.rs loc=4\n"
            "    -> app|net::tcp|Stream\n"
            "  main@src/main.rs loc=1\n"
            "  shadow@src/shadow.rs loc=1\n"
            "    inner@src/shadow/inner.rs loc=0\n"
            "  util@src/util.rs loc=2\n"
            "    helper@src/util/helper.rs loc=1\n"
            "      -> app|net::mod|net\n"
            "  empty@src/empty/mod.rs loc=-\n"
            "    mod@src/empty/mod.rs loc=0\n"
            "  net@src/net/mod.rs loc=7\n"
            "    mod@src/net/mod.rs loc=3\n"
            "    tcp@src/net/tcp.rs loc=3\n"
            "      x@src/net/tcp/x.rs loc=1\n"
            "        -> app|net::tcp|Stream\n"
            "    util@src/net/util.rs loc=1\n");
}

TEST(RustModules, ModuleThatReachesItselfIsCutShort) {
  ScratchDir dir;
  dir.write("Cargo.toml", kAppManifest);
  dir.write("src/a/mod.rs", "mod b;\nuse crate::x::Y;\n");
  // The link makes src/a/b another name for src/a, so the `mod b;` in a/mod.rs resolves to
  // a/b/mod.rs, which is a/mod.rs again. The repeat must be recognised as the same file despite
  // its different path, or the tree would grow without end. The cut block adds no lines: the
  // package stays at 2.
  fs::create_directory_symlink(".", dir / "src/a/b");
  LogCapture log;
  EXPECT_EQ(scanned(dir.path()),
            "app@ loc=2\n"
            "  a@src/a/mod.rs loc=2\n"
            "    mod@src/a/mod.rs loc=2\n"
            "      -> app|-|x\n"
            "    b@a/b/mod.rs loc=-\n");
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{fmt::format(
                "WARN:Circular module reference detected at {:?}. Returning incomplete module to "
                "prevent stack overflow. This module will have no dependencies or submodules in "
                "the output.",
                (dir / "src/a/b/mod.rs").string())});
}

// A submodule that names something other than a file to read: a FIFO
// would never end.
void write_unreadable(const ScratchDir& dir, const std::string& relative) {
  fs::create_directories((dir / relative).parent_path());
  // A fatal assertion leaves only this helper, not the calling test, and needs a void return type.
  // The parent directory has to exist first because mkfifo does not create it.
  ASSERT_EQ(::mkfifo((dir / relative).c_str(), 0644), 0) << relative;
}

TEST(RustModules, UnreadableSubmoduleIsLoggedAndLeftOut) {
  ScratchDir dir;
  dir.write("Cargo.toml", kAppManifest);
  dir.write("src/lib.rs", "mod bad;\nmod good;\n");
  // Bytes that are not UTF-8 (a latin-1 string) are read as U+FFFD.
  dir.write("src/bad.rs", "fn x() { \"\xff\" }\n");
  dir.write("src/good.rs", "\n");
  // A single invalid byte without a closing newline still counts as one line.
  dir.write("src/latin.rs", "\xfe");
  LogCapture log;
  const std::string tree = scanned(dir.path());
  EXPECT_EQ(tree,
            "app@ loc=4\n"
            "  bad@src/bad.rs loc=1\n"
            "  good@src/good.rs loc=0\n"
            "  latin@src/latin.rs loc=1\n"
            "  lib@src/lib.rs loc=2\n");
  EXPECT_TRUE(log.lines().empty());
  // Declared from a file that is not itself a top-level module, the failure shows.
  dir.write("src/lib.rs", "mod inner;\n");
  dir.write("src/inner/mod.rs", "");
  dir.write("src/lib.rs", "");
  dir.write("src/net/mod.rs", "mod broken;\nmod fine;\n");
  write_unreadable(dir, "src/net/broken.rs");
  dir.write("src/net/fine.rs", "struct A;\n");
  // The first capture is still in scope, but this one receives what the second scan logs. Only the
  // log is checked from here on; the outline is dropped.
  LogCapture second;
  scanned(dir.path());
  EXPECT_EQ(second.lines(), std::vector<std::string>{fmt::format(
                                "WARN:Failed to scan submodule at {:?}",
                                (dir / "src/net/broken.rs").string())});
}

TEST(RustModules, TestFilesFollowTheIncludeTestsFlag) {
  ScratchDir dir;
  dir.write("Cargo.toml", kAppManifest);
  // The two test lines count towards lib.rs even when test files are excluded, so it shows 3 lines
  // in both outlines.
  dir.write("src/lib.rs", "#[cfg(test)]\nmod tests;\nmod parser;\n");
  dir.write("src/tests.rs", "use crate::parser::parse;\n");
  dir.write("src/test_helpers.rs", "\n");
  dir.write("src/parser.rs", "mod parser_test;\n");
  dir.write("src/parser/parser_test.rs", "\n");
  dir.write("src/tests/mod.rs", "\n");
  EXPECT_EQ(scanned(dir.path(), testing::with_tests(false)),
            "app@ loc=4\n"
            "  lib@src/lib.rs loc=3\n"
            "  parser@src/parser.rs loc=1\n");
  // Of the files that now appear only tests.rs has a counted line, which takes the total from 4 to
  // 5. It also wins over tests/mod.rs, so there is a single "tests" block.
  EXPECT_EQ(scanned(dir.path(), testing::with_tests(true)),
            "app@ loc=5\n"
            "  lib@src/lib.rs loc=3\n"
            "  parser@src/parser.rs loc=1\n"
            "    parser_test@src/parser/parser_test.rs loc=0\n"
            "  test_helpers@src/test_helpers.rs loc=0\n"
            "  tests@src/tests.rs loc=1\n"
            "    -> app|parser|parse\n");
}

TEST(RustModules, FilesLinkingOutsideTheRootAreNotRead) {
  ScratchDir outside;
  outside.write("secret.rs", "use crate::secret::Key;\n");
  outside.write("dir/mod.rs", "use crate::secret::Key;\n");
  ScratchDir dir;
  dir.write("Cargo.toml", kAppManifest);
  // The linked hidden.rs is reachable both as a top-level file and through this declaration, yet
  // the expected log names it once.
  dir.write("src/lib.rs", "mod hidden;\n");
  fs::create_symlink(outside / "secret.rs", dir / "src/leak.rs");
  fs::create_directory_symlink(outside / "dir", dir / "src/linked");
  fs::create_directories(dir / "src/lib");
  fs::create_symlink(outside / "secret.rs", dir / "src/hidden.rs");
  LogCapture log;
  EXPECT_EQ(scanned(dir.path()),
            "app@ loc=1\n"
            "  lib@src/lib.rs loc=1\n");
  // In tree order: the top-level files by name, then the directories.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                       fmt::format("WARN:Skipping {:?}: the link leads outside the scanned root",
                                   (dir / "src/hidden.rs").string()),
                       fmt::format("WARN:Skipping {:?}: the link leads outside the scanned root",
                                   (dir / "src/leak.rs").string()),
                       fmt::format("WARN:Skipping {:?}: the link leads outside the scanned root",
                                   (dir / "src/linked/mod.rs").string()),
                   }));
}

TEST(RustModules, WarningsComePackageByPackageTreeByTreeLevelByLevel) {
  ScratchDir dir;
  // Listing zed before app, against alphabetical order, shows that packages are reported in member
  // order.
  dir.write("Cargo.toml", "[workspace]\nmembers = [\"zed\", \"app\"]\n");
  dir.write("zed/Cargo.toml", "[package]\nname = \"zed\"\n");
  dir.write("zed/src/lib.rs", "");
  dir.write("zed/src/m/mod.rs", "mod broken;\n");
  write_unreadable(dir, "zed/src/m/broken.rs");
  dir.write("app/Cargo.toml", kAppManifest);
  dir.write("app/src/a/mod.rs", "mod x;\nmod y;\n");
  dir.write("app/src/a/x.rs", "mod bad;\n");
  write_unreadable(dir, "app/src/a/x/bad.rs");
  write_unreadable(dir, "app/src/a/y.rs");
  dir.write("app/src/b/mod.rs", "mod gone;\n");
  write_unreadable(dir, "app/src/b/gone.rs");
  LogCapture log;
  scanned(dir.path());
  std::vector<std::string> expected;
  // Within tree a, y.rs lies one level down and x/bad.rs two, so y comes first although x is
  // declared before it; a depth-first walk would swap them. Tree b follows only once tree a is
  // done.
  for (const char* file : {"zed/src/m/broken.rs", "app/src/a/y.rs", "app/src/a/x/bad.rs",
                           "app/src/b/gone.rs"}) {
    expected.push_back(
        fmt::format("WARN:Failed to scan submodule at {:?}", (dir / file).string()));
  }
  EXPECT_EQ(log.lines(), expected);
}

TEST(RustModules, DeepChainsOfModuleFilesNeedNoRecursion) {
  ScratchDir dir;
  dir.write("Cargo.toml", kAppManifest);
  // Each level adds two characters to the path, so the deepest file path is about 1,200 characters
  // plus the scratch directory; a much larger depth would run into path length limits.
  constexpr int kDepth = 600;
  dir.write("src/a.rs", "mod b;\n");
  std::string relative = "src/a";
  for (int i = 0; i < kDepth; ++i) {
    // The last file declares a `b` that does not exist, and that ends the chain. The files are
    // src/a/b.rs, src/a/b/b.rs and so on, each found in the directory named after its declaring
    // file.
    dir.write(relative + "/b.rs", "mod b;\n");
    relative += "/b";
  }
  auto packages = scan_rust_workspace(dir.path(), {});
  ASSERT_TRUE(packages) << packages.error().message;
  // The directory src/a has no mod.rs, so a.rs is the only root.
  ASSERT_EQ(packages->front().children.size(), 1u);
  const BuildingBlock* block = &packages->front().children[0];
  int depth = 0;
  while (!block->children.empty()) {
    block = &block->children[0];
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  // One line from a.rs plus one from each of the 600 files below it makes 601.
  EXPECT_EQ(packages->front().loc, kDepth + 1u);
}

TEST(RustModules, PackageDirectoriesFromEveryManifestBelowTheRoot) {
  ScratchDir dir;
  dir.write("Cargo.toml", "[workspace]\nmembers = [\"a\"]\n");
  dir.write("a/Cargo.toml", "[package]\nname = \"a\"\n");
  // The same name as in a/Cargo.toml: the later directory b replaces a, even though only a is a
  // workspace member.
  dir.write("b/Cargo.toml", "[package]\nname = \"a\"\n");
  dir.write("c/Cargo.toml", "[package\n");
  dir.write("d/Cargo.toml", "[package]\nname = 1\n");
  dir.write("target/debug/Cargo.toml", "[package]\nname = \"built\"\n");
  dir.write("ignored/Cargo.toml", "[package]\nname = \"ignored\"\n");
  dir.write("e/Cargo.toml", "[package]\nname = \"e\"\n");
  ScratchDir outside;
  outside.write("Cargo.toml", "[package]\nname = \"secret\"\n");
  fs::create_directories(dir / "g");
  fs::create_symlink(outside / "Cargo.toml", dir / "g/Cargo.toml");
  LogCapture log;
  const ScanResult<PackageManifests> found =
      find_package_directories(dir.path(), testing::ignoring({"ignored"}));
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_EQ(found->directories, (PackageDirectories{{"a", dir / "b"}, {"e", dir / "e"}}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{fmt::format(
                             "WARN:Skipping {:?}: the link leads outside the scanned root",
                             (dir / "g/Cargo.toml").string())}));

  // A manifest that exists but cannot be read fails the whole walk.
  fs::create_directories(dir / "f/Cargo.toml");
  // Opening a directory by the manifest's name works but reading it gives EISDIR, number 21 on
  // Linux. Unlike a file without read permission, this fails for the root user too.
  const ScanResult<PackageManifests> failed =
      find_package_directories(dir.path(), testing::ignoring({"ignored"}));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message,
            "Failed to read " + (dir / "f/Cargo.toml").string() + ": Is a directory (os error 21)");
}

TEST(RustModules, RenamesAreReadAgainstTheNearestWorkspace) {
  ScratchDir dir;
  dir.write("Cargo.toml",
            "[workspace]\nmembers = [\"r\"]\n[workspace.dependencies]\n"
            "v = { path = \"a\", package = \"alpha\" }\n");
  dir.write("r/Cargo.toml", "[package]\nname = \"r\"\n[dependencies]\nv = { workspace = true }\n");
  dir.write("sub/Cargo.toml",
            "[workspace]\nmembers = [\"m\"]\n[workspace.dependencies]\n"
            "v = { path = \"b\", package = \"beta\" }\n");
  // The nearer workspace in sub decides, so the inherited `v` means beta here, while r takes alpha
  // from the root. The entry `t` carries its own package name and needs no workspace.
  dir.write("sub/m/Cargo.toml",
            "[package]\nname = \"m\"\n[dependencies]\nv = { workspace = true }\n"
            "t = { path = \"t\", package = \"tui-core\" }\n");
  // A plain version requirement renames nothing, so this package must be absent from the map
  // rather than present with an empty entry.
  dir.write("plain/Cargo.toml", "[package]\nname = \"plain\"\n[dependencies]\nv = \"1\"\n");
  const ScanResult<PackageManifests> found = find_package_directories(dir.path(), {});
  ASSERT_TRUE(found.has_value()) << found.error().message;
  EXPECT_EQ(found->renames,
            (PackageRenames{{"m", {{"t", "tui-core"}, {"v", "beta"}}}, {"r", {{"v", "alpha"}}}}));
}

TEST(RustModules, SubmoduleLookupFollowsTheCompiler) {
  ScratchDir dir;
  const fs::path src = dir / "src";
  dir.write("src/net/util.rs", "");
  dir.write("src/net/tcp/util.rs", "");
  dir.write("src/net/tcp/deep/mod.rs", "");
  dir.write("src/top.rs", "");
  dir.write("src/lib/inner.rs", "");
  // The declaring files are never created here: the lookup works from their paths alone. The
  // existing net/util.rs must not be chosen, since tcp.rs keeps its submodules in net/tcp.
  EXPECT_EQ(find_submodule_file(src / "net/tcp.rs", "util", src), src / "net/tcp/util.rs");
  EXPECT_EQ(find_submodule_file(src / "net/tcp.rs", "deep", src), src / "net/tcp/deep/mod.rs");
  EXPECT_EQ(find_submodule_file(src / "net/mod.rs", "util", src), src / "net/util.rs");
  EXPECT_EQ(find_submodule_file(src / "lib.rs", "top", src), src / "top.rs");
  EXPECT_EQ(find_submodule_file(src / "main.rs", "top", src), src / "top.rs");
  // A crate root looks beside itself, so the existing src/lib/inner.rs is no match.
  EXPECT_EQ(find_submodule_file(src / "lib.rs", "inner", src), std::nullopt);
  // The name lib.rs marks a crate root only directly in the source directory. Here it is an
  // ordinary module, so the search goes to net/lib and passes over the existing net/util.rs.
  EXPECT_EQ(find_submodule_file(src / "net/lib.rs", "util", src), std::nullopt);
  EXPECT_EQ(find_submodule_file(src / "net/mod.rs", "missing", src), std::nullopt);
}

}  // namespace
}  // namespace vireloom::scanner::rust::module_scanner
