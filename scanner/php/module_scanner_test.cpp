/*
 * Checks the PSR-4 module pass against real directory trees built in scratch folders. A typical
 * test writes a composer.json and some PHP files, runs the pass on one empty package called "app",
 * and compares the resulting tree with an expected list of text lines. The list comparison is
 * exact, so block order, names, paths and counts, including an absent count, are part of the
 * expected result. Tests about links and absolute mappings also capture the log and read the
 * layout directly, since a skipped directory shows up there as a warning and a gap in the prefix
 * table. The last test calls the merge and count functions on hand-built blocks, without touching
 * the disk.
 */
#include "scanner/php/module_scanner.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "scanner/php/test_support.h"
#include "scanner/testing/unprivileged.h"

namespace vireloom::scanner::php::module_scanner {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::ScratchDir;

// The expected outlines count 10 for a file with this text, although it has eleven line ends, one
// of them closing an empty line. Changing the text would shift the totals throughout these tests:
// a count of 30 on a folder means three such files were kept below it.
constexpr std::string_view kTenLines =
    "<?php\nnamespace X;\n\nclass A\n{\n    public function f()\n    {\n        return 1;\n    "
    "}\n}\n// end\n";

// One line per block: "name path loc", indented by depth.
void outline_into(const BuildingBlock& block, int depth, std::vector<std::string>& out) {
  // The empty string is padded to twice the depth, which gives the indentation. An empty path
  // leaves two adjacent spaces, as in "app  20". A "-" marks an absent count, which the tests
  // distinguish from a count of 0.
  out.push_back(fmt::format("{:{}}{} {} {}", "", depth * 2, block.name, block.path,
                            block.loc ? std::to_string(*block.loc) : "-"));
  // Children are printed in stored order and with their own stored counts; nothing is sorted or
  // summed here, so a wrong order or total from the pass stays visible in the comparison.
  for (const BuildingBlock& child : block.children) outline_into(child, depth + 1, out);
}

std::vector<std::string> outline(const std::vector<BuildingBlock>& blocks) {
  std::vector<std::string> out;
  for (const BuildingBlock& block : blocks) outline_into(block, 0, out);
  return out;
}

// Doubled braces are literal ones in fmt, so the text is set between three opening and three
// closing braces. It goes in verbatim as JSON source, which lets a test pass repeated directories
// or values that are not strings.
std::string manifest(std::string_view mappings) {
  return fmt::format(R"({{"name": "acme/app", "autoload": {{"psr-4": {{{}}}}}}})", mappings);
}

// The path is empty because the package sits at the scanned root. Children and count are left for
// the pass to fill in.
BuildingBlock package_named(std::string name) {
  return BuildingBlock::with_path(std::move(name), "", BuildingBlockKind::Package, Language::Php);
}

// The package is called "app" whatever the manifest says, so the first line of an outline starts
// with "app" and not with the manifest's "acme/app".
ScanResult<Workspace> scan(const fs::path& root, const ScanConfig& config = {}) {
  std::vector<BuildingBlock> packages;
  packages.push_back(package_named("app"));
  return scan_workspace_modules(std::move(packages), root, config);
}

// A failed pass becomes a single "error: ..." line, so tests can compare success and failure
// through the same kind of list.
std::vector<std::string> scanned_outline(const fs::path& root, const ScanConfig& config = {}) {
  ScanResult<Workspace> workspace = scan(root, config);
  if (!workspace) return {"error: " + workspace.error().message};
  return outline(workspace->roots);
}

TEST(PhpModuleScanner, MappingDirectoriesAreArrangedUnderTheirPathComponents) {
  struct Case {
    std::string mappings;
    std::vector<std::string> files;
    std::vector<std::string> expected;
  };
  // Intermediate folders that no mapping names get a block but no count of their own, hence "acme
  // packages/acme -". When two mappings share such a folder, merging adds the two absent counts as
  // zero, hence "a packages/a 0". The topmost folder carries the full sum instead: in that case
  // "packages" shows 30, for One, Two and Three.
  const std::vector<Case> cases = {
      {R"("App\\": "src/")",
       {"src/Models/User.php", "src/Web/Kernel.php"},
       {"app  20", "  src src 20", "    Models src/Models 10", "      User src/Models/User.php 10",
        "    Web src/Web 10", "      Kernel src/Web/Kernel.php 10"}},
      {R"("App\\": "app/", "Database\\Factories\\": "database/factories/")",
       {"app/User.php", "database/factories/UserFactory.php"},
       {"app  20", "  app app 10", "    User app/User.php 10", "  database database 10",
        "    factories database/factories 10",
        "      UserFactory database/factories/UserFactory.php 10"}},
      {R"("Acme\\": "packages/acme/src")",
       {"packages/acme/src/Api.php"},
       {"app  10", "  packages packages 10", "    acme packages/acme -",
        "      src packages/acme/src 10", "        Api packages/acme/src/Api.php 10"}},
      // Two mappings below one intermediate directory share it (merged by name).
      {R"("A\\Src\\": "packages/a/src", "A\\Lib\\": "packages/a/lib", "B\\": "packages/b/src")",
       {"packages/a/src/One.php", "packages/a/lib/Two.php", "packages/b/src/Three.php"},
       {"app  30", "  packages packages 30", "    a packages/a 0", "      lib packages/a/lib 10",
        "        Two packages/a/lib/Two.php 10", "      src packages/a/src 10",
        "        One packages/a/src/One.php 10", "    b packages/b -",
        "      src packages/b/src 10", "        Three packages/b/src/Three.php 10"}},
      // The root itself gives its own files and folders, src left to its
      // own mapping; a missing directory gives no module.
      {R"("Root\\": "", "Dot\\": "./", "Gone\\": "missing/", "App\\": "src")",
       {"src/A.php", "Top.php"},
       {"app  20", "  Top Top.php 10", "  src src 10", "    A src/A.php 10"}},
  };
  // A fresh scratch folder per case keeps the files of one case from showing up in the outline of
  // the next.
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("composer.json", manifest(c.mappings));
    for (const std::string& file : c.files) dir.write(file, kTenLines);
    EXPECT_EQ(scanned_outline(dir.path()), c.expected) << c.mappings;
  }
}

