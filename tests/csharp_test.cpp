// End-to-end tests of the C# scanner: the real program over .NET fixture
// trees, alone, beside JavaScript and nested in a JavaScript repository.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using vireloom::testing::TempDir;
using vireloom::testing::contains;
using nlohmann::json;
using vireloom::testing::RunResult;
using vireloom::testing::run_vireloom;

const fs::path kFixtures = fs::path(VIRELOOM_FIXTURES) / "csharp";

std::string fixture(const std::string& name) { return (kFixtures / name).string(); }

json expected_document(const std::string& name) {
  std::ifstream in(kFixtures / "expected" / name);
  return json::parse(in);
}

// "name@path kind" of every block, depth first, indented by depth.
void outline(const json& block, std::string& out, int depth) {
  out += std::string(static_cast<std::size_t>(depth) * 2, ' ');
  out += block["name"].get<std::string>() + "@" + block["path"].get<std::string>() + " " +
         block["kind"].get<std::string>() + "\n";
  for (const json& child : block["children"]) outline(child, out, depth + 1);
}

std::string outline(const json& document) {
  std::string out;
  for (const json& root : document["roots"]) outline(root, out, 0);
  return out;
}

// The outline with each block's references as "package:module_path" (":-"
// for none), the form the resolution tests compare.
void outline_with_references(const json& block, std::string& out, int depth) {
  out += std::string(static_cast<std::size_t>(depth) * 2, ' ');
  out += block["name"].get<std::string>() + "@" + block["path"].get<std::string>();
  for (const json& reference : block["dependencies"]) {
    out += " " + reference["package"].get<std::string>() + ":" +
           (reference["module_path"].is_null() ? "-" : reference["module_path"].get<std::string>());
  }
  out += "\n";
  for (const json& child : block["children"]) outline_with_references(child, out, depth + 1);
}

std::string outline_with_references(const std::string& scan_output) {
  const json document = json::parse(scan_output);
  std::string out;
  for (const json& root : document["roots"]) outline_with_references(root, out, 0);
  return out;
}

TEST(CSharpCommands, ScanPrintsTheSolutionDocument) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-q", "-l", "csharp", "-p", fixture("sln"), "scan"},
        std::vector<std::string>{"-q", "-p", fixture("sln"), "scan"}}) {
    const RunResult result = run_vireloom(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(json::parse(result.out), expected_document("sln.json"));
  }
}

