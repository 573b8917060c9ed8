/*
 * Checks package discovery on two kinds of input: fixture directories for the ordinary manifests,
 * and scratch directories built inside a test for fall-through, failures, permissions and links.
 * The discovery tests call `read_python_workspace` and compare one text line per package, made by
 * `describe_packages`, so order, names, paths and references are checked together. The later tests
 * call the individual extractors with short texts and pin down what counts as a name or a
 * requirement. Results that may carry an error are tested with ASSERT before they are
 * dereferenced, because going on would read a value that is not there.
 */
#include "scanner/python/package_finder.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/testing/test_support.h"
#include "scanner/testing/unprivileged.h"

namespace vireloom::scanner::python::package_finder {
namespace {

namespace fs = std::filesystem;
using scanner::testing::describe_all;
using scanner::testing::LogCapture;
using scanner::testing::ScratchDir;

fs::path fixture(std::string_view name) { return scanner::testing::fixture_path("python", name); }

// "name@path: package|module|item, ..." per package, paths relative to `root`.
std::vector<std::string> describe_packages(const std::vector<BuildingBlock>& packages,
                                           const fs::path& root) {
  // The line format is dense so that one vector comparison covers everything: a package "shop" at
  // the root that needs django and httpx becomes "shop@.: django|-|django httpx|-|httpx".
  std::vector<std::string> out;
  for (const BuildingBlock& package : packages) {
    // `lexically_relative` works on the text of the paths and resolves no links, so a linked
    // package keeps the path of its link. A path equal to `root` gives ".", which is why root
    // packages read "name@.:".
    std::string line = package.name + "@" + fs::path(package.path).lexically_relative(root).string() + ":";
    // The blank goes before each reference, so a package without references ends in the bare
    // colon.
    for (const std::string& reference : describe_all(package.dependencies)) line += " " + reference;
    out.push_back(line);
  }
  return out;
}

// Runs discovery over one fixture per manifest kind and compares the complete result, so an extra
// package or a changed order fails as well as a missing one.
TEST(PythonPackageDiscovery, EachManifestKindInItsOrderOfPreference) {
  struct Case {
    std::string_view fixture;
    std::vector<std::string> expected;
  };
  // In the "src-layout" line, the lone "|-|" after git-dependency is a reference with an empty
  // name. The dependency array of "pyproject.toml" keeps such an entry, whereas the "setup.py"
  // reader tested further down drops a specifier like '>=1'.
  const Case cases[] = {
      {"src-layout",
       {"data-tools@.: requests|-|requests git-dependency|-|git-dependency |-| tomli|-|tomli "
        "attrs|-|attrs sphinx|-|sphinx pytest|-|pytest"}},
      {"poetry", {"poetry-app@.: click|-|click requests|-|requests pytest|-|pytest"}},
      {"relative", {"shop@.: django|-|django httpx|-|httpx"}},
      {"setup-cfg", {"cfg-pkg@.:"}},
      {"siblings", {"accounts@accounts:", "billing@billing:"}},
      {"requirements",
       {"requirements@.: Django|-|Django httpx|-|httpx httplib2|-|httplib2 pywin32|-|pywin32 "
        "colorama|-|colorama"}},
      {"pipfile", {"pipfile@.: flask|-|flask requests|-|requests pytest|-|pytest"}},
      {"sources-only", {"sources-only@.:"}},
  };
  for (const Case& c : cases) {
    // The fixture name is attached to failures inside the loop body, which otherwise would not
    // tell which case broke.
    SCOPED_TRACE(std::string(c.fixture));
    auto packages = read_python_workspace(fixture(c.fixture));
    ASSERT_TRUE(packages) << packages.error().message;
    EXPECT_EQ(describe_packages(*packages, fixture(c.fixture)), c.expected);
    // Discovery yields bare packages: line counts and child modules are still unset here, and the
    // module scan that follows in `scan_python_workspace` works on these blocks.
    for (const BuildingBlock& package : *packages) {
      EXPECT_EQ(package.kind, BuildingBlockKind::Package);
      EXPECT_EQ(package.language, Language::Python);
      EXPECT_FALSE(package.loc.has_value());
      EXPECT_TRUE(package.children.empty());
    }
  }
}

// Each case writes a small tree in which a preferred manifest gives no name, or directories do not
// count as siblings, and checks which source decides instead.
TEST(PythonPackageDiscovery, ManifestsThatNameNothingFallThrough) {
  struct Case {
    std::string_view name;
    // Pairs of relative file path and content; a path such as "a/x.py" also stands for the
    // directory that holds it.
    std::vector<std::pair<std::string, std::string>> files;
    // A line that begins with "@" leaves the name open, because the package is named after a
    // scratch directory whose name is known only at run time.
    std::vector<std::string> expected;
  };
  // In the poetry case the array under [project] gives "a" first, then the poetry table adds "b"
  // and "z" in key order although "z" is written first, and "python" is dropped. The name comes
  // from [tool.poetry] since [project] has none, which makes "p@.: a b z" in short form.
  const Case cases[] = {
      {"pyproject without a name: setup.py decides",
       {{"pyproject.toml", "[build-system]\nrequires = []\n"}, {"setup.py", "setup(\n  name='from-setup',\n)\n"}},
       {"from-setup@.:"}},
      {"invalid pyproject is passed over",
       {{"pyproject.toml", "[project\nname = 1"}, {"setup.cfg", "[metadata]\nname = cfg\n"}},
       {"cfg@.:"}},
      {"project dependencies first, then the poetry name and its dependencies",
       {{"pyproject.toml",
         "[project]\ndependencies = ['a']\n[tool.poetry]\nname = 'p'\n"
         "[tool.poetry.dependencies]\npython = '3'\nz = '1'\nb = '1'\n"}},
       {"p@.: a|-|a b|-|b z|-|z"}},
      {"setup.py without a name line falls through to setup.cfg, quotes kept",
       {{"setup.py", "setup(**kwargs)\n"}, {"setup.cfg", "[metadata]\nname = \"quoted\"\n"}},
       {"\"quoted\"@.:"}},
      {"one sibling is discarded for requirements.txt",
       {{"only/mod.py", ""}, {"requirements.txt", "flask\n"}},
       {"@.: flask|-|flask"}},
      {"a folder without __init__.py is no sibling package",
       {{"unit/__init__.py", ""}, {"unit/check.py", ""}, {"opencensus/check_export.py", ""}},
       {"@.:"}},
      {"a root holding __init__.py has no siblings",
       {{"__init__.py", ""}, {"a/x.py", ""}, {"b/y.py", ""}},
       {"@.:"}},
      {"excluded and hidden directories are no siblings",
       {{"build/x.py", ""}, {"venv/y.py", ""}, {".tox/z.py", ""}, {"a/m.py", ""}, {"dist/n.py", ""}},
       {"@.:"}},
      {"an empty Pipfile names the root without references", {{"Pipfile", ""}}, {"@.:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // A new directory for every case, so that a manifest of one case cannot decide the next.
    ScratchDir dir;
    for (const auto& [file, content] : c.files) dir.write(file, content);
    auto packages = read_python_workspace(dir.path());
    ASSERT_TRUE(packages) << packages.error().message;
    std::vector<std::string> expected;
    // Packages named after the root carry the scratch directory's name.
    for (const std::string& line : c.expected) {
      // With a scratch directory called "tmp1", "@.: flask|-|flask" becomes "tmp1@.:
      // flask|-|flask"; lines that already start with a name are compared as written.
      expected.push_back(line.starts_with("@") ? dir.path().filename().string() + line : line);
    }
    EXPECT_EQ(describe_packages(*packages, dir.path()), expected);
  }
}

// Each block has its own scratch directory and one cause of failure. The exact message is compared
// where discovery words it, and just a prefix or suffix where the rest varies.
TEST(PythonPackageDiscovery, FailuresOfManifestsAndOfTheWholeDiscovery) {
  {
    ScratchDir dir;
    fs::create_directories(dir.path() / "setup.py");  // exists, cannot be read
    // A usable lower-ranked manifest is present on purpose: the expected error shows that an
    // unreadable "setup.py" ends discovery and does not fall through to this file.
    dir.write("requirements.txt", "flask\n");
    auto packages = read_python_workspace(dir.path());
    ASSERT_FALSE(packages);
    EXPECT_EQ(packages.error().message, "Failed to read " + (dir.path() / "setup.py").string() +
                                            ": Is a directory (os error 21)");
  }
  {
    ScratchDir dir;
    // The table header lacks its closing bracket. An invalid "pyproject.toml" is passed over, but
    // the same kind of error in a "Pipfile" is reported.
    dir.write("Pipfile", "[packages\n");
    auto packages = read_python_workspace(dir.path());
    ASSERT_FALSE(packages);
    // Just the start is compared, because the text after the position comes from the TOML reader.
    EXPECT_TRUE(packages.error().message.starts_with("Failed to parse " +
                                                     (dir.path() / "Pipfile").string() +
                                                     ": TOML parse error at line 1"))
        << packages.error().message;
  }
  {
    ScratchDir dir;
    // The bytes 0xFF and 0xFE occur in no valid UTF-8 text, so the file can be opened and read but
    // its content is refused.
    dir.write("setup.cfg", std::string("[metadata]\nname = \xff\xfe\n"));
    auto packages = read_python_workspace(dir.path());
    ASSERT_FALSE(packages);
    EXPECT_EQ(packages.error().message, "Failed to read " + (dir.path() / "setup.cfg").string() +
                                            ": stream did not contain valid UTF-8");
  }
  {
    // A FIFO named like a manifest fails instead of blocking the scan.
    ScratchDir dir;
    // Opening a FIFO for reading waits until some process opens it for writing, and nobody does so
    // here. A discovery that opened it in the usual way would hang this test instead of failing
    // it.
    ASSERT_EQ(::mkfifo((dir.path() / "requirements.txt").c_str(), 0600), 0);
    auto packages = read_python_workspace(dir.path());
    ASSERT_FALSE(packages);
    EXPECT_TRUE(packages.error().message.ends_with("requirements.txt is not a regular file"));
  }
  {
    // The directory is not empty, but nothing in it names a package or counts as a source, so the
    // search runs through all its steps and ends in the general message.
    ScratchDir dir;
    dir.write("README.md", "");
    dir.write("node_modules/x.py", "");  // excluded: no Python source of the root
    auto packages = read_python_workspace(dir.path());
    ASSERT_FALSE(packages);
    EXPECT_EQ(packages.error().message,
              "No Python package found at " + dir.path().string() +
                  ". Expected pyproject.toml, setup.py, setup.cfg, requirements.txt, Pipfile, or "
                  "Python source files");
  }
}

// A root that can be entered but not listed still yields its package, because a manifest is opened
// by its known name and needs no listing.
TEST(PythonPackageDiscovery, UnreadableRootListingGivesNoSiblings) {
  ScratchDir dir;
  dir.write("root/a/x.py", "");
  dir.write("root/b/y.py", "");
  dir.write("root/requirements.txt", "");
  ::chmod((dir.path() / "root").c_str(), 0311);  // enter and read files, not list
  // The superuser is not held back by permission bits, so the check has to run without those
  // rights to have a meaning. The outcome comes back as text, empty for success, and is asserted
  // outside the callback.
  const std::string failure = scanner::testing::run_unprivileged([&]() -> std::string {
    auto packages = read_python_workspace(dir.path() / "root");
    if (!packages) return "failed: " + packages.error().message;
    // The empty "requirements.txt" is enough to name the root, while the directories "a" and "b"
    // stay unseen because finding them would need the listing.
    if (packages->size() != 1 || packages->front().name != "root") return "not the root package";
    return "";
  });
  EXPECT_EQ(failure, "");
}

// The name 'stolen' would show up in the result if the linked "setup.py" were read, since that
// manifest ranks above "requirements.txt".
TEST(PythonPackageDiscovery, ManifestsReachedThroughLinksOutsideTheRootAreNotRead) {
  // Created before discovery runs, so that the warnings it logs are captured.
  LogCapture log;
  ScratchDir dir;
  dir.write("outside/setup.py", "setup(name='stolen')\n");
  dir.write("outside/pkg/mod.py", "");
  dir.write("repo/app/a.py", "");
  dir.write("repo/requirements.txt", "flask\n");
  fs::create_symlink(dir.path() / "outside" / "setup.py", dir.path() / "repo" / "setup.py");
  fs::create_directory_symlink(dir.path() / "outside" / "pkg", dir.path() / "repo" / "linked");
  auto packages = read_python_workspace(dir.path() / "repo");
  ASSERT_TRUE(packages) << packages.error().message;
  // The linked setup.py is skipped, and so is the linked sibling: one sibling
  // remains, so requirements.txt decides.
  EXPECT_EQ(describe_packages(*packages, dir.path() / "repo"), (std::vector<std::string>{"repo@.: flask|-|flask"}));
  const auto lines = log.lines();
  // One warning is due for the linked "setup.py" and one for the linked directory. Only the start
  // and the end of each line are compared, which leaves the path in the middle open.
  EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& line) {
              return line.starts_with("WARN:Skipping") && line.ends_with("leads outside the scanned root");
            }),
            2);
}

// Runs the same links under two boundaries: with the enclosing directory as boundary they are
// followed silently, and with the default they are skipped with a warning.
TEST(PythonPackageDiscovery, LinksStayWithinTheScanBoundaryNotTheNestedRoot) {
  // top/ is the scanned root; the nested roots link to manifests and packages
  // beside them, still inside top/.
  ScratchDir top;
  top.write("shared/setup.py", "name='shared'\n");
  top.write("shared/pkg/__init__.py", "");
  top.write("single/a.py", "");
  // A relative link target is resolved from the directory of the link, so "../shared/setup.py"
  // seen from "single" is "shared/setup.py" under the top directory.
  fs::create_symlink("../shared/setup.py", top.path() / "single" / "setup.py");
  top.write("siblings/own/__init__.py", "");
  // The link is called "linked" while its target is "pkg". The expected package is
  // "linked@linked", so name and path both come from the link.
  fs::create_directory_symlink("../shared/pkg", top.path() / "siblings" / "linked");
  ScanConfig config;
  // The boundary is set wider than the roots that are scanned, so links may leave "single" and
  // "siblings" as long as they end below the top directory.
  config.link_boundary = top.path();
  {
    LogCapture log;
    auto single = read_python_workspace(top.path() / "single", config);
    ASSERT_TRUE(single) << single.error().message;
    // The name is read through the link, but the package still lies at the nested root, hence ".".
    EXPECT_EQ(describe_packages(*single, top.path() / "single"), (std::vector<std::string>{"shared@.:"}));
    auto siblings = read_python_workspace(top.path() / "siblings", config);
    ASSERT_TRUE(siblings) << siblings.error().message;
    EXPECT_EQ(describe_packages(*siblings, top.path() / "siblings"),
              (std::vector<std::string>{"linked@linked:", "own@own:"}));
    // Links inside the boundary are followed without a word. This capture belongs to the block, so
    // it ends before the next one starts.
    EXPECT_TRUE(log.lines().empty());
  }
  // Without the wider boundary the nested root itself bounds the links.
  LogCapture log;
  auto single = read_python_workspace(top.path() / "single");
  ASSERT_TRUE(single) << single.error().message;
  // With the link skipped, "a.py" is all that is left, and the root package takes the name of its
  // directory.
  EXPECT_EQ(describe_packages(*single, top.path() / "single"), (std::vector<std::string>{"single@.:"}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN:Skipping \"" +
                                                  (top.path() / "single" / "setup.py").string() +
                                                  "\": the link leads outside the scanned root"});
}

// Covers paths whose last component is not a name of its own; these have to be resolved against
// the file system first.
TEST(PythonPackageDiscovery, DirectoryNames) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "named");
  EXPECT_EQ(get_directory_name(dir.path() / "named"), "named");
  EXPECT_EQ(get_directory_name(dir.path() / "named" / "."), "named");
  // "named/.." is the scratch directory itself, so the expected name is that of the parent and not
  // "..".
  EXPECT_EQ(get_directory_name(dir.path() / "named" / ".."), dir.path().filename().string());
  EXPECT_EQ(get_directory_name("/"), "");
  // A root given as "." is named after the directory it stands for.
  const fs::path previous = fs::current_path();
  // The current directory belongs to the whole process, so it is put back at the end of the test.
  // The checks in between are EXPECT, which do not leave the function, so that last step is
  // reached even when one fails.
  fs::current_path(dir.path() / "named");
  EXPECT_EQ(get_directory_name("."), "named");
  EXPECT_EQ(read_package_from_directory(".").name, "named");
  // Resolution affects the name alone; the path stays as the caller spelled it.
  EXPECT_EQ(read_package_from_directory(".").path, ".");
  fs::current_path(previous);
}