TEST(PhpModuleScanner, AMappingToTheRootGivesItsFilesAndFoldersWithoutABlockOfItsOwn) {
  const std::vector<std::string> expected = {
      "app  20", "  Foo Foo.php 10", "  Sub Sub 10", "    Bar Sub/Bar.php 10"};
  // Six ways to name the root, which must give the same outline. "src/../" works although no src
  // folder is created here, because the path is reduced as text. The forms that name the root
  // twice must still list Foo and Sub once.
  for (const std::string mappings :
       {R"("Acme\\": "")", R"("Acme\\": "./")", R"("Acme\\": ".")", R"("Acme\\": ["", "./"])",
        R"("Acme\\": "", "Alias\\": "./")", R"("Acme\\": "src/../")"}) {
    ScratchDir dir;
    dir.write("composer.json", manifest(mappings));
    dir.write("Foo.php", kTenLines);
    dir.write("Sub/Bar.php", kTenLines);
    EXPECT_EQ(scanned_outline(dir.path()), expected) << mappings;
  }
}

// The package's folder holds more than its classes: what the walk of any
// mapped folder leaves out, the folders of other mappings, other packages,
// and what "exclude-from-classmap" names. The last holds in the walk of the
// root only; a mapped subfolder keeps its Tests.
TEST(PhpModuleScanner, TheWalkOfTheRootLeavesOutWhatIsNotThePackagesOwn) {
  ScratchDir dir;
  dir.write("composer.json", R"({"name": "acme/app",
    "autoload": {"psr-4": {"Acme\\": "", "Acme\\Lib\\": ["lib/", "extra"]},
                 "exclude-from-classmap": ["/Tests/", "**/Fixtures", "Leg*", "Keep/Gone.php/",
                                           "../Top.php", 7, ""]},
    "autoload-dev": {"psr-4": {"Acme\\Bench\\": "bench/", "Acme\\Up\\": "../elsewhere"}}})");
  // The nested composer.json files receive PHP text, not JSON, so plugin is left out because of
  // the file's presence and not its contents. The same file in lib/inner changes nothing, since
  // lib is walked as a mapped folder and not as part of the root.
  for (const char* file :
       {"Top.php", "Keep/Stay.php", "Keep/Gone.php", "Tests/FooTest.php", "Other/Tests/Kept.php",
        "Fixtures/Top.php", "Sub/Fixtures/Fake.php", "Sub/Deep/Fixtures/Fake.php", "Sub/Real.php",
        "Legacy/Old.php", "Leg/Kept.php", "bench/Run.php", "lib/Helper.php",
        "lib/Tests/LibTest.php",
        "extra/Tool.php", "vendor/acme/x/X.php", ".cache/C.php", "build/B.php", "Ignored/I.php",
        "plugin/composer.json", "plugin/src/Plugin.php", "lib/inner/composer.json",
        "lib/inner/Inner.php"}) {
    dir.write(file, kTenLines);
  }
  ScanConfig config;
  config.ignore_paths = std::vector<std::string>{"Ignored"};
  // Ten files remain, hence 100; lib's 30 are Helper, Tests and inner at 10 each. Names sort by
  // byte value, which puts "Top" ahead of "extra" and "lib".
  EXPECT_EQ(scanned_outline(dir.path(), config),
            (std::vector<std::string>{
                "app  100", "  Fixtures Fixtures 10", "    Top Fixtures/Top.php 10",
                "  Keep Keep 10", "    Stay Keep/Stay.php 10", "  Leg Leg 10",
                "    Kept Leg/Kept.php 10", "  Other Other 10", "    Tests Other/Tests 10",
                "      Kept Other/Tests/Kept.php 10", "  Sub Sub 10", "    Real Sub/Real.php 10",
                "  Top Top.php 10", "  extra extra 10", "    Tool extra/Tool.php 10",
                "  lib lib 30", "    Helper lib/Helper.php 10", "    Tests lib/Tests 10",
                "      LibTest lib/Tests/LibTest.php 10", "    inner lib/inner 10",
                "      Inner lib/inner/Inner.php 10"}));
}

