/*
 * Writes small Python source trees into scratch directories, runs the module pass over them and
 * compares the result with literal text. The narrower tests build one package's tree through
 * `Tree::build`, which hands `build_module_tree` a context made by hand. The wider ones go through
 * `scan`, where package discovery feeds `scan_workspace_modules` as in a full pass. Both ways end
 * in `outline`, which flattens the blocks into one line each, so a changed name, count, order or
 * reference shows up as a text difference. Tests about links and rival manifests also compare the
 * captured log lines, whose order is part of the contract.
 */
#include "scanner/python/module_scanner.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/testing/test_support.h"
#include "scanner/python/package_finder.h"
#include "scanner/testing/unprivileged.h"

namespace vireloom::scanner::python::module_scanner {
namespace {

using scanner::testing::describe_all;
using scanner::testing::LogCapture;
using scanner::testing::ScratchDir;

// "name loc [refs]" per block, children indented, in tree order.
void outline(const BuildingBlock& block, int depth, std::vector<std::string>& out) {
  // Two spaces per level, so a child of the root begins with two spaces and a grandchild with
  // four. A root block built at the module root itself has an empty name, which is why such
  // outlines begin with a line like " 1".
  std::string line(static_cast<std::size_t>(depth) * 2, ' ');
  // A missing count prints as "-" and stays distinct from a count of 0: the pass gives a package
  // none when its leaves add up to nothing, while an empty file shows 0.
  line += block.name + " " + (block.loc ? std::to_string(*block.loc) : "-");
  // A reference prints as three parts split by "|". "shop|orders::models|*" names a package and a
  // module path in it; "requests|-|*" has "-" because no module path is known.
  for (const std::string& reference : describe_all(block.dependencies)) line += " " + reference;
  out.push_back(line);
  for (const BuildingBlock& child : block.children) outline(child, depth + 1, out);
}

std::vector<std::string> outline(const BuildingBlock& block) {
  std::vector<std::string> out;
  outline(block, 0, out);
  return out;
}

std::vector<std::string> outline(const std::vector<BuildingBlock>& blocks) {
  std::vector<std::string> out;
  // Each package starts again at depth 0, so in a multi-package outline an unindented line marks
  // where the next package begins.
  for (const BuildingBlock& block : blocks) outline(block, 0, out);
  return out;
}

// Holds what a `TreeContext` refers to. The context keeps references to the configuration, both
// name sets and the resolved root, so these are members that outlive the call. A test changes them
// between builds to see the effect of one setting on the same files.
struct Tree {
  ScanConfig config;
  imports::NameSet workspace{"shop"};
  imports::NameSet root_modules;
  std::optional<fs::path> resolved_root;

