/*
 * Checks the module finder from small to large: the two manifest grammars fed with strings, the
 * naming and exclusion helpers fed with tables, and whole scans over fixture trees or scratch
 * directories. Scans are compared as ordered lists of names and paths, and where a LogCapture is
 * set up before the call, its lines are compared word for word, so the order of modules and the
 * wording of warnings are both part of what is pinned. Table rows carry a label that is printed
 * when they fail.
 */
#include "scanner/go/package_finder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "scanner/testing/test_support.h"

namespace vireloom::scanner::go::package_finder {
namespace {

namespace fs = std::filesystem;
using scanner::testing::describe_all;
using scanner::testing::LogCapture;
using scanner::testing::ScratchDir;

fs::path fixture(std::string_view name) { return scanner::testing::fixture_path("go", name); }

// Joins name and root-relative path so that one comparison covers names, places and order. A
// module at the root has an empty path and shows as "shop@".
std::vector<std::string> names_and_paths(const std::vector<BuildingBlock>& packages) {
  std::vector<std::string> out;
  for (const BuildingBlock& package : packages) out.push_back(package.name + "@" + package.path);
  return out;
}

// One go.work text and the directories expected from it, in file order. An empty string in the
// list stands for the root itself, as "use ." gives.
struct UsesCase {
  std::string name;
  std::string text;
  std::vector<std::string> uses;
};

TEST(GoWorkGrammar, UseDirectivesInBothForms) {
  // Inside a block each line left after cutting the comment is a directory, so "./a // first"
  // gives "a" and a lone "x" is a member, while outside a block the same "x" means nothing. The
  // keyword counts only with a space behind it, which is why the tab form yields nothing. Quotes
  // are not taken off, so the "./" behind the opening quote is not at the front and stays.
  const std::vector<UsesCase> cases = {
      {"single lines", "go 1.22\nuse ./a\nuse b\nuse .\n", {"a", "b", ""}},
      {"block with comments",
       "use (\n  ./a // first\n  // between\n\n  ./b\n)\nuse ./c\n",
       {"a", "b", "c"}},
      {"CRLF and blank lines", "use (\r\n\t./a\r\n)\r\n", {"a"}},
      {"directory between the parentheses", "use (./a)\nuse ./b\n", {"a", "b"}},
      {"a comment behind the opening keeps the block open", "use ( // members\n./a\n) // end\n",
       {"a"}},
      {"one-character members", "use (\nx\n.\n)\n", {"x", ""}},
      {"duplicates stay", "use ./a\nuse ./a\n", {"a", "a"}},
      {"other directives and a tab after use are ignored",
       "go 1.22\ntoolchain go1.22.1\nreplace a => ../a\nuse\t./tab\n", {}},
      {"parent, absolute and quoted paths stay as written", "use ../up\nuse /abs\nuse \"./q\"\n",
       {"../up", "/abs", "\"./q\""}},
      {"a lone character outside a block is ignored", "x\n)\n", {}},
  };
  for (const UsesCase& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a failure.
    EXPECT_EQ(parse_go_work_uses(c.text), c.uses) << c.name;
  }
}

// One go.mod text and its expected content. GoMod compares member by member, so a requirement in
// the wrong place fails just as a missing one does.
struct GoModCase {
  std::string name;
  std::string text;
  GoMod mod;
};

TEST(GoModGrammar, ModulePathAndRequirements) {
  // In the third row github.com/x/y is required twice but recorded once, and the two paths ending
  // in v2 give "a" and "b"; by their bare last segment both would be "v2" and the second would be
  // lost as a duplicate. A text without a module line still yields its requirements, with an empty
  // path that the caller has to treat as an error. "a/" ends in an empty segment, which is
  // recorded as it is.
  const std::vector<GoModCase> cases = {
      {"module with comment", "module example.com/shop // the shop\n", {"example.com/shop", {}}},
      {"later module line wins", "module a\nmodule b\n", {"b", {}}},
      {"single and block requirements, one per segment",
       "module m\nrequire github.com/x/y v1\nrequire (\n  github.com/x/y v1 // again\n"
       "  golang.org/x/text v0.1 // indirect\n  example.com/a/v2 v2.0.0\n  example.com/b/v2 "
       "v2.1.0\n)\n",
       {"m", {"y", "text", "a", "b"}}},
      {"a comment behind the block opening keeps the block", "module m\nrequire ( // deps\n a/b v1\n)\n",
       {"m", {"b"}}},
      {"replace and exclude blocks are not requirements",
       "module m\nreplace (\n  a/b => ../b\n)\nexclude c/d v1\n", {"m", {}}},
      {"no module line", "go 1.22\nrequire a/b v1\n", {"", {"b"}}},
      {"a trailing slash gives an empty segment", "module m\nrequire a/ v1\n", {"m", {""}}},
  };
  for (const GoModCase& c : cases) {
    EXPECT_EQ(parse_go_mod(c.text), c.mod) << c.name;
  }
}

TEST(GoPackageFinder, ModuleNameSkipsAMajorVersionSuffix) {
  // A suffix is "v" and a number from 2 up without a leading zero, so v2 and v10 are skipped while
  // v1, v0, v02, v2beta and a bare v are names. In "yaml.v3" the version is part of the segment,
  // not one of its own. A path that is only "v2" has no segment before it to fall back on and
  // keeps its name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"example.com/acme/shop/v2", "shop"},  {"example.com/acme/shop/v10", "shop"},
      {"example.com/acme/shop", "shop"},     {"example.com/acme/shop/v1", "v1"},
      {"example.com/acme/shop/v0", "v0"},    {"example.com/acme/shop/v02", "v02"},
      {"example.com/acme/shop/v2beta", "v2beta"}, {"example.com/acme/shop/v", "v"},
      {"gopkg.in/yaml.v3", "yaml.v3"},       {"v2", "v2"},
      {"shop", "shop"},                      {"a/", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(module_name(path), name) << path;
}

TEST(GoPackageFinder, NamesThatClashTakeTheFewestTrailingSegmentsThatTellThemApart) {
  struct Case {
    std::string what;
    std::vector<std::string> names;
    std::vector<std::string> module_paths;
    std::vector<std::string> expected;
  };
  // For the logtest pair two segments give log/logtest on both sides, so a third is needed:
  // otel/log/logtest against sdk/log/logtest. The log pair differs at the second segment already
  // and stops there. Where example.com/pkg is the end of the other path, no tail of it is its own,
  // so it stays pkg, while the longer path needs all three segments. An empty path acts as the
  // path "pkg", which the other package also ends with.
  const std::vector<Case> cases = {
      {"unique names stay", {"shop", "billing"}, {"example.com/shop", "example.com/x/billing"},
       {"shop", "billing"}},
      {"one segment more", {"pkg", "pkg", "svc"},
       {"example.com/a/pkg", "example.com/b/pkg", "example.com/svc"}, {"a/pkg", "b/pkg", "svc"}},
      {"major-version suffixes are left out, also inside the path", {"pkg", "pkg", "pkg", "etcd"},
       {"go.etcd.io/etcd/pkg/v3", "go.etcd.io/etcd/client/pkg/v3", "go.etcd.io/etcd/tests/v3/pkg",
        "go.etcd.io/etcd/v3"},
       {"etcd/pkg", "client/pkg", "tests/pkg", "etcd"}},
      {"as many segments as it takes, each package on its own", {"logtest", "logtest", "log", "log"},
       {"go.opentelemetry.io/otel/log/logtest", "go.opentelemetry.io/otel/sdk/log/logtest",
        "go.opentelemetry.io/otel/log", "go.opentelemetry.io/otel/sdk/log"},
       {"otel/log/logtest", "sdk/log/logtest", "otel/log", "sdk/log"}},
      {"a path that ends another one cannot be told apart from it", {"pkg", "pkg"},
       {"example.com/pkg", "other.org/example.com/pkg"}, {"pkg", "other.org/example.com/pkg"}},
      {"the same module twice stays as it is", {"pkg", "pkg"},
       {"example.com/a/pkg", "example.com/a/pkg"}, {"pkg", "pkg"}},
      {"a package without a known module path counts as its name alone", {"pkg", "pkg"},
       {"", "example.com/b/pkg"}, {"pkg", "b/pkg"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names_apart(c.names, c.module_paths), c.expected) << c.what;
  }
}

TEST(GoPackageFinder, NamesApartReachTheRequirementsOfEveryModule) {
  ScratchDir dir;
  // Modules a/pkg and b/pkg would both be called pkg. The b module also has a v2 suffix, so its
  // new name has to come from the path with the suffix left out.
  dir.write("go.work", "use (\n./a/pkg\n./b/pkg\n./svc\n)\n");
  dir.write("a/pkg/go.mod", "module example.com/a/pkg\nrequire example.com/svc v1\n");
  dir.write("b/pkg/go.mod", "module example.com/b/pkg/v2\n");
  // Four requirements share the last segment pkg: two are workspace modules and two lie outside.
  // By name alone they would be one reference, so following the renames depends on the full module
  // paths.
  dir.write("svc/go.mod",
            "module example.com/svc\nrequire (\nexample.com/b/pkg/v2 v2.0.0\n"
            "github.com/other/pkg v1.0.0\nexample.com/a/pkg v1\ngithub.com/third/pkg v1\n)\n");
  auto packages = read_go_workspace(dir.path());
  // ASSERT ends the test here on failure; going on would dereference a result that holds an error.
  ASSERT_TRUE(packages) << packages.error().message;
  EXPECT_EQ(names_and_paths(*packages),
            (std::vector<std::string>{"a/pkg@a/pkg", "b/pkg@b/pkg", "svc@svc"}));
  EXPECT_EQ(describe_all((*packages)[0].dependencies), std::vector<std::string>{"svc|-|svc"});
  // Index 2 is svc, as packages keep the order of the use lines. The two outside modules still
  // share the plain name pkg and collapse into one reference at the place of the first, between
  // the two renamed ones.
  EXPECT_EQ(describe_all((*packages)[2].dependencies),
            (std::vector<std::string>{"b/pkg|-|b/pkg", "pkg|-|pkg", "a/pkg|-|a/pkg"}));
}

TEST(GoPackageFinder, TheGoToolsRulesForNamesItLeavesOut) {
  struct Case {
    std::string name;
    bool is_directory;
    bool left_out;
  };
  // A leading "." or "_" excludes files and folders alike, but only at the front, so a_b stays.
  // The three fixed folder names match exactly and with case: Vendor and TestData stay, and so do
  // files such as vendor.go. Folders that often hold build output, like dist or target, are kept
  // because Go gives those names no special meaning.
  const std::vector<Case> cases = {
      {".git", true, true},          {".hidden.go", false, true},   {"_examples", true, true},
      {"_old.go", false, true},      {"testdata", true, true},      {"vendor", true, true},
      {"node_modules", true, true},  {"build", true, false},        {"dist", true, false},
      {"tmp", true, false},          {"target", true, false},       {"coverage", true, false},
      {"obj", true, false},          {"Vendor", true, false},       {"TestData", true, false},
      {"testdata.go", false, false}, {"vendor.go", false, false},   {"main.go", false, false},
      {"a_b", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(go_leaves_out(c.name, c.is_directory), c.left_out) << c.name;
  }
}

TEST(GoPackageFinder, ModulesBelowTheRootAtAnyDepthBesideTheRootModule) {
  ScratchDir dir;
  // The tree puts one module behind each kind of exclusion: an underscore folder, testdata, vendor
  // and the ignore pattern. The deep module lies inside the tool module and must be listed on its
  // own.
  dir.write("go.mod", "module example.com/shop\n");
  dir.write("cmd/tool/go.mod", "module example.com/tool\n");
  dir.write("cmd/tool/inner/deep/go.mod", "module example.com/deep\n");
  dir.write("build/gen/go.mod", "module example.com/gen\n");
  dir.write("_tools/go.mod", "module example.com/tools\n");
  dir.write("x/testdata/go.mod", "module example.com/fake\n");
  dir.write("x/vendor/y/go.mod", "module example.com/y\n");
  dir.write("ignored/z/go.mod", "module example.com/z\n");
  ScanConfig config;
  // The pattern names the parent folder only; the module one level further down, in ignored/z, has
  // to vanish with it.
  config.ignore_paths = std::vector<std::string>{"ignored"};
  auto packages = read_go_workspace(dir.path(), config);
  ASSERT_TRUE(packages) << packages.error().message;
  // The root module comes first and the others follow in path order, a parent folder before what
  // is nested in it.
  EXPECT_EQ(names_and_paths(*packages),
            (std::vector<std::string>{"shop@", "gen@build/gen", "tool@cmd/tool", "deep@cmd/tool/inner/deep"}));

  // Without a root module, one module a level down hides none below it.
  fs::remove(dir.path() / "go.mod");
  // With lib directly below the root, a search that stopped at the first level holding a module
  // would return lib alone and miss the deeper three.
  dir.write("lib/go.mod", "module example.com/lib\n");
  packages = read_go_workspace(dir.path(), config);
  ASSERT_TRUE(packages) << packages.error().message;
  EXPECT_EQ(names_and_paths(*packages), (std::vector<std::string>{"gen@build/gen", "tool@cmd/tool",
                                                                  "deep@cmd/tool/inner/deep", "lib@lib"}));
}

TEST(GoPackageFinder, NormalizeAndHelpers) {
  // Only a leading "./" or a lone "." is rewritten. ".." and "../x" must survive, since a later
  // step has to see that they lead upwards.
  EXPECT_EQ(normalize_dir("./a/b"), "a/b");
  EXPECT_EQ(normalize_dir("."), "");
  EXPECT_EQ(normalize_dir("./"), "");
  EXPECT_EQ(normalize_dir(".."), "..");
  EXPECT_EQ(normalize_dir("../x"), "../x");
  // The cut is at the first "//", and the blank before it stays, so trimming is left to the
  // caller.
  EXPECT_EQ(strip_comment("a // b // c"), "a ");
  EXPECT_EQ(strip_comment("plain"), "plain");
}

TEST(GoPackageFinder, ModuleBlockCarriesRequirementsAsManifestReferences) {
  // Passing the same directory as module and root makes the relative path empty.
  auto package = read_go_module_from_path(fixture("work"), fixture("work"));
  ASSERT_TRUE(package) << package.error().message;
  EXPECT_EQ(package->name, "shop");
  EXPECT_EQ(package->path, "");
  EXPECT_EQ(package->kind, BuildingBlockKind::Package);
  EXPECT_EQ(package->language, Language::Go);
  EXPECT_EQ(describe_all(package->dependencies),
            (std::vector<std::string>{"uuid|-|uuid", "text|-|text"}));
  // Reading the manifest alone leaves loc unset.
  EXPECT_FALSE(package->loc);

  // Here the root stays the workspace while the module lies one folder down, so the path is
  // relative to the workspace.
  auto member = read_go_module_from_path(fixture("work") / "billing", fixture("work"));
  ASSERT_TRUE(member) << member.error().message;
  EXPECT_EQ(member->name + "@" + member->path, "billing@billing");
}

TEST(GoPackageFinder, ModuleErrors) {
  ScratchDir dir;
  // Both failures have their own text: this file can be read but declares no module, while the
  // folder "none" exists without any go.mod, so there the read itself fails.
  dir.write("empty/go.mod", "go 1.22\n");
  fs::create_directories(dir.path() / "none");
  auto missing = read_go_module_from_path(dir.path() / "none", dir.path());
  // The result must be known to hold an error before error() is called; on a successful result
  // that call is undefined.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "Failed to read " + (dir.path() / "none" / "go.mod").string() +
                ": No such file or directory (os error 2)");
  auto empty = read_go_module_from_path(dir.path() / "empty", dir.path());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message,
            "Could not extract module path from " + (dir.path() / "empty" / "go.mod").string());
}

TEST(GoPackageFinder, GoWorkMembersInOrderWithSkippedOnesLogged) {
  LogCapture log;
  // The fixture's go.work mixes usable members with a missing one and one that climbs out of the
  // root. Skipping those two must neither fail the scan nor disturb the order of the rest.
  auto packages = read_go_workspace(fixture("work"));
  ASSERT_TRUE(packages) << packages.error().message;
  EXPECT_EQ(names_and_paths(*packages),
            (std::vector<std::string>{"shop@", "billing@billing", "lib@lib"}));
  // Comparing the full list also proves that nothing else was logged for the members that were
  // kept.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "WARN:go.work references directory that does not exist: " +
                    (fixture("work") / "missing").string(),
                "WARN:Skipping go.work member \"../outside\" of \"" + fixture("work").string() +
                    "\": it leads outside the workspace"}));
}