// A deeper mapping below a folder the root's walk keeps: the folder and the
// mapping's intermediates are one module each, counting both walks' lines,
// and a file beside such a folder stays a module of its own.
TEST(PhpModuleScanner, AFolderReachedByTheRootsWalkAndADeeperMappingIsOneModule) {
  ScratchDir dir;
  dir.write("composer.json", manifest(R"("Acme\\": "", "Pkg\\": "packages/a/src")"));
  for (const char* file : {"packages/Readme.php", "packages/a.php", "packages/a/src/Api.php",
                           "packages/b/B.php"}) {
    dir.write(file, kTenLines);
  }
  // The root's walk supplies Readme.php, a.php and b/B.php, the deeper mapping supplies Api.php,
  // and merging the two "packages" blocks gives 40. The folder a holds no PHP file outside its
  // mapped src, so it comes only from the mapping and is appended after b, without a count. It
  // shares its name with the module of a.php, yet the two must not be merged.
  EXPECT_EQ(scanned_outline(dir.path()),
            (std::vector<std::string>{"app  40", "  packages packages 40",
                                      "    Readme packages/Readme.php 10",
                                      "    a packages/a.php 10",
                                      "    b packages/b 10", "      B packages/b/B.php 10",
                                      "    a packages/a -", "      src packages/a/src 10",
                                      "        Api packages/a/src/Api.php 10"}));
}

