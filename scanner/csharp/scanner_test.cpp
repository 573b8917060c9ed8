/*
 * Runs the C# scanner over fixture trees and scratch directories. Some tests compare the whole
 * rendered document with an expected one; others pick out dependency lists, written as
 * "package|module path|item" with "-" for no path. Several fixtures are scanned both directly and
 * as nested, because the two modes keep different references.
 */
#include "scanner/csharp/scanner.h"

#include <gtest/gtest.h>

#include "scanner/csharp/test_support.h"
#include "scanner/factory.h"

namespace vireloom::scanner::csharp {
namespace {

namespace fs = std::filesystem;
using scanner::testing::find_block;
using testing::describe_all;
using testing::fixture;
using testing::golden;
using testing::LogCapture;
using testing::ScratchDir;

// A failed scan is rendered too, as text that begins with "error: ", so failures can be compared
// the same way.
std::string scan_document(const std::filesystem::path& root, const ScanConfig& config = {}) {
  return scanner::testing::scan_document(CSharpScanner(), root, config);
}

void copy_tree(const fs::path& from, const fs::path& to) {
  // The parents are created first, as fs::copy makes at most the last directory of the target;
  // into an existing one it copies what `from` holds.
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

TEST(CSharpScan, SolutionDocument) {
  EXPECT_EQ(scan_document(fixture("sln")), golden("sln.json"));
}

// The build-output rule looks only below each project's directory.
TEST(CSharpScan, CheckoutBelowFoldersNamedBinAndObj) {
  ScratchDir dir;
  const fs::path root = dir.path() / "bin" / "obj" / "shop";
  copy_tree(fixture("sln"), root);
  EXPECT_EQ(scan_document(root), golden("sln.json"));
}

// The project file is read as text: the element inside a comment counts too.
TEST(CSharpScan, NestedScanKeepsOutsideReferences) {
  ScanConfig nested;
  nested.nested_scan = true;
  auto workspace = CSharpScanner().scan_workspace(fixture("sln"), nested);
  ASSERT_TRUE(workspace);
  ASSERT_EQ(workspace->roots.size(), 2u);
  EXPECT_EQ(describe_all(workspace->roots[0].dependencies),
            (std::vector<std::string>{"Serilog|-|Serilog"}));
  EXPECT_EQ(describe_all(workspace->roots[1].dependencies),
            (std::vector<std::string>{"Core|-|Core", "Commented|-|Commented",
                                      "Newtonsoft.Json|-|Newtonsoft.Json"}));
  const BuildingBlock* controller =
      find_block(workspace->roots[1], "src/Api/Acme/Api/Controllers/UserController");
  ASSERT_NE(controller, nullptr);
  // A using that leads to a project carries the project's name and its own path joined with "::".
  // Logging and Json lead to none, so they have an empty package and no path.
  EXPECT_EQ(describe_all(controller->dependencies),
            (std::vector<std::string>{"Core|Acme::Core|Core", "Core|Acme::Core::Models|Models",
                                      "Core|Acme::Core::Services|Services",
                                      "Core|Acme::Core::Services::UserService|UserService",
                                      "|-|Logging", "|-|Json"}));
}

TEST(CSharpScan, PackageFilterKeepsNamedProjectsAndDropsReferencesToOthers) {
  ScanConfig config;
  config.package_filter = std::vector<std::string>{"Api"};
  auto workspace = CSharpScanner().scan_workspace(fixture("sln"), config);
  ASSERT_TRUE(workspace);
  ASSERT_EQ(workspace->roots.size(), 1u);
  EXPECT_EQ(workspace->roots[0].name, "Api");
  // Api refers to Core, but the filter drops Core before references are compared with the names of
  // the scan.
  EXPECT_TRUE(workspace->roots[0].dependencies.empty());

  // When nested, the filter still limits the projects, while the reference to the dropped Core
  // stays.
  config.nested_scan = true;
  workspace = CSharpScanner().scan_workspace(fixture("sln"), config);
  ASSERT_TRUE(workspace);
  EXPECT_EQ(describe_all(workspace->roots[0].dependencies),
            (std::vector<std::string>{"Core|-|Core", "Commented|-|Commented",
                                      "Newtonsoft.Json|-|Newtonsoft.Json"}));
}

TEST(CSharpScan, OutsideEntriesAndReferencesAreLeftOut) {
  LogCapture log;
  auto workspace = CSharpScanner().scan_workspace(fixture("outside"), {});
  ASSERT_TRUE(workspace);
  ASSERT_EQ(workspace->roots.size(), 1u);
  EXPECT_EQ(workspace->roots[0].name, "Inner");
  // The reference to itself stays; the one to a project the workspace does
  // not hold goes, as any such reference of a direct scan.
  EXPECT_EQ(describe_all(workspace->roots[0].dependencies), std::vector<std::string>{"Inner|-|Inner"});
  // Only the two solution entries that would be read outside the root are
  // warned about: a project reference reads nothing where it leads.
  EXPECT_EQ(log.lines().size(), 2u);

  ScanConfig nested;
  nested.nested_scan = true;
  workspace = CSharpScanner().scan_workspace(fixture("outside"), nested);
  ASSERT_TRUE(workspace);
  // A nested scan skips the reference filter, so the project left out of the workspace and the
  // package both remain.
  EXPECT_EQ(describe_all(workspace->roots[0].dependencies),
            (std::vector<std::string>{"Other|-|Other", "Inner|-|Inner", "Polly|-|Polly"}));
}

TEST(CSharpScan, TwoProjectsOfOneNameKeepTheirOwnFiles) {
  // The name cannot tell the two projects apart, so the whole document is compared to show which
  // files sit under which.
  EXPECT_EQ(scan_document(fixture("same-name")), golden("same-name.json"));
}

TEST(CSharpScan, FailureWithoutProjects) {
  ScratchDir dir;
  // One file is present, so the error stems from the lack of projects and not from an empty
  // directory.
  dir.write("readme.md", "no projects here\n");
  EXPECT_EQ(scan_document(dir.path()), "error: No .sln or .csproj found at " + dir.path().string());
}

TEST(CSharpScan, WorkspaceRootNeedsASolutionEntry) {
  struct Case {
    std::string name;
    std::vector<std::string> files;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"sln", {"X.sln"}, true},
      {"slnx", {"X.slnx"}, true},
      {"upper case", {"X.SLN"}, false},
      {"projects only", {"App/App.csproj", "App.csproj"}, false},
      {"bare dot-name", {".sln"}, false},
      {"a directory named like a solution", {"Folder.sln/readme"}, true},
  };
  for (const Case& c : cases) {
    // A fresh directory per case, so a solution entry of one cannot make the next a root.
    ScratchDir dir;
    // Empty files are enough, as only the names of the entries decide.
    for (const std::string& file : c.files) dir.write(file, "");
    EXPECT_EQ(CSharpScanner().is_workspace_root(dir.path()), c.expected) << c.name;
  }
  // A listing that fails gives false.
  EXPECT_FALSE(CSharpScanner().is_workspace_root(fixture("missing-directory")));
}

TEST(CSharpScan, ReachedThroughTheFactory) {
  auto workspace =
      ScannerFactory::scan_workspace_with_language(fixture("sln"), Language::CSharp, {});
  // The message is evaluated only when the assertion fails, so error() is not called on a good
  // result.
  ASSERT_TRUE(workspace) << workspace.error().message;
  EXPECT_EQ(workspace_document(*workspace, JsonStyle::Pretty), golden("sln.json"));
}

}  // namespace
}  // namespace vireloom::scanner::csharp