TEST(PythonPackageDiscovery, SetupPyName) {
  // An assignment without quotes does not end the search: "name=NAME" gives no value and the next
  // line supplies 'later'. The closing quote has to be of the same kind as the opening one, so
  // 'a"b' keeps its inner double quote.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"setup(\n    name=\"shop\",\n)", "shop"},
      {"setup(\n    name = 'shop',\n)", "shop"},
      // `namespace_packages=` is not the name line, whatever comes first.
      {"setup(\n    namespace_packages=['ns'],\n    name='real',\n)", "real"},
      {"setup(\n    namespace_packages=['ns'],\n)", std::nullopt},
      {"name='first'\nname='second'\n", "first"},
      {"name=NAME\nname='later'\n", "later"},
      {"name='unterminated\n", std::nullopt},
      {"name='a\"b'\n", "a\"b"},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(extract_name_from_setup_py(text), expected) << text;
}

TEST(PythonPackageDiscovery, SetupPyInstallRequiresRegion) {
  // The list covers several outcomes. The extras bracket is cut from "requests[socks]" and the
  // marker from the attrs entry, while the git URL and '>=1' give nothing. "pytest" stands after
  // the closing bracket and is not read, but a second `install_requires` opens the region again
  // and adds "late".
  const std::string text =
      "setup(\n"
      "    name='x',\n"
      "    install_requires=[\n"
      "        'django>=4.2', \"requests[socks]\",\n"
      "        'git+https://example.invalid/r.git',\n"
      "        '>=1',\n"
      "        'attrs; python_version<\"3.8\"',\n"
      "    ],\n"
      "    extras_require={'dev': ['pytest']},\n"
      ")\n"
      "install_requires = ['late']\n";
  EXPECT_EQ(describe_all(extract_setup_py_requirements(text)),
            (std::vector<std::string>{"django|-|django", "requests|-|requests", "attrs|-|attrs", "late|-|late"}));
  // From a variable: the region stays open until a line closes the depth.
  EXPECT_EQ(describe_all(extract_setup_py_requirements("install_requires=REQS,\n'a',\nx = ['b']\n'c'\n")),
            (std::vector<std::string>{"a|-|a", "b|-|b"}));
}