TEST(PhpModuleScanner, ADirectoryReachedByTwoMappingsGivesItsModulesOnce) {
  struct Case {
    std::string mappings;
    std::vector<std::string> expected;
  };
  const std::vector<std::string> src_once = {
      "app  20", "  src src 20", "    Kernel src/Kernel.php 10", "    Sub src/Sub 10",
      "      Thing src/Sub/Thing.php 10"};
  // The overlap takes several forms: one directory under two prefixes or spellings, a folder below
  // another mapping's folder, the deeper folder listed first, and repeats within one array. If
  // overlapping walks were both kept, Thing would be counted twice and the total would exceed 20.
  const std::vector<Case> cases = {
      {R"("App\\": "src/", "Alias\\": "./src")", src_once},
      {R"("App\\": "src/", "App\\Sub\\": "src/Sub/")", src_once},
      {R"("App\\Sub\\": "src/Sub", "App\\": "src/", "Deeper\\": "src/Sub/")", src_once},
      {R"("App\\": ["src", "src/Sub", "src/../src"])", src_once},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("composer.json", manifest(c.mappings));
    dir.write("src/Kernel.php", kTenLines);
    dir.write("src/Sub/Thing.php", kTenLines);
    EXPECT_EQ(scanned_outline(dir.path()), c.expected) << c.mappings;
  }
}

TEST(PhpModuleScanner, AMappingBelowADirectoryTheWalkLeavesOutIsScannedOnItsOwn) {
  ScratchDir dir;
  dir.write("composer.json",
            manifest(R"("App\\": "src/", "Gen\\": "src/build/Gen", "Hidden\\": "src/.cache")"));
  dir.write("src/Kernel.php", kTenLines);
  dir.write("src/build/Gen/Proxy.php", kTenLines);
  dir.write("src/build/Other.php", kTenLines);  // left out: only Gen is mapped
  dir.write("src/.cache/Compiled.php", kTenLines);
  // The names "build" and ".cache" stop the walk of src, so the mappings below them are walked
  // separately and then merged into the src block, raising it from 10 to 30. The folder build is a
  // mere intermediate and shows "-", while .cache is itself mapped and shows 10. Mapped folders
  // appear in path order, not prefix order: "Gen" sorts before "Hidden", yet .cache comes before
  // build.
  EXPECT_EQ(scanned_outline(dir.path()),
            (std::vector<std::string>{"app  30", "  src src 30", "    Kernel src/Kernel.php 10",
                                      "    .cache src/.cache 10",
                                      "      Compiled src/.cache/Compiled.php 10",
                                      "    build src/build -", "      Gen src/build/Gen 10",
                                      "        Proxy src/build/Gen/Proxy.php 10"}));
}

TEST(PhpModuleScanner, EveryDirectoryOfAnArrayMappingIsScanned) {
  ScratchDir dir;
  // The 3 is skipped because it is not a string, and the second "lib/" adds nothing. The array
  // order is not kept either: extra comes out before lib.
  dir.write("composer.json", manifest(R"("Lib\\": ["lib/", "extra/", 3, "lib/"])"));
  dir.write("lib/Helper.php", kTenLines);
  dir.write("extra/Tool.php", kTenLines);
  EXPECT_EQ(scanned_outline(dir.path()),
            (std::vector<std::string>{"app  20", "  extra extra 10", "    Tool extra/Tool.php 10",
                                      "  lib lib 10", "    Helper lib/Helper.php 10"}));
}

TEST(PhpModuleScanner, TheWalkLeavesOutExcludedEntriesAndKeepsSortedOrder) {
  ScratchDir dir;
  dir.write("composer.json", manifest(R"("App\\": "src/")"));
  // Excluded folder names match regardless of case, so Node_Modules and BUILD go as well as
  // vendor. Empty holds no PHP file and therefore gives no module. Files and folders are sorted
  // together by byte value: A, Deep, b.
  for (const char* file :
       {"src/b.php", "src/A.php", "src/.hidden.php", "src/.git/X.php", "src/vendor/V.php",
        "src/Node_Modules/N.php", "src/BUILD/B.php", "src/Legacy/Old.php", "src/readme.md",
        "src/Empty/notes.txt", "src/Deep/Er/Est.php"}) {
    dir.write(file, kTenLines);
  }
  // Only regular files are read: a FIFO would wait for a writer forever.
  ASSERT_EQ(::mkfifo((dir.path() / "src" / "Pipe.php").c_str(), 0600), 0);
  ScanConfig config;
  config.ignore_paths = std::vector<std::string>{"src/Legacy"};
  EXPECT_EQ(scanned_outline(dir.path(), config),
            (std::vector<std::string>{"app  30", "  src src 30", "    A src/A.php 10",
                                      "    Deep src/Deep 10", "      Er src/Deep/Er 10",
                                      "        Est src/Deep/Er/Est.php 10", "    b src/b.php 10"}));
}

