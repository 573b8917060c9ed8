/*
 * Checks .NET project discovery from the text patterns up to whole workspaces. Tests build small
 * trees in scratch directories or use stored fixtures, call the public functions, and compare the
 * results as short strings, so one comparison covers names, paths and order. Where an entry may be
 * refused, a log capture also shows whether the refusal was reported or silent. Parsing tests need
 * no files, while the discovery tests follow the full path: pick a solution, read its listed
 * projects, or else walk the tree, then add references from surrounding build files.
 */
#include "scanner/csharp/package_finder.h"

#include <sys/stat.h>

#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "scanner/csharp/test_support.h"

namespace vireloom::scanner::csharp::package_finder {
namespace {

namespace fs = std::filesystem;
using testing::describe_all;
using testing::fixture;
using testing::LogCapture;
using testing::ScratchDir;

// A readable project without references, for tests where only the file's name and place matter.
constexpr std::string_view kEmptyProject = "<Project Sdk=\"Microsoft.NET.Sdk\"></Project>\n";

// Keeps the order of the input, so comparing the result also checks discovery order. A project
// lying directly in the root has an empty path and shows up as "Name@".
std::vector<std::string> names_and_paths(const std::vector<BuildingBlock>& projects) {
  std::vector<std::string> out;
  for (const BuildingBlock& project : projects) out.push_back(project.name + "@" + project.path);
  return out;
}

// Doubled braces are how fmt writes single ones, so the text holds "{9A19...}". The line starts in
// column one because the solution pattern is anchored there, and it ends in a newline so that
// joined calls each begin a line. The path goes in as given; "a\\A.csproj" in a caller is one
// backslash in the text.
std::string sln_line(std::string_view name, std::string_view path) {
  return fmt::format(
      "Project(\"{{9A19103F-16F7-4668-BE54-9A1E7A4F7556}}\") = \"{}\", \"{}\", "
      "\"{{12345678-1234-1234-1234-123456789012}}\"\nEndProject\n",
      name, path);
}

TEST(CSharpSolutionText, SlnProjectLines) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> expected;
  };
  // The pattern accepts anything but "}" between the braces, so "{X}" serves as well as a full
  // GUID, and it allows blanks on both sides of "=". Solution folders drop out without a rule of
  // their own: their path, such as "src", does not end in ".csproj".
  const std::vector<Case> cases = {
      {"backslashes become slashes", sln_line("App", "src\\App\\App.csproj"), {"src/App/App.csproj"}},
      {"in order of occurrence",
       sln_line("B", "b\\B.csproj") + sln_line("A", "a\\A.csproj"), {"b/B.csproj", "a/A.csproj"}},
      {"CRLF line ends and blanks around =",
       "Microsoft Visual Studio Solution File\r\nProject(\"{X}\")   =   \"App\",  \"App.csproj\", \"{Y}\"\r\n",
       {"App.csproj"}},
      {"indented line is not a project line", "  " + sln_line("App", "App\\App.csproj"), {}},
      {"other project types and solution folders",
       sln_line("Vb", "Vb\\Vb.vbproj") + sln_line("Fs", "Fs\\Fs.fsproj") + sln_line("src", "src"), {}},
      {"extension compared case-sensitively", sln_line("App", "App\\App.CSPROJ"), {}},
      {"project name may be empty", sln_line("", "x y\\My App.csproj"), {"x y/My App.csproj"}},
      {"a line without GUID braces is no project line",
       "Project(\"9A19\") = \"App\", \"App.csproj\", \"{Y}\"\n", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_solution_projects(c.text), c.expected) << c.name;
  }
}

TEST(CSharpSolutionText, SlnxProjectElements) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> expected;
  };
  // The pattern wants Path directly after "<Project" and white space, and line breaks count as
  // white space. With Type in between nothing matches, and the element is passed over without an
  // error.
  const std::vector<Case> cases = {
      {"Path first", "<Solution><Project Path=\"src\\Web\\Web.csproj\" /></Solution>",
       {"src/Web/Web.csproj"}},
      {"white space and line breaks around the attribute",
       "<Project\n   Path = \"a/A.csproj\"\n/><Project Path=\"b/B.csproj\"/>", {"a/A.csproj", "b/B.csproj"}},
      {"another attribute before Path", "<Project Type=\"C#\" Path=\"a/A.csproj\" />", {}},
      {"not a C# project", "<Project Path=\"a/A.fsproj\" />", {}},
      {"folder elements are no projects", "<Folder Name=\"/src/\" />", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_slnx_projects(c.text), c.expected) << c.name;
  }
}

