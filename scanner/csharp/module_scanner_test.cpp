/*
 * Exercises the C# source pass at two levels: the text and path helpers directly, with small
 * tables of cases, and the whole pass on projects written to a scratch directory. In the
 * whole-pass tests a discovery step first finds the project files, and its list goes to the module
 * scan either through one shared helper or through a joint scan of two roots. Results are compared
 * as text, an outline of the block tree, a list of references or the captured log lines, so order
 * and duplicates count as much as content. Each test writes its own files, and nothing is shared
 * between tests but constants and helpers.
 */
#include "scanner/csharp/module_scanner.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "scanner/csharp/package_finder.h"
#include "scanner/csharp/test_support.h"
#include "scanner/csharp/usings.h"

namespace vireloom::scanner::csharp::module_scanner {
namespace {

namespace fs = std::filesystem;
using scanner::testing::find_block;
using testing::describe_all;
using testing::LogCapture;
using testing::outline;
using testing::ScratchDir;

// It declares no ProjectReference, so a project written with it gives the resolver no link to
// prefer; references then come from the namespaces alone.
constexpr std::string_view kEmptyProject = "<Project Sdk=\"Microsoft.NET.Sdk\"></Project>\n";

// Discovery and module scan in one step. A failure is recorded with EXPECT, since ASSERT cannot be
// used in a function that returns a value, and an empty workspace comes back for the caller's own
// comparison to reject.
Workspace scan(const fs::path& root, const ScanConfig& config = {}) {
  auto projects = package_finder::discover_projects(root);
  EXPECT_TRUE(projects) << projects.error().message;
  if (!projects) return {};
  auto workspace = scan_workspace_modules(std::move(*projects), root, config);
  EXPECT_TRUE(workspace);
  return workspace ? std::move(*workspace) : Workspace{};
}

// The relation is worked out on the path text without following links, so a linked file keeps the
// name it has below the project and does not turn into its target.
std::vector<std::string> relative_names(const std::vector<fs::path>& files, const fs::path& base) {
  std::vector<std::string> out;
  for (const fs::path& file : files) out.push_back(file.lexically_relative(base).generic_string());
  return out;
}

TEST(CSharpLineCount, CountsCodeLines) {
  struct Case {
    std::string name;
    std::string text;
    std::uint64_t expected;
  };
  const std::vector<Case> cases = {
      {"the six-line example", "int a;\n\n// note\n/* open\nclose */ int b;\nint c;\n", 2},
      {"CRLF and a last line without a line end", "int a;\r\n  int b;", 2},
      {"single character", "}\n", 1},
      {"code before a comment opener counts and opens nothing", "int a; /* x\nint b;\n", 2},
      {"one-line block comment", "/* x */\nint a;\n", 1},
      {"star lines inside a block", "/**\n * doc\n */\nint a;\n", 1},
      {"blank and white space only", " \t \n\n", 0},
      {"comment left open to the end", "/*\nint a;\nint b;\n", 0},
      {"empty", "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(calculate_file_loc(c.text), c.expected) << c.name;
}

TEST(CSharpSourceFiles, GeneratedNames) {
  for (std::string_view name : {"Form1.Designer.cs", "Api.g.cs", "Api.AssemblyInfo.cs"}) {
    EXPECT_TRUE(is_generated_source(name)) << name;
  }
  // The match is on the exact ending, case and leading dot included: "Api.G.cs" differs in case,
  // "AssemblyInfo.cs" and "Designer.cs" have no dot in front of the suffix, and "g.cs.txt" ends
  // otherwise.
  for (std::string_view name : {"AssemblyInfo.cs", "Api.G.cs", "Designer.cs", "g.cs.txt", "Api.cs"}) {
    EXPECT_FALSE(is_generated_source(name)) << name;
  }
}

TEST(CSharpSourceFiles, BuildOutputIsTestedBelowTheProjectDirectory) {
  // Both build folder names stand above the project here. They must drop out with the project
  // prefix, or every path below would be taken for build output.
  const fs::path project = "/home/ci/bin/obj/checkout/src/App";
  EXPECT_FALSE(is_build_output(project, project));
  EXPECT_FALSE(is_build_output(project / "Models/User.cs", project));
  // Components are compared whole and with case, so neither "Bin" nor "binary" is a match for
  // "bin".
  EXPECT_FALSE(is_build_output(project / "Bin/User.cs", project));
  EXPECT_FALSE(is_build_output(project / "binary/User.cs", project));
  // The folder itself matches, not just its contents, because the walk's skip rule is asked about
  // directories as well as files.
  EXPECT_TRUE(is_build_output(project / "bin", project));
  EXPECT_TRUE(is_build_output(project / "bin/Debug/net8.0/X.cs", project));
  EXPECT_TRUE(is_build_output(project / "Models/obj/X.cs", project));
}

TEST(CSharpSourceFiles, CollectsSourcesInWalkOrder) {
  ScratchDir outer;
  // The root lies one level down so that Outside.cs can be outside the scanned root and still
  // inside the scratch directory.
  const fs::path root = outer.path() / "repo";
  const fs::path project = root / "App";
  // Pairs such as "bin" and "Bin" or "Api.g.cs" and "Api.G.cs" are different entries only on a
  // case-sensitive file system, which this test needs. "Upper.CS" falls out because the extension
  // must be exactly "cs". "Obj" is not build output by the exact name test, so its absence from
  // the result rests on another exclusion.
  for (std::string_view file :
       {"Z.cs", "A.cs", "AssemblyInfo.cs", "Api.G.cs", "Form1.Designer.cs", "Api.g.cs",
        "Api.AssemblyInfo.cs", "Upper.CS", "notes.txt", "Models/User.cs", "bin/Debug/Copy.cs",
        "obj/Gen.cs", "Bin/Kept.cs", "Obj/Skipped.cs", ".vs/Hidden.cs", "node_modules/p/M.cs",
        "Generated/Skipped.cs"}) {
    outer.write(("repo/App/" + std::string(file)), "class X { }\n");
  }
  outer.write("Outside.cs", "class O { }\n");
  outer.write("repo/Shared/Linked.cs", "class L { }\n");
  outer.write("repo/Shared/Dir/InDir.cs", "class D { }\n");
  // The links and the pipe cover four outcomes: a file link that stays inside the root is listed
  // under its own name, one that leaves it is dropped with a warning, a directory link is skipped
  // silently, and a pipe named like a source is not listed. Opening such a pipe to read could
  // block until something writes to it.
  fs::create_symlink(root / "Shared/Linked.cs", project / "Linked.cs");
  fs::create_symlink(outer.path() / "Outside.cs", project / "Outside.cs");
  fs::create_directory_symlink(root / "Shared/Dir", project / "DirLink");
  ASSERT_EQ(::mkfifo((project / "Pipe.cs").c_str(), 0600), 0);

  ScanConfig config;
  config.ignore_paths = std::vector<std::string>{"Generated"};
  LogCapture log;
  // Names sort by byte value, so '.' puts "A.cs" before "Api.G.cs", and the files of a folder
  // appear where the folder's name falls, as "Bin/Kept.cs" does before "Linked.cs".
  EXPECT_EQ(relative_names(collect_csharp_files(project, root, config), project),
            (std::vector<std::string>{"A.cs", "Api.G.cs", "AssemblyInfo.cs", "Bin/Kept.cs",
                                      "Linked.cs", "Models/User.cs", "Z.cs"}));
  // Comparing the whole log also proves that the other entries left out, the directory link and
  // the ignored folder among them, give no line.
  EXPECT_EQ(log.lines(), std::vector<std::string>{fmt::format(
                             "WARN:Skipping \"{}\": the link leads outside the scanned root",
                             (project / "Outside.cs").string())});
}

// A checkout that itself lies below a folder named "bin" or "obj" still scans.
TEST(CSharpSourceFiles, CheckoutBelowABuildFolderName) {
  ScratchDir outer;
  const fs::path root = outer.path() / "bin" / "obj" / "repo";
  outer.write("bin/obj/repo/App/App.csproj", kEmptyProject);
  outer.write("bin/obj/repo/App/Service.cs", "namespace App.Services { class Service { } }\n");
  outer.write("bin/obj/repo/App/bin/Release/Service.cs", "namespace App.Copy { class Service { } }\n");
  // The missing "Copy" namespace shows that the project's own bin folder is still left out. The
  // top namespace keeps the path "App", because it already begins with the project's path, so
  // "App/App" must not appear.
  EXPECT_EQ(outline(scan(root)),
            "App@App 1\n"
            "  App@App 1\n"
            "    Services@App/Services 1\n"
            "      Service@App/Services/Service 1\n");
}

// Blocks are named after files, not declarations, so Loose.cs gives one block for its two classes,
// under "default" as it has no namespace. The two Dup files stay separate blocks although their
// paths are equal. Counts add upward: 2 + 2 in Models, plus three one-line files make 7 for Acme,
// and 2 from Loose.cs make 9.
TEST(CSharpNamespaceTree, ClassesHangBelowTheirNamespaces) {
  ScratchDir dir;
  dir.write("src/Core/Core.csproj", kEmptyProject);
  dir.write("src/Core/Models/User.cs", "namespace Acme.Core.Models;\nclass User { }\n");
  dir.write("src/Core/Models/Role.cs", "namespace Acme.Core.Models;\nenum Role { A }\n");
  dir.write("src/Core/Settings.cs", "namespace Acme.Core { class Settings { } }\n");
  dir.write("src/Core/a/Dup.cs", "namespace Acme.Core { class Dup { int a; } }\n");
  dir.write("src/Core/b/Dup.cs", "namespace Acme.Core { class Dup { } }\n");
  dir.write("src/Core/Loose.cs", "class Loose { }\nclass More { }\n");
  // Classes sorted by name within their namespace (equal names in file
  // order); namespace blocks placed in ascending namespace order.
  EXPECT_EQ(outline(scan(dir.path())),
            "Core@src/Core 9\n"
            "  Acme@src/Core/Acme 7\n"
            "    Core@src/Core/Acme/Core 7\n"
            "      Dup@src/Core/Acme/Core/Dup 1\n"
            "      Dup@src/Core/Acme/Core/Dup 1\n"
            "      Settings@src/Core/Acme/Core/Settings 1\n"
            "      Models@src/Core/Acme/Core/Models 4\n"
            "        Role@src/Core/Acme/Core/Models/Role 2\n"
            "        User@src/Core/Acme/Core/Models/User 2\n"
            "  default@src/Core/default 2\n"
            "    Loose@src/Core/default/Loose 2\n");
}

// Namespace "Acme" is placed before "Acme.Core", so the class block Core exists when the segment
// "Core" is looked up, and the lookup takes the first child of that name whatever its kind. X
// therefore hangs below a class, whose count becomes its own 1 plus X's 1.
TEST(CSharpNamespaceTree, ClassNamedLikeADeeperNamespaceTakesItsClasses) {
  ScratchDir dir;
  dir.write("Lib.csproj", kEmptyProject);
  dir.write("Core.cs", "namespace Acme { class Core { } }\n");
  dir.write("X.cs", "namespace Acme.Core { class X { } }\n");
  EXPECT_EQ(outline(scan(dir.path())),
            "Lib@ 2\n"
            "  Acme@Acme 2\n"
            "    Core@Acme/Core 2\n"
            "      X@Acme/Core/X 1\n");
}

// Sharing leading letters is not enough: "AcmeCorp" in project "Acme" still gets the prefix, while
// "Acme" in "Acme" is left alone. With one side empty the other is returned without a slash.
TEST(CSharpNamespaceTree, TopLevelPathsTakeTheProjectPathAtSegmentBoundaries) {
  struct Case {
    std::string block;
    std::string project;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Acme", "", "Acme"},
      {"Acme", "src/Core", "src/Core/Acme"},
      {"Acme", "Acme", "Acme"},
      {"AcmeCorp", "Acme", "Acme/AcmeCorp"},
      {"Acme", "AcmeCorp", "AcmeCorp/Acme"},
      {"", "src", "src"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(top_level_path(c.block, c.project), c.expected) << c.block << " in " << c.project;
  }
}

// A hostile file cannot make the tree (and the paths along it) grow without
// bound: a namespace of too many segments counts as none.
TEST(CSharpNamespaceTree, NamespaceDepthIsBounded) {
  ScratchDir dir;
  // The count includes the first "N", so name_of(3) is "N.N.N"; the two files below sit exactly at
  // the limit and one past it.
  auto name_of = [](std::size_t segments) {
    std::string name = "N";
    for (std::size_t i = 1; i < segments; ++i) name += ".N";
    return name;
  };
  dir.write("Deep.csproj", kEmptyProject);
  dir.write("Longest.cs", "namespace " + name_of(usings::kMaxNameSegments) + " { class X { } }\n");
  dir.write("TooLong.cs", "namespace " + name_of(usings::kMaxNameSegments + 1) + " { class X { } }\n");
  Workspace workspace = scan(dir.path());
  ASSERT_EQ(workspace.roots.size(), 1u);
  const BuildingBlock& project = workspace.roots[0];
  ASSERT_EQ(project.children.size(), 2u);
  std::size_t depth = 0;
  // "N" sorts before "default" by byte value, so the first child is the deep chain.
  const BuildingBlock* block = &project.children[0];
  while (!block->children.empty()) {
    // The single code line of Longest.cs has to reach each namespace block on the way up.
    EXPECT_EQ(block->loc, std::optional<std::uint64_t>(1));
    block = &block->children.front();
    ++depth;
  }
  // Each step down leaves one namespace block behind and the last step lands on the class, so the
  // number of steps equals the number of segments.
  EXPECT_EQ(depth, usings::kMaxNameSegments);
  EXPECT_EQ(block->name, "Longest");
  EXPECT_EQ(block->kind, BuildingBlockKind::Class);
  EXPECT_EQ(project.children[1].name, "default");
  EXPECT_EQ(project.children[1].children.at(0).name, "TooLong");
}

// Lifting: each outside project once, never the project itself, never twice
// when the project file already names it.
TEST(CSharpReferences, ClassReferencesAreLiftedToTheProject) {
  // Both Api files refer to Core and one refers to Api itself, yet the project ends with Core and
  // Data once each. Lifted references name only the package, while a class keeps the full
  // namespace and even the reference to its own project.
  ScratchDir dir;
  dir.write("Core/Core.csproj", kEmptyProject);
  dir.write("Core/Models.cs", "namespace Acme.Core.Models { class M { } }\n");
  dir.write("Core/Services.cs", "namespace Acme.Core.Services { class S { } }\n");
  dir.write("Data/Data.csproj", kEmptyProject);
  dir.write("Data/Db.cs", "namespace Acme.Data { class Db { } }\n");
  dir.write("Api/Api.csproj", kEmptyProject);
  dir.write("Api/A.cs", "using Acme.Core.Services;\nusing Acme.Api;\nnamespace Acme.Api { class A { } }\n");
  dir.write("Api/B.cs", "using Acme.Core.Models;\nusing Acme.Data;\nnamespace Acme.Api { class B { } }\n");
  dir.write("Web/Web.csproj", "<Project><ProjectReference Include=\"../Core/Core.csproj\" /></Project>");
  dir.write("Web/W.cs", "using Acme.Core.Models;\nnamespace Acme.Web { class W { } }\n");
  Workspace workspace = scan(dir.path());
  ASSERT_EQ(workspace.roots.size(), 4u);
  const BuildingBlock& api = workspace.roots[0];
  ASSERT_EQ(api.name, "Api");
  EXPECT_EQ(describe_all(api.dependencies), (std::vector<std::string>{"Core|-|Core", "Data|-|Data"}));
  const BuildingBlock* a = find_block(api, "Api/Acme/Api/A");
  ASSERT_NE(a, nullptr);
  // Api comes first here although A.cs names Core's namespace first, so the expected order is not
  // that of the using lines.
  EXPECT_EQ(describe_all(a->dependencies),
            (std::vector<std::string>{"Api|Acme::Api|Api", "Core|Acme::Core::Services|Services"}));
  const BuildingBlock& web = workspace.roots[3];
  ASSERT_EQ(web.name, "Web");
  // Core is already there from the project file, and the set of known packages starts from those
  // references, so W's using adds nothing.
  EXPECT_EQ(describe_all(web.dependencies), std::vector<std::string>{"Core|-|Core"});
}

TEST(CSharpReferences, IndexHoldsEveryFileOfEveryProject) {
  ScratchDir dir;
  dir.write("Lib/Lib.csproj", kEmptyProject);
  // A latin-1 byte: read as U+FFFD, the file counts like any other.
  dir.write("Lib/F00.cs", "namespace Latin.Encoded { class F { string s = \"\xe9\"; } }\n");
  // The two-digit numbers keep name order equal to number order, which makes F30.cs the last of
  // Lib's 31 files. Its namespace is declared nowhere else, so an index that stopped early would
  // lose it.
  for (int i = 1; i < 30; ++i) dir.write(fmt::format("Lib/F{:02}.cs", i), "namespace Lib.Common { }\n");
  dir.write("Lib/F30.cs", "namespace Late.Only { }\n");
  // A test project sorting first by name adds one file to Lib's namespace.
  dir.write("Lab.Tests/Lab.Tests.csproj", kEmptyProject);
  // Lib declares this namespace in 29 files and Lab.Tests in one; the using in Main.cs must still
  // lead to Lib.
  dir.write("Lab.Tests/CommonTests.cs", "namespace Lib.Common { }\n");
  dir.write("App/App.csproj", kEmptyProject);
  dir.write("App/Main.cs",
            "using static Late.Only.Thing;\nusing Latin.Encoded;\nusing Lib.Common;\n"
            "namespace Front { }\n");
  ScanConfig nested;
  nested.nested_scan = true;
  Workspace workspace = scan(dir.path(), nested);
  const BuildingBlock* main = find_block(workspace.roots[0], "App/Front/Main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(describe_all(main->dependencies),
            (std::vector<std::string>{"Lib|Late::Only::Thing|Thing", "Lib|Latin::Encoded|Encoded",
                                      "Lib|Lib::Common|Common"}));
  const BuildingBlock& lib = workspace.roots[2];
  ASSERT_EQ(lib.name, "Lib");
  EXPECT_NE(find_block(lib, "Lib/Late/Only"), nullptr);
  EXPECT_NE(find_block(lib, "Lib/Latin/Encoded"), nullptr);
}

TEST(CSharpProjects, EachProjectIsScannedFromItsOwnDirectory) {
  // Two projects of one name, and a project whose directory holds another's.
  ScratchDir dir;
  dir.write("Outer.csproj", kEmptyProject);
  dir.write("Top.cs", "namespace Top { }\n");
  dir.write("first/App.csproj", kEmptyProject);
  dir.write("first/One.cs", "namespace First { }\n");
  dir.write("second/App.csproj", kEmptyProject);
  dir.write("second/Two.cs", "namespace Second { }\n");
  dir.write("Empty/Empty.csproj", kEmptyProject);
  // Outer's directory holds both App directories, so their files count in two projects: Outer has
  // 1 + 1 + 1 = 3 and each App has 1. Outer comes first and reads the shared files, and the App
  // projects reuse the facts. A project without sources gets a count of 0, not a missing one.
  EXPECT_EQ(outline(scan(dir.path())),
            "Empty@Empty 0\n"
            "Outer@ 3\n"
            "  First@First 1\n"
            "    One@First/One 1\n"
            "  Second@Second 1\n"
            "    Two@Second/Two 1\n"
            "  Top@Top 1\n"
            "    Top@Top/Top 1\n"
            "App@first 1\n"
            "  First@first/First 1\n"
            "    One@first/First/One 1\n"
            "App@second 1\n"
            "  Second@second/Second 1\n"
            "    Two@second/Second/Two 1\n");
}

// Roots scanned together see each other's namespaces; each alone does not.
TEST(CSharpProjects, RootsScannedTogetherResolveEachOthersNamespaces) {
  ScratchDir dir;
  dir.write("src/Core/Core.csproj", kEmptyProject);
  dir.write("src/Core/Clock.cs", "namespace Acme.Core { public class Clock { } }\n");
  dir.write("tests/Core.Tests/Core.Tests.csproj",
            "<Project><ItemGroup><ProjectReference Include=\"..\\..\\src\\Core\\Core.csproj\" />"
            "</ItemGroup></Project>\n");
  // "Core" is a relative name here: it means Acme.Core only through the enclosing Acme, and only
  // when the index knows Acme.Core.
  dir.write("tests/Core.Tests/ClockTests.cs", "namespace Acme.Tests { using Core; class ClockTests { } }\n");
  ScanConfig config;
  config.nested_scan = true;
  auto discover = [&](std::string_view folder) {
    auto projects = package_finder::discover_projects(dir.path() / folder);
    EXPECT_TRUE(projects);
    return projects ? std::move(*projects) : std::vector<DiscoveredProject>{};
  };
  // A missing class yields a marker text, so the comparison fails with a readable message and no
  // null pointer is followed.
  auto class_references = [](const Workspace& tests) {
    const BuildingBlock* test_class = find_block(tests.roots.at(0), "Core.Tests/Acme/Tests/ClockTests");
    return test_class == nullptr ? std::vector<std::string>{"no class"}
                                 : describe_all(test_class->dependencies);
  };

  // Both roots must be added before finish, which builds one index from all of them and then
  // empties the scan. Workspaces come back in the order of the add_root calls, so index 1 is the
  // tests root.
  JointScan together(config);
  together.add_root(discover("src"), dir.path() / "src");
  together.add_root(discover("tests"), dir.path() / "tests");
  const std::vector<Workspace> joint = together.finish();
  ASSERT_EQ(joint.size(), 2u);
  EXPECT_EQ(joint[0].roots.at(0).name, "Core");
  EXPECT_EQ(class_references(joint[1]), std::vector<std::string>{"Core|Acme::Core|Core"});

  auto alone = scan_workspace_modules(discover("tests"), dir.path() / "tests", config);
  ASSERT_TRUE(alone);
  // With only the tests root indexed, nothing declares Acme.Core, so the using stays as a
  // reference with an empty package. The ProjectReference alone does not resolve it.
  EXPECT_EQ(class_references(*alone), std::vector<std::string>{"|-|Core"});
}

TEST(CSharpProjects, LogLinesComeProjectByProjectInWalkOrder) {
  // Each project's lines in the order of a walk by name (a folder among the
  // files), projects in order; a folder two projects hold warns for each.
  ScratchDir outer;
  // The link target away.cs lies beside the root, not in it, so each link to it costs one warning
  // per project that lists it.
  const fs::path root = outer.path() / "repo";
  outer.write("away.cs", "class Away { }\n");
  outer.write("repo/Outer.csproj", kEmptyProject);
  outer.write("repo/first/App.csproj", kEmptyProject);
  outer.write("repo/first/One.cs", "namespace First { }\n");
  fs::create_directories(root / "Alpha");
  for (std::string_view link : {"Alpha/Away.cs", "Zed.cs", "first/Away.cs"}) {
    fs::create_symlink(outer.path() / "away.cs", root / link);
  }
  LogCapture log;
  // The returned workspace is not needed; only the log lines written during the scan are checked.
  scan(root);
  const auto skipped = [&](std::string_view link) {
    return fmt::format("WARN:Skipping \"{}\": the link leads outside the scanned root",
                       (root / link).string());
  };
  // "Zed.cs" precedes the folder "first" because capitals sort before small letters. The last line
  // repeats the one before it: Outer's walk reaches first/Away.cs, and then App's own walk does.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{skipped("Alpha/Away.cs"), skipped("Zed.cs"),
                                                   skipped("first/Away.cs"),
                                                   skipped("first/Away.cs")}));
}

}  // namespace
}  // namespace vireloom::scanner::csharp::module_scanner