  // `module_root` is where module names start and `scanned_root` is the boundary for links; they
  // differ when a package lies below the root. The files must be written first, since
  // `fs::canonical` throws for a path that does not exist.
  BuildingBlock build(const fs::path& module_root, const fs::path& scanned_root,
                      bool root_is_package_dir = true, std::string package = "shop") {
    resolved_root = fs::canonical(scanned_root);
    // Initialised by position, so the order must follow the fields of `TreeContext`. The fields
    // after `resolved_root` keep their defaults: no package folder and no known entries.
    // References to the package itself therefore print as "shop|-|*" here, where a full scan can
    // settle them to "__init__".
    const TreeContext context{module_root, package, root_is_package_dir, config,
                              workspace,   root_modules, resolved_root};
    return build_module_tree(module_root, context);
  }
};

TEST(PythonModuleTree, DirectoriesFilesCountsAndReferences) {
  ScratchDir dir;
  dir.write("orders/__init__.py", "from . import models\n");
  // Four code lines: the import, the first and last line of the docstring, and "x = 1" with its
  // carriage return. The header comment and the two blank lines do not count.
  dir.write("orders/models.py", "# header\n\nimport os\n\"\"\"doc\n\nstring\"\"\"\nx = 1\r\n");
  dir.write("orders/api/views.py", "from ..models import Order\nimport requests\n");
  dir.write("orders/README.md", "text\n");
  // `only_subdirs` has no Python file of its own, yet gets a block with count 0 because something
  // below it does. `empty` has none at any depth and gets no block.
  dir.write("only_subdirs/inner/leaf.py", "a = 1\nb = 2\n");
  dir.write("empty/deeper/README", "");
  dir.write("comments.py", "# only\n\n   # comments\n");
  dir.write("typings/client.pyi", "def f() -> int: ...\n");
  dir.write("bad.py", std::string("x = '\xff'\n"));
  Tree tree;
  // A directory counts only the files directly in it. `orders` is 5, from `__init__` 1 and
  // `models` 4, without the 2 of `orders::api`; the root is 1, from `bad` 1 and `comments` 0.
  // Adding subdirectories here would count their lines twice once the leaves are summed.
  EXPECT_EQ(outline(tree.build(dir.path(), dir.path())),
            (std::vector<std::string>{
                " 1",
                // Not UTF-8: read with U+FFFD for the stray byte.
                "  bad 1",
                "  comments 0",
                "  only_subdirs 0",
                "    only_subdirs::inner 2",
                "      only_subdirs::inner::leaf 2",
                "  orders 5",
                "    orders::__init__ 1 shop|orders::models|*",
                "    orders::api 2",
                "      orders::api::views 2 shop|orders::models|* requests|-|*",
                "    orders::models 4 os|-|*",
                "  typings 1",
                "    typings::client.pyi 1",
            }));
}

TEST(PythonModuleTree, TestsHiddenExcludedAndIgnoredEntries) {
  ScratchDir dir;
  for (std::string_view file :
       {"test_models.py", "models_test.py", "tests.py", "test_fixtures/data.py", "tests/check.py",
        "test.py", "conftest.py", "tst.py", ".hidden.py", "build/gen.py", "__pycache__/x.py",
        "generated/out.py", "core.py"}) {
    // One code line per file, so a directory's count equals the number of accepted files directly
    // in it.
    dir.write(file, "x = 1\n");
  }
  Tree tree;
  tree.config.include_tests = false;
  tree.config.ignore_paths = std::vector<std::string>{"generated"};
  // The root counts conftest, core, test and tst, which makes 4. The name rules are narrow: the
  // folder "tests" and the file "test.py" stay, while "tests.py" and the folder "test_fixtures"
  // go.
  EXPECT_EQ(outline(tree.build(dir.path(), dir.path())),
            (std::vector<std::string>{" 4", "  conftest 1", "  core 1", "  test 1", "  tests 1",
                                      "    tests::check 1", "  tst 1"}));
  tree.config.include_tests = true;
  // Three more files at the top raise the root from 4 to 7, and `test_fixtures` comes back.
  // Hidden, excluded and ignored entries stay out, since they do not depend on `include_tests`.
  // The name "tests" now appears twice, once for the folder and once for "tests.py", so a block
  // name alone is not unique among siblings.
  EXPECT_EQ(outline(tree.build(dir.path(), dir.path())),
            (std::vector<std::string>{" 7", "  conftest 1", "  core 1", "  models_test 1", "  test 1",
                                      "  test_fixtures 1", "    test_fixtures::data 1", "  test_models 1",
                                      "  tests 1", "    tests::check 1", "  tests 1", "  tst 1"}));
}

TEST(PythonModuleTree, DashedPackageNamesTheirOwnImports) {
  ScratchDir dir;
  // The third import only shares its first letters with the package. It must stay foreign, so
  // names have to be compared by whole segments and not by prefix.
  dir.write("data_tools/io.py", "import data_tools.core\nimport data_tools\nimport data_toolsx\n");
  Tree tree;
  tree.workspace = {"data-tools"};
  // The module root is the import directory itself, so "data_tools.core" loses its first segment
  // and becomes `core` of "data-tools". The underscore form is matched to the dashed package name.
  EXPECT_EQ(outline(tree.build(dir.path() / "data_tools", dir.path(), true, "data-tools")),
            (std::vector<std::string>{" 3", "  io 3 data-tools|core|* data-tools|-|* data_toolsx|-|*"}));
  // Without the flag the texts stay; a root module of that name keeps them in the package.
  EXPECT_EQ(outline(tree.build(dir.path(), dir.path(), false, "data-tools")),
            (std::vector<std::string>{" 0", "  data_tools 3",
                                      "    data_tools::io 3 data_tools|-|* data_tools|-|* data_toolsx|-|*"}));
  tree.root_modules = {"data_tools"};
  // Index 2 is the `io` line, after the root and `data_tools`. With the module root one level
  // higher, the path keeps the folder: "data_tools.core" becomes `data_tools::core`.
  EXPECT_EQ(outline(tree.build(dir.path(), dir.path(), false, "data-tools"))[2],
            "    data_tools::io 3 data-tools|data_tools::core|* data-tools|data_tools|* data_toolsx|-|*");
  // A from-import of the import directory reaches its submodules under the package's name.
  dir.write("data_tools/cli.py", "from data_tools import io, VERSION\n");
  // Cleared so that the result rests on `root_is_package_dir` alone and not on the root module
  // names set above. Index 1 is then `cli`, which sorts before `io`.
  tree.root_modules = {};
  EXPECT_EQ(outline(tree.build(dir.path() / "data_tools", dir.path(), true, "data-tools"))[1],
            "  cli 1 data-tools|io|* data-tools|-|*");
}

TEST(PythonModuleTree, FromImportsReachTheSubmodulesThatFoldersHold) {
  ScratchDir dir;
  dir.write("shop/__init__.py", "VERSION = 1\n");
  // Six imported items give four references. `VERSION`, `build` and `test_data` name no scanned
  // submodule, so all three fall back to the package and collapse into a single "shop|-|*" at the
  // place of the first.
  dir.write("shop/a.py", "from shop import b, helpers, VERSION, build, test_data, stubs\n");
  // The same lookup for relative imports. `text` is a file in `helpers` and gives `helpers::text`,
  // while `plain` is not and leaves a reference to the folder `helpers`.
  dir.write("shop/b.py", "from . import a, VERSION\nfrom .helpers import text, plain\n");
  dir.write("shop/helpers/text.py", "x = 1\n");
  // A stub is reached by its bare stem, "shop|stubs|*", although the block of a ".pyi" file keeps
  // the suffix in its name.
  dir.write("shop/stubs.pyi", "");
  dir.write("shop/build/gen.py", "");      // an excluded folder is no module
  dir.write("shop/test_data/x.py", "");  // nor is a test folder when tests are left out
  Tree tree;
  tree.config.include_tests = false;
  const std::vector<std::string> a_refs{"shop|b|*", "shop|helpers|*", "shop|-|*", "shop|stubs|*"};
  const std::vector<std::string> b_refs{"shop|a|*", "shop|-|*", "shop|helpers::text|*",
                                        "shop|helpers|*"};
  // Searches the tree for a block by its full name and returns its references. The result is empty
  // when no block has that name, so a misspelt name fails the comparison with the non-empty
  // expected lists.
  const auto references = [](const BuildingBlock& tree_root, std::string_view name) {
    std::vector<std::string> found;
    // A lambda cannot call itself by name, so it receives itself as `self`.
    const auto walk = [&](auto&& self, const BuildingBlock& block) -> void {
      if (block.name == name) found = describe_all(block.dependencies);
      for (const BuildingBlock& child : block.children) self(self, child);
    };
    walk(walk, tree_root);
    return found;
  };
  // The module root is the package's own folder, or the folder above it.
  const BuildingBlock own = tree.build(dir.path() / "shop", dir.path());
  EXPECT_EQ(references(own, "a"), a_refs);
  EXPECT_EQ(references(own, "b"), b_refs);
  // One level up the blocks are called `shop::a` and `shop::b`, but the references must come out
  // the same, because they are relative to the package and not to the module root.
  const BuildingBlock above = tree.build(dir.path(), dir.path(), false);
  EXPECT_EQ(references(above, "shop::a"), a_refs);
  EXPECT_EQ(references(above, "shop::b"), b_refs);
  // With tests scanned the test folder is a module like any other.
  tree.config.include_tests = true;
  // `test_data` now has a reference of its own, placed after "shop|-|*": `VERSION` and `build`
  // still share that one, and the order follows the imported items.
  EXPECT_EQ(references(tree.build(dir.path() / "shop", dir.path()), "a"),
            (std::vector<std::string>{"shop|b|*", "shop|helpers|*", "shop|-|*", "shop|test_data|*",
                                      "shop|stubs|*"}));
}

TEST(PythonModuleTree, LinksAreFollowedOnlyInsideTheScannedRoot) {
  LogCapture log;
  ScratchDir dir;
  dir.write("outside/secret.py", "import secret_stuff\n");
  dir.write("repo/pkg/real.py", "x = 1\n");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "repo" / "pkg" / "escape");
  fs::create_symlink(dir.path() / "outside" / "secret.py", dir.path() / "repo" / "pkg" / "leak.py");
  // The target lies inside the scanned root, so the boundary check alone would let it through.
  // Following it would enter `pkg` again without end, which is why enclosing directories are
  // tracked as well.
  fs::create_directory_symlink(dir.path() / "repo" / "pkg", dir.path() / "repo" / "pkg" / "loop");
  fs::create_directories(dir.path() / "repo" / "other");
  dir.write("repo/other/shared.py", "y = 2\n");
  // Leads out of the module root `pkg` but stays inside the scanned root `repo`, so it is
  // followed. Its modules are named by the link's path, `shared::shared`, and not by the target's
  // folder `other`.
  fs::create_directory_symlink(dir.path() / "repo" / "other", dir.path() / "repo" / "pkg" / "shared");
  Tree tree;
  // The root count is 1, from "real.py" alone: a refused file link adds neither a block nor lines.
  EXPECT_EQ(outline(tree.build(dir.path() / "repo" / "pkg", dir.path() / "repo")),
            (std::vector<std::string>{" 1", "  real 1", "  shared 1", "    shared::shared 1"}));
  // In name order, each directory's lines where it falls among the files.
  const fs::path pkg = dir.path() / "repo" / "pkg";
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                fmt::format("WARN:Skipping {:?}: the link leads outside the scanned root",
                            (pkg / "escape").string()),
                fmt::format("WARN:Skipping {:?}: the link leads outside the scanned root",
                            (pkg / "leak.py").string()),
                fmt::format("WARN:Skipping directory {:?}: it leads back to a directory that "
                            "encloses it",
                            (pkg / "loop").string()),
            }));
}

