#include "scanner/javascript/package_finder.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "scanner/javascript/scanner.h"
#include "scanner/javascript/test_support.h"

namespace vireloom::scanner::javascript::package_finder {
namespace {

using testing::describe_all;
using testing::fixture;
using testing::ScratchDir;

std::vector<std::string> names_and_paths(const std::vector<BuildingBlock>& packages) {
  std::vector<std::string> out;
  for (const auto& package : packages) out.push_back(package.name + "@" + package.path);
  return out;
}

TEST(PackageFinder, SinglePackageWithDependencySectionsInOrder) {
  auto packages = read_javascript_workspace(fixture("single"));
  ASSERT_TRUE(packages) << packages.error().message;
  ASSERT_EQ(packages->size(), 1u);
  const BuildingBlock& package = packages->front();
  EXPECT_EQ(package.name, "single-app");
  EXPECT_EQ(package.path, "");
  EXPECT_EQ(package.kind, BuildingBlockKind::Package);
  EXPECT_EQ(package.language, Language::JavaScript);
  EXPECT_FALSE(package.loc.has_value());
  EXPECT_EQ(describe_all(package.dependencies),
            (std::vector<std::string>{"react-dom|-|react-dom", "zod|-|zod", "vitest|-|vitest"}));
}

TEST(PackageFinder, PnpmMembersSkipNegationsAndPatternsLeavingTheRoot) {
  testing::LogCapture log;
  auto packages = read_javascript_workspace(fixture("pnpm"));
  ASSERT_TRUE(packages) << packages.error().message;
  EXPECT_EQ(names_and_paths(*packages),
            (std::vector<std::string>{"@acme/ui@packages/ui", "web@packages/web"}));
  const std::string root = fixture("pnpm").string();
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                fmt::format("WARN:Skipping workspace member \"../outside\" of \"{}\": it leads "
                            "outside the workspace", root),
                fmt::format("WARN:Skipping workspace member \"/etc\" of \"{}\": it leads outside "
                            "the workspace", root)}));
}

TEST(PackageFinder, WildcardMembersReachTwoLevelsAndSkipBrokenAndNodeModules) {
  auto packages = read_javascript_workspace(fixture("yarn"));
  ASSERT_TRUE(packages) << packages.error().message;
  // Listing order is the operating system's: compare as a set.
  std::vector<std::string> found = names_and_paths(*packages);
  std::ranges::sort(found);
  EXPECT_EQ(found, (std::vector<std::string>{"a@packages/a", "b@packages/b",
                                             "demo@packages/b/demo",
                                             "h@packages/.hidden/h"}));
}

struct ManifestCase {
  std::string_view name;
  std::string_view manifest;
  std::vector<std::string> expected;  // names@paths, or {"error:<text>"}
};