// Untrusted text that sends a backtracking matcher far: long runs that almost
// match. The answer must come, empty, without exhausting the stack.
TEST(CSharpSolutionText, HostileTextsGiveNothingAndReturn) {
  const std::string long_run(2'000'000, 'a');
  // The "}" that would end the GUID part never comes, so that part of the pattern runs through all
  // two million characters before it fails.
  const std::string unterminated_sln = "Project(\"{" + long_run;
  // Here all of the line matches except the last quote, so the failure comes only after the long
  // path has been consumed.
  const std::string no_closing_quote = "Project(\"{X}\") = \"n\", \"" + long_run + ".csproj";
  std::string many_starts;
  // Each of the 100,000 starts takes text up to the quote of the next one, finds no ".csproj"
  // before it and fails, so this loads the number of attempts and not the length of one.
  for (int i = 0; i < 100'000; ++i) many_starts += "<Project Path=\"x";
  EXPECT_TRUE(parse_solution_projects(unterminated_sln).empty());
  EXPECT_TRUE(parse_solution_projects(no_closing_quote).empty());
  EXPECT_TRUE(parse_slnx_projects(many_starts).empty());
  EXPECT_TRUE(parse_slnx_projects("<Project Path=\"" + long_run).empty());
}

TEST(CSharpSolutionFile, ChoosesSlnBeforeSlnxAndTheFirstByName) {
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::optional<std::string> expected;
  };
  // Names are written to disk in the order given, "Zed.sln" before "Alpha.sln", so the expected
  // "Alpha.sln" can only come from the listing sorted by name.
  const std::vector<Case> cases = {
      {"sln beats slnx", {"A.slnx", "B.sln"}, "B.sln"},
      {"first of two sln files", {"Zed.sln", "Alpha.sln"}, "Alpha.sln"},
      {"slnx alone", {"Only.slnx", "App.csproj"}, "Only.slnx"},
      {"extension is case-sensitive", {"X.SLN", "Y.Sln"}, std::nullopt},
      {"a bare dot-name has no extension", {".sln"}, std::nullopt},
      {"none", {"App.csproj"}, std::nullopt},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // Empty files are enough, since choosing a solution looks at names, entry types and links and
    // never at the content.
    for (const std::string& file : c.files) dir.write(file, "");
    std::optional<fs::path> found = find_solution_file(dir.path());
    std::optional<std::string> name;
    if (found) name = found->filename().string();
    EXPECT_EQ(name, c.expected) << c.name;
  }
}

// Only regular files are opened: a FIFO named like a solution would block
// the scan, and a link may lead anywhere.
TEST(CSharpSolutionFile, PassesOverWhatIsNoRegularFileInsideTheRoot) {
  ScratchDir outer;
  const fs::path root = outer.path() / "repo";
  // Also creates "repo" itself, which the pipe and the link below need as their parent. The
  // directory named like a solution must be passed over although its extension fits.
  fs::create_directories(root / "Dir.sln");
  ASSERT_EQ(::mkfifo((root / "Pipe.sln").c_str(), 0600), 0);
  outer.write("Elsewhere.sln", sln_line("App", "App.csproj"));
  fs::create_symlink(outer.path() / "Elsewhere.sln", root / "Link.sln");
  // An .slnx is returned only when no .sln qualifies, so finding this one proves that all three
  // .sln entries were refused.
  outer.write("repo/Real.slnx", "");
  LogCapture log;
  std::optional<fs::path> found = find_solution_file(root);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->filename(), "Real.slnx");
  // One line and not three: the directory and the pipe fail the entry type test, which comes
  // before the link check and logs nothing. Only the link gets as far as the warning.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], fmt::format("WARN:Skipping \"{}\": the link leads outside the scanned root",
                                       (root / "Link.sln").string()));
}