TEST(PythonModuleTree, FifoNamedLikeASourceIsNotOpened) {
  ScratchDir dir;
  dir.write("a.py", "x = 1\n");
  // Opening a FIFO for reading blocks until a writer appears, so a scan that went by the name
  // alone would hang here. The assertion makes sure that the FIFO exists, since without it the
  // comparison below would pass and show nothing.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.py").c_str(), 0600), 0);
  Tree tree;
  EXPECT_EQ(outline(tree.build(dir.path(), dir.path())), (std::vector<std::string>{" 1", "  a 1"}));
}

TEST(PythonModuleTree, ModuleNames) {
  // These paths need not exist; the names come from the text of the path alone.
  const fs::path root = "/w/src";
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/w/src", ""},
      {"/w/src/orders", "orders"},
      {"/w/src/orders/api/views.py", "orders::api::views"},
      {"/w/src/orders/__init__.py", "orders::__init__"},
      {"/w/src/typings/client.pyi", "typings::client.pyi"},
      {"/elsewhere/x.py", "::elsewhere::x"},
  };
  // The root itself gives an empty name. Only ".py" is removed, so a stub keeps ".pyi" and cannot
  // collide with the source beside it. A path that is not below the root is converted whole, and
  // its leading "/" becomes "::".
  for (const auto& [path, expected] : cases) EXPECT_EQ(path_to_module_name(path, root), expected) << path;
}

TEST(PythonModuleTree, LineCountsAndTestNames) {
  // Counted are "a", "b # tail", both lines of quotes and "last", which has no newline at its end.
  // The line "# in docstring" is skipped because the count goes line by line and does not track
  // strings.
  EXPECT_EQ(count_code_lines("a\n\n  # c\nb # tail\n'''\n# in docstring\n'''\nlast"), 5u);
  EXPECT_EQ(count_code_lines(""), 0u);
  // The prefix "test_" is enough whatever follows, so it covers folders and the bare prefix too.
  // The suffix form needs the full "_test.py".
  for (std::string_view name : {"test_x.py", "test_data", "x_test.py", "tests.py", "test_"}) {
    EXPECT_TRUE(is_test_entry(name)) << name;
  }
  // "tests" without a suffix is the folder name and stays, and "a_test.pyi" stays because the
  // suffix rule covers ".py" only.
  for (std::string_view name : {"tests", "test.py", "conftest.py", "test", "a_test.pyi", "testing.py"}) {
    EXPECT_FALSE(is_test_entry(name)) << name;
  }
}

TEST(PythonPackageDirectories, ManifestsDownToDepthFour) {
  ScratchDir dir;
  dir.write("pyproject.toml", "[project]\nname = 'root'\n");
  dir.write("a/setup.py", "setup(\n  name='dup',\n)\n");  // nearer the root: wins
  dir.write("b/c/pyproject.toml", "[tool.poetry]\nname = 'dup'\n");
  dir.write("d/setup.cfg", "[metadata]\nname = from-cfg\n");
  // A manifest that can be read but not parsed is no failure: it names nothing, and the next
  // manifest in the same directory is tried.
  dir.write("e/pyproject.toml", "not toml [");
  dir.write("e/setup.py", "name = 'after-bad-toml'\n");
  // "w" is at depth 4 (x 1, y 2, z 3, w 4) and is the last level whose manifests are read; "v" in
  // the next line is one too deep.
  dir.write("x/y/z/w/setup.py", "name='depth4'\n");
  dir.write("x/y/z/w/v/setup.py", "name='depth5'\n");
  dir.write("node_modules/p/setup.py", "name='excluded'\n");
  dir.write(".git/setup.py", "name='hidden'\n");
  auto directories = find_package_directories(dir.path());
  ASSERT_TRUE(directories) << directories.error().message;
  std::vector<std::string> found;
  // The map is sorted by name, so the expected list is in name order and not in the order of the
  // walk. The root relative to itself prints as ".".
  for (const auto& [name, path] : *directories) {
    found.push_back(name + "@" + path.lexically_relative(dir.path()).string());
  }
  EXPECT_EQ(found, (std::vector<std::string>{"after-bad-toml@e", "depth4@x/y/z/w", "dup@a",
                                             "from-cfg@d", "root@."}));
}