TEST(CSharpCommands, CheckoutBelowBuildFolderNamesScansTheSame) {
  TempDir dir;
  const fs::path root = dir.path() / "obj" / "bin" / "shop";
  fs::create_directories(root);
  fs::copy(kFixtures / "sln", root, fs::copy_options::recursive);
  const RunResult result = run_vireloom({"-q", "-l", "csharp", "-p", root.string(), "scan"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(json::parse(result.out), expected_document("sln.json"));
}

TEST(CSharpCommands, TwoProjectsOfOneNameKeepTheirOwnFiles) {
  const RunResult result = run_vireloom({"-q", "-l", "csharp", "-p", fixture("same-name"), "scan"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(json::parse(result.out), expected_document("same-name.json"));
}

TEST(CSharpCommands, EveryDiscoveryForm) {
  struct Case {
    std::string fixture;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"slnx",
       "Web@src/Web Module\n"
       "  Store@src/Web/Store Package\n"
       "    Web@src/Web/Store/Web Package\n"
       "      Home@src/Web/Store/Web/Home Class\n"
       "Shared@lib/Shared Module\n"
       "  Store@lib/Shared/Store Package\n"
       "    Shared@lib/Shared/Store/Shared Package\n"
       "      Money@lib/Shared/Store/Shared/Money Class\n"},
      {"folder",
       "Deep@a/b/c/d Module\n"
       "Cli@apps/Cli Module\n"
       "  Tools@apps/Cli/Tools Package\n"
       "    Cli@apps/Cli/Tools/Cli Package\n"
       "      Main@apps/Cli/Tools/Cli/Main Class\n"
       "Text@libs/Text Module\n"
       "  Tools@libs/Text/Tools Package\n"
       "    Text@libs/Text/Tools/Text Package\n"
       "      Formatting@libs/Text/Tools/Text/Formatting Package\n"
       "        Formatter@libs/Text/Tools/Text/Formatting/Formatter Class\n"},
      {"namespaces",
       "Forms@ Module\n"
       "  Outer@Outer Package\n"
       "    Inner@Outer/Inner Package\n"
       "      Block@Outer/Inner/Block Class\n"
       "      FileScoped@Outer/Inner/FileScoped Class\n"
       "    Spaced@Outer/Spaced Package\n"
       "      Deep@Outer/Spaced/Deep Package\n"
       "        Spaced@Outer/Spaced/Deep/Spaced Class\n"
       "  Second@Second Package\n"
       "    Two@Second/Two Class\n"
       "    Two@Second/Two Class\n"
       "  default@default Package\n"
       "    Loose@default/Loose Class\n"},
      // The namespace AcmeCorp does not begin with the project path Acme.
      {"prefix",
       "Acme@Acme Module\n"
       "  Acme@Acme Package\n"
       "    Inner@Acme/Inner Package\n"
       "      Inner@Acme/Inner/Inner Class\n"
       "  AcmeCorp@Acme/AcmeCorp Package\n"
       "    Web@Acme/AcmeCorp/Web Package\n"
       "      Web@Acme/AcmeCorp/Web/Web Class\n"},
      // The solution names no readable project; the walk finds the one
      // readable project file, whose latin-1 source is read with U+FFFD for
      // the stray byte and gives its class like any other.
      {"malformed",
       "Good@Good Module\n"
       "  Good@Good Package\n"
       "    Latin1@Good/Latin1 Class\n"
       "  default@Good/default Package\n"
       "    Broken@Good/default/Broken Class\n"
       "    Partial@Good/default/Partial Class\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = run_vireloom({"-q", "-l", "csharp", "-p", fixture(c.fixture), "scan"});
    EXPECT_EQ(result.status, 0) << c.fixture << ": " << result.err;
    EXPECT_EQ(outline(json::parse(result.out)), c.expected) << c.fixture;
  }
}

TEST(CSharpCommands, IgnorePathsLeaveSourceFoldersOut) {
  const RunResult result =
      run_vireloom({"-q", "-l", "csharp", "-p", fixture("sln"), "-i", "Models,Controllers", "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(outline(json::parse(result.out)),
            "Core@src/Core Module\n"
            "  Acme@src/Core/Acme Package\n"
            "    Core@src/Core/Acme/Core Package\n"
            "      Settings@src/Core/Acme/Core/Settings Class\n"
            "      Services@src/Core/Acme/Core/Services Package\n"
            "        UserService@src/Core/Acme/Core/Services/UserService Class\n"
            "Api@src/Api Module\n"
            "  default@src/Api/default Package\n"
            "    Program@src/Api/default/Program Class\n");
}

TEST(CSharpCommands, UsingsBecomeProjectReferences) {
  const RunResult result = run_vireloom({"-q", "-l", "csharp", "-p", fixture("folder"), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  const json document = json::parse(result.out);
  const json& cli = document["roots"][1];
  ASSERT_EQ(cli["name"], "Cli");
  // The project reference stays, the outside package is dropped.
  EXPECT_EQ(cli["dependencies"],
            json::parse(R"([{"package":"Text","module_path":null,"item":"Text"}])"));
  const json& main = cli["children"][0]["children"][0]["children"][0];
  ASSERT_EQ(main["name"], "Main");
  EXPECT_EQ(main["dependencies"], json::parse(R"([
    {"package":"Text","module_path":"Tools::Text","item":"Text"},
    {"package":"Text","module_path":"Tools::Text::Formatting","item":"Formatting"}])"));
}

TEST(CSharpCommands, OutsideEntriesAreSkippedWithWarnings) {
  const RunResult result = run_vireloom({"-l", "csharp", "-p", fixture("outside"), "scan"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(outline(json::parse(result.out)),
            "Inner@src/Inner Module\n"
            "  Inner@src/Inner/Inner Package\n"
            "    Inner@src/Inner/Inner/Inner Class\n");
  for (const std::string line :
       {" WARN Skipping solution entry \"../outside-target/Other/Other.csproj\": it leads outside "
        "the scanned root\n",
        " WARN Skipping solution entry \"src/../../outside-target/Other/Other.csproj\": it leads "
        "outside the scanned root\n"}) {
    EXPECT_TRUE(contains(result.err, line)) << result.err;
  }
  // A project reference reads nothing where it leads: it is not warned about.
  EXPECT_FALSE(contains(result.err, "project reference")) << result.err;
  EXPECT_FALSE(contains(result.out, "Secret"));
}

// The namespace a using names belongs to the project with most files in it,
// counted over every file; a namespace no file declares comes from outside,
// also when it shares its root with the workspace or a segment with a
// project's name.
TEST(CSharpCommands, UsingsGoToTheProjectThatOwnsTheNamespace) {
  const RunResult result = run_vireloom({"-q", "-l", "csharp", "-p", fixture("owners"), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const json document = json::parse(result.out);
  const json& web = document["roots"][2];
  ASSERT_EQ(web["name"], "Web");
  EXPECT_EQ(web["dependencies"],
            json::parse(R"([{"package":"Server","module_path":null,"item":"Server"}])"));
  const json& program = web["children"][0]["children"][0]["children"][0];
  ASSERT_EQ(program["name"], "Program");
  EXPECT_EQ(program["dependencies"], json::parse(R"([
    {"package":"Server","module_path":"Shop::Server::Middleware","item":"Middleware"},
    {"package":"Server","module_path":"Shop::Server::Startup","item":"Startup"}])"));
  const RunResult cycles = run_vireloom({"-q", "-p", fixture("owners"), "check-circles", "--ci"});
  EXPECT_EQ(cycles.status, 0) << cycles.out;
}

// A nested solution referring to a sibling solution's projects, with the
// Include attribute after a Condition: the references stay, unwarned, in the
// nested scan and when the folder is scanned by itself.
TEST(CSharpCommands, ProjectReferencesAboveANestedRootAreKept) {
  const RunResult result = run_vireloom({"-p", fixture("siblings"), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_FALSE(contains(result.err, "WARN")) << result.err;
  const json document = json::parse(result.out);
  const json& tools = document["roots"][1]["children"][1];
  ASSERT_EQ(tools["name"], "tools");
  const json& gen = tools["children"][0];
  ASSERT_EQ(gen["name"], "Gen");
  EXPECT_EQ(gen["dependencies"], json::parse(R"([
    {"package":"Core","module_path":null,"item":"Core"},
    {"package":"Data","module_path":null,"item":"Data"}])"));

  const RunResult direct =
      run_vireloom({"-l", "csharp", "-p", fixture("siblings") + "/tools", "scan"});
  ASSERT_EQ(direct.status, 0) << direct.err;
  EXPECT_FALSE(contains(direct.err, "WARN")) << direct.err;
  EXPECT_EQ(outline(json::parse(direct.out)),
            "Gen@Gen Module\n"
            "  Tools@Gen/Tools Package\n"
            "    Gen@Gen/Tools/Gen Package\n"
            "      Generator@Gen/Tools/Gen/Generator Class\n");
}

// A using inside a namespace names what C# finds from the enclosing
// namespaces outward; every namespace a file declares is known, nested ones
// joined, and the class goes under the first that holds a type.
TEST(CSharpCommands, UsingsInsideNamespacesResolveFromTheEnclosingOnes) {
  const RunResult result = run_vireloom({"-q", "-l", "csharp", "-p", fixture("scoped"), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(outline_with_references(result.out),
            "Courier@Courier\n"
            "  Acme@Courier/Acme\n"
            "    Courier@Courier/Acme/Courier\n"
            "      Dispatch@Courier/Acme/Courier/Dispatch\n"
            "      Routing@Courier/Acme/Courier/Routing\n"
            "        Route@Courier/Acme/Courier/Routing/Route\n"
            "Tests@Tests Courier:-\n"
            "  Acme@Tests/Acme\n"
            "    Tests@Tests/Acme/Tests\n"
            "      DispatchTests@Tests/Acme/Tests/DispatchTests Courier:Acme::Courier "
            "Courier:Acme::Courier::Routing\n"
            "      LetterTests@Tests/Acme/Tests/LetterTests Courier:Acme::Mail\n");
  const RunResult impact = run_vireloom({"-q", "-l", "csharp", "-p", fixture("scoped"),
                                         "would-create-cycle", "--from", "Courier", "--to", "Tests",
                                         "--ci"});
  EXPECT_EQ(impact.status, 1) << impact.out << impact.err;
}

// A namespace two projects declare goes to the one the using project
// references, not to the one with more files that it cannot see.
TEST(CSharpCommands, ASharedNamespaceGoesToTheReferencedProject) {
  const RunResult result = run_vireloom({"-q", "-l", "csharp", "-p", fixture("shared"), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  const json document = json::parse(result.out);
  const json& app = document["roots"][0];
  ASSERT_EQ(app["name"], "App");
  EXPECT_EQ(app["dependencies"],
            json::parse(R"([{"package":"Small","module_path":null,"item":"Small"}])"));
  const json& program = app["children"][0]["children"][0]["children"][0];
  ASSERT_EQ(program["name"], "Program");
  EXPECT_EQ(program["dependencies"],
            json::parse(R"([{"package":"Small","module_path":"Acme::Shared","item":"Shared"}])"));
  struct Case {
    std::string from;
    int status;  // 1: the edge would close a loop
  };
  for (const Case& c : {Case{"Small", 1}, Case{"Big", 0}}) {
    const RunResult impact = run_vireloom({"-q", "-l", "csharp", "-p", fixture("shared"),
                                           "would-create-cycle", "--from", c.from, "--to", "App",
                                           "--ci"});
    EXPECT_EQ(impact.status, c.status) << c.from << ": " << impact.out << impact.err;
  }
}

// Projects in folders of their own with no solution above them: each folder
// is a root of its own, and a using in one finds the namespaces of the other.
TEST(CSharpCommands, UsingsResolveAcrossSeparateProjectFolders) {
  const std::string expected =
      "Acme.Core@src/Acme.Core\n"
      "  Acme@src/Acme.Core/Acme\n"
      "    Core@src/Acme.Core/Acme/Core\n"
      "      Routing@src/Acme.Core/Acme/Core/Routing\n"
      "        Router@src/Acme.Core/Acme/Core/Routing/Router\n"
      "Acme.Core.Tests@tests/Acme.Core.Tests Acme.Core:-\n"
      "  Acme@tests/Acme.Core.Tests/Acme\n"
      "    Core@tests/Acme.Core.Tests/Acme/Core\n"
      "      Tests@tests/Acme.Core.Tests/Acme/Core/Tests\n"
      "        RouterTests@tests/Acme.Core.Tests/Acme/Core/Tests/RouterTests "
      "Acme.Core:Acme::Core::Routing\n";
  const RunResult result = run_vireloom({"-q", "-l", "csharp", "-p", fixture("separate"), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(outline_with_references(result.out), expected);

  // The same with a solution in src listing the test project beside it: the
  // entry leaves the solution's folder, not the scanned one, so it is no
  // warning; the test folder is a root of its own.
  const RunResult split = run_vireloom({"-l", "csharp", "-p", fixture("split-solution"), "scan"});
  ASSERT_EQ(split.status, 0) << split.err;
  EXPECT_FALSE(contains(split.err, "WARN")) << split.err;
  const json document = json::parse(split.out);
  ASSERT_EQ(document["roots"].size(), 2u);
  EXPECT_EQ(document["roots"][0]["name"], "src");
  json flattened = json::parse(split.out);
  flattened["roots"] = document["roots"][0]["children"];
  flattened["roots"].push_back(document["roots"][1]);
  EXPECT_EQ(outline_with_references(flattened.dump()), expected);

  // Scanned by itself, the solution's folder is the scanned root: the entry
  // does lead out of it.
  const RunResult src =
      run_vireloom({"-l", "csharp", "-p", fixture("split-solution") + "/src", "scan"});
  ASSERT_EQ(src.status, 0) << src.err;
  EXPECT_TRUE(contains(src.err, " WARN Skipping solution entry "
                                "\"../tests/Acme.Core.Tests/Acme.Core.Tests.csproj\": it leads "
                                "outside the scanned root\n"))
      << src.err;
}

// In a nested scan an entry that leaves the folder the scan started from is
// still skipped with the warning.
TEST(CSharpCommands, ANestedSolutionEntryLeavingTheScannedFolderWarns) {
  TempDir dir;
  const fs::path top = dir.path() / "top";
  fs::create_directories(top / "sub" / "Sub");
  fs::create_directories(dir.path() / "away" / "Away");
  std::ofstream(top / "sub" / "Sub.sln")
      << "Project(\"{9A19103F-16F7-4668-BE54-9A1E7A4F7556}\") = \"Sub\", \"Sub\\Sub.csproj\", \"{1}\"\n"
      << "Project(\"{9A19103F-16F7-4668-BE54-9A1E7A4F7556}\") = \"Away\", "
         "\"..\\..\\away\\Away\\Away.csproj\", \"{2}\"\n";
  std::ofstream(top / "sub" / "Sub" / "Sub.csproj") << "<Project></Project>\n";
  std::ofstream(dir.path() / "away" / "Away" / "Away.csproj") << "<Project></Project>\n";
  const RunResult result = run_vireloom({"-l", "csharp", "-p", top.string(), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.err, " WARN Skipping solution entry "
                                   "\"../../away/Away/Away.csproj\": it leads outside the scanned "
                                   "root\n"))
      << result.err;
  EXPECT_EQ(outline(json::parse(result.out)), "sub@sub Workspace\n  Sub@sub/Sub Module\n");
}

TEST(CSharpCommands, BesideJavaScriptEachLanguageIsAGroup) {
  const RunResult result = run_vireloom({"-q", "-p", fixture("mixed"), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(outline(json::parse(result.out)),
            "javascript@ Workspace\n"
            "  web@ Package\n"
            "    web@web Directory\n"
            "      api@web/api.js Module\n"
            "      page@web/page.js Module\n"
            "csharp@ Workspace\n"
            "  Api@Api Module\n"
            "    Api@Api Package\n"
            "      Endpoints@Api/Endpoints Class\n");
}

TEST(CSharpCommands, SolutionNestedInAJavaScriptRepository) {
  const RunResult result = run_vireloom({"-q", "-p", fixture("nested"), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(outline(json::parse(result.out)),
            "javascript@ Workspace\n"
            "  site@ Package\n"
            "    index@index.js Module\n"
            "csharp@ Workspace\n"
            "  tools@tools Workspace\n"
            "    Gen@tools/Gen Module\n"
            "      Tools@tools/Gen/Tools Package\n"
            "        Gen@tools/Gen/Tools/Gen Package\n"
            "          Generator@tools/Gen/Tools/Gen/Generator Class\n");
}

TEST(CSharpCommands, CircularDependencyBetweenProjects) {
  const RunResult found = run_vireloom({"-q", "-p", fixture("cycle"), "check-circles", "--ci"});
  EXPECT_EQ(found.status, 1);
  EXPECT_TRUE(contains(found.out, "- Billing → Orders → Billing (cross-package)")) << found.out;
  const RunResult clean = run_vireloom({"-q", "-p", fixture("folder"), "check-circles", "--ci"});
  EXPECT_EQ(clean.status, 0) << clean.out;
}

TEST(CSharpCommands, SolutionWithoutProjectsFailsTheScan) {
  TempDir dir;
  std::ofstream(dir.path() / "Empty.sln") << "Microsoft Visual Studio Solution File\n";
  const RunResult result = run_vireloom({"-l", "csharp", "-p", dir.path().string(), "scan"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(contains(result.err, "ERROR Error scanning workspace: No .sln or .csproj found at " +
                                       dir.path().string()))
      << result.err;
}


constexpr const char* kNoReferencesFound =
    "No references found. Either the dependency does not exist, or the endpoints did not match any "
    "scanned module (endpoints are `pkg::module` prefixes; the package segment may be omitted).\n";

// A plain using names a namespace: one that no file of the workspace declares,
// nor any namespace below it, comes from a package, even when it shares the
// solution's prefix. A static or alias using may name a type and still goes
// through the type's namespace.
TEST(CSharpCommands, APackageUnderTheSolutionsPrefixIsOutside) {
  const RunResult circles =
      run_vireloom({"-q", "-p", fixture("package-prefix"), "check-circles", "--ci"});
  EXPECT_EQ(circles.status, 0) << circles.out;
  EXPECT_EQ(circles.out, "# Circular Dependencies\n\nNo circular dependencies found.\n");
  const RunResult scan = run_vireloom({"-q", "-p", fixture("package-prefix"), "scan"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(outline_with_references(scan.out),
            "Lib@Lib\n"
            "  Acme@Lib/Acme\n"
            "    Core@Lib/Acme/Core\n"
            "      Store@Lib/Acme/Core/Store\n"
            "App@App Lib:-\n"
            "  Acme@App/Acme\n"
            "    Web@App/Acme/Web\n"
            "      Checkout@App/Acme/Web/Checkout Lib:Acme::Core::Store\n"
            "      Page@App/Acme/Web/Page Lib:Acme::Core\n");
}

// A namespace that only projects the using project does not reach declare
// (a gRPC client generated from another service's proto) is satisfied from
// outside; a project that declares no reference at all keeps going to the
// declaring project.
TEST(CSharpCommands, ANamespaceOnlyUnreferencedProjectsDeclareIsOutside) {
  const RunResult result = run_vireloom({"-q", "-p", fixture("generated-client"), "architecture"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "# Architecture\n\n"
            "## Packages\n"
            "- Basket (4 LOC)\n"
            "- Shared (4 LOC)\n"
            "- Tools (6 LOC)\n"
            "- Web (7 LOC)\n\n"
            "## Package dependencies\n"
            "- Tools → Basket\n"
            "- Web → Shared\n");
  const RunResult why = run_vireloom(
      {"-q", "-p", fixture("generated-client"), "explain-dependency", "--from", "Web", "--to", "Basket"});
  EXPECT_EQ(why.status, 0) << why.err;
  EXPECT_EQ(why.out, std::string("# Dependency evidence: Web → Basket\n\n") + kNoReferencesFound);
}

// The ProjectReference items of the nearest Directory.Build.props and
// Directory.Build.targets count among a project's references: Core.Tests
// reaches Core through tests/Directory.Build.props and Common through the
// root's targets, never Billing; Core reaches Common only. Without a solution
// the folders are nested roots, and the root's build files still apply.
TEST(CSharpCommands, BuildFilesAroundAProjectGiveItsReferences) {
  const RunResult result = run_vireloom({"-q", "-p", fixture("build-props"), "architecture"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.out,
                       "## Package dependencies\n"
                       "- Core → Common\n"
                       "- Core.Tests → Common\n"
                       "- Core.Tests → Core\n"))
      << result.out;
  EXPECT_FALSE(contains(result.out, "→ Billing")) << result.out;
  const RunResult why = run_vireloom(
      {"-q", "-p", fixture("build-props"), "explain-dependency", "--from", "Core.Tests", "--to", "Billing"});
  EXPECT_EQ(why.status, 0) << why.err;
  EXPECT_EQ(why.out, std::string("# Dependency evidence: Core.Tests → Billing\n\n") + kNoReferencesFound);
}

}  // namespace