TEST(CSharpProjectFile, NamePathAndReferencesInOrder) {
  ScratchDir dir;
  // "..\Core\Core.csproj" and "../Core/Core.csproj" both give the stem Core, kept once, and the
  // package Core is then dropped as already seen. "../Dir/" still gives Dir. "  Serilog  " is
  // trimmed, while the blank Include trims to nothing and is skipped. Version.First is not found
  // because the package pattern, unlike the one for project references, needs Include as the first
  // attribute.
  const fs::path file = dir.write("src/App.Web/App.Web.csproj", R"(<Project>
  <ItemGroup>
    <PackageReference Include="  Serilog  " Version="3.1.1" />
    <ProjectReference Include="..\Core\Core.csproj" />
    <PackageReference Include="Core" />
    <!-- <ProjectReference Include="../Old/Old.csproj" /> -->
    <PackageReference Version="1.0" Include="Version.First" />
    <PackageReference Update="Only.Updated" />
    <ProjectReference
        Include = "../Core/Core.csproj" />
    <PackageReference Include="   " />
    <ProjectReference Include="../Dir/" />
  </ItemGroup>
</Project>
)");
  ScanResult<BuildingBlock> project = read_csproj_project(file, dir.path());
  ASSERT_TRUE(project) << project.error().message;
  // The stem loses only the last extension, so the dot inside "App.Web" survives.
  EXPECT_EQ(project->name, "App.Web");
  EXPECT_EQ(project->path, "src/App.Web");
  EXPECT_EQ(project->kind, BuildingBlockKind::Module);
  EXPECT_EQ(project->language, Language::CSharp);
  EXPECT_FALSE(project->loc);
  EXPECT_TRUE(project->children.empty());
  // Project references first; a name once; the commented-out element counts.
  EXPECT_EQ(describe_all(project->dependencies),
            (std::vector<std::string>{"Core|-|Core", "Old|-|Old", "Dir|-|Dir", "Serilog|-|Serilog"}));
}

TEST(CSharpProjectFile, ProjectInTheRootHasTheEmptyPath) {
  ScratchDir dir;
  ScanResult<BuildingBlock> project = read_csproj_project(dir.write("Tool.csproj", kEmptyProject), dir.path());
  ASSERT_TRUE(project);
  // The project's directory equals the root, so nothing is left after the root prefix is stripped.
  // The path is empty, not ".".
  EXPECT_EQ(project->path, "");
  EXPECT_EQ(project->name, "Tool");
}

TEST(CSharpProjectFile, UnreadableFilesFail) {
  ScratchDir dir;
  // The byte e9 opens a multi-byte sequence in UTF-8, and the blank after it cannot continue one,
  // so the text is invalid.
  const fs::path latin = dir.write("Latin/Latin.csproj", "<Project><!-- caf\xe9 --></Project>");
  // Nobody writes to this pipe, so opening it for reading would hang the test. The reader checks
  // the file type first and returns an error instead.
  ASSERT_EQ(::mkfifo((dir.path() / "Pipe.csproj").c_str(), 0600), 0);
  EXPECT_EQ(read_csproj_project(latin, dir.path()).error().message,
            "Failed to read " + latin.string() + ": stream did not contain valid UTF-8");
  EXPECT_FALSE(read_csproj_project(dir.path() / "Pipe.csproj", dir.path()));
  EXPECT_FALSE(read_csproj_project(dir.path() / "Missing.csproj", dir.path()));
}