TEST(PythonPackageDirectories, ManifestLinksLeadingOutsideTheRootAreNotRead) {
  LogCapture log;
  ScratchDir dir;
  dir.write("outside/pyproject.toml", "[project]\nname = 'stolen'\n");
  dir.write("repo/inside/setup.cfg", "[metadata]\nname = kept\n");
  // An empty file is enough to count as a Python source. It makes `pkg` win the name over
  // `inside`, which holds only its manifest.
  dir.write("repo/pkg/x.py", "");
  fs::create_symlink(dir.path() / "outside" / "pyproject.toml", dir.path() / "repo" / "pkg" / "pyproject.toml");
  // Tests that a refused "pyproject.toml" does not end the search in `pkg`: the walk must go on to
  // "setup.cfg", whose link stays inside the root.
  fs::create_symlink(dir.path() / "repo" / "inside" / "setup.cfg", dir.path() / "repo" / "pkg" / "setup.cfg");
  auto directories = find_package_directories(dir.path() / "repo");
  ASSERT_TRUE(directories) << directories.error().message;
  std::vector<std::string> found;
  for (const auto& [name, path] : *directories) found.push_back(name + "@" + path.filename().string());
  // The link inside the root is read (its directory, which holds the
  // sources, wins the name); the one leading out is not.
  EXPECT_EQ(found, (std::vector<std::string>{"kept@pkg"}));
  // One line for the refused link and one for the clash. Both directories are at the same depth
  // and `pkg` is also the later one, so only the reason given in the second line proves that the
  // sources decided.
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_TRUE(log.lines()[0].ends_with("leads outside the scanned root")) << log.lines()[0];
  EXPECT_EQ(log.lines()[1],
            "WARN:Two manifests name the Python package \"kept\": inside/setup.cfg and pkg/setup.cfg; "
            "keeping pkg/setup.cfg, the one whose package holds Python sources");
}