TEST(GoPackageFinder, GoWorkFailuresAndEmptyWorkspaces) {
  ScratchDir dir;
  {
    LogCapture log;
    // A go.work without use lines is a valid empty workspace: the result is a success with no
    // packages plus a warning. The search for go.mod files is not tried as a second choice.
    dir.write("a/go.work", "go 1.22\n");
    dir.write("a/go.mod", "module example.com/a\n");  // go.work decides: not a member
    auto packages = read_go_workspace(dir.path() / "a");
    ASSERT_TRUE(packages) << packages.error().message;
    EXPECT_TRUE(packages->empty());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN:go.work file at " +
                                                    (dir.path() / "a" / "go.work").string() +
                                                    " has no `use` directives"});
  }
  {
    LogCapture log;
    // Two members fail for different reasons, one in its go.mod and one by its location. Each
    // costs one warning, in the order of the use lines, and the scan still succeeds with an empty
    // list.
    dir.write("b/go.work", "use ./broken\nuse /etc\n");
    dir.write("b/broken/go.mod", "go 1.22\n");
    auto packages = read_go_workspace(dir.path() / "b");
    ASSERT_TRUE(packages) << packages.error().message;
    EXPECT_TRUE(packages->empty());
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "WARN:Failed to read Go module at " + (dir.path() / "b" / "broken").string() +
                      ": Could not extract module path from " +
                      (dir.path() / "b" / "broken" / "go.mod").string(),
                  "WARN:Skipping go.work member \"/etc\" of \"" + (dir.path() / "b").string() +
                      "\": it leads outside the workspace"}));
  }
  // A go.work that is a directory cannot be read: the scan fails with the
  // system's text after the file's path.
  fs::create_directories(dir.path() / "c" / "go.work");
  auto unreadable = read_go_workspace(dir.path() / "c");
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message,
            "Failed to read " + (dir.path() / "c" / "go.work").string() +
                ": Is a directory (os error 21)");
  // A FIFO named go.mod is not opened (it would block the scan).
  fs::create_directories(dir.path() / "d");
  // Opening a FIFO for reading waits until a writer appears, and none does here, so a finder that
  // opened it would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo((dir.path() / "d" / "go.mod").c_str(), 0600), 0);
  // This go.mod belongs to the root, so its failure is the result of the whole scan; the same
  // failure in a listed member is only a warning.
  auto fifo = read_go_workspace(dir.path() / "d");
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().message,
            "Failed to read " + (dir.path() / "d" / "go.mod").string() + ": not a regular file");
}

