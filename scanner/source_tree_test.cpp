// The scanners whose packages are plain directory trees (Go and Dart), side
// by side: what the module pass guarantees holds for each of them the same way.

#include "scanner/source_tree.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/dart/module_scanner.h"
#include "scanner/dart/scanner.h"
#include "scanner/go/module_scanner.h"
#include "scanner/go/scanner.h"
#include "scanner/testing/test_support.h"

namespace vireloom::scanner {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::outline;
using testing::ScratchDir;

struct GoldenCase {
  std::string area;     // the fixture group
  std::string fixture;  // the tree, and its golden document "<fixture>.json"
  std::function<const Scanner&()> scanner;
  std::vector<std::string> warnings;  // with "{root}" for the fixture's absolute path
};

const GoScanner kGo;
const DartScanner kDart;

std::string with_root(std::string line, const fs::path& root) {
  for (std::size_t at = line.find("{root}"); at != std::string::npos; at = line.find("{root}")) {
    line.replace(at, 6, root.string());
  }
  return line;
}

// Each document equals its golden file, scanned from the absolute path or
// from a relative one (location files are relative to the directory given),
// with the same log lines either way.
TEST(PlainTreeScan, DocumentsMatchTheirGoldenFilesFromEitherRoot) {
  const GoldenCase cases[] = {
      {"go", "work", [] -> const Scanner& { return kGo; },
       {"WARN:go.work references directory that does not exist: {root}/missing",
        "WARN:Skipping go.work member \"../outside\" of \"{root}\": it leads outside the workspace"}},
      {"go", "single", [] -> const Scanner& { return kGo; }, {}},
      {"dart", "mono", [] -> const Scanner& { return kDart; },
       {"WARN:Failed to read Dart package at {root}/packages/broken: pubspec.yaml has no `name` "
        "field: {root}/packages/broken/pubspec.yaml",
        "WARN:Relative import escapes package root, skipping: ../../../shared.dart in "
        "packages/app/lib/src/util.dart"}},
  };
  for (const GoldenCase& each : cases) {
    SCOPED_TRACE(each.area + "/" + each.fixture);
    const fs::path absolute = testing::fixture_path(each.area, each.fixture);
    const fs::path relative = fs::relative(absolute, fs::current_path());
    ASSERT_FALSE(relative.is_absolute());
    for (const fs::path& root : {absolute, relative}) {
      SCOPED_TRACE(root.string());
      LogCapture log;
      EXPECT_EQ(testing::scan_document(each.scanner(), root, {}),
                testing::golden(each.area, each.fixture + ".json"));
      std::vector<std::string> expected;
      for (const std::string& line : each.warnings) expected.push_back(with_root(line, root));
      EXPECT_EQ(log.lines(), expected);
    }
  }
}

struct GuardCase {
  std::string language;
  std::string extension;
  std::string manifest;  // name, then text
  std::string manifest_text;
  std::function<std::vector<BuildingBlock>(const fs::path& root)> scan;
  std::vector<std::string> outline;
};

BuildingBlock package(std::string name, Language language) {
  return BuildingBlock::with_path(std::move(name), "", BuildingBlockKind::Package, language);
}

// Links that lead out of the root or back to an enclosing folder are not
// followed; each says so in one WARN line, in walk order (files of a folder,
// then its subfolders). A file that is not UTF-8 is scanned like any other.
TEST(PlainTreeScan, LinksOutOrBackAreWarnedInWalkOrder) {
  const GuardCase cases[] = {
      {"go", ".go", "go.mod", "module example.com/app\n",
       [](const fs::path& root) {
         return go::module_scanner::scan_workspace_modules({package("app", Language::Go)}, root, {})
             .roots;
       },
       {"Package app  4", "  Module alias alias 2", "    File a alias/a.go 1",
        "    File bad alias/bad.go 1", "  Module src src 2", "    File a src/a.go 1",
        "    File bad src/bad.go 1"}},
      {"dart", ".dart", "pubspec.yaml", "name: app\n",
       [](const fs::path& root) {
         return dart::module_scanner::scan_workspace_modules({package("app", Language::Dart)},
                                                             root, {});
       },
       {"Package app  4", "  Module alias alias 2", "    File a alias/a.dart 1",
        "    File bad alias/bad.dart 1", "  Module src src 2", "    File a src/a.dart 1",
        "    File bad src/bad.dart 1"}},
  };
  for (const GuardCase& each : cases) {
    SCOPED_TRACE(each.language);
    const std::string source = each.language == "go" ? "package src\n" : "const a = 1;\n";
    ScratchDir outside;
    outside.write("secret" + each.extension, source);
    ScratchDir dir;
    dir.write(each.manifest, each.manifest_text);
    dir.write("src/a" + each.extension, source);
    dir.write("src/bad" + each.extension, "const \xff = 1;\n");
    fs::create_directory_symlink(outside.path(), dir.path() / "src" / "out");
    fs::create_symlink(outside.path() / ("secret" + each.extension),
                       dir.path() / "src" / ("leak" + each.extension));
    fs::create_directory_symlink(dir.path() / "src", dir.path() / "src" / "loop");
    fs::create_directory_symlink(dir.path() / "src", dir.path() / "alias");
    LogCapture log;
    EXPECT_EQ(outline(each.scan(dir.path())), each.outline);
    std::vector<std::string> expected;
    for (const char* folder : {"alias", "src"}) {
      const fs::path at = dir.path() / folder;
      expected.push_back("WARN:Skipping \"" + (at / ("leak" + each.extension)).string() +
                         "\": the link leads outside the scanned root");
      expected.push_back("WARN:Skipping directory \"" + (at / "loop").string() +
                         "\": it leads back to a directory that encloses it");
      expected.push_back("WARN:Skipping \"" + (at / "out").string() +
                         "\": the link leads outside the scanned root");
    }
    EXPECT_EQ(log.lines(), expected);
  }
}

}  // namespace
}  // namespace vireloom::scanner