TEST(PythonPackageDirectories, OfTwoManifestsNamingOnePackageTheOneWithSourcesIsKept) {
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string kept;     // the folder kept for "app", relative to the root
    std::string warning;  // the end of the WARN line, after "keeping "
  };
  const std::string root_manifest = "[project]\nname = 'app'\n";
  // The cases go down the order of the tie-breaks: sources first, then depth, then walk order. In
  // the second case the root loses although it is nearer, because "pkg/app/a.py" lies below it but
  // not in a package folder of its own. A "setup.py" does not count as a source, or neither side
  // of the fourth case would be without one.
  const Case cases[] = {
      {"a copy among the test fixtures holds no sources",
       {{"pyproject.toml", root_manifest}, {"tests/fixtures/pyproject.toml", root_manifest},
        {"src/app/a.py", ""}},
       ".",
       "pyproject.toml and tests/fixtures/pyproject.toml; keeping pyproject.toml, the one whose "
       "package holds Python sources"},
      {"sources only in the other manifest's folder are not the root's",
       {{"pyproject.toml", root_manifest}, {"pkg/setup.py", "name='app'\n"}, {"pkg/app/a.py", ""}},
       "pkg",
       "pyproject.toml and pkg/setup.py; keeping pkg/setup.py, the one whose package holds Python "
       "sources"},
      {"both hold sources: the one nearer the root",
       {{"one/two/setup.py", "name='app'\n"}, {"one/two/a.py", ""}, {"three/setup.py", "name='app'\n"},
        {"three/b.py", ""}},
       "three",
       "one/two/setup.py and three/setup.py; keeping three/setup.py, the one nearer the root"},
      {"neither holds sources: the one nearer the root",
       {{"one/two/setup.py", "name='app'\n"}, {"three/setup.py", "name='app'\n"}},
       "three",
       "one/two/setup.py and three/setup.py; keeping three/setup.py, the one nearer the root"},
      {"alike in both: the later one",
       {{"a/setup.py", "name='app'\n"}, {"a/x.py", ""}, {"b/setup.py", "name='app'\n"}, {"b/y.py", ""}},
       "b",
       "a/setup.py and b/setup.py; keeping b/setup.py, the later one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    // A fresh capture for each case, so that the comparison below proves exactly one warning and
    // nothing left over from the case before.
    LogCapture log;
    ScratchDir dir;
    for (const auto& [file, content] : c.files) dir.write(file, content);
    auto directories = find_package_directories(dir.path());
    ASSERT_TRUE(directories) << directories.error().message;
    ASSERT_EQ(directories->size(), 1u);
    EXPECT_EQ(directories->at("app").lexically_relative(dir.path()).string(), c.kept);
    // The warning names the manifests in the order the walk met them, by directory name: "one/two"
    // comes before "three" even when "three" is kept.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "WARN:Two manifests name the Python package \"app\": " + c.warning}));
  }

  // Test fixtures that share a name among themselves concern no package of
  // the scan: they are neither placed nor warned of.
  LogCapture log;
  ScratchDir dir;
  dir.write("setup.py", "name='app'\n");
  dir.write("app/a.py", "");
  dir.write("tests/fixtures/one/setup.py", "name='demo'\n");
  dir.write("tests/fixtures/two/setup.py", "name='demo'\n");
  // A named variable because the call takes a pointer to it, and null means that every name is
  // wanted.
  const imports::NameSet packages{"app"};
  auto directories = find_package_directories(dir.path(), {}, &packages);
  ASSERT_TRUE(directories) << directories.error().message;
  EXPECT_EQ(*directories, (DirectoryMap{{"app", dir.path()}}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

TEST(PythonPackageDirectories, UnreadableManifestsAndDirectories) {
  {
    ScratchDir dir;
    // A directory in the place of a manifest exists but cannot be read as a file. Unlike a removed
    // permission, this fails for a superuser as well.
    fs::create_directories(dir.path() / "pkg" / "setup.py");
    auto directories = find_package_directories(dir.path());
    ASSERT_FALSE(directories);
    // An unreadable "setup.py" fails the whole walk instead of leaving out one package, and the
    // message carries the path and the system's error number.
    EXPECT_EQ(directories.error().message, "Failed to read " +
                                               (dir.path() / "pkg" / "setup.py").string() +
                                               ": Is a directory (os error 21)");
  }
  {
    // An unreadable "setup.cfg" names nothing; the walk goes on.
    ScratchDir dir;
    fs::create_directories(dir.path() / "cfgdir" / "setup.cfg");
    // The byte after "caf" is not valid UTF-8, so this file names nothing, just like the
    // unreadable "setup.cfg" above.
    dir.write("latin/setup.cfg", "[metadata]\nname = caf\xe9\n");
    dir.write("named/setup.cfg", "[metadata]\nname = named\n");
    // The name comes from "setup.py", so the unreadable "setup.cfg" beside it does not matter.
    dir.write("both/setup.py", "name = 'from-py'\n");
    fs::create_directories(dir.path() / "both" / "setup.cfg");
    auto directories = find_package_directories(dir.path());
    ASSERT_TRUE(directories) << directories.error().message;
    std::vector<std::string> found;
    for (const auto& [name, path] : *directories) found.push_back(name + "@" + path.filename().string());
    EXPECT_EQ(found, (std::vector<std::string>{"from-py@both", "named@named"}));
  }
  ScratchDir dir;
  // `locked` is at depth 3, where the walk lists directories. It stays readable for the first
  // check and is closed for the second, so the two results differ by this one directory.
  dir.write("a/b/locked/x.py", "");
  dir.write("a/b/c/d/deep/x.py", "");
  dir.write("build/locked/x.py", "");
  ::chmod((dir.path() / "a/b/c/d/deep").c_str(), 0);  // depth 5: never listed
  ::chmod((dir.path() / "build/locked").c_str(), 0);  // excluded: never entered
  // Permission bits do not stop a superuser, so the walk runs without privileges; otherwise the
  // test would prove nothing when run as root. An empty string means that the walk succeeded.
  EXPECT_EQ(scanner::testing::run_unprivileged([&]() -> std::string {
              auto directories = find_package_directories(dir.path());
              return directories ? "" : directories.error().message;
            }),
            "");
  ::chmod((dir.path() / "a/b/locked").c_str(), 0);
  const std::string expected = "IO error for operation on " + (dir.path() / "a/b/locked").string() +
                               ": Permission denied (os error 13)";
  EXPECT_EQ(scanner::testing::run_unprivileged([&]() -> std::string {
              auto directories = find_package_directories(dir.path());
              // Success returns a text of its own, so that a walk which wrongly succeeds shows up
              // clearly in the comparison.
              return directories ? "no failure" : directories.error().message;
            }),
            expected);
}

// The packages of `root` as discovery finds them, completed by the pass.
std::vector<std::string> scan(const fs::path& root, const ScanConfig& config = {}) {
  // Discovery gives the packages without modules, and the pass below adds the trees. A failure in
  // either step comes back as an outline of one "error: " line, so it appears in the comparison of
  // the calling test.
  auto packages = package_finder::read_python_workspace(root);
  if (!packages) return {"error: " + packages.error().message};
  auto completed = scan_workspace_modules(std::move(*packages), root, config);
  if (!completed) return {"error: " + completed.error().message};
  return outline(*completed);
}

TEST(PythonModulePass, SourceRootAndModuleRoot) {
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> expected;
  };
  // The chosen module root can be read from the block names. In the first case `core` without a
  // prefix means "src/my_lib"; in the second `my_lib::__init__` means "src", because a second
  // folder with Python sources lies beside it. The flat case gives `flat::a`, so there it is the
  // scanned directory, and "setup.py" and "tests" belong to the package too.
  const Case cases[] = {
      {"src layout with only the package's directory: the module root is that directory",
       {{"pyproject.toml", "[project]\nname='my-lib'\n"}, {"src/my_lib/__init__.py", "import my_lib.core\n"},
        {"src/my_lib/core.py", "x = 1\n"}},
       {"my-lib 2", "  __init__ 1 my-lib|core|*", "  core 1"}},
      {"a second package beside it: the module root is src",
       {{"pyproject.toml", "[project]\nname='my-lib'\n"}, {"src/my_lib/__init__.py", "x = 1\n"},
        {"src/other/m.py", "y = 2\n"}},
       {"my-lib 2", "  my_lib 1", "    my_lib::__init__ 1", "  other 1", "    other::m 1"}},
      {"flat layout beside tests: the package directory itself",
       {{"setup.py", "name='flat'\n"}, {"flat/a.py", "x = 1\n"}, {"tests/t.py", "y = 1\n"}},
       {"flat 3", "  flat 1", "    flat::a 1", "  setup 1", "  tests 1", "    tests::t 1"}},
      {"lib holds the sources when src has none",
       {{"setup.py", "name='p'\n"}, {"src/README", ""}, {"lib/p/m.py", "x = 1\n"}},
       {"p 1", "  m 1"}},
      {"all leaves count nothing: no line count",
       {{"setup.py", "name='p'\n"}, {"p/__init__.py", "# nothing\n"}},
       {"p -", "  __init__ 0"}},
      {"a package named only in setup.cfg gets its modules",
       {{"setup.cfg", "[metadata]\nname = cfg-only\n"}, {"src/cfg_only/a.py", "x = 1\n"}},
       {"cfg-only 1", "  a 1"}},
      {"two siblings without manifests",
       {{"a/__init__.py", "import b.m\n"}, {"b/__init__.py", ""}, {"b/m.py", "import a\n"}},
       {"a 1", "  __init__ 1 b|m|*", "b 1", "  __init__ 0", "  m 1 a|-|*"}},
      {"a folder without __init__.py beside them is no package of its own",
       {{"a/__init__.py", ""}, {"b/__init__.py", ""}, {"a_tests/check.py", "import a\n"}},
       {"a -", "  __init__ 0", "b -", "  __init__ 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    ScratchDir dir;
    for (const auto& [file, content] : c.files) dir.write(file, content);
    // A package's count is the sum over its leaves: the flat case gives 1 + 1 + 1 = 3. A sum of 0
    // is stored as no count, which prints as "p -", while the leaf keeps its 0.
    EXPECT_EQ(scan(dir.path()), c.expected);
  }
}

TEST(PythonModulePass, ReferencesToThePackagesOwnNameAreSettledAgainstItsFolder) {
  // "import app" and items that are no submodule run "app/__init__.py"; a
  // first segment that names nothing of the package is an attribute of it, or
  // in a namespace package a part that another distribution installs.
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> expected;
  };
  // Five lines but six references, since the second import has two items.
  const std::string uses_own_name =
      "import app\nfrom app import VERSION, b\nfrom . import VERSION\nfrom app.core.version import V\n"
      "import app.b.deeper\n";
  // In the order of the imports. `VERSION` is no submodule, so it runs "__init__". `core` names
  // nothing in the folder and so becomes an attribute, "app|__init__|core". `b` exists, and what
  // follows it is kept unchecked as `b::deeper`.
  const std::vector<std::string> settled{"app|__init__|*", "app|__init__|*", "app|b|*", "app|__init__|*",
                                         "app|__init__|core", "app|b::deeper|*"};
  // Writes a block's expected line in the form `outline` prints, so that one reference list serves
  // several layouts.
  const auto joined = [](std::string head, const std::vector<std::string>& references) {
    for (const std::string& reference : references) head += " " + reference;
    return head;
  };
  // The same source is read under different layouts. The flat case adds up to 11: `app` 6,
  // `app::sub` 1, `setup` 1 and `tests` 3. Between siblings, `tests` is a package of its own and
  // its import of `app` stays "app|-|*". The last case has no "__init__.py" to run, so `app` keeps
  // "-" and the unknown `core` becomes the foreign name "app.core".
  const Case cases[] = {
      {"src layout",
       {{"pyproject.toml", "[project]\nname = 'app'\n"}, {"src/app/__init__.py", "VERSION = 1\n"},
        {"src/app/a.py", uses_own_name}, {"src/app/b.py", ""}},
       {"app 6", "  __init__ 1", joined("  a 5", settled), "  b 0"}},
      {"flat layout beside tests, whose modules stay the package's",
       {{"setup.py", "name='app'\n"}, {"app/__init__.py", "VERSION = 1\n"}, {"app/a.py", uses_own_name},
        {"app/b.py", ""}, {"app/sub/c.py", "from .. import VERSION\n"},
        {"tests/t.py", "import app\nfrom .helpers import h\n"}, {"tests/helpers.py", "h = 1\n"}},
       {"app 11", "  app 6", "    app::__init__ 1", joined("    app::a 5", settled), "    app::b 0",
        "    app::sub 1", "      app::sub::c 1 app|__init__|*", "  setup 1", "  tests 3",
        "    tests::helpers 1", "    tests::t 2 app|__init__|* app|tests::helpers|*"}},
      {"sibling folders without manifests",
       {{"app/__init__.py", "VERSION = 1\n"}, {"app/a.py", uses_own_name}, {"app/b.py", ""},
        {"tests/__init__.py", ""}, {"tests/check.py", "from app import a, b\n"}},
       {"app 6", "  __init__ 1", joined("  a 5", settled), "  b 0", "tests 1", "  __init__ 0",
        "  check 1 app|-|*"}},
      {"a namespace package shared with another distribution",
       {{"pyproject.toml", "[project]\nname = 'app'\n"}, {"src/app/b/__init__.py", ""},
        {"src/app/a.py", uses_own_name}},
       {"app 5", joined("  a 5", {"app|-|*", "app|-|*", "app|b::__init__|*", "app|-|*", "app.core|-|*",
                                  "app|b::deeper|*"}),
        "  b 0", "    b::__init__ 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    ScratchDir dir;
    for (const auto& [file, content] : c.files) dir.write(file, content);
    EXPECT_EQ(scan(dir.path()), c.expected);
  }
}

TEST(PythonModulePass, TheTopLevelNamesOfAPackagesOwnSourceRootAreItsModules) {
  // Python imports every top-level name of "src" from there: "_tool" beside
  // "tool" is the package's as much as "tool" is. A name reached through a
  // namespace folder (no "__init__.py") that holds nothing of that name is
  // another distribution's; below a regular top-level package it is an
  // attribute of its "__init__.py".
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> expected;
  };
  const std::pair<std::string, std::string> manifest{"pyproject.toml", "[project]\nname = 'tool'\n"};
  // In the second case `ns.util` exists and belongs to the package, while `ns.trace` does not and
  // stays foreign. "_tool.missing" becomes an attribute of `_tool::__init__`, but
  // "_tool.sub.gone", one level deeper, keeps its full path. The third case differs by
  // "src/__init__.py" alone, which turns `_tool` into a foreign name.
  const Case cases[] = {
      {"src holding the package beside a private one",
       {manifest, {"src/_tool/__init__.py", ""}, {"src/_tool/a.py", "from _tool.b import x\ny = 1\n"},
        {"src/_tool/b.py", "from _tool import a, Z\nfrom . import a\nx = 1\n"},
        {"src/tool/__init__.py", "from _tool.a import y\nimport _tool\nimport helpers\n"},
        {"src/helpers.py", ""}},
       {"tool 8", "  _tool 5", "    _tool::__init__ 0", "    _tool::a 2 tool|_tool::b|*",
        "    _tool::b 3 tool|_tool::a|* tool|_tool::__init__|* tool|_tool::a|*", "  helpers 0",
        "  tool 3", "    tool::__init__ 3 tool|_tool::a|* tool|_tool::__init__|* tool|helpers|*"}},
      {"names that no folder on the way holds",
       {manifest, {"src/tool/__init__.py",
                   "from ns.trace import T\nfrom ns.util import f\nimport ns.deep.gone\n"
                   "import ns.deep.x.attr\nfrom _tool.missing import M\nfrom _tool.sub.gone import G\n"},
        {"src/ns/util.py", ""}, {"src/ns/deep/x.py", ""}, {"src/_tool/__init__.py", ""},
        {"src/_tool/sub/__init__.py", ""}},
       {"tool 6", "  _tool 0", "    _tool::__init__ 0", "    _tool::sub 0", "      _tool::sub::__init__ 0",
        "  ns 0", "    ns::deep 0", "      ns::deep::x 0", "    ns::util 0", "  tool 6",
        "    tool::__init__ 6 ns.trace|-|* tool|ns::util|* ns.deep.gone|-|* tool|ns::deep::x::attr|* "
        "tool|_tool::__init__|missing tool|_tool::sub::gone|*"}},
      {"a source root that is a package itself gives no names",
       {manifest, {"src/__init__.py", ""}, {"src/_tool/__init__.py", ""},
        {"src/tool/__init__.py", "from _tool import x\n"}},
       {"tool 1", "  __init__ 0", "  _tool 0", "    _tool::__init__ 0", "  tool 1",
        "    tool::__init__ 1 _tool|-|*"}},
      {"the scanned root's names stay as they were",
       {manifest, {"_tool/__init__.py", ""}, {"tool/__init__.py", "from _tool.a import y\n"},
        {"_tool/a.py", "y = 1\n"}},
       {"tool 2", "  _tool 1", "    _tool::__init__ 0", "    _tool::a 1", "  tool 1",
        "    tool::__init__ 1 tool|_tool::a|*"}},
      {"a package found by its folder gives no names",
       {{"app/__init__.py", ""}, {"app/x/__init__.py", ""}, {"app/y.py", "import x\n"},
        {"lib/__init__.py", ""}},
       {"app 1", "  __init__ 0", "  x 0", "    x::__init__ 0", "  y 1 x|-|*", "lib -", "  __init__ 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    ScratchDir dir;
    for (const auto& [file, content] : c.files) dir.write(file, content);
    EXPECT_EQ(scan(dir.path()), c.expected);
  }
}

TEST(PythonModulePass, AnImportEndingAtARegularSubPackageNamesItsInitModule) {
  // Python runs "sub/__init__.py" for "import shop.sub", "from shop import
  // sub", "from shop.sub import BASE" and "from . import X" inside it; a file
  // submodule is imported on its own, and a namespace folder runs nothing.
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> expected;
  };
  // In the first case, references leave out the package folder even when the block names carry it:
  // the flat case has the block `shop::sub::__init__` but the reference "shop|sub::__init__|*". In
  // the last case the import crosses packages, and "from shop.sub import c" stops at
  // `sub::__init__` although "sub/c.py" exists; only "import shop.sub.c" reaches `sub::c`.
  const Case cases[] = {
      {"the package's own sub-package",
       {{"pyproject.toml", "[project]\nname = 'shop'\n"}, {"shop/__init__.py", ""},
        {"shop/sub/__init__.py", "from shop.sub.c import helper\nBASE = 1\n"},
        {"shop/sub/c.py", "from shop.sub import BASE\nfrom . import BASE\n"},
        {"shop/sub/deep/d.py", "from .. import BASE, c\n"},
        {"shop/x.py", "import shop.sub\nfrom shop import sub\nfrom shop.sub import c\nimport shop.ns\n"},
        {"shop/ns/n.py", ""}},
       {"shop 9", "  __init__ 0", "  ns 0", "    ns::n 0", "  sub 4", "    sub::__init__ 2 shop|sub::c|*",
        "    sub::c 2 shop|sub::__init__|* shop|sub::__init__|*", "    sub::deep 1",
        "      sub::deep::d 1 shop|sub::__init__|* shop|sub::c|*",
        "  x 4 shop|sub::__init__|* shop|sub::__init__|* shop|sub::c|* shop|ns|*"}},
      {"laid out flat beside tests",
       {{"setup.py", "name='shop'\n"}, {"shop/__init__.py", ""}, {"shop/sub/__init__.py", ""},
        {"tests/__init__.py", ""}, {"tests/t.py", "from shop.sub import X\nimport tests\n"}},
       {"shop 3", "  setup 1", "  shop 0", "    shop::__init__ 0", "    shop::sub 0",
        "      shop::sub::__init__ 0", "  tests 2", "    tests::__init__ 0",
        "    tests::t 2 shop|sub::__init__|* shop|tests::__init__|*"}},
      {"another package of the scan",
       {{"shop/__init__.py", ""}, {"shop/sub/__init__.py", ""}, {"shop/sub/c.py", ""},
        {"web/__init__.py", ""}, {"web/v.py", "from shop.sub import c\nimport shop.sub.c\nimport shop\n"}},
       {"shop -", "  __init__ 0", "  sub 0", "    sub::__init__ 0", "    sub::c 0", "web 3", "  __init__ 0",
        "  v 3 shop|sub::__init__|* shop|sub::c|* shop|-|*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    ScratchDir dir;
    for (const auto& [file, content] : c.files) dir.write(file, content);
    EXPECT_EQ(scan(dir.path()), c.expected);
  }
}

TEST(PythonModulePass, PackagesNamedAfterDirectoriesKeepTheirModulesBesideOtherManifests) {
  // A manifest elsewhere below the root must not leave the packages that only
  // their directories name without modules.
  ScratchDir dir;
  dir.write("app/__init__.py", "import flask\n");
  dir.write("third_party/__init__.py", "");
  dir.write("third_party/vendored/setup.py", "name='vendored'\n");
  dir.write("third_party/vendored/v.py", "");
  // `vendored` has a manifest but is no package of its own here: its files appear in the tree of
  // `third_party`, whose count of 1 comes from "setup.py".
  EXPECT_EQ(scan(dir.path()),
            (std::vector<std::string>{"app 1", "  __init__ 1 flask|-|*", "third_party 1", "  __init__ 0",
                                      "  vendored 1", "    vendored::setup 1", "    vendored::v 0"}));

  ScratchDir siblings;
  // The manifest gives another name than the folder, so looking up the package `named` among the
  // manifests finds nothing. It must still get its modules from its folder.
  siblings.write("named/pyproject.toml", "[project]\nname = 'other-name'\n");
  siblings.write("named/__init__.py", "");
  siblings.write("named/n.py", "x = 1\n");
  siblings.write("plain/__init__.py", "");
  siblings.write("plain/p.py", "y = 1\n");
  EXPECT_EQ(scan(siblings.path()), (std::vector<std::string>{"named 1", "  __init__ 0", "  n 1", "plain 1",
                                                             "  __init__ 0", "  p 1"}));

  ScratchDir root;
  root.write("requirements.txt", "flask\n");
  root.write("app.py", "import flask\n");
  root.write("tools/deep/pyproject.toml", "[project]\nname = 'deep'\n");
  root.write("tools/deep/d.py", "x = 1\n");
  // The package is named after the scratch directory, whose name is not fixed, so the expected
  // line is put together at run time.
  const std::string name = root.path().filename().string();
  // The package line carries a reference of its own for the requirement, "flask|-|flask", apart
  // from the one of the import in "app.py". The manifest further down does not take "deep" out of
  // this tree, and the count is 1 + 1 = 2.
  EXPECT_EQ(scan(root.path()),
            (std::vector<std::string>{name + " 2 flask|-|flask", "  app 1 flask|-|*", "  tools 0", "    tools::deep 1",
                                      "      tools::deep::d 1"}));
}

TEST(PythonModulePass, EachPackageWritesItsLinesTogetherInPackageOrder) {
  // The packages are scanned together, yet the lines of one package (from
  // choosing its roots, then from its tree in name order) come out together,
  // package after package, however the work was spread.
  ScratchDir outside;
  outside.write("away/x.py", "x = 1\n");
  ScratchDir dir;
  dir.write("alpha/__init__.py", "");
  dir.write("alpha/a.py", "x = 1\n");
  // A folder called "src" is a candidate for the source root, so this link is met twice: once when
  // the roots are chosen and once in the tree.
  fs::create_directory_symlink(outside / "away", dir / "alpha/src");
  dir.write("beta/__init__.py", "");
  dir.write("beta/b.py", "x = 1\n");
  fs::create_symlink(outside / "away/x.py", dir / "beta/zz.py");
  LogCapture log;
  EXPECT_EQ(scan(dir.path()), (std::vector<std::string>{"alpha 1", "  __init__ 0", "  a 1", "beta 1",
                                                        "  __init__ 0", "  b 1"}));
  const auto outside_link = [](const fs::path& path) {
    return fmt::format("WARN:Skipping {:?}: the link leads outside the scanned root", path.string());
  };
  // The first two lines are the same link. "alpha/src" comes from choosing the roots and
  // "alpha/./src" from the tree, whose module root ends in "/.". `beta` has no "src", so it logs
  // only its file link.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             outside_link(dir / "alpha/src"),
                             outside_link(dir / "alpha/./src"),
                             outside_link(dir / "beta/./zz.py"),
                         }));
}

TEST(PythonModulePass, RootNamedFromDotGetsItsTree) {
  ScratchDir dir;
  dir.write("tool/__init__.py", "x = 1\n");
  const fs::path previous = fs::current_path();
  // The name "." says nothing about the directory, so the package name has to come from the
  // resolved path. The working directory belongs to the whole process and is put back right after
  // the scan, before other tests depend on it and before the scratch directory goes away.
  fs::current_path(dir.path());
  const std::vector<std::string> found = scan(".");
  fs::current_path(previous);
  EXPECT_EQ(found, (std::vector<std::string>{dir.path().filename().string() + " 1", "  tool 1",
                                             "    tool::__init__ 1"}));
}

TEST(PythonModulePass, RootModuleNames) {
  ScratchDir dir;
  dir.write("settings.py", "");
  dir.write("stubs.pyi", "");
  dir.write("pkg/__init__.py", "");
  dir.write("nopy/README", "");
  dir.write("notes.txt", "");
  // The last suffix is ".bak", so having ".py" inside the name does not make it a module.
  dir.write("Makefile.py.bak", "");
  ScratchDir outside;
  outside.write("lib/__init__.py", "");
  fs::create_directory_symlink(outside.path() / "lib", dir.path() / "linked_out");
  fs::create_directory_symlink(dir.path() / "pkg", dir.path() / "linked_in");
  imports::NameSet names = root_module_names(dir.path());
  // A link gives the name it has in the root, `linked_in`, and not that of its target. "nopy" is
  // left out because it holds no Python file, and `linked_out` because its target is outside.
  EXPECT_EQ(names, (imports::NameSet{"settings", "stubs", "pkg", "linked_in"}));
}

TEST(PythonModulePass, RootModuleNamesFollowLinksWithinTheScanBoundary) {
  // top/ is the scanned root; the nested root app/ links to a package beside it.
  ScratchDir top;
  top.write("shared/lib/__init__.py", "");
  top.write("app/main.py", "");
  // The target is relative to the directory that holds the link, so it resolves to
  // "top/shared/lib": outside "app" but inside "top".
  fs::create_directory_symlink("../shared/lib", top.path() / "app" / "linked");
  ScanConfig config;
  config.link_boundary = top.path();
  EXPECT_EQ(root_module_names(top.path() / "app", config), (imports::NameSet{"main", "linked"}));
  // Without a link boundary in the configuration, the given root is the limit, and the same link
  // now leads out of it.
  EXPECT_EQ(root_module_names(top.path() / "app"), (imports::NameSet{"main"}));
}

TEST(PythonModulePass, LineCountSumsLeavesAndPathsComeFromThePackage) {
  BuildingBlock leaf = BuildingBlock::make("a", BuildingBlockKind::Module, Language::Python);
  leaf.loc = 3;
  BuildingBlock directory = BuildingBlock::make("d", BuildingBlockKind::Module, Language::Python);
  // The sum is 3 + 3 = 6 from the two leaves. A directory's own count already covers its direct
  // files, so adding it would count them twice.
  directory.loc = 100;  // its own count is not added again
  directory.children = {leaf, leaf};
  EXPECT_EQ(loc_recursive(directory), 6u);
  std::vector<BuildingBlock> blocks{directory};
  // The path is written to the children as well as to the top block, so a nested module can be
  // traced to its package without its parent.
  fix_module_paths_recursive(blocks, "pkg/path");
  EXPECT_EQ(blocks[0].path, "pkg/path");
  EXPECT_EQ(blocks[0].children[1].path, "pkg/path");
}

}  // namespace
}  // namespace vireloom::scanner::python::module_scanner
