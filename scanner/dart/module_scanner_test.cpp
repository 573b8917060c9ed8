/*
 * Checks the path from Dart source text to references: URIs are extracted by the grammar or a
 * line-based fallback, converted for one file of a package and lifted to package level, then whole
 * scans run over scratch directories. Results are compared as flattened text, order included. An
 * occurrence reads "uri@line|source line", a reference "package|module path|name@file:line|source
 * line" with "-" for no module path, and an outline line holds kind, name, path and line count,
 * indented by depth.
 */
#include "scanner/dart/module_scanner.h"

#include <gtest/gtest.h>

#include "scanner/testing/test_support.h"

namespace vireloom::scanner::dart::module_scanner {
namespace {

namespace fs = std::filesystem;
using scanner::testing::describe_all;
using scanner::testing::LogCapture;
using scanner::testing::occurrences_of;
using scanner::testing::outline;
using scanner::testing::ScratchDir;

BuildingBlock dart_package(std::string name, std::string path) {
  return BuildingBlock::with_path(std::move(name), std::move(path), BuildingBlockKind::Package,
                                  Language::Dart);
}

const char* const kSource = R"(library lib;

import 'dart:async';
import "package:app/src/a.dart" as a show x;
import 'b.dart' deferred as b;
import 'c.dart'
    if (dart.library.io) 'c_io.dart'
    if (dart.library.html) 'c_web.dart';
export 'package:app/src/a.dart';
export 'd.dart' if (dart.library.io) 'd_io.dart';
part 'e.dart';
part 'f.g.dart';
)";

TEST(DartUris, GrammarFindsEveryDirectiveAndAlternative) {
  Warnings warnings;
  EXPECT_EQ(occurrences_of(extract_uris(kSource, warnings).value()),
            (std::vector<std::string>{
                "dart:async@3|import 'dart:async';",
                "package:app/src/a.dart@4|import \"package:app/src/a.dart\" as a show x;",
                "package:app/src/a.dart@9|export 'package:app/src/a.dart';",
                "b.dart@5|import 'b.dart' deferred as b;",
                "c.dart@6|import 'c.dart'",
                "c_io.dart@7|if (dart.library.io) 'c_io.dart'",
                "c_web.dart@8|if (dart.library.html) 'c_web.dart';",
                "d.dart@10|export 'd.dart' if (dart.library.io) 'd_io.dart';",
                "d_io.dart@10|export 'd.dart' if (dart.library.io) 'd_io.dart';",
                "e.dart@11|part 'e.dart';",
                "f.g.dart@12|part 'f.g.dart';",
            }));
  EXPECT_TRUE(warnings.empty());
  // "part of" names the library a part belongs to, not a dependency.
  EXPECT_TRUE(extract_uris("part of 'lib.dart';\n", warnings)->empty());
}

TEST(DartUris, SyntaxErrorsAroundDirectivesKeepThem) {
  Warnings warnings;
  EXPECT_EQ(occurrences_of(extract_uris("library x;\n@@@ !!\nimport 'a.dart';\nclass {\n",
                                        warnings).value()),
            std::vector<std::string>{"a.dart@3|import 'a.dart';"});
  EXPECT_TRUE(warnings.empty());
}

TEST(DartUris, FallbackTakesOneUriPerDirectiveLine) {
  EXPECT_EQ(occurrences_of(fallback_extract_uris(kSource)),
            (std::vector<std::string>{
                "dart:async@3|import 'dart:async';",
                "package:app/src/a.dart@4|import \"package:app/src/a.dart\" as a show x;",
                "package:app/src/a.dart@9|export 'package:app/src/a.dart';",
                "b.dart@5|import 'b.dart' deferred as b;",
                "c.dart@6|import 'c.dart'",
                "d.dart@10|export 'd.dart' if (dart.library.io) 'd_io.dart';",
                "e.dart@11|part 'e.dart';",
                "f.g.dart@12|part 'f.g.dart';",
            }));
  // Nothing is taken from a quote left open at the line's end or from a word that merely begins
  // with `import`.
  EXPECT_TRUE(fallback_extract_uris("part of 'lib.dart';\nimport 'open\nimportx 'a';\n").empty());
}

// One URI, converted on its own. `nested` is the flag handed to the conversion; it decides whether
// a package outside the scan still yields a reference.
struct ConvertCase {
  std::string name;
  std::string uri;
  bool nested = false;
  std::vector<std::string> references;
  std::vector<std::string> warnings = {};
};

TEST(DartUris, ReferenceFormsOfUris) {
  const PackageNames workspace = {"app", "other"};
  // The importing file is lib/src/a.dart. "../util/c.dart" leaves src and gives lib::util::c,
  // while "../../../x.dart" climbs three levels from a directory two deep and is skipped with a
  // warning. A package URI is placed under that package's lib, so package:app/src/b.dart becomes
  // lib::src::b.
  const std::vector<ConvertCase> cases = {
      {"platform library", "dart:io", true, {}},
      {"generated file", "user.freezed.dart", true, {}},
      {"own package URI", "package:app/src/b.dart", false,
       {"app|lib::src::b|b@pkg/lib/src/a.dart:1|s"}},
      {"workspace package URI", "package:other/other.dart", false,
       {"other|lib::other|other@pkg/lib/src/a.dart:1|s"}},
      {"package URI without a path", "package:other", true, {}},
      {"outside package", "package:http/http.dart", false, {}},
      {"outside package in a nested scan", "package:http/src/client.dart", true,
       {"http|-|client@pkg/lib/src/a.dart:1|s"}},
      {"sibling", "b.dart", false, {"app|lib::src::b|b@pkg/lib/src/a.dart:1|s"}},
      {"dot segments", "./x/../b.dart", false, {"app|lib::src::b|b@pkg/lib/src/a.dart:1|s"}},
      {"parent", "../util/c.dart", false, {"app|lib::util::c|c@pkg/lib/src/a.dart:1|s"}},
      {"repeated suffix", "b.dart.dart", false, {"app|lib::src::b|b@pkg/lib/src/a.dart:1|s"}},
      {"escaping the package", "../../../x.dart", false, {},
       {"Relative import escapes package root, skipping: ../../../x.dart in pkg/lib/src/a.dart"}},
  };
  for (const ConvertCase& c : cases) {
    ImportOccurrences uris;
    uris.add(c.uri, {1, "s"});
    Warnings warnings;
    // The file is passed twice: its path inside the package resolves relative URIs, its path from
    // the scanned directory appears in locations and warnings.
    EXPECT_EQ(describe_all(convert_uris_to_dependencies(uris, "app", workspace, "lib/src/a.dart",
                                                        c.nested, "pkg/lib/src/a.dart", warnings)),
              c.references)
        << c.name;
    EXPECT_EQ(warnings, c.warnings) << c.name;
  }
}

TEST(DartUris, KeysDeduplicateWithinOneFileByKind) {
  ImportOccurrences uris;
  uris.add("b.dart", {1, "import 'b.dart';"});
  uris.add("./b.dart", {2, "import './b.dart';"});
  uris.add("package:app/src/b.dart", {3, "import 'package:app/src/b.dart';"});
  uris.add("package:app/src/b.dart", {7, "later"});
  uris.add("package:http/a.dart", {4, "a"});
  uris.add("package:http/b.dart", {5, "b"});
  Warnings warnings;
  EXPECT_EQ(describe_all(convert_uris_to_dependencies(uris, "app", {"app"}, "lib/src/a.dart", true,
                                                      "lib/src/a.dart", warnings)),
            (std::vector<std::string>{
                "app|lib::src::b|b@lib/src/a.dart:1|import 'b.dart';",
                "app|lib::src::b|b@lib/src/a.dart:3|import 'package:app/src/b.dart';",
                "http|-|a@lib/src/a.dart:4|a",
            }));
  // A file directly in the package directory cannot climb out.
  uris = ImportOccurrences();
  uris.add("../shared.dart", {1, "s"});
  EXPECT_TRUE(convert_uris_to_dependencies(uris, "app", {"app"}, "main.dart", false, "main.dart",
                                           warnings)
                  .empty());
  // The list is shared with the conversion above, so only its last entry is compared.
  EXPECT_EQ(warnings.back(),
            "Relative import escapes package root, skipping: ../shared.dart in main.dart");
}

TEST(DartUris, Helpers) {
  for (std::string_view generated : {"a.g.dart", "a.freezed.dart", "a.gr.dart", "a.mocks.dart",
                                     "a.pb.dart", "a.pbenum.dart", "a.pbjson.dart",
                                     "a.pbserver.dart", "a.pbgrpc.dart"}) {
    EXPECT_TRUE(is_generated(generated)) << generated;
  }
  EXPECT_FALSE(is_generated("a.G.dart"));
  EXPECT_FALSE(is_generated("a.dart"));
  EXPECT_EQ(file_stem_of("lib/src/util.dart"), "util");
  // The extension is removed repeatedly, not just once.
  EXPECT_EQ(file_stem_of("x.dart.dart"), "x");
  EXPECT_EQ(file_stem_of("plain"), "plain");
  // Empty, `.` and `..` segments are dropped, and `..` does not take `b` with it. The conversion
  // differs: there "./x/../b.dart" gives lib::src::b, without x.
  EXPECT_EQ(resolve_relative("./a//b/../c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(resolve_relative("").empty());
}

TEST(DartUris, CrossPackageReferencesOnlyForScanPackagesNotYetNamed) {
  BuildingBlock file = BuildingBlock::with_path("f", "f.dart", BuildingBlockKind::File, Language::Dart);
  file.dependencies = {DependencyReference::make("app", "lib::a", "a"),
                       DependencyReference::make("other", "lib::o", "o"),
                       DependencyReference::external("http", "http"),
                       DependencyReference::make("third", "lib::t", "t"),
                       DependencyReference::make("other", "lib::p", "p")};
  BuildingBlock directory = BuildingBlock::with_path("lib", "lib", BuildingBlockKind::Module,
                                                     Language::Dart);
  directory.children = {file};
  std::vector<DependencyReference> references = {DependencyReference::external("third", "third")};
  // Holds the packages `references` already covers, so the file's reference to third adds nothing.
  // The first reference to other adds an entry and the second none; app is the package itself, and
  // http is not in the scan.
  std::unordered_set<std::string> named = {"third"};
  collect_cross_package_deps({directory}, "app", {"app", "other", "third"}, named, references);
  EXPECT_EQ(describe_all(references), (std::vector<std::string>{"third|-|third", "other|-|other"}));
}

TEST(DartModuleScan, TestFilesGeneratedFilesAndNestedPackages) {
  ScratchDir dir;
  dir.write("pubspec.yaml", "name: app\n");
  dir.write("main.dart", "void main() {}\n");
  // Counts 2: the empty line and the line of spaces are left out, the comment line is counted.
  dir.write("lib/a.dart", "\n  \n// comment\nconst a = 1;\n");
  dir.write("lib/a.g.dart", "part of 'a.dart';\n");
  dir.write("lib/a_test.dart", "void main() {}\n");
  // A `test` directory below lib is ordinary code: without tests only t_test.dart is dropped from
  // it.
  dir.write("lib/test/t.dart", "const t = 1;\n");
  dir.write("lib/test/t_test.dart", "void main() {}\n");
  dir.write("lib/src/empty/.keep", "");
  dir.write("lib/x.DART", "const x = 1;\n");
  dir.write("test/unit.dart", "void main() {}\n");
  dir.write("integration_test/flow.dart", "void main() {}\n");
  // A manifest of its own makes this a separate package, so e.dart appears in neither outline of
  // app.
  dir.write("example/pubspec.yaml", "name: example\n");
  dir.write("example/lib/e.dart", "const e = 1;\n");
  dir.write("assets/logo.svg", "<svg/>\n");
  dir.write("blank.dart", "\n\n");

  ScanConfig config;
  config.include_tests = false;
  std::vector<BuildingBlock> packages =
      scan_workspace_modules({dart_package("app", "")}, dir.path(), config);
  // Files directly in the package directory are gathered in a module with the package's name and
  // an empty path. Counts add up from the files: 0 + 1 for that module, 2 + 1 for lib, 4 for the
  // package.
  EXPECT_EQ(outline(packages), (std::vector<std::string>{
                                   "Package app  4",
                                   "  Module app  1",
                                   "    File blank blank.dart 0",
                                   "    File main main.dart 1",
                                   "  Module lib lib 3",
                                   "    File a lib/a.dart 2",
                                   "    Module test lib/test 1",
                                   "      File t lib/test/t.dart 1",
                               }));

  config.include_tests = true;
  packages = scan_workspace_modules({dart_package("app", "")}, dir.path(), config);
  // With the test files, lib grows to 2 + 1 + 2 = 5 and the package to 1 + 1 + 5 + 1 = 8. The
  // generated a.g.dart and the upper-case x.DART stay out here too.
  EXPECT_EQ(outline(packages), (std::vector<std::string>{
                                   "Package app  8",
                                   "  Module app  1",
                                   "    File blank blank.dart 0",
                                   "    File main main.dart 1",
                                   "  Module integration_test integration_test 1",
                                   "    File flow integration_test/flow.dart 1",
                                   "  Module lib lib 5",
                                   "    File a lib/a.dart 2",
                                   "    File a_test lib/a_test.dart 1",
                                   "    Module test lib/test 2",
                                   "      File t lib/test/t.dart 1",
                                   "      File t_test lib/test/t_test.dart 1",
                                   "  Module test test 1",
                                   "    File unit test/unit.dart 1",
                               }));
}

TEST(DartModuleScan, IgnorePatternsLeaveFilesOut) {
  ScratchDir dir;
  dir.write("pubspec.yaml", "name: app\n");
  dir.write("lib/ok.dart", "const ok = 1;\n");
  dir.write("lib/generated/gen.dart", "const g = 1;\n");
  LogCapture log;
  ScanConfig config;
  // Matches the directory lib/generated, so gen.dart is neither listed nor counted, and nothing is
  // logged about it.
  config.ignore_paths = std::vector<std::string>{"generated"};
  std::vector<BuildingBlock> packages =
      scan_workspace_modules({dart_package("app", "")}, dir.path(), config);
  EXPECT_EQ(outline(packages), (std::vector<std::string>{
                                   "Package app  1",
                                   "  Module lib lib 1",
                                   "    File ok lib/ok.dart 1",
                               }));
  EXPECT_TRUE(log.lines().empty());
}

TEST(DartModuleScan, PackagesOfTheScanGainPackageLevelReferences) {
  ScratchDir dir;
  // No pubspec.yaml is written: the scan works from the blocks it is given, whose paths lead to
  // the directories.
  dir.write("app/lib/app.dart",
            "import 'package:core/core.dart';\nimport 'package:util/u.dart';\n"
            "import 'package:http/http.dart';\n");
  dir.write("core/lib/core.dart", "const c = 1;\n");
  dir.write("util/lib/u.dart", "const u = 1;\n");
  BuildingBlock app = dart_package("app", "app");
  app.dependencies = {DependencyReference::external("util", "util")};
  std::vector<BuildingBlock> packages = scan_workspace_modules(
      {app, dart_package("core", "core"), dart_package("util", "util")}, dir.path(), {});
  // util, set beforehand as a manifest dependency, stays first and single; core is appended as a
  // package of this scan; http, imported but not scanned, adds nothing.
  EXPECT_EQ(describe_all(packages[0].dependencies),
            (std::vector<std::string>{"util|-|util", "core|-|core"}));
  EXPECT_TRUE(packages[1].dependencies.empty());
}

}  // namespace
}  // namespace vireloom::scanner::dart::module_scanner
