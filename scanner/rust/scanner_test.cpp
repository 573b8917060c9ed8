/*
 * Runs whole scans over stored fixtures and over small crates written to a scratch directory, and
 * compares the results mostly as text. Fixture documents are held against golden JSON, while an
 * outline shows one line per block and an indented arrow line per reference. The last test calls
 * only the root check, which needs no scan.
 */
#include "scanner/rust/scanner.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/factory.h"
#include "scanner/rust/test_support.h"

namespace vireloom::scanner::rust {
namespace {

namespace fs = std::filesystem;
using testing::fixture;
using testing::LogCapture;
using testing::outline;
using testing::ScratchDir;

std::string golden(std::string_view name) { return scanner::testing::golden("rust", name); }

// A failed scan comes back as text too, "error: " and its message, so one comparison serves both
// outcomes.
std::string scan_document(const std::filesystem::path& root, const ScanConfig& config = {}) {
  return scanner::testing::scan_document(RustScanner(), root, config);
}

TEST(RustScan, SingleCrateDocument) {
  EXPECT_EQ(scan_document(fixture("single")), golden("single.json"));
}

TEST(RustScan, WorkspaceDocument) {
  LogCapture log;
  EXPECT_EQ(scan_document(fixture("workspace")), golden("workspace.json"));
  // The member is skipped with a warning and the scan still succeeds. Comparing the whole list
  // also catches an extra warning.
  EXPECT_EQ(log.lines(), std::vector<std::string>{fmt::format(
                             "WARN:Skipping workspace member \"../outside\" of {:?}: it leads "
                             "outside the workspace",
                             fixture("workspace").string())});
}

TEST(RustScan, MemberPathsWithATrailingSlashAreWrittenWithout) {
  ScratchDir dir;
  // One trailing slash and two: "crates/p2//" must come out as "crates/p2", both as the package's
  // path and at the start of its file paths.
  dir.write("Cargo.toml", "[workspace]\nmembers = [\"p1/\", \"crates/p2//\"]\n");
  dir.write("p1/Cargo.toml", "[package]\nname = \"p1\"\n");
  dir.write("p1/src/lib.rs", "pub struct A;\n");
  dir.write("crates/p2/Cargo.toml", "[package]\nname = \"p2\"\n");
  // `A` is a type and no module of p1, so the reference has no module path, which the outline
  // writes as "-".
  dir.write("crates/p2/src/lib.rs", "use p1::A;\n");
  auto scanned = scan_rust_workspace(dir.path(), {});
  ASSERT_TRUE(scanned) << scanned.error().message;
  EXPECT_EQ(outline(*scanned),
            "p1@p1 loc=1\n"
            "  lib@p1/src/lib.rs loc=1\n"
            "p2@crates/p2 loc=1\n"
            "  lib@crates/p2/src/lib.rs loc=1\n"
            "    -> p1|-|A\n");
}

TEST(RustScan, PackageFilterKeepsNamedPackagesOnly) {
  LogCapture log;
  auto kept = scan_rust_workspace(
      fixture("workspace"), testing::filtering({"core-types"}));
  ASSERT_TRUE(kept) << kept.error().message;
  // The package's 3 lines are the 1 of ids plus the 2 of lib.
  EXPECT_EQ(outline(*kept),
            "core-types@crates/core-types loc=3\n"
            "  ids@crates/core-types/src/ids.rs loc=1\n"
            "  lib@crates/core-types/src/lib.rs loc=2\n"
            "    -> core-types|ids|Id\n");
  // The filter compares names exactly: "core_types" does not select "core-types", although
  // references treat both spellings alike. No match is an empty result, not an error.
  auto none = scan_rust_workspace(
      fixture("workspace"), testing::filtering({"core_types"}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(RustScan, PathsAreRelativeToTheRootGiven) {
  ScratchDir dir;
  dir.write("Cargo.toml", "[workspace]\nmembers = [\"a\"]\n");
  dir.write("a/Cargo.toml", "[package]\nname = \"a\"\n");
  // This import is here to give the block a reference with a location; no module x has to exist
  // for that.
  dir.write("a/src/lib.rs", "use crate::x::Y;\n");
  const fs::path relative = fs::relative(dir.path(), fs::current_path());
  // The same directory in three spellings. None of them may show in block paths or locations.
  for (const fs::path& root : {dir.path(), relative, relative / "."}) {
    auto packages = scan_rust_workspace(root, {});
    ASSERT_TRUE(packages) << packages.error().message;
    ASSERT_EQ(packages->size(), 1u);
    const BuildingBlock& lib = packages->front().children.front();
    EXPECT_EQ(packages->front().path, "a") << root;
    EXPECT_EQ(lib.path, "a/src/lib.rs") << root;
    EXPECT_EQ(lib.dependencies.front().location->file, "a/src/lib.rs") << root;
  }
}

TEST(RustScan, PackagesWithoutSourcesOrManifestsKeepNoModules) {
  ScratchDir dir;
  dir.write("Cargo.toml", "[workspace]\nmembers = [\"empty\", \"comments\"]\n");
  dir.write("empty/Cargo.toml", "[package]\nname = \"empty\"\n");
  dir.write("comments/Cargo.toml", "[package]\nname = \"comments\"\n");
  // Comment starts and a blank line only, so the count is 0. The file still gets its block, unlike
  // the package without sources, which has no children.
  dir.write("comments/src/lib.rs", "// nothing here\n\n/* nor here */\n");
  auto packages = scan_rust_workspace(dir.path(), {});
  ASSERT_TRUE(packages);
  EXPECT_EQ(outline(*packages),
            "empty@empty loc=-\n"
            "comments@comments loc=-\n"
            "  lib@comments/src/lib.rs loc=0\n");
}

TEST(RustScan, FailuresOfTheRootManifestEndTheScan) {
  ScratchDir dir;
  // The directory is still empty here, so this has to run before the manifest is written below.
  EXPECT_EQ(scan_document(dir.path()),
            "error: Cargo.toml not found at " + (dir / "Cargo.toml").string());
  // Now the manifest exists and parses, but [lib] alone makes neither a workspace nor a package.
  dir.write("Cargo.toml", "[lib]\n");
  EXPECT_EQ(scan_document(dir.path()),
            "error: Invalid Cargo.toml: no [workspace] or [package] section found");
}

TEST(RustScan, IsWorkspaceRoot) {
  ScratchDir dir;
  dir.write("ws/Cargo.toml", "[workspace]\n");
  dir.write("pkg/Cargo.toml", "[package]\nname = \"p\"\n");
  // The missing bracket makes this invalid TOML: the parse error must become false and not leave
  // the call.
  dir.write("bad/Cargo.toml", "[workspace\n");
  fs::create_directories(dir / "none");
  const RustScanner scanner;
  EXPECT_TRUE(scanner.is_workspace_root(dir / "ws"));
  EXPECT_FALSE(scanner.is_workspace_root(dir / "pkg"));
  EXPECT_FALSE(scanner.is_workspace_root(dir / "bad"));
  EXPECT_FALSE(scanner.is_workspace_root(dir / "none"));
}

}  // namespace
}  // namespace vireloom::scanner::rust