TEST(PhpModuleScanner, MappingsWithoutCodeLeaveTheCountAbsent) {
  ScratchDir dir;
  dir.write("composer.json", manifest(R"("App\\": "src/")"));
  dir.write("src/README.md", "nothing\n");
  // A mapped folder without PHP files still gives a module, unlike an empty folder further down.
  // Its count is absent and not 0, and so is the package's.
  EXPECT_EQ(scanned_outline(dir.path()), (std::vector<std::string>{"app  -", "  src src -"}));

  ScratchDir gone;  // the manifest vanished between discovery and the module pass
  EXPECT_EQ(scanned_outline(gone.path()), (std::vector<std::string>{"app  -"}));

  // A manifest that exists but cannot be parsed fails the pass, whereas one that is gone merely
  // leaves the package empty.
  ScratchDir broken;
  broken.write("composer.json", "{");
  EXPECT_EQ(scanned_outline(broken.path()),
            (std::vector<std::string>{"error: Failed to parse " +
                                      (broken.path() / "composer.json").string() +
                                      ": EOF while parsing an object at line 1 column 1"}));
}

TEST(PhpModuleScanner, PathsThatLeadOutsideTheRootAreSkippedWithAWarningInWalkOrder) {
  ScratchDir outside;
  outside.write("Secret.php", kTenLines);
  outside.write("notes.txt", "secret\n");
  ScratchDir dir;
  dir.write("src/A.php", kTenLines);
  fs::create_directory_symlink(outside.path(), dir.path() / "linked");
  fs::create_directory_symlink(outside.path(), dir.path() / "src" / "escape");
  fs::create_symlink(outside.path() / "Secret.php", dir.path() / "src" / "Secret.php");
  // This link stays inside the root, so the boundary check does not stop it; without a check for
  // enclosing directories the walk would descend through it again and again.
  fs::create_directory_symlink(dir.path() / "src", dir.path() / "src" / "loop");
  // Every link out is named, whatever it leads to: a file that is no source,
  // or nothing at all.
  fs::create_symlink(outside.path() / "notes.txt", dir.path() / "src" / "notes.txt");
  // The target's path would lie inside the root but does not exist; the expected warning is the
  // same as for a link that leads out.
  fs::create_symlink(dir.path() / "missing.php", dir.path() / "src" / "gone.php");
  const std::string outside_text = outside.path().string();
  // Only the offending value of a mapping is dropped: "Mixed" loses "src/../..", which climbs to
  // the root's parent, and keeps "src".
  dir.write("composer.json",
            manifest(fmt::format(R"("App\\": "src/", "Up\\": "../x", "Abs\\": "{}",
                                    "Link\\": "linked", "Mixed\\": ["src/../..", "src"])",
                                 outside_text)));
  LogCapture log;
  ScanResult<Workspace> workspace = scan(dir.path());
  ASSERT_TRUE(workspace) << workspace.error().message;
  EXPECT_EQ(outline(workspace->roots),
            (std::vector<std::string>{"app  10", "  src src 10", "    A src/A.php 10"}));
  // Lines of other levels are removed first, so the comparison covers warnings only. This is a
  // copy, taken before the layout is read again below, so warnings from that second read do not
  // enter it.
  std::vector<std::string> lines = log.lines();
  std::erase_if(lines, [](const std::string& line) { return !line.starts_with("WARN:"); });
  // The mappings in prefix order, then the walk: the entries of a directory
  // in name order, then its subdirectories.
  const std::string src = (dir.path() / "src").string();
  const auto leads_out = [](const std::string& path) {
    return fmt::format("WARN:Skipping \"{}\": the link leads outside the scanned root", path);
  };
  // The prefixes sort as Abs, Link, Mixed, Up. Within src the links out follow by byte value,
  // "Secret.php" before "escape". The loop comes last although "loop" sorts before "notes.txt",
  // because it is noticed only when the subdirectories are entered, after the directory's entries
  // have been checked.
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                fmt::format("WARN:Skipping PSR-4 directory \"{}\" of namespace \"Abs\": it leads "
                            "outside the workspace", outside_text),
                leads_out((dir.path() / "linked").string()),
                fmt::format("WARN:Skipping PSR-4 directory \"src/../..\" of namespace \"Mixed\": "
                            "it leads outside the workspace"),
                fmt::format("WARN:Skipping PSR-4 directory \"../x\" of namespace \"Up\": it leads "
                            "outside the workspace"),
                leads_out(src + "/Secret.php"),
                leads_out(src + "/escape"),
                leads_out(src + "/gone.php"),
                leads_out(src + "/notes.txt"),
                fmt::format("WARN:Skipping directory \"{}/loop\": it leads back to a directory "
                            "that encloses it", src),
            }));

  // A prefix left with no usable directory is missing from the table altogether, so "Abs", "Link"
  // and "Up" resolve nothing. The keys have lost their trailing backslash.
  const Psr4Layout layout = *read_psr4_layout(dir.path());
  EXPECT_EQ(layout.prefixes,
            (file_scanner::PrefixTable{{"App", {"src"}}, {"Mixed", {"src"}}}));
}