TEST(GoPackageFinder, AbsoluteMembersStandForThemselves) {
  LogCapture log;
  ScratchDir dir;
  const fs::path root = dir.path() / "ws";
  dir.write("ws/inner/go.mod", "module example.com/inner\n");
  dir.write("other/go.mod", "module example.com/other\n");
  // The second path begins with the text of the root but leaves it through "..", so comparing the
  // written prefixes would wrongly accept it.
  dir.write("ws/go.work", "use " + (root / "inner").string() + "\nuse " +
                              (root / ".." / "other").string() + "\n");
  auto packages = read_go_workspace(root);
  ASSERT_TRUE(packages) << packages.error().message;
  // ASSERT protects the index below, which would read past the end of an empty vector.
  ASSERT_EQ(packages->size(), 1u);
  EXPECT_EQ((*packages)[0].name, "inner");
  // An absolute member is still recorded relative to the root, like any other.
  EXPECT_EQ((*packages)[0].path, "inner");
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "WARN:Skipping go.work member \"" + (root / ".." / "other").string() +
                             "\" of \"" + root.string() + "\": it leads outside the workspace"});
}

TEST(GoPackageFinder, MemberLinkLeadingOutOfTheRootIsSkipped) {
  // The target is a working module in a separate scratch directory, so the place the link leads to
  // is the only reason left for skipping it.
  ScratchDir outside;
  outside.write("mod/go.mod", "module example.com/outside\n");
  ScratchDir dir;
  dir.write("go.work", "use ./linked\n");
  // The link itself sits inside the root; only its target lies outside, so the written path
  // "linked" alone gives nothing away.
  fs::create_directory_symlink(outside.path() / "mod", dir.path() / "linked");
  LogCapture log;
  auto packages = read_go_workspace(dir.path());
  ASSERT_TRUE(packages) << packages.error().message;
  EXPECT_TRUE(packages->empty());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN:Skipping \"" +
                                                  (dir.path() / "linked").string() +
                                                  "\": the link leads outside the scanned root"});
}

