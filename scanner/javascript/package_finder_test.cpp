#include "scanner/javascript/package_finder.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "scanner/javascript/scanner.h"
#include "scanner/javascript/test_support.h"
#include "scanner/testing/unprivileged.h"

namespace vireloom::scanner::javascript::package_finder {
namespace {

using testing::describe_all;
using testing::fixture;
using testing::ScratchDir;
namespace fs = std::filesystem;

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

TEST(PackageFinder, WildcardMembersReachTwoLevelsAndSkipBrokenHiddenAndNodeModules) {
  auto packages = read_javascript_workspace(fixture("yarn"));
  ASSERT_TRUE(packages) << packages.error().message;
  // Listing order is the operating system's: compare as a set.
  std::vector<std::string> found = names_and_paths(*packages);
  std::ranges::sort(found);
  EXPECT_EQ(found, (std::vector<std::string>{"a@packages/a", "b@packages/b",
                                             "demo@packages/b/demo"}));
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
      {"trailing separators and dots name the same package, listed once",
       R"({"name":"r","workspaces":["tools/cli/","tools/cli/./","./tools//cli"]})",
       {"cli@tools/cli"}},
      {"member without manifest is skipped", R"({"name":"r","workspaces":["tools/none"]})",
       {"r@"}},
      {"wildcard outside the last component matches the names at its depth",
       R"({"name":"r","workspaces":["apps/*/web", "apps/y*/web"]})", {"web@apps/x/web"}},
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

TEST(PackageFinder, WildcardDepthAndTheBaseItself) {
  ScratchDir dir;
  dir.write("apps/package.json", R"({"name":"apps"})");
  dir.write("apps/x/web/package.json", R"({"name":"web"})");
  dir.write("apps/x/y/z/package.json", R"({"name":"z"})");
  dir.write("apps/x/y/z/deeper/package.json", R"({"name":"deeper"})");
  // The base and two levels below it; "**" lifts the limit.
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {"apps/*", {"apps@apps", "web@apps/x/web"}},
      {"apps/app-*", {"apps@apps", "web@apps/x/web"}},
      {"apps/**", {"apps@apps", "deeper@apps/x/y/z/deeper", "web@apps/x/web", "z@apps/x/y/z"}},
      // Every component after the base is matched: this names folders
      // called package.json.
      {"apps/**/package.json", {}},
  };
  for (const auto& [pattern, expected] : cases) {
    auto packages = resolve_workspace_member(dir.path(), pattern);
    ASSERT_TRUE(packages) << pattern;
    std::vector<std::string> found = names_and_paths(*packages);
    std::ranges::sort(found);  // listing order is the operating system's
    EXPECT_EQ(found, expected) << pattern;
  }
}

TEST(PackageFinder, RecursivePatternsMatchEveryComponentBelowTheirBase) {
  ScratchDir dir;
  dir.write("package.json", R"({"name":"r"})");
  dir.write("packages/package.json", R"({"name":"packages"})");
  dir.write("packages/core/package.json", R"({"name":"core"})");
  dir.write("packages/integrations/react/package.json", R"({"name":"react"})");
  dir.write("packages/integrations/react/test/fixtures/basic/package.json", R"({"name":"basic"})");
  dir.write("packages/integrations/react/node_modules/dep/package.json", R"({"name":"dep"})");
  dir.write("apps/one/web/package.json", R"({"name":"web-one"})");
  dir.write("apps/two/deeper/web/package.json", R"({"name":"web-two"})");
  dir.write("apps/two/api/package.json", R"({"name":"api"})");
  const std::vector<std::string> below_packages = {
      "basic@packages/integrations/react/test/fixtures/basic", "core@packages/core",
      "react@packages/integrations/react"};
  const std::vector<std::string> webs = {"web-one@apps/one/web", "web-two@apps/two/deeper/web"};
  // "**" stands for any number of folders (none included) wherever it stands,
  // "*" for any run of characters within one name; node_modules is never
  // entered.
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {"packages/**/*", below_packages},
      {"./packages/**/*", below_packages},
      {"packages/*/**", below_packages},
      {"packages/**/fixtures/*", {"basic@packages/integrations/react/test/fixtures/basic"}},
      {"packages/**/re*", {"react@packages/integrations/react"}},
      {"apps/**/web", webs},
      {"**/web", webs},
      {"apps/**/web/**", webs},
      {"missing/**/*", {}},
  };
  for (const auto& [pattern, expected] : cases) {
    auto packages = resolve_workspace_member(dir.path(), pattern);
    ASSERT_TRUE(packages) << pattern;
    std::vector<std::string> found = names_and_paths(*packages);
    std::ranges::sort(found);  // listing order is the operating system's
    EXPECT_EQ(found, expected) << pattern;
  }

