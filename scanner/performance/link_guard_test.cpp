/*
 * Builds a small real tree of directories and links on disk and checks which paths count as inside
 * a scanned root, when a link is skipped with a warning, and which directory bounds a nested scan.
 * The fixture makes the tree anew before each test and deletes it afterwards. Tests resolve a root
 * or boundary first and pass the result on, because the checks compare against a path that is
 * already resolved.
 */
#include "scanner/performance/link_guard.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "scanner/testing/test_support.h"

namespace vireloom::scanner::link_guard {
namespace {

namespace fs = std::filesystem;

class LinkGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's trees.
    base_ = fs::temp_directory_path() / ("vireloom-link-guard-" + std::to_string(::getpid()));
    // Leftovers under a reused process id would make the link creation below throw, since the
    // names would already exist.
    fs::remove_all(base_);
    fs::create_directories(base_ / "repo" / "pkg");
    fs::create_directories(base_ / "elsewhere");
    std::ofstream(base_ / "repo" / "pkg" / "a.py") << "x = 1\n";
    std::ofstream(base_ / "elsewhere" / "secret.py") << "y = 2\n";
    fs::create_directory_symlink(base_ / "repo" / "pkg", base_ / "repo" / "inside");
    fs::create_directory_symlink(base_ / "elsewhere", base_ / "repo" / "outside");
    // A relative target counts from the link's own folder: two levels up from repo/pkg is the
    // base, so this ends at elsewhere/secret.py.
    fs::create_symlink("../../elsewhere/secret.py", base_ / "repo" / "pkg" / "escape.py");
    fs::create_symlink("missing", base_ / "repo" / "dangling");
  }
  void TearDown() override { fs::remove_all(base_); }

  fs::path base_;
};

TEST_F(LinkGuardTest, OnlyTargetsInsideTheRootCount) {
  // The root given through a relative spelling still resolves.
  const auto root = resolved_root(base_ / "repo" / "pkg" / "..");
  ASSERT_TRUE(root.has_value());
  struct Case {
    const char* relative;
    bool inside;
  };
  for (const Case& c : {Case{"pkg", true}, Case{"pkg/a.py", true}, Case{"inside", true},
                        Case{"outside", false}, Case{"outside/secret.py", false},
                        Case{"pkg/escape.py", false}, Case{"dangling", false},
                        Case{"", true}}) {
    // The empty case appends nothing but a trailing slash, so it tests the root itself. In
    // "outside/secret.py" the last component is a plain file; the link before it leads out.
    EXPECT_EQ(resolves_within(base_ / "repo" / c.relative, root), c.inside) << c.relative;
  }
  // A sibling whose name merely starts with the root's name is outside.
  fs::create_directories(base_ / "repo-other");
  // Comparing plain strings would accept this path, because "repo" is a prefix of "repo-other".
  EXPECT_FALSE(resolves_within(base_ / "repo-other", root));
}

TEST_F(LinkGuardTest, AnUnresolvableRootContainsNothing) {
  EXPECT_FALSE(resolved_root(base_ / "no-such-dir").has_value());
  EXPECT_FALSE(resolves_within(base_ / "repo", std::nullopt));
}

TEST_F(LinkGuardTest, OnlyLinksLeadingOutAreSkippedWithOneWarning) {
  scanner::testing::LogCapture log;
  const auto root = resolved_root(base_ / "repo");
  EXPECT_FALSE(skip_outside_link(base_ / "repo" / "inside", true, root));
  EXPECT_FALSE(skip_outside_link(base_ / "repo" / "pkg", root));
  // An entry that is no link is never skipped, whatever it resolves to.
  EXPECT_FALSE(skip_outside_link(base_ / "repo" / "outside", false, root));
  EXPECT_TRUE(skip_outside_link(base_ / "repo" / "outside", root));
  // The target would lie inside the root, but it does not exist, so the link cannot be resolved
  // and is skipped like one leading out.
  EXPECT_TRUE(skip_outside_link(base_ / "repo" / "dangling", true, root));
  const std::string repo = (base_ / "repo").string();
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "WARN:Skipping \"" + repo + "/outside\": the link leads outside the scanned root",
                "WARN:Skipping \"" + repo + "/dangling\": the link leads outside the scanned root"}));
}

TEST_F(LinkGuardTest, TheBoundaryOfANestedScanIsTheTopLevelRoot) {
  // A nested root's link to a sibling stays inside the root the user scanned.
  fs::create_directories(base_ / "repo" / "nested");
  fs::create_directory_symlink(base_ / "repo" / "pkg", base_ / "repo" / "nested" / "sibling");
  const fs::path nested = base_ / "repo" / "nested";
  EXPECT_EQ(resolved_boundary(nested, ScanConfig{}), resolved_root(nested));
  // The link resolves to repo/pkg, which is not below repo/nested; only the wider boundary set
  // next admits it.
  EXPECT_FALSE(resolves_within(nested / "sibling", resolved_boundary(nested, ScanConfig{})));
  ScanConfig config;
  config.link_boundary = base_ / "repo";
  EXPECT_EQ(resolved_boundary(nested, config), resolved_root(base_ / "repo"));
  EXPECT_TRUE(resolves_within(nested / "sibling", resolved_boundary(nested, config)));
}

}  // namespace
}  // namespace vireloom::scanner::link_guard