TEST(PhpModuleScanner, AbsoluteMappingsBelowTheRootAreScanned) {
  ScratchDir dir;
  dir.write("lib/A.php", kTenLines);
  // An absolute path is accepted when it reduces to one below the root: "<root>/./lib/" becomes
  // the relative "lib", which is also the path its blocks carry. "<root>/../far" begins with the
  // root's path as text but ends up beside it, so a plain prefix comparison would wrongly accept
  // it.
  dir.write("composer.json",
            manifest(fmt::format(R"("App\\": "{}/./lib/", "Far\\": "{}/../far")",
                                 dir.path().string(), dir.path().string())));
  LogCapture log;
  EXPECT_EQ(scanned_outline(dir.path()),
            (std::vector<std::string>{"app  10", "  lib lib 10", "    A lib/A.php 10"}));
  std::vector<std::string> warnings = log.lines();
  std::erase_if(warnings, [](const std::string& line) { return !line.starts_with("WARN:"); });
  EXPECT_EQ(warnings, std::vector<std::string>{fmt::format(
                             "WARN:Skipping PSR-4 directory \"{}/../far\" of namespace \"Far\": it "
                             "leads outside the workspace",
                             dir.path().string())});
  const Psr4Layout layout = *read_psr4_layout(dir.path());
  EXPECT_EQ(layout.prefixes, (file_scanner::PrefixTable{{"App", {"lib"}}}));
}

TEST(PhpModuleScanner, LinkedDirectoriesStayWithinTheScanBoundaryNotTheNestedRoot) {
  // top/ is the scanned root; the nested package app/ maps a directory that
  // links to code beside it, still inside top/.
  ScratchDir top;
  top.write("shared/Lib/A.php", kTenLines);
  top.write("app/composer.json", manifest(R"("Lib\\": "lib/")"));
  // A relative link target is resolved from the folder holding the link, so this one leads to
  // top/shared/Lib. The modules nevertheless keep the path through the link, "lib/A.php".
  fs::create_directory_symlink("../shared/Lib", top.path() / "app" / "lib");
  const fs::path app = top.path() / "app";
  ScanConfig config;
  config.link_boundary = top.path();
  {
    // The enclosing block ends this capture before the next one starts, which keeps the two reads'
    // log lines apart.
    LogCapture log;
    EXPECT_EQ(scanned_outline(app, config),
              (std::vector<std::string>{"app  10", "  lib lib 10", "    A lib/A.php 10"}));
    EXPECT_EQ((*read_psr4_layout(app, config)).prefixes,
              (file_scanner::PrefixTable{{"Lib", {"lib"}}}));
    std::vector<std::string> warnings = log.lines();
    std::erase_if(warnings, [](const std::string& line) { return !line.starts_with("WARN:"); });
    // The streamed message is evaluated only when the expectation fails, that is when the list has
    // an element, so calling front() here is valid.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
  }
  // Without the wider boundary the nested root itself bounds the links.
  LogCapture log;
  EXPECT_TRUE((*read_psr4_layout(app)).prefixes.empty());
  // The log is compared unfiltered, so the warning must be the only line of any level that this
  // read produces.
  EXPECT_EQ(log.lines(), std::vector<std::string>{fmt::format(
                             "WARN:Skipping \"{}\": the link leads outside the scanned root",
                             (app / "lib").string())});
}