  // The manifest's "workspaces" reads them alike, negated entries included.
  dir.write("package.json", R"({"name":"r","workspaces":["apps/**/web","!apps/two/**"]})");
  auto packages = read_javascript_workspace(dir.path());
  ASSERT_TRUE(packages) << packages.error().message;
  EXPECT_EQ(names_and_paths(*packages), std::vector<std::string>{"web-one@apps/one/web"});
}

TEST(PackageFinder, MemberListsAsThePackageManagersReadThem) {
  struct Case {
    std::string_view name;
    std::string_view pnpm;      // the pnpm file, or none
    std::string_view manifest;  // the root manifest
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"pnpm: negations apply after every positive entry",
       "packages: ['!examples/vue/nuxt*', 'packages/*', 'examples/vue/*']", R"({"name":"r"})",
       {"a@packages/a", "db@packages/core/db", "auth@packages/core/auth",
        "basic@examples/vue/basic"}},
      {"manifest: a negation takes away what came before it, a later entry adds back", "",
       R"({"name":"r","workspaces":["examples/vue/*","!examples/vue/**","examples/vue/nuxt-demo","packages/*","!packages/core/*"]})",
       {"nuxt-demo@examples/vue/nuxt-demo", "a@packages/a"}},
      {"a negation covers the folders below the ones it matches", "",
       R"({"name":"r","workspaces":["examples/minimal/*","examples/minimal","!examples/minimal"]})",
       {}},
      {"a wildcard before the last segment", "",
       R"({"name":"r","workspaces":["apps/*","packages/*/*"]})",
       // The last segment names the folders within two levels of those the
       // others reach, as a last wildcard segment always has: packages/a too.
       {"web@apps/web", "a@packages/a", "db@packages/core/db", "auth@packages/core/auth"}},
      {"\"?\" is a wildcard too", "", R"({"name":"r","workspaces":["packages/????/*"]})",
       {"db@packages/core/db", "auth@packages/core/auth"}},
      {"a folder reached twice is one member, listed where first reached",
       "packages: ['examples/*', 'examples/minimal/*', 'packages/a', 'packages/*']",
       R"({"name":"r"})",
       {"basic@examples/vue/basic", "nuxt-demo@examples/vue/nuxt-demo",
        "examples-minimal@examples/minimal", "client@examples/minimal/client",
        "server@examples/minimal/server", "a@packages/a", "db@packages/core/db",
        "auth@packages/core/auth"}},
      {"dot segments name hidden folders; a wildcard does not", "",
       R"({"name":"r","workspaces":["examples/.*/*","examples/*",".config/tool"]})",
       {"ssg@examples/.test/ssg", "basic@examples/vue/basic", "nuxt-demo@examples/vue/nuxt-demo",
        "examples-minimal@examples/minimal", "client@examples/minimal/client",
        "server@examples/minimal/server", "tool@.config/tool"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    ScratchDir dir;
    dir.write("package.json", c.manifest);
    if (!c.pnpm.empty()) dir.write("pnpm-workspace.yaml", c.pnpm);
    dir.write("packages/a/package.json", R"({"name":"a"})");
    dir.write("packages/core/db/package.json", R"({"name":"db"})");
    dir.write("packages/core/auth/package.json", R"({"name":"auth"})");
    dir.write("apps/web/package.json", R"({"name":"web"})");
    dir.write("examples/vue/basic/package.json", R"({"name":"basic"})");
    dir.write("examples/vue/nuxt-demo/package.json", R"({"name":"nuxt-demo"})");
    dir.write("examples/minimal/package.json", R"({"name":"examples-minimal"})");
    dir.write("examples/minimal/server/package.json", R"({"name":"server"})");
    dir.write("examples/minimal/client/package.json", R"({"name":"client"})");
    dir.write("examples/.test/ssg/package.json", R"({"name":"ssg"})");
    dir.write(".config/tool/package.json", R"({"name":"tool"})");
    auto packages = read_javascript_workspace(dir.path());
    ASSERT_TRUE(packages) << packages.error().message;
    std::vector<std::string> found = names_and_paths(*packages);
    std::vector<std::string> expected = c.expected;
    if (expected.empty()) expected = {"r@"};  // nothing found: the root package
    // Within one folder listing order is the operating system's: compare
    // sorted where a walk lists siblings.
    std::ranges::sort(found);
    std::ranges::sort(expected);
    EXPECT_EQ(found, expected);
  }
}

TEST(PackageFinder, ReachedTwiceKeepsTheFirstPlace) {
  ScratchDir dir;
  dir.write("package.json", R"({"name":"r","workspaces":["packages/b","packages/*","packages/b"]})");
  dir.write("packages/a/package.json", R"({"name":"a"})");
  dir.write("packages/b/package.json", R"({"name":"b"})");
  auto packages = read_javascript_workspace(dir.path());
  ASSERT_TRUE(packages) << packages.error().message;
  std::vector<std::string> found = names_and_paths(*packages);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found.front(), "b@packages/b");
  EXPECT_EQ(found.back(), "a@packages/a");
}

TEST(PackageFinder, OnlyTheFoldersAPatternNamesKeepHiddenNames) {
  const std::optional<std::vector<std::string>> ignore = std::vector<std::string>{"legacy"};
  const std::pair<std::string_view, bool> cases[] = {
      {"examples/.test/ssg", false}, {".config/tool", false}, {"packages/dist/x", true},
      {"packages/legacy/x", true},   {"packages/a", false},   {"", false},
  };
  for (const auto& [path, excluded] : cases) {
    const BuildingBlock package = BuildingBlock::with_path(
        "p", std::string(path), BuildingBlockKind::Package, Language::JavaScript);
    EXPECT_EQ(excluded_member(package, ignore), excluded) << path;
  }
}

TEST(PackageFinder, UnreadableDirectoryUnderAWildcardFailsWithTheWalkersText) {
  ScratchDir dir;
  dir.write("package.json", R"({"name":"r","workspaces":["tools/cli","packages/*"]})");
  dir.write("tools/cli/package.json", R"({"name":"cli"})");
  dir.write("packages/a/package.json", R"({"name":"a"})");
  dir.write("packages/locked/x/package.json", R"({"name":"x"})");
  // Others may pass through the directory but not list it.
  std::filesystem::permissions(dir.path() / "packages" / "locked",
                               std::filesystem::perms::owner_all |
                                   std::filesystem::perms::others_exec);
  const auto check = [&]() -> std::string {
    auto packages = read_javascript_workspace(dir.path());
    if (packages) return "discovery succeeded";
    const std::string expected = fmt::format(
        "IO error for operation on {}: Permission denied (os error 13)",
        (dir.path() / "packages" / "locked").string());
    return packages.error().message == expected ? "" : packages.error().message;
  };
  EXPECT_EQ(scanner::testing::run_unprivileged(check), "");
}

TEST(PackageFinder, RootManifestFailures) {
  ScratchDir dir;
  auto missing = read_javascript_workspace(dir.path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            fmt::format("package.json not found at {}", (dir.path() / "package.json").string()));

  dir.write("package.json", "{\"name\": \"caf\xe9\"}");
  auto latin1 = read_javascript_workspace(dir.path());
  ASSERT_FALSE(latin1);
  EXPECT_EQ(latin1.error().message, "Failed to read " + (dir.path() / "package.json").string() +
                                        ": stream did not contain valid UTF-8");
}

// A broken manifest reads like every other JSON failure of the system: the
// JSON reader's own words and position, after the manifest's path.
TEST(PackageFinder, RootManifestJsonErrorsInTheReadersWords) {
  const std::pair<std::string, std::string_view> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n", "EOF while parsing a value at line 2 column 0"},
      {"{\"name\": }", "expected value at line 1 column 10"},
      {"{\"name\":\"r\"} x", "trailing characters at line 1 column 14"},
      {"{\"name\":\"r\",}", "trailing comma at line 1 column 13"},
      {"{\n  \"name\": \"r\"\n  \"x\": 1\n}", "expected `,` or `}` at line 3 column 3"},
      // One byte-order mark at the start is skipped; a second one, or one
      // after other text, is no JSON.
      {"\xef\xbb\xbf\xef\xbb\xbf{}", "expected value at line 1 column 1"},
      {" \xef\xbb\xbf{}", "expected value at line 1 column 2"},
      {"{\"name\": tru}", "expected ident at line 1 column 13"},
      {"{\"v\": 1e400}", "number out of range at line 1 column 11"},
      {"{\"v\": 18446744073709551616}", ""},
      {"{\"name\": \"\\ud800\"}", "unexpected end of hex escape at line 1 column 16"},
      {std::string(127, '[') + std::string(127, ']'), ""},
      {std::string(100000, '[') + std::string(100000, ']'),
       "recursion limit exceeded at line 1 column 128"},
      {"[{\"a\":\"[[[[\"}, " + std::string(127, '[') + "x",
       "recursion limit exceeded at line 1 column 142"},
      {"[1 " + std::string(200, '['), "expected `,` or `]` at line 1 column 4"},
      // The bracket that would go too deep is itself out of place.
      {std::string(126, '[') + "{[", "key must be a string at line 1 column 128"},
      {std::string(126, '[') + "\n" + std::string(5, '['), "recursion limit exceeded at line 2 column 2"},
  };
  for (const auto& [manifest, expected] : cases) {
    SCOPED_TRACE(manifest.substr(0, 40));
    ScratchDir dir;
    dir.write("package.json", manifest);
    auto packages = read_javascript_workspace(dir.path());
    if (expected.empty()) {
      EXPECT_TRUE(packages) << packages.error().message;
      continue;
    }
    ASSERT_FALSE(packages);
    EXPECT_EQ(packages.error().message,
              fmt::format("Failed to parse {}: {}", (dir.path() / "package.json").string(), expected));
  }
}

TEST(PackageFinder, RepeatedManifestKeysKeepTheirLastValue) {
  ScratchDir dir;
  dir.write("package.json",
            R"({"name": "first", "dependencies": {"a": "1"}, "name": "second",
                "dependencies": {"zod": "1", "b": "2"}})");
  auto packages = read_javascript_workspace(dir.path());
  ASSERT_TRUE(packages) << packages.error().message;
  EXPECT_EQ(names_and_paths(*packages), (std::vector<std::string>{"second@"}));
  EXPECT_EQ(describe_all(packages->front().dependencies),
            (std::vector<std::string>{"b|-|b", "zod|-|zod"}));
}

TEST(PackageFinder, NameFallsBackToTheDirectoryName) {
  ScratchDir dir;
  dir.write("my-app/package.json", R"({"name": 5, "dependencies": ["a"]})");
  auto packages = read_javascript_workspace(dir.path() / "my-app");
  ASSERT_TRUE(packages);
  EXPECT_EQ(names_and_paths(*packages), (std::vector<std::string>{"my-app@"}));
  EXPECT_TRUE(packages->front().dependencies.empty());

  // However the folder's path is written, the name is the folder's own.
  const fs::path here = fs::current_path();
  const std::pair<fs::path, std::string> spellings[] = {
      {".", here.filename().string()},
      {"./", here.filename().string()},
      {"..", here.parent_path().filename().string()},
      {dir.path() / "my-app" / ".", "my-app"},
      {dir.path() / "my-app" / "sub" / "..", "my-app"},
  };
  for (const auto& [directory, name] : spellings) {
    auto package = read_package_from_json(directory, directory, nlohmann::json::object());
    ASSERT_TRUE(package) << directory << ": " << package.error().message;
    EXPECT_EQ(package->name, name) << directory;
    EXPECT_EQ(package->path, "") << directory;
  }

  auto unusable = read_package_from_json("/", "/", nlohmann::json::object());
  ASSERT_FALSE(unusable);
  EXPECT_EQ(unusable.error().message, "Package name not found and directory name unusable");
}

TEST(PackageFinder, ManifestsStartingWithAByteOrderMarkAreRead) {
  // Node and the package managers read a manifest saved with a UTF-8 mark.
  ScratchDir dir;
  dir.write("package.json", "\xef\xbb\xbf{\"name\":\"root\",\"workspaces\":[\"packages/*\"]}");
  dir.write("packages/a/package.json", "{\"name\":\"a\"}");
  dir.write("packages/b/package.json", "\xef\xbb\xbf{\"name\":\"b\",\"dependencies\":{\"a\":\"1\"}}");
  auto packages = read_javascript_workspace(dir.path());
  ASSERT_TRUE(packages) << packages.error().message;
  std::vector<std::string> found = names_and_paths(*packages);
  std::ranges::sort(found);  // the walk keeps the operating system's listing order
  EXPECT_EQ(found, (std::vector<std::string>{"a@packages/a", "b@packages/b"}));
  EXPECT_TRUE(JavaScriptScanner().is_workspace_root(dir.path()));
  const std::optional<BuildingBlock> root = workspace_root_package(dir.path(), *packages);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, "root");
}

TEST(PackageFinder, WorkspaceRootPackageBesideItsMembers) {
  ScratchDir dir;
  dir.write("package.json", R"({"name": "mono", "workspaces": ["packages/*"],
                                "devDependencies": {"tinybench": "2"}})");
  dir.write("packages/a/package.json", R"({"name": "a"})");
  auto members = read_javascript_workspace(dir.path());
  ASSERT_TRUE(members) << members.error().message;
  // The members are found as before; the root follows them with its manifest.
  EXPECT_EQ(names_and_paths(*members), (std::vector<std::string>{"a@packages/a"}));
  std::optional<BuildingBlock> own = workspace_root_package(dir.path(), *members);
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->name + "@" + own->path, "mono@");
  EXPECT_EQ(describe_all(own->dependencies), (std::vector<std::string>{"tinybench|-|tinybench"}));

  // None when a package of its name is there: the root read alone, or a
  // member named like it.
  dir.write("packages/b/package.json", R"({"name": "mono"})");
  members = read_javascript_workspace(dir.path());
  ASSERT_TRUE(members) << members.error().message;
  EXPECT_FALSE(workspace_root_package(dir.path(), *members).has_value());
  ScratchDir single;
  single.write("package.json", R"({"name": "solo"})");
  auto alone = read_javascript_workspace(single.path());
  ASSERT_TRUE(alone) << alone.error().message;
  EXPECT_FALSE(workspace_root_package(single.path(), *alone).has_value());

  // A root manifest that cannot be read gives none rather than an error.
  ScratchDir broken;
  broken.write("package.json", "{");
  EXPECT_FALSE(workspace_root_package(broken.path(), *members).has_value());
}

TEST(PackageFinder, PnpmFileForms) {
  const ManifestCase cases[] = {
      {"only negations: package.json decides", "packages:\n  - '!x'\n", {"r@"}},
      {"members that find nothing: package.json decides",
       "packages: [missing/*, tools/none]\n", {"r@"}},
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