TEST(PythonPackageDiscovery, SetupCfgName) {
  // Only a `name` inside [metadata] counts, so the one under [options] is ignored whether it
  // stands before or after. Blank lines and other keys may come first, blanks around the value are
  // trimmed, and a `name` without "=" gives nothing.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"[metadata]\nname = pkg\n", "pkg"},
      {"[metadata]\n\nversion = 1\nname=  spaced  \n", "spaced"},
      {"[options]\nname = wrong\n[metadata]\nname = right\n", "right"},
      {"[metadata]\n[options]\nname = wrong\n", std::nullopt},
      {"name = outside\n", std::nullopt},
      {"[metadata]\nname\n", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(extract_name_from_setup_cfg(text), expected) << text;
}

TEST(PythonPackageDiscovery, RequirementSpecifiers) {
  // Dots, dashes and underscores belong to the name, and leading blanks are dropped before the
  // cut. ">=1.0" starts with its operator, so nothing is left and the result is empty; callers
  // have to expect that.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"requests", "requests"},
      {"  Django[argon2]==4.2  ", "Django"},
      {"zope.interface~=5", "zope.interface"},
      {"pkg!=1", "pkg"},
      {"name <2", "name"},
      {"git+https://example.invalid/x.git", "git-dependency"},
      {">=1.0", ""},
      {"tomli;python_version<'3.11'", "tomli"},
      {"tomli ; python_version < '3.11'", "tomli"},
      {"my_pkg-name", "my_pkg-name"},
  };
  for (const auto& [spec, expected] : cases) EXPECT_EQ(extract_package_name_from_spec(spec), expected) << spec;
}