TEST(GoPackageFinder, LinksStayWithinTheScanBoundaryNotTheNestedRoot) {
  // top/ is the scanned root; the nested roots work/ and subdirs/ link to a
  // module beside them, still inside top/.
  ScratchDir top;
  top.write("shared/mod/go.mod", "module example.com/shared\n");
  top.write("work/go.work", "use ./linked\n");
  // A relative link target is resolved from the folder that holds the link, so this leads to
  // shared/mod inside top/.
  fs::create_directory_symlink("../shared/mod", top.path() / "work" / "linked");
  // This root has neither go.work nor go.mod, so its link is met by the folder search, while the
  // one in work/ is met through a use line. The loop below runs both routes against the same
  // boundary.
  fs::create_directories(top.path() / "subdirs");
  fs::create_directory_symlink("../shared/mod", top.path() / "subdirs" / "linked");
  ScanConfig config;
  config.link_boundary = top.path();
  for (const char* nested : {"work", "subdirs"}) {
    LogCapture log;
    auto packages = read_go_workspace(top.path() / nested, config);
    ASSERT_TRUE(packages) << nested << ": " << packages.error().message;
    // The path is that of the link below the nested root, not that of the folder it points to.
    EXPECT_EQ(names_and_paths(*packages), std::vector<std::string>{"shared@linked"}) << nested;
    EXPECT_TRUE(log.lines().empty()) << nested;
  }
  // Without the wider boundary the nested root itself bounds the links.
  LogCapture log;
  // The same tree as in the loop, now with the default config, so the changed outcome comes from
  // the boundary alone.
  auto packages = read_go_workspace(top.path() / "work");
  ASSERT_TRUE(packages) << packages.error().message;
  EXPECT_TRUE(packages->empty());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN:Skipping \"" +
                                                  (top.path() / "work" / "linked").string() +
                                                  "\": the link leads outside the scanned root"});
}