TEST(PackageFinder, WorkspacesFieldForms) {
  const ManifestCase cases[] = {
      {"object without packages", R"({"name":"r","workspaces":{"nohoist":[]}})",
       {"error:Invalid workspaces configuration in package.json"}},
      {"object with non-array packages", R"({"name":"r","workspaces":{"packages":"a"}})",
       {"error:Invalid workspaces configuration in package.json"}},
      {"string", R"({"name":"r","workspaces":"packages/*"})",
       {"error:Invalid workspaces format in package.json"}},
      {"null", R"({"name":"r","workspaces":null})",
       {"error:Invalid workspaces format in package.json"}},
      {"no member found: the root package", R"({"name":"r","workspaces":["missing/*"]})",
       {"r@"}},
      {"plain member and the root pattern", R"({"name":"r","workspaces":["tools/cli","."]})",
       {"cli@tools/cli", "r@"}},
      {"member without manifest is skipped", R"({"name":"r","workspaces":["tools/none"]})",
       {"r@"}},
      {"wildcard outside the last component finds nothing", R"({"name":"r","workspaces":["apps/*/web"]})",
       {"r@"}},
      {"trailing separator after the wildcard", R"({"name":"r","workspaces":["tools/*/"]})",
       {"cli@tools/cli"}},
      {"escaping wildcard is skipped", R"({"name":"r","workspaces":["../*", "tools/../../x"]})",
       {"r@"}},
  };
  for (const ManifestCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    ScratchDir dir;
    dir.write("package.json", c.manifest);
    dir.write("tools/cli/package.json", R"({"name":"cli"})");
    dir.write("tools/none/README.md", "");
    dir.write("apps/x/web/package.json", R"({"name":"web"})");
    auto packages = read_javascript_workspace(dir.path());
    if (packages) {
      EXPECT_EQ(names_and_paths(*packages), c.expected);
    } else {
      EXPECT_EQ(std::vector<std::string>{"error:" + packages.error().message}, c.expected);
    }
  }
}

TEST(PackageFinder, RootManifestFailures) {
  ScratchDir dir;
  auto missing = read_javascript_workspace(dir.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            fmt::format("package.json not found at {}", (dir.path() / "package.json").string()));

  dir.write("package.json", "");
  auto empty = read_javascript_workspace(dir.path());
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().message.find("unexpected end of input"), std::string::npos)
      << empty.error().message;

  dir.write("package.json", std::string(100000, '[') + std::string(100000, ']'));
  auto deep = read_javascript_workspace(dir.path());
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");

  dir.write("package.json", "{\"name\": \"caf\xe9\"}");
  auto latin1 = read_javascript_workspace(dir.path());
  ASSERT_FALSE(latin1);
  EXPECT_EQ(latin1.error().message, "stream did not contain valid UTF-8");
}

TEST(PackageFinder, NameFallsBackToTheDirectoryName) {
  ScratchDir dir;
  dir.write("my-app/package.json", R"({"name": 5, "dependencies": ["a"]})");
  auto packages = read_javascript_workspace(dir.path() / "my-app");
  ASSERT_TRUE(packages);
  EXPECT_EQ(names_and_paths(*packages), (std::vector<std::string>{"my-app@"}));
  EXPECT_TRUE(packages->front().dependencies.empty());

  auto unusable = read_package_from_json(".", ".", nlohmann::json::object());
  ASSERT_FALSE(unusable);
  EXPECT_EQ(unusable.error().message, "Package name not found and directory name unusable");
}

TEST(PackageFinder, PnpmFileForms) {
  const ManifestCase cases[] = {
      {"only negations: package.json decides", "packages:\n  - '!x'\n", {"r@"}},
      {"no packages key", "other: 1\n", {"r@"}},
      {"document marker only", "---\n", {"r@"}},
      {"null packages", "packages: ~\n", {"r@"}},
      {"member found", "packages: [tools/*]\n", {"cli@tools/cli"}},
      {"empty file", "", {"error:Failed to parse pnpm-workspace.yaml: EOF while parsing a value"}},
      {"comments only", "# nothing\n",
       {"error:Failed to parse pnpm-workspace.yaml: EOF while parsing a value"}},
  };
  for (const ManifestCase& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    ScratchDir dir;
    dir.write("package.json", R"({"name":"r"})");
    dir.write("pnpm-workspace.yaml", c.manifest);
    dir.write("tools/cli/package.json", R"({"name":"cli"})");
    auto packages = read_javascript_workspace(dir.path());
    if (packages) {
      EXPECT_EQ(names_and_paths(*packages), c.expected);
    } else {
      EXPECT_EQ(std::vector<std::string>{"error:" + packages.error().message}, c.expected);
    }
  }
}

TEST(PackageFinder, PnpmDuplicateKeysAndSecondDocumentsFail) {
  ScratchDir dir;
  dir.write("package.json", R"({"name":"r"})");
  dir.write("pnpm-workspace.yaml", "packages: [a]\npackages: [b]\n");
  auto packages = read_javascript_workspace(dir.path());
  ASSERT_FALSE(packages);
  EXPECT_TRUE(packages.error().message.starts_with(
      "Failed to parse pnpm-workspace.yaml: duplicate field `packages`"))
      << packages.error().message;

  dir.write("pnpm-workspace.yaml", "packages: [a]\n---\npackages: [b]\n");
  auto two_documents = read_javascript_workspace(dir.path());
  ASSERT_FALSE(two_documents);
  EXPECT_TRUE(two_documents.error().message.starts_with("Failed to parse pnpm-workspace.yaml: "))
      << two_documents.error().message;
}

TEST(JavaScriptScannerRoot, IsWorkspaceRoot) {
  const std::pair<std::string_view, bool> manifests[] = {
      {R"({"workspaces": null})", true},
      {R"({"workspaces": ["a/*"]})", true},
      {R"({"name": "x"})", false},
      {R"({"name": )", false},
      {R"(["workspaces"])", false},
  };
  JavaScriptScanner scanner;
  for (auto [manifest, expected] : manifests) {
    ScratchDir dir;
    dir.write("package.json", manifest);
    EXPECT_EQ(scanner.is_workspace_root(dir.path()), expected) << manifest;
  }
  ScratchDir pnpm;
  pnpm.write("pnpm-workspace.yaml", "");
  EXPECT_TRUE(scanner.is_workspace_root(pnpm.path()));
  ScratchDir none;
  EXPECT_FALSE(scanner.is_workspace_root(none.path()));
}

}  // namespace
}  // namespace vireloom::scanner::javascript::package_finder