// A reference gives only its file's stem and nothing is read there, so where
// its path leads does not matter: no reference is dropped, nothing is logged.
TEST(CSharpProjectFile, ReferencesAreKeptWhereverTheirPathLeads) {
  ScratchDir dir;
  // Backslashes are turned into slashes before the stem is taken, which is why
  // "C:\work\Drive.csproj" gives Drive on a system where "\" is an ordinary file name character.
  const fs::path file = dir.write("src/Api/Api.csproj", R"(<Project>
    <ProjectReference Include="..\..\..\Elsewhere\Far.csproj" />
    <ProjectReference Include="/etc/Abs.csproj" />
    <ProjectReference Include="C:\work\Drive.csproj" />
    <ProjectReference Include="..\..\Near\Near.csproj" />
  </Project>)");
  LogCapture log;
  ScanResult<BuildingBlock> project = read_csproj_project(file, dir.path());
  ASSERT_TRUE(project);
  EXPECT_EQ(describe_all(project->dependencies),
            (std::vector<std::string>{"Far|-|Far", "Abs|-|Abs", "Drive|-|Drive", "Near|-|Near"}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

TEST(CSharpProjectFile, IncludeMayFollowOtherAttributes) {
  struct Case {
    std::string name;
    std::string element;
    std::vector<std::string> expected;
  };
  // Attributes before Include are consumed as whole name and value pairs, in either kind of
  // quotes. In the last case the match steps over Update="A.csproj" and then meets "/", which
  // cannot start an attribute name, so it ends inside its element. Pkg comes from the separate
  // package pattern.
  const std::vector<Case> cases = {
      {"after a condition", R"(<ProjectReference Condition="'$(X)' == 'true'" Include="..\Core\Core.csproj" />)", {"Core|-|Core"}},
      {"after several, across lines", "<ProjectReference\n  Private = \"false\"\n  Label='a b'\n  Include=\"../Data/Data.csproj\">\n</ProjectReference>", {"Data|-|Data"}},
      {"a value that holds Include= is stepped over", R"(<ProjectReference Label="a Include=" Include="Real.csproj" />)", {"Real|-|Real"}},
      {"no Include at all", R"(<ProjectReference Update="..\Core\Core.csproj" />)", {}},
      {"Include of the next element is not borrowed", "<ProjectReference Update=\"A.csproj\" />\n<PackageReference Include=\"Pkg\" />", {"Pkg|-|Pkg"}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const fs::path file = dir.write("App/App.csproj", "<Project>\n" + c.element + "\n</Project>\n");
    ScanResult<BuildingBlock> project = read_csproj_project(file, dir.path());
    ASSERT_TRUE(project) << c.name;
    EXPECT_EQ(describe_all(project->dependencies), c.expected) << c.name;
  }
}

TEST(CSharpDiscovery, AbsoluteSolutionEntriesInsideTheRootAreRead) {
  LogCapture log;
  ScratchDir dir;
  const fs::path root = dir.path() / "repo";
  // The absolute path is written with backslashes; parsing turns them back, the entry starts with
  // "/" again and is therefore checked against the root instead of being joined to the solution's
  // folder.
  std::string inside = (root / "src/Core/Core.csproj").string();
  std::ranges::replace(inside, '/', '\\');
  dir.write("repo/All.sln", sln_line("Core", inside) +
                                sln_line("Far", (root / "../Far/Far.csproj").string()));
  dir.write("repo/src/Core/Core.csproj", kEmptyProject);
  // This project exists on purpose: an entry inside the root that does not exist is skipped
  // silently, so the expected warning must come from the bounds check. The entry's text begins
  // with the root's path, but its ".." leads out.
  dir.write("Far/Far.csproj", kEmptyProject);
  auto projects = read_csharp_workspace(root);
  ASSERT_TRUE(projects) << projects.error().message;
  EXPECT_EQ(names_and_paths(*projects), std::vector<std::string>{"Core@src/Core"});
  EXPECT_EQ(log.lines(), std::vector<std::string>{fmt::format(
                             "WARN:Skipping solution entry {:?}: it leads outside the scanned root",
                             (root / "../Far/Far.csproj").string())});
}

TEST(CSharpDiscovery, SolutionListsProjects) {
  struct Case {
    std::string fixture;
    std::vector<std::string> expected;
  };
  // The first two rows expect the order of the solution text, the walk rows the order by name,
  // where "a" sorts before "apps". Deep lies exactly on the depth limit: a, b, c and d are levels
  // 1 to 4 and the project file is level 5.
  const std::vector<Case> cases = {
      // Listed twice: read once; a missing file and an indented line skipped.
      {"sln", {"Core@src/Core", "Api@src/Api"}},
      // The element with Type before Path is not taken.
      {"slnx", {"Web@src/Web", "Shared@lib/Shared"}},
      // No solution: the walk, five levels deep, outside excluded folders.
      {"folder", {"Deep@a/b/c/d", "Cli@apps/Cli", "Text@libs/Text"}},
      // The solution yields nothing readable: the walk runs.
      {"malformed", {"Good@Good"}},
  };
  for (const Case& c : cases) {
    ScanResult<std::vector<BuildingBlock>> projects = read_csharp_workspace(fixture(c.fixture));
    ASSERT_TRUE(projects) << c.fixture << ": " << projects.error().message;
    EXPECT_EQ(names_and_paths(*projects), c.expected) << c.fixture;
  }
}

TEST(CSharpDiscovery, SolutionWhoseProjectsAllFailFallsBackToTheWalk) {
  ScratchDir dir;
  // Two ways for a listed project to yield nothing: Latin exists but is not UTF-8, Gone does not
  // exist. Neither is an error for the workspace. The walk then meets Latin again, drops it again
  // and finds Found.
  dir.write("All.sln", sln_line("Latin", "Latin\\Latin.csproj") + sln_line("Gone", "Gone\\Gone.csproj"));
  dir.write("Latin/Latin.csproj", "<Project><!-- caf\xe9 --></Project>");
  dir.write("tools/Found/Found.csproj", kEmptyProject);
  auto projects = read_csharp_workspace(dir.path());
  ASSERT_TRUE(projects);
  EXPECT_EQ(names_and_paths(*projects), std::vector<std::string>{"Found@tools/Found"});
}

TEST(CSharpDiscovery, SolutionMayListProjectsInExcludedFolders) {
  ScratchDir dir;
  // The exclusion filter belongs to the fallback walk only. Entries named by a solution do not
  // pass through it, so an explicit listing wins over the folder's name.
  dir.write("All.sln", sln_line("Hidden", ".build\\Hidden\\Hidden.csproj") +
                           sln_line("Mod", "node_modules\\Mod\\Mod.csproj"));
  dir.write(".build/Hidden/Hidden.csproj", kEmptyProject);
  dir.write("node_modules/Mod/Mod.csproj", kEmptyProject);
  auto projects = read_csharp_workspace(dir.path());
  ASSERT_TRUE(projects);
  EXPECT_EQ(names_and_paths(*projects),
            (std::vector<std::string>{"Hidden@.build/Hidden", "Mod@node_modules/Mod"}));
}

TEST(CSharpDiscovery, SolutionEntriesOutsideTheRootAreSkipped) {
  LogCapture log;
  auto projects = read_csharp_workspace(fixture("outside"));
  ASSERT_TRUE(projects);
  EXPECT_EQ(names_and_paths(*projects), std::vector<std::string>{"Inner@src/Inner"});
  const std::vector<std::string> lines = log.lines();
  // Counts by prefix, so the check does not depend on the entries' paths or on other log lines.
  EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& line) {
              return line.starts_with("WARN:Skipping solution entry");
            }),
            2);
}

TEST(CSharpDiscovery, SolutionEntryThroughALinkLeadingOutIsSkipped) {
  ScratchDir outer;
  const fs::path root = outer.path() / "repo";
  outer.write("other/Far/Far.csproj", kEmptyProject);
  // Must come before the link below, because this write is what creates "repo".
  outer.write("repo/In/In.csproj", kEmptyProject);
  // "linked/Far/Far.csproj" lies inside the root as text, so joining it succeeds. Only resolving
  // the link shows that it ends in "other", beside the root.
  fs::create_directory_symlink(outer.path() / "other", root / "linked");
  outer.write("repo/All.sln", sln_line("Far", "linked\\Far\\Far.csproj") + sln_line("In", "In\\In.csproj"));
  LogCapture log;
  auto projects = read_csharp_workspace(root);
  ASSERT_TRUE(projects);
  EXPECT_EQ(names_and_paths(*projects), std::vector<std::string>{"In@In"});
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST(CSharpDiscovery, LinksStayWithinTheScanBoundaryNotTheNestedRoot) {
  // top/ is the scanned root; the nested roots sln/ and walk/ link to a project
  // beside them, still inside top/.
  ScratchDir top;
  top.write("shared/Far/Far.csproj", kEmptyProject);
  top.write("sln/All.sln", sln_line("Far", "linked\\Far\\Far.csproj"));
  // A relative link target counts from the folder holding the link, so "../shared" means
  // top/shared.
  fs::create_directory_symlink("../shared", top.path() / "sln" / "linked");
  fs::create_directories(top.path() / "walk");
  fs::create_symlink("../shared/Far/Far.csproj", top.path() / "walk" / "Far.csproj");
  ScanConfig config;
  // Only the boundary is set and nested_scan stays false: links may now reach all of top/, while
  // build files are still looked for no higher than the nested root.
  config.link_boundary = top.path();
  // Paths are those of the link, not of its target. The linked folder gives "linked/Far", and the
  // linked file, lying directly in its root, gives an empty path.
  const std::vector<std::pair<std::string, std::string>> cases = {{"sln", "Far@linked/Far"},
                                                                  {"walk", "Far@"}};
  for (const auto& [nested, expected] : cases) {
    LogCapture log;
    auto projects = read_csharp_workspace(top.path() / nested, config);
    ASSERT_TRUE(projects) << nested << ": " << projects.error().message;
    EXPECT_EQ(names_and_paths(*projects), std::vector<std::string>{expected}) << nested;
    EXPECT_TRUE(log.lines().empty()) << nested;
  }
  // Without the wider boundary the nested root itself bounds the links.
  LogCapture log;
  // The link is the only candidate in walk/, so refusing it leaves no project at all and the whole
  // read fails.
  EXPECT_FALSE(read_csharp_workspace(top.path() / "walk"));
  EXPECT_EQ(log.lines(), std::vector<std::string>{fmt::format(
                             "WARN:Skipping \"{}\": the link leads outside the scanned root",
                             (top.path() / "walk" / "Far.csproj").string())});
}

TEST(CSharpDiscovery, WalkPassesOverFifosAndLinksLeadingOut) {
  ScratchDir outer;
  const fs::path root = outer.path() / "repo";
  outer.write("Far.csproj", kEmptyProject);
  outer.write("repo/App/App.csproj", kEmptyProject);
  outer.write("repo/Same/Real.csproj", kEmptyProject);
  fs::create_symlink(outer.path() / "Far.csproj", root / "Far.csproj");
  // This link stays inside the root and is followed. The walk does not compare link targets, so
  // the same file gives two projects, Alias and Real, each named after its own path.
  fs::create_symlink(root / "Same" / "Real.csproj", root / "Alias.csproj");
  ASSERT_EQ(::mkfifo((root / "Pipe.csproj").c_str(), 0600), 0);
  LogCapture log;
  auto projects = read_csharp_workspace(root);
  ASSERT_TRUE(projects);
  EXPECT_EQ(names_and_paths(*projects),
            (std::vector<std::string>{"Alias@", "App@App", "Real@Same"}));
  // The pipe leaves no line: it is neither a file nor a link, so the walk moves on without reading
  // or reporting it.
  EXPECT_EQ(log.lines(), std::vector<std::string>{fmt::format(
                             "WARN:Skipping \"{}\": the link leads outside the scanned root",
                             (root / "Far.csproj").string())});
}

// MSBuild imports the nearest Directory.Build.props and the nearest
// Directory.Build.targets at or above a project's folder; their
// ProjectReference items count among the project's references for the
// using rule, and add nothing to its block.
TEST(CSharpDiscovery, ProjectReferencesOfTheBuildFilesAroundAProject) {
  ScratchDir outer;
  const fs::path root = outer.path() / "repo";
  // Serves build files and project files alike, since both are searched for the same element.
  auto references_file = [](std::string_view include) {
    return fmt::format("<Project><ItemGroup><ProjectReference Include=\"{}\" /></ItemGroup></Project>\n",
                       include);
  };
  // Above the scanned root: never read.
  outer.write("Directory.Build.props", references_file("Above.csproj"));
  // The MSBuild property is not expanded. Only the last path component matters, so the stem is
  // Root whatever the property would stand for.
  outer.write("repo/Directory.Build.props", references_file("$(MSBuildThisFileDirectory)src\\Root.csproj"));
  // The props and the targets file are searched for separately, so a folder with its own props
  // still receives the targets file of the root.
  outer.write("repo/Directory.Build.targets", references_file("src/Targets/Targets.csproj"));
  // Two documents in one file work because the text is matched by pattern and not parsed as XML.
  // Targets is named here and again by the root's targets file, to show that it is kept once and
  // in the project's own position.
  outer.write("repo/src/App/App.csproj", references_file("..\\Lib\\Lib.csproj") + references_file("Targets.csproj"));
  outer.write("repo/tests/Directory.Build.props", references_file("..\\src\\App\\App.csproj"));
  outer.write("repo/tests/App.Tests/App.Tests.csproj", kEmptyProject);
  // The nearest props is a directory: it gives nothing and hides the root's.
  outer.write("repo/odd/Directory.Build.props/keep", "");
  outer.write("repo/odd/Odd/Odd.csproj", kEmptyProject);
  // A link leading outside the root is not read.
  outer.write("away.props", references_file("Away.csproj"));
  outer.write("repo/linked/Linked/Linked.csproj", kEmptyProject);
  fs::create_symlink(outer.path() / "away.props", root / "linked" / "Directory.Build.props");
  // Unreadable text adds nothing either.
  outer.write("repo/bad/Directory.Build.targets", "<ProjectReference Include=\"Bad.csproj\" caf\xe9");
  outer.write("repo/bad/Bad/Bad.csproj", kEmptyProject);

  auto projects = discover_projects(root);
  ASSERT_TRUE(projects) << projects.error().message;
  std::vector<std::string> described;
  for (const DiscoveredProject& project : *projects) {
    described.push_back(fmt::format("{}: {}", project.block.name, fmt::join(project.project_references, " ")));
  }
  // App has its own Lib and Targets first, then Root from the root's props; the repeated Targets
  // is dropped. App.Tests takes App from tests/, which hides Root, and Targets from the root. Bad
  // shows the reverse: its unreadable targets file hides the root's, while Root still arrives
  // through the props.
  EXPECT_EQ(described, (std::vector<std::string>{
                           "Bad: Root",
                           "Linked: Targets",
                           "Odd: Targets",
                           "App: Lib Targets Root",
                           "App.Tests: App Targets",
                       }));
  // The blocks keep their project files' references only.
  const auto app = std::ranges::find(*projects, "App", [](const DiscoveredProject& p) { return p.block.name; });
  ASSERT_NE(app, projects->end());
  // Root reaches the project's reference list through the build file but must not appear here,
  // because the block is filled from the project file alone.
  EXPECT_EQ(describe_all(app->block.dependencies), (std::vector<std::string>{"Lib|-|Lib", "Targets|-|Targets"}));
  auto blocks = read_csharp_workspace(root);
  ASSERT_TRUE(blocks);
  EXPECT_EQ(names_and_paths(*blocks), (std::vector<std::string>{"Bad@bad/Bad", "Linked@linked/Linked", "Odd@odd/Odd",
                                                                "App@src/App", "App.Tests@tests/App.Tests"}));
  // A nested root looks up to the folder the whole scan started from; alone,
  // up to itself.
  ScanConfig nested;
  // Both settings are needed: the search for build files rises above the given root only in a
  // nested scan whose link boundary contains that root.
  nested.nested_scan = true;
  nested.link_boundary = root;
  // With the boundary at repo, the search from tests/App.Tests passes tests/ and reaches the
  // root's targets file, which adds Targets. With the default configuration it stops at tests/,
  // and only App from the props there remains.
  for (const auto& [config, expected] : {std::pair{nested, "App.Tests: App Targets"},
                                         std::pair{ScanConfig{}, "App.Tests: App"}}) {
    auto tests = discover_projects(root / "tests", config);
    ASSERT_TRUE(tests) << tests.error().message;
    ASSERT_EQ(tests->size(), 1u);
    EXPECT_EQ(fmt::format("{}: {}", tests->front().block.name, fmt::join(tests->front().project_references, " ")),
              expected);
  }
}

TEST(CSharpDiscovery, Failures) {
  ScratchDir dir;
  EXPECT_EQ(read_csharp_workspace(dir.path()).error().message,
            "No .sln or .csproj found at " + dir.path().string());
  // A root that does not exist gives the same message as an empty one: its listing fails, which
  // counts as having no solution, and the walk then yields nothing.
  EXPECT_EQ(read_csharp_workspace(dir.path() / "missing").error().message,
            "No .sln or .csproj found at " + (dir.path() / "missing").string());
  // A solution that cannot be read ends the scan; there is no fallback.
  dir.write("Bad.sln", "caf\xe9");
  // A readable project the walk could find, so the error below proves that discovery returned
  // before reaching the walk. This differs from an unreadable project, which is merely left out.
  dir.write("App/App.csproj", kEmptyProject);
  EXPECT_EQ(read_csharp_workspace(dir.path()).error().message,
            "Failed to read " + (dir.path() / "Bad.sln").string() +
                ": stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace vireloom::scanner::csharp::package_finder