TEST(GoPackageFinder, SubdirectoryModulesSkipExcludedAndBrokenOnes) {
  LogCapture log;
  // A broken module below the root is dropped with a warning, and its two neighbours are still
  // returned in path order.
  auto packages = read_go_workspace(fixture("subdirs"));
  ASSERT_TRUE(packages) << packages.error().message;
  EXPECT_EQ(names_and_paths(*packages),
            (std::vector<std::string>{"svc-a@svc-a", "svc-b@svc-b"}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "WARN:Failed to read Go module at " +
                             (fixture("subdirs") / "broken").string() +
                             ": Could not extract module path from " +
                             (fixture("subdirs") / "broken" / "go.mod").string()});
}

TEST(GoPackageFinder, NoModuleAnywhereFails) {
  ScratchDir dir;
  // The only go.mod lies under vendor, which the search leaves out, and a source file without a
  // module does not count. Unlike a go.work that lists nothing, finding no manifest at all is an
  // error.
  dir.write("vendor/x/go.mod", "module x\n");
  dir.write("src/main.go", "package main\n");
  auto packages = read_go_workspace(dir.path());
  ASSERT_FALSE(packages);
  EXPECT_EQ(packages.error().message,
            "No Go workspace (go.work) or module (go.mod) found in: " + dir.path().string());
}

}  // namespace
}  // namespace vireloom::scanner::go::package_finder