TEST(PythonPackageDiscovery, RequirementsLines) {
  // "httplib2" guards against taking every line that starts with "http" for a URL. "src/pkg" is a
  // path because of its slash, "[extras]" leaves an empty name and is dropped, and "last" shows
  // that the final line needs no line break.
  const std::string text =
      "# comment\n\n-r base.txt\n--index-url https://x\nhttpx==0.27\nhttplib2\n"
      "http://example.invalid/a.tar.gz\nhttps://example.invalid/b.whl\ngit+ssh://host/repo\n"
      "./local\nsrc/pkg\nflask ; python_version > '3'\n[extras]\r\nlast";
  EXPECT_EQ(describe_all(parse_requirements(text)),
            (std::vector<std::string>{"httpx|-|httpx", "httplib2|-|httplib2", "flask|-|flask", "last|-|last"}));
}

TEST(PythonPackageDiscovery, TomlTablesOfReferences) {
  // The array mixes in a number, which is skipped, and has 'b' before 'a' to show that arrays keep
  // their order. The table has "zeta" before "alpha" to show that keys are sorted.
  auto document = parse_toml(
      "deps = ['b>=1', 2, 'a']\nnot_array = 'x'\n[packages]\nzeta = '*'\nalpha = '*'\n"
      "[dev-packages]\npython = '*'\n");
  ASSERT_TRUE(document);
  EXPECT_EQ(describe_all(parse_dependencies_list(document->get("deps"))),
            (std::vector<std::string>{"b|-|b", "a|-|a"}));
  EXPECT_TRUE(parse_dependencies_list(document->get("not_array")).empty());
  // Looking up a key that the table lacks gives a null node, so callers can pass the result of
  // `get` on without a check.
  EXPECT_TRUE(parse_dependencies_list(nullptr).empty());
  // Pipfile keys are all kept, "python" included; Poetry skips "python".
  EXPECT_EQ(describe_all(parse_pipfile(*document)),
            (std::vector<std::string>{"alpha|-|alpha", "zeta|-|zeta", "python|-|python"}));
  EXPECT_EQ(describe_all(parse_poetry_dependencies(*document->get("dev-packages")->as_table())),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace vireloom::scanner::python::package_finder
