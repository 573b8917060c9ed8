/*
 * Pins the Go module scan from single import lines up to whole trees. The import tests feed source
 * text to the grammar reader and to the line scan and expect the same answers, then turn import
 * paths into references against small module lists. The `GoModuleScan` tests write real folders
 * into a scratch directory, hand over bare packages and compare the finished blocks. Expected
 * values are flat strings: an occurrence reads path@line|text, a reference reads module|inner
 * path|name@file:line|text with "-" for no inner path, and an outline line gives kind, name, path
 * and line count.
 */
#include "scanner/go/module_scanner.h"

#include <gtest/gtest.h>

#include "scanner/testing/test_support.h"
#include "scanner/testing/unprivileged.h"

namespace vireloom::scanner::go::module_scanner {
namespace {

namespace fs = std::filesystem;
using scanner::testing::describe_all;
using scanner::testing::LogCapture;
using scanner::testing::occurrences_of;
using scanner::testing::outline;
using scanner::testing::ScratchDir;

// A package as the module scan takes it in: name and path set, no children or references yet. The
// path is relative to the scanned root, so "" is the root itself.
BuildingBlock go_package(std::string name, std::string path) {
  return BuildingBlock::with_path(std::move(name), std::move(path), BuildingBlockKind::Package,
                                  Language::Go);
}

const char* const kSource = R"(package main

import "fmt"
import alias "example.com/shop/a"

import (
	"strings"
	. "example.com/shop/b" // dot import
	_ "example.com/shop/c"
	`example.com/raw`
	"example.com/shop/a"
)
)";

TEST(GoImports, GrammarFindsEveryQuotedImportAtItsFirstLine) {
  Warnings warnings;
  const ImportOccurrences imports = extract_imports(kSource, warnings).value();
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(occurrences_of(imports),
            (std::vector<std::string>{
                "fmt@3|import \"fmt\"",
                "example.com/shop/a@4|import alias \"example.com/shop/a\"",
                "example.com/shop/a@11|\"example.com/shop/a\"",
                "strings@7|\"strings\"",
                "example.com/shop/b@8|. \"example.com/shop/b\" // dot import",
                "example.com/shop/c@9|_ \"example.com/shop/c\"",
            }));
}

TEST(GoImports, SyntaxErrorsAroundImportsKeepThem) {
  Warnings warnings;
  // The broken second line and the body left open at the end must not cost the import between
  // them, nor shift its line number from 3.
  EXPECT_EQ(occurrences_of(extract_imports(
                "package main\n@@@ !!\nimport \"a.com/x\"\nfunc f() {\n", warnings).value()),
            std::vector<std::string>{"a.com/x@3|import \"a.com/x\""});
  // Only import declarations count: a string in a body is no import.
  EXPECT_TRUE(extract_imports("package main\nfunc f() { _ = \"a.com/y\" }\n", warnings)->empty());
  // Covers both reads above: a syntax error in the source is no reason to fall back to the line
  // scan, so nothing is noted.
  EXPECT_TRUE(warnings.empty());
}

TEST(GoImports, FallbackReadsGroupedAndSingleLines) {
  // The same list as the grammar test expects, so switching to the line scan changes neither
  // order, line numbers nor text for this source.
  EXPECT_EQ(occurrences_of(fallback_extract_imports(kSource)),
            (std::vector<std::string>{
                "fmt@3|import \"fmt\"",
                "example.com/shop/a@4|import alias \"example.com/shop/a\"",
                "example.com/shop/a@11|\"example.com/shop/a\"",
                "strings@7|\"strings\"",
                "example.com/shop/b@8|. \"example.com/shop/b\" // dot import",
                "example.com/shop/c@9|_ \"example.com/shop/c\"",
            }));
  // A block opened on the same line as its first import is not read, and
  // comment lines are skipped.
  EXPECT_TRUE(fallback_extract_imports("import (\"a.com/x\"\n)\n// import \"b.com/y\"\n").empty());
}

TEST(GoImports, ParseImportLine) {
  // The first quoted text wins; the one in the trailing comment is not looked at.
  EXPECT_EQ(parse_import_line("alias \"a.com/x\" // \"b.com/y\""), "a.com/x");
  EXPECT_EQ(parse_import_line("_ \"a.com/x\""), "a.com/x");
  EXPECT_EQ(parse_import_line("\"\""), std::nullopt);
  // A quote that is never closed gives no path, just as an empty pair of quotes gives none.
  EXPECT_EQ(parse_import_line("\"open"), std::nullopt);
  EXPECT_EQ(parse_import_line("none"), std::nullopt);
  EXPECT_EQ(parse_import_line("// \"commented\""), std::nullopt);
}

TEST(GoImports, ModulePathsMatchAtSlashBoundaries) {
  EXPECT_TRUE(module_contains("example.com/shop", "example.com/shop"));
  EXPECT_TRUE(module_contains("example.com/shop", "example.com/shop/x"));
  // "example.com/shopping/x" begins with the module's text, but the next character is "p" and not
  // "/", so it lies outside.
  EXPECT_FALSE(module_contains("example.com/shop", "example.com/shopping/x"));
  EXPECT_FALSE(module_contains("example.com/lib", "example.com/libx/util"));
  EXPECT_FALSE(module_contains("", "example.com/x"));
}

TEST(GoImports, ExtractModulePathFromGoMod) {
  // The run of blanks and the trailing comment are dropped, and the second `module` line is not
  // reached.
  EXPECT_EQ(extract_module_path_from_go_mod("// c\nmodule  a.com/x // c\nmodule b\n"), "a.com/x");
  // A `module` line without a path does not end the search; the next one supplies "b".
  EXPECT_EQ(extract_module_path_from_go_mod("module \nmodule b\n"), "b");
  EXPECT_EQ(extract_module_path_from_go_mod("go 1.22\n"), "");
}

// One import path and the references it must give when cmd/main.go of example.com/shop imports it.
// `nested` stands for a nested scan, where outside modules count too.
struct ConvertCase {
  std::string name;
  std::string import_path;
  bool nested = false;
  std::vector<std::string> references;
};

TEST(GoImports, ClassificationOfImportPaths) {
  // Two pairs overlap on purpose: billing lies inside the importing module shop, and corex lies
  // inside core. "tools" has no dot, so a rule that took every dotless first segment for the
  // standard library would lose it.
  const std::vector<ModuleInfo> modules = {{"shop", "example.com/shop"},
                                           {"lib", "example.com/lib"},
                                           {"billing", "example.com/shop/billing"},
                                           {"core", "example.com/core"},
                                           {"corex", "example.com/core/x"},
                                           {"tools", "tools"}};
  // Where several modules contain a path, the longest module path decides: example.com/core/x/y
  // lies in core and in corex, corex wins, and "y" is left as the inner path. Inner folders are
  // joined by "::", so internal/db becomes internal::db. An outside module is named by its first
  // segment, github.com, with the last segment "z" as the name.
  const std::vector<ConvertCase> cases = {
      {"standard library", "encoding/json", true, {}},
      {"a module path without a dot is no standard library", "tools/gen/x", false,
       {"tools|gen::x|x@cmd/main.go:1|s"}},
      {"a standard path beside a dotless module", "toolsx/y", true, {}},
      {"own directory", "example.com/shop/cmd", true, {}},
      {"own subdirectory", "example.com/shop/internal/db", false,
       {"shop|internal::db|db@cmd/main.go:1|s"}},
      {"own module root", "example.com/shop", false, {"shop|-|shop@cmd/main.go:1|s"}},
      {"text prefix only is no own module", "example.com/shopping/x", false, {}},
      {"text prefix only, nested", "example.com/shopping/x", true,
       {"example.com|-|x@cmd/main.go:1|s"}},
      {"other module subdirectory", "example.com/lib/strings", false,
       {"lib|strings|strings@cmd/main.go:1|s"}},
      {"other module root", "example.com/lib", false, {"lib|-|lib@cmd/main.go:1|s"}},
      {"not another module's text prefix", "example.com/libx/util", false, {}},
      {"a module nested in the own one owns its imports", "example.com/shop/billing/invoice",
       false, {"billing|invoice|invoice@cmd/main.go:1|s"}},
      {"the most specific other module", "example.com/core/x/y", false,
       {"corex|y|y@cmd/main.go:1|s"}},
      {"outside module without nesting", "github.com/x/y/z", false, {}},
      {"outside module in a nested scan", "github.com/x/y/z", true,
       {"github.com|-|z@cmd/main.go:1|s"}},
  };
  for (const ConvertCase& c : cases) {
    ImportOccurrences imports;
    imports.add(c.import_path, {1, "s"});
    // The importing file's folder is example.com/shop/cmd, which is what makes the "own directory"
    // case give nothing while its sibling internal/db gives a reference.
    EXPECT_EQ(describe_all(convert_imports_to_dependencies(imports, "example.com/shop/cmd",
                                                           "example.com/shop", modules, c.nested,
                                                           "cmd/main.go")),
              c.references)
        << c.name;
  }
}

TEST(GoImports, MajorVersionModuleNamesItsOwnReferences) {
  ImportOccurrences imports;
  imports.add("example.com/shop/v2/internal/db", {2, "db"});
  imports.add("example.com/shop/v2", {3, "root"});
  // The module is called "shop" and not "v2", and the inner path starts after the whole module
  // path, so "v2" shows up in neither part. The empty module list shows that the own module is
  // recognised by its path alone.
  EXPECT_EQ(describe_all(convert_imports_to_dependencies(imports, "example.com/shop/v2/cmd",
                                                         "example.com/shop/v2", {}, false, "m.go")),
            (std::vector<std::string>{"shop|internal::db|db@m.go:2|db", "shop|-|shop@m.go:3|root"}));
}

// A source and the name its package clause gives, "" when it has none.
struct PackageClauseCase {
  std::string name;
  std::string source;
  std::string package_name;
};

// Runs each source through the grammar and the line scan, which must agree: a comment or build
// constraint may come before the clause, and a comment after it is not part of the name.
TEST(GoImports, PackageClauseByGrammarAndByLines) {
  const std::vector<PackageClauseCase> cases = {
      {"external test package", "// Copyright\n\npackage render_test\n\nimport \"testing\"\n",
       "render_test"},
      {"package of its folder", "package render // import \"x/render\"\n", "render"},
      {"build constraint before the clause", "//go:build linux\n\npackage sys\n", "sys"},
      {"no clause", "import \"fmt\"\n", ""},
  };
  for (const PackageClauseCase& c : cases) {
    Warnings warnings;
    auto read = read_go_source(c.source, warnings);
    // Stops here on a failed read, since the next line dereferences the result.
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(read->package_name, c.package_name) << c.name;
    EXPECT_EQ(fallback_package_name(c.source), c.package_name) << c.name;
    EXPECT_TRUE(warnings.empty()) << c.name;
  }
}

TEST(GoImports, OneReferencePerKeyAtItsFirstOccurrence) {
  ImportOccurrences imports;
  imports.add("example.com/shop/a", {3, "first"});
  imports.add("example.com/shop/a", {9, "second"});
  imports.add("example.com/shop/b", {4, "b"});
  EXPECT_EQ(describe_all(convert_imports_to_dependencies(imports, "example.com/shop",
                                                         "example.com/shop", {}, false, "m.go")),
            (std::vector<std::string>{"shop|a|a@m.go:3|first", "shop|b|b@m.go:4|b"}));
}

TEST(GoImports, CrossPackageReferencesOncePerModuleAfterTheManifest) {
  BuildingBlock file = BuildingBlock::with_path("f", "f.go", BuildingBlockKind::File, Language::Go);
  // One reference of each sort: to the own package, to a package the manifest already names, to a
  // new one, and to a name that is no workspace package.
  file.dependencies = {DependencyReference::make("shop", "a", "a"),
                       DependencyReference::make("lib", "x", "x"),
                       DependencyReference::make("billing", std::nullopt, "billing"),
                       DependencyReference::external("github.com", "z")};
  BuildingBlock directory = BuildingBlock::with_path("d", "d", BuildingBlockKind::Module, Language::Go);
  // The same file twice makes each reference turn up twice, so a missing duplicate check would
  // show.
  directory.children = {file, file};
  // The package already has its manifest reference to "lib", and `recorded` says so. The collected
  // ones must be appended behind it without naming "lib" again.
  std::vector<DependencyReference> references = {DependencyReference::external("lib", "lib")};
  std::unordered_set<std::string> recorded = {"lib"};
  collect_cross_package_deps({directory}, "shop", {"shop", "lib", "billing"}, recorded, references);
  // "shop" is the package itself, "lib" is recorded and "github.com" is not in the set of names,
  // which leaves "billing". It carries no inner path, as a package-level reference points to the
  // module as a whole.
  EXPECT_EQ(describe_all(references), (std::vector<std::string>{"lib|-|lib", "billing|-|billing"}));

  // With no known package names nothing qualifies, whatever the files import.
  std::vector<DependencyReference> none;
  std::unordered_set<std::string> empty;
  collect_cross_package_deps({directory}, "shop", {}, empty, none);
  EXPECT_TRUE(none.empty());
}

TEST(GoModuleScan, TreeShapeTestsExclusionsAndCounts) {
  ScratchDir dir;
  dir.write("go.mod", "module example.com/app\n");
  // Counts 2: the package line and the comment. The empty line and the line of blanks do not
  // count.
  dir.write("pkg/b.go", "package pkg\n\n  \n// comment counts\n");
  dir.write("pkg/a-b.go", "package pkg\n");
  dir.write("pkg/a.go", "package pkg\n");
  dir.write("pkg/a_test.go", "package pkg\n");
  // Missing from both outlines below, even with tests included, because its name starts with "_".
  dir.write("pkg/_test.go", "package pkg\n");
  dir.write("pkg/x.GO", "package pkg\n");
  dir.write("pkg/notes.txt", "text\n");
  // The only Go file of its folder is a test, so the whole "deep" block comes and goes with
  // `include_tests`.
  dir.write("pkg/deep/only_test.go", "package deep\n");
  dir.write("assets/logo.svg", "<svg/>\n");
  dir.write("vendor/v/v.go", "package v\n");
  dir.write("generated/g.go", "package generated\n");
  // Go builds folders named like build output and leaves out testdata and
  // every name that starts with "." or "_".
  dir.write("build/build.go", "package build\n");
  dir.write("pkg/testdata/t.go", "package t\n");
  dir.write("_tools/t.go", "package tools\n");
  dir.write("pkg/.hidden.go", "package pkg\n");

  ScanConfig config;
  config.include_tests = false;
  config.ignore_paths = std::vector<std::string>{"generated"};
  Workspace workspace = scan_workspace_modules({go_package("app", "")}, dir.path(), config);
  // The root has no Go file of its own, so its folders hang directly below the package. Files sort
  // by name without the extension: by full file name "a-b.go" would come before "a.go", as "-"
  // sorts before ".". The package's 5 is 1 from build plus 4 from pkg.
  EXPECT_EQ(outline(workspace.roots),
            (std::vector<std::string>{
                "Package app  5",
                "  Module build build 1",
                "    File build build/build.go 1",
                "  Module pkg pkg 4",
                "    File a pkg/a.go 1",
                "    File a-b pkg/a-b.go 1",
                "    File b pkg/b.go 2",
            }));

  config.include_tests = true;
  workspace = scan_workspace_modules({go_package("app", "")}, dir.path(), config);
  // Two test files of one line each raise pkg from 4 to 6 and the package from 5 to 7. a_test
  // stays beside the others because its clause says "pkg" and not "pkg_test"; the subfolder
  // follows the files.
  EXPECT_EQ(outline(workspace.roots),
            (std::vector<std::string>{
                "Package app  7",
                "  Module build build 1",
                "    File build build/build.go 1",
                "  Module pkg pkg 6",
                "    File a pkg/a.go 1",
                "    File a-b pkg/a-b.go 1",
                "    File a_test pkg/a_test.go 1",
                "    File b pkg/b.go 2",
                "    Module deep pkg/deep 1",
                "      File only_test pkg/deep/only_test.go 1",
            }));
}

TEST(GoModuleScan, RootFilesGroupAndPackageWithoutSources) {
  ScratchDir dir;
  dir.write("go.mod", "module example.com/app\n");
  dir.write("main.go", "package main\n");
  dir.write("empty/go.mod", "module example.com/empty\n");
  dir.write("empty/README.md", "nothing\n");
  ScanConfig config;
  Workspace workspace = scan_workspace_modules(
      {go_package("app", ""), go_package("empty", "empty")}, dir.path(), config);
  // Files in the package's own folder are gathered in a module block with the package's name and
  // path. A package without Go sources stays in the result with a count of 0 and no children.
  EXPECT_EQ(outline(workspace.roots), (std::vector<std::string>{
                                          "Package app  1",
                                          "  Module app  1",
                                          "    File main main.go 1",
                                          "Package empty empty 0",
                                      }));
}
TEST(GoModuleScan, RootModuleBesideMembersCountsEachFileOnce) {
  ScratchDir dir;
  dir.write("go.mod", "module example.com/root\n");
  dir.write("main.go", "package main\n\nimport \"example.com/root/api/v1\"\n");
  dir.write("api/go.mod", "module example.com/root/api\n");
  dir.write("api/v1/v1.go", "package v1\n");
  Workspace workspace = scan_workspace_modules({go_package("root", ""), go_package("api", "api")},
                                               dir.path(), {});
  // The api folder has its own "go.mod", so the walk of the root module stops there and v1.go is
  // counted under api alone. main.go counts 2, its blank line left out.
  EXPECT_EQ(outline(workspace.roots), (std::vector<std::string>{
                                          "Package root  2",
                                          "  Module root  2",
                                          "    File main main.go 2",
                                          "Package api api 1",
                                          "  Module v1 api/v1 1",
                                          "    File v1 api/v1/v1.go 1",
                                      }));
  // The import path lies in both modules by its text; api is the more specific one. The
  // package-level reference drops the folder, while the file-level one below keeps "v1" and the
  // place of the import.
  EXPECT_EQ(describe_all(workspace.roots[0].dependencies),
            std::vector<std::string>{"api|-|api"});
  EXPECT_EQ(describe_all(workspace.roots[0].children[0].children[0].dependencies),
            std::vector<std::string>{"api|v1|v1@main.go:3|import \"example.com/root/api/v1\""});
}

TEST(GoModuleScan, PackageWhoseGoModVanishedIsNoModule) {
  ScratchDir dir;
  dir.write("a/go.mod", "module example.com/a\n");
  dir.write("a/a.go", "package a\nimport \"example.com/b/x\"\n");
  // This folder gets no "go.mod", so nothing declares a module path for the package.
  dir.write("b/b.go", "package b\nimport \"example.com/a\"\n");
  Workspace workspace =
      scan_workspace_modules({go_package("a", "a"), go_package("b", "b")}, dir.path(), {});
  // The checks below index both roots, so a wrong count has to end the test here.
  ASSERT_EQ(workspace.roots.size(), 2u);
  // b has no module path: nothing of a points into it, and its own imports
  // still find a.
  EXPECT_TRUE(workspace.roots[0].dependencies.empty());
  EXPECT_EQ(describe_all(workspace.roots[1].dependencies), std::vector<std::string>{"a|-|a"});
}

}  // namespace
}  // namespace vireloom::scanner::go::module_scanner