TEST(PhpModuleScanner, ListingFailuresFailTheMappingButNotItsSubdirectories) {
  ScratchDir dir;
  dir.write("composer.json", manifest(R"("App\\": "src/", "Locked\\": "locked/")"));
  dir.write("src/A.php", kTenLines);
  dir.write("src/Closed/B.php", kTenLines);
  dir.write("locked/C.php", kTenLines);
  fs::permissions(dir.path() / "src" / "Closed", fs::perms::none);
  const fs::path root = dir.path();
  // File permissions do not hold back a superuser, so the scan has to run without privileges for
  // the closed folder to matter. The lambda returns an empty string on a match and the actual
  // outline otherwise, which then appears in the failure text. Closed lies below the mapped src,
  // so it is dropped and the pass succeeds with 20.
  EXPECT_EQ(scanner::testing::run_unprivileged([&]() -> std::string {
              const std::vector<std::string> open = scanned_outline(root);
              const std::vector<std::string> expected = {
                  "app  20", "  locked locked 10", "    C locked/C.php 10", "  src src 10",
                  "    A src/A.php 10"};
              return open == expected ? "" : fmt::format("{}", fmt::join(open, "\n"));
            }),
            "");
  // Now a mapped folder itself cannot be listed. The whole package fails, and the readable src
  // yields no partial outline.
  fs::permissions(dir.path() / "locked", fs::perms::none);
  EXPECT_EQ(scanner::testing::run_unprivileged([&]() -> std::string {
              const std::vector<std::string> failed = scanned_outline(root);
              return failed == std::vector<std::string>{"error: Permission denied (os error 13)"}
                         ? ""
                         : fmt::format("{}", fmt::join(failed, "\n"));
            }),
            "");
}

TEST(PhpModuleScanner, MergingAddsChildrenToASiblingOfTheSameName) {
  std::vector<BuildingBlock> siblings;
  BuildingBlock a = BuildingBlock::with_path("a", "p/a", BuildingBlockKind::Module, Language::Php);
  a.children.push_back(
      BuildingBlock::with_path("src", "p/a/src", BuildingBlockKind::Module, Language::Php));
  a.children.back().loc = 4;
  // The list is empty at this point, so the block is simply appended.
  merge_nested_modules(siblings, a);
  BuildingBlock again = BuildingBlock::with_path("a", "other", BuildingBlockKind::Module, Language::Php);
  again.loc = 2;
  again.children.push_back(
      BuildingBlock::with_path("lib", "p/a/lib", BuildingBlockKind::Module, Language::Php));
  again.children.back().loc = 3;
  again.dependencies.push_back(DependencyReference::make("app", "x", ""));
  merge_nested_modules(siblings, again);
  // The first block's path "p/a" wins over "other". Its absent count plus 2 gives 2, and the new
  // child is appended after the existing one. The dependency carried by the second block is not
  // taken over.
  EXPECT_EQ(outline(siblings),
            (std::vector<std::string>{"a p/a 2", "  src p/a/src 4", "  lib p/a/lib 3"}));
  EXPECT_TRUE(siblings.front().dependencies.empty());
  // With children present the block's own 2 is ignored: 4 from src plus 3 from lib gives 7. A
  // childless block returns its own count, 4 for src, or 0 when it has none.
  EXPECT_EQ(loc_recursive(siblings.front()), 7u);
  EXPECT_EQ(loc_recursive(siblings.front().children.front()), 4u);
  EXPECT_EQ(loc_recursive(
                BuildingBlock::with_path("x", "x", BuildingBlockKind::Module, Language::Php)),
            0u);
}

}  // namespace
}  // namespace vireloom::scanner::php::module_scanner
