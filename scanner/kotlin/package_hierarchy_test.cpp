/*
 * Checks the parse results, the import resolution and the block trees on short texts and on
 * indexes built by hand, without reading source files from disk. References are compared as
 * describe() writes them, "module|path|item", with "-" for a missing path. Trees are compared as
 * the lines of tree_lines(): kind, name, path and line count, with a file's references below it.
 * The parameterised import cases run without declarations and the later table with them, so a
 * result that differs between the two comes from the by_name and by_file_name lookups.
 */
#include "scanner/kotlin/package_hierarchy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/kotlin/test_support.h"

namespace vireloom::scanner::kotlin::module_scanner {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::tree_lines;

// One file's analysis, which must give no warning.
KotlinFile analyse(fs::path path, std::string_view text) {
  std::vector<std::string> warnings;
  KotlinFile file = analyse_kotlin_source(std::move(path), text, warnings);
  // An EXPECT and not an ASSERT: GoogleTest's fatal assertions need a function that returns void.
  EXPECT_TRUE(warnings.empty());
  return file;
}

TEST(ExtractPackageNameTest, ReadsTheHeaderWithBreaksAndBlanksTakenOut) {
  EXPECT_EQ(extract_package_name("package com.example.app\n\nclass A\n"), "com.example.app");
  // The line break and the blanks between "com" and ".example" are squeezed out of the name, and
  // the comment ahead of the header does not hide it.
  EXPECT_EQ(extract_package_name("// header\npackage com\n  .example\n\nfun f() = 1\n"),
            "com.example");
  EXPECT_EQ(extract_package_name("import a.b.C\nclass A\n"), "default");
  // Empty text is no parse failure; it comes back as a value and not as an error.
  EXPECT_EQ(extract_package_name(""), "default");
}

TEST(CountCodeLinesTest, CountsEveryLineButBlanksAndLineComments) {
  const std::string text =
      "package a\n"         // counts
      "\n"                  // blank
      "   \t \n"            // blank
      "// a comment\n"      // line comment
      "   // indented\n"    // line comment
      "/* opens\n"          // counts
      " * continues\n"      // counts
      " */\r\n"             // counts
      "}\n"                 // counts
      "val x = 1 // tail";  // counts, no final line feed
  // The package line, the three lines of the block comment, the brace and the last line: 1 + 3 + 1
  // + 1.
  EXPECT_EQ(count_code_lines(text), 6U);
}

TEST(AnalyseKotlinSourceTest, TakesPackageImportsAndCountFromOneParse) {
  const KotlinFile file = analyse("Main.kt",
                                                "package com.example.app\n"
                                                "\n"
                                                "import com.example.core.Repo\n"
                                                "import com.example.core.Repo\n"
                                                "import com.example.util.*\n"
                                                "import org.acme.Thing as Other\n"
                                                "import kotlin.collections.List\n"
                                                "\n"
                                                "class Main\n");
  EXPECT_EQ(file.package, "com.example.app");
  // The repeated import is kept once, the star and the alias "Other" are gone. The kotlin.* import
  // is still listed here, because platform packages are dropped later, by import_reference.
  EXPECT_EQ(file.imports, (std::vector<std::string>{"com.example.core.Repo", "com.example.util",
                                                    "org.acme.Thing", "kotlin.collections.List"}));
  // Nine lines less two blank ones; the repeated import counts as a line although it is listed
  // once.
  EXPECT_EQ(file.loc, 7U);
}

// Headers after annotations, broken or split by comments, and imports a
// broken file wraps in error nodes: the first package header decides, the
// imports keep the order of the text.
TEST(AnalyseKotlinSourceTest, ReadsHeadersInBrokenAndUnusualTexts) {
  struct Case {
    std::string_view text;
    std::string package;
    std::vector<std::string> imports;
  };
  // In the second text the dot before the line break draws in the word "import" as the next
  // segment, which gives "a.import" and loses both imports. In the third the package line follows
  // an import, so it is no header, and the imports after it are lost as well. The fourth shows
  // that a comment inside a name stays in it. In the last, an import after a declaration is not
  // taken.
  const std::vector<Case> cases = {
      {"@file:JvmName(\"X\")\npackage a.b.c\n\nimport k.l\n", "a.b.c", {"k.l"}},
      {"package a.\nimport x.\nimport ok.one\n", "a.import", {}},
      {"import before.pkg\npackage late.pkg\nimport x.y\n}}} import z.w\n", "default",
       {"before.pkg"}},
      {"package a /* c */ .b\nimport m /* d */ .n\n", "a/*c*/.b", {"m/*d*/.n"}},
      {"class A\nfun f() { import.x }\nimport after.decl\n", "default", {}},
  };
  for (const Case& source : cases) {
    // analyse() also expects that there is no warning: broken text still gives a tree, with error
    // nodes in it, and is no budget stop.
    const KotlinFile file = analyse("X.kt", source.text);
    EXPECT_EQ(file.package, source.package) << source.text;
    EXPECT_EQ(file.imports, source.imports) << source.text;
  }
}

// Top-level declarations of every kind, each once; members and locals are
// none; names and segments quoted in backticks lose their backticks.
TEST(AnalyseKotlinSourceTest, TakesTopLevelDeclarationsAndUnquotedNames) {
  const KotlinFile file = analyse("Strings.kt",
                                  "package com.acme.`jdbc-template`\n"
                                  "\n"
                                  "import com.acme.`user`.User\n"
                                  "\n"
                                  "fun slugify(text: String) = text\n"
                                  "fun slugify(n: Int) = n\n"
                                  "fun String.words() = split(\" \")\n"
                                  "val separator = \"-\"\n"
                                  "var `value` = 1\n"
                                  "class Slug(val text: String) {\n"
                                  "    fun inner() {}\n"
                                  "}\n"
                                  "interface Named\n"
                                  "object Registry {\n"
                                  "    val member = 1\n"
                                  "}\n"
                                  "enum class Kind { A }\n"
                                  "typealias Slugs = List<Slug>\n");
  // The backticks go but the hyphen they made possible stays, so a package segment may hold
  // characters that a plain identifier may not.
  EXPECT_EQ(file.package, "com.acme.jdbc-template");
  EXPECT_EQ(file.imports, (std::vector<std::string>{"com.acme.user.User"}));
  // The two slugify overloads make one entry, and words() is listed without its receiver type. The
  // constructor property `text`, inner(), `member` and the enum entry A lie below the root's
  // children and are left out.
  EXPECT_EQ(file.declarations,
            (std::vector<std::string>{"slugify", "words", "separator", "value", "Slug", "Named",
                                      "Registry", "Kind", "Slugs"}));
}

TEST(StartsWithUpperCaseTest, FollowsTheUnicodeProperty) {
  EXPECT_TRUE(starts_with_upper_case("Repo"));
  // "Ä" and "Ω" lie outside ASCII, so these two go through the comparison with the lower-cased
  // character.
  EXPECT_TRUE(starts_with_upper_case("Ärger"));
  EXPECT_TRUE(starts_with_upper_case("Ωmega"));
  EXPECT_FALSE(starts_with_upper_case("format"));
  // An underscore is ASCII but not within A to Z, so the capital after it does not matter.
  EXPECT_FALSE(starts_with_upper_case("_Repo"));
  // Lower-casing changes this letter, so without the title-case table it would pass for upper
  // case.
  EXPECT_FALSE(starts_with_upper_case("\u01C5x"));  // title case
  // Returns before the decoder is asked for a character that is not there.
  EXPECT_FALSE(starts_with_upper_case(""));
}

// One import with the reference it should give from the main sources of the module "app".
struct ImportCase {
  // Becomes part of the test's name, so it must be unique and hold just letters, digits and
  // underscores.
  std::string name;
  std::string import;
  // Passed on as ResolveContext::nested_scan, which lets the external names be tried.
  bool nested = false;
  std::string expected;  // describe() of the reference, or "" for none
};

class ImportReferenceTest : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ImportReferenceTest, ResolvesThroughDeclaredPackagesOnly) {
  // Package name, then the module and source set declaring it; "" is the main set. Neither
  // com.example nor com is declared, so com.example.other.Thing finds no package.
  const PackageIndex index = {{"com.example.core", {{"core", ""}}},
                               {"com.example.core.db", {{"storage", ""}}},
                               {"com.acme", {{"acme", ""}}}};
  // With dots for separators these read org.jetbrains.annotations and io.ktor.ktor.client. The
  // second does not occur in io.ktor.server.Application, so that import gives none even in a
  // nested scan.
  const std::vector<std::string> externals = {"org.jetbrains:annotations", "io.ktor:ktor-client"};
  // The context holds references, so the index and the externals are named locals that outlive it.
  // `declarations` keeps its null default, so declares_type answers false throughout.
  const ResolveContext context{index, externals, GetParam().nested};
  std::optional<DependencyReference> reference =
      import_reference(GetParam().import, context, {"app", ""});
  // "" cannot be mistaken for a reference, since describe() writes its bars even when the module
  // is empty, as in "|-|NotNull".
  EXPECT_EQ(reference ? testing::describe(*reference) : "", GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImportReferenceTest,
    ::testing::Values(
        ImportCase{"declared_package_class", "com.example.core.Repo", false,
                   "core|com::example::core::Repo|Repo"},
        ImportCase{"function_has_no_item", "com.example.core.format", false,
                   "core|com::example::core::format|"},
        ImportCase{"longest_declared_package_wins", "com.example.core.db.Dao", false,
                   "storage|com::example::core::db::Dao|Dao"},
        ImportCase{"star_import_text", "com.example.core", false, "core|com::example::core|"},
        ImportCase{"own_prefix_is_no_package", "com.example.other.Thing", false, ""},
        // A shared first segment is no package of the module.
        ImportCase{"outside_library_under_com", "com.google.common.collect.Lists", false, ""},
        ImportCase{"prefix_only_at_segment_boundary", "com.acmeco.Widget", false, ""},
        // No file declares a type "shared" in com.acme: generated code.
        ImportCase{"below_a_declared_package_names_no_type", "com.acme.shared.Util", false, ""},
        ImportCase{"generated_class_of_a_declared_package", "com.acme.R", false,
                   "acme|com::acme::R|R"},
        // Outside libraries whose segments are named like modules (acme, core).
        ImportCase{"module_name_segment_is_no_package", "org.acme.core.Strings", false, ""},
        ImportCase{"module_name_segment_in_nested_scan", "io.github.acme.sarif4k.Log", true, ""},
        ImportCase{"kotlin_platform", "kotlin.collections.List", false, ""},
        ImportCase{"java_platform", "java.io.File", true, ""},
        ImportCase{"javax_platform", "javax.inject.Inject", false, ""},
        ImportCase{"android_platform", "android.os.Bundle", false, ""},
        ImportCase{"unknown_outside_nested", "org.jetbrains.annotations.NotNull", false, ""},
        ImportCase{"declared_library_in_nested_scan", "org.jetbrains.annotations.NotNull", true,
                   "|-|NotNull"},
        ImportCase{"undeclared_library_in_nested_scan", "io.ktor.server.Application", true, ""}),
    [](const auto& info) { return info.param.name; });

// With the workspace's declarations: a package split over modules goes to
// the file declaring the imported name (else named after it), a name exactly
// one file declares names that file, and test sources lie below their set.
// Main sources see main sources only; a test sees its own module's copy of a
// name first.
TEST(ImportReferenceTest, FollowsTheFilesThatDeclareWhatIsImported) {
  // The index gives com.acme.store to "lib", while the file declaring Store below lies in
  // "lib-api". A result naming lib-api therefore came from the declarations and not from the
  // index.
  const PackageIndex index = {{"com.acme.store", {{"lib", ""}}},
                              {"com.acme.util", {{"lib", ""}}},
                              {"com.acme.testing", {{"lib", "test"}, {"app", "test"}}}};
  const std::vector<std::string> externals;
  Declarations declarations;
  const DeclaringFile store{"lib-api", "", "com::acme::store::Store"};
  const DeclaringFile strings{"lib", "", "com::acme::util::Strings"};
  const DeclaringFile words{"lib", "", "com::acme::util::Words"};
  // base and copy differ in nothing but the module, so the module in the result shows which of
  // them was chosen.
  const DeclaringFile base{"lib", "test", "test::com::acme::testing::BaseTest"};
  const DeclaringFile copy{"app", "test", "test::com::acme::testing::BaseTest"};
  // slugify and Slug lie in the one file Strings, whereas `overloaded` is declared by two files,
  // so no single block can be named for it.
  declarations.by_name = {{"com.acme.store.Store", {store}},
                          {"com.acme.util.slugify", {strings}},
                          {"com.acme.util.Slug", {strings}},
                          {"com.acme.util.overloaded", {strings, words}},
                          {"com.acme.testing.BaseTest", {base, copy}}};
  // Generated appears in this index alone, as if its declaration could not be read. Its block path
  // "x" turns up in no expected result, because a match by file name supplies the module and the
  // source set but not the path.
  declarations.by_file_name = {{"com.acme.store.Store", {store}},
                               {"com.acme.util.Strings", {strings}},
                               {"com.acme.util.Words", {words}},
                               {"com.acme.testing.BaseTest", {base, copy}},
                               {"com.acme.store.Generated", {{"lib-api", "", "x"}}}};
  const ResolveContext context{index, externals, false, &declarations};
  struct Case {
    std::string import;
    jvm_modules::Importer importer;
    std::string expected;
  };
  // "web" declares nothing itself, so as an importer it has no copy of BaseTest of its own to
  // prefer.
  const jvm_modules::Importer tests{"web", "test"};
  // Store names its file's block, while Store.Companion takes lib-api from that file and keeps the
  // import's path. Unknown falls back to the index's "lib", but Unknown.Part gives none, since no
  // type Unknown is declared. For BaseTest the importer decides: app's tests get app's copy, app's
  // androidTest and web's tests get lib's, and lib's main sources get nothing, although lib's own
  // test set declares it.
  const Case cases[] = {
      {"com.acme.store.Store", tests, "lib-api|com::acme::store::Store|Store"},
      {"com.acme.store.Store.Companion", tests,
       "lib-api|com::acme::store::Store::Companion|Companion"},
      {"com.acme.store.Generated.Part", tests, "lib-api|com::acme::store::Generated::Part|Part"},
      {"com.acme.store.Unknown", tests, "lib|com::acme::store::Unknown|Unknown"},
      {"com.acme.store.Unknown.Part", tests, ""},
      {"com.acme.util.slugify", tests, "lib|com::acme::util::Strings|"},
      {"com.acme.util.Slug", tests, "lib|com::acme::util::Strings|Slug"},
      {"com.acme.util.overloaded", tests, "lib|com::acme::util::overloaded|"},
      {"com.acme.testing.BaseTest", tests, "lib|test::com::acme::testing::BaseTest|BaseTest"},
      {"com.acme.testing", tests, "lib|test::com::acme::testing|"},
      {"com.acme.testing.BaseTest", {"app", "test"},
       "app|test::com::acme::testing::BaseTest|BaseTest"},
      {"com.acme.testing", {"app", "test"}, "app|test::com::acme::testing|"},
      {"com.acme.testing.BaseTest", {"app", "androidTest"},
       "lib|test::com::acme::testing::BaseTest|BaseTest"},
      {"com.acme.testing.BaseTest", {"lib", ""}, ""},
      {"com.acme.testing", {"app", ""}, ""},
      {"com.acme.store.Store", {"app", ""}, "lib-api|com::acme::store::Store|Store"},
  };
  for (const Case& c : cases) {
    std::optional<DependencyReference> reference = import_reference(c.import, context, c.importer);
    // The importer is printed as well, because the same import occurs several times with different
    // importers.
    EXPECT_EQ(reference ? testing::describe(*reference) : "", c.expected)
        << c.import << " from " << c.importer.module << "/" << c.importer.source_set;
  }
}

// The context refers to the two members declared above it, which live as long as the fixture. It
// has no declarations, so a resolved import keeps its own path.
class HierarchyTest : public ::testing::Test {
 protected:
  PackageIndex index_ = {{"com.example.core", {{"core", ""}}}};
  std::vector<std::string> externals_;
  ResolveContext context_{index_, externals_, false};
};

TEST_F(HierarchyTest, BuildsPackagesFromHeadersWithFilesAtTheLastSegment) {
  // Main.kt comes first here but its package sorts after com.example, so the expected order shows
  // that the package names decide and not the order of the files.
  std::vector<KotlinFile> files = {
      analyse("x/Main.kt",
                            "package com.example.app\nimport com.example.core.Repo\nclass Main\n"),
      analyse("x/Util.kt", "package com.example\n\nfun util() = 1\n"),
      analyse("x/Loose.kt", "fun loose() = 2\n"),
  };
  std::vector<BuildingBlock> children;
  build_package_hierarchy(files, context_, {"app", ""}, children);
  // Util counts 2 (its blank line is left out) and Main 3, so com.example and com both come to 5.
  // The file without a header gets a package block named "default", sorted after "com". Main's
  // reference goes to the module "core", which the index gives for com.example.core.
  EXPECT_EQ(tree_lines(children), (std::vector<std::string>{
                                      "Package com com 5",
                                      "  Package example com::example 5",
                                      "    File Util com/example/Util 2",
                                      "    Package app com::example::app 3",
                                      "      File Main com/example/app/Main 3",
                                      "        -> core|com::example::core::Repo|Repo",
                                      "Package default default 1",
                                      "  File Loose default/Loose 1",
                                  }));
}

TEST_F(HierarchyTest, FileNamedLikeASubPackageStaysBesideIt) {
  // "app.kt" in com.example sorts before the package com.example.app.
  std::vector<KotlinFile> files = {
      analyse("x/app.kt", "package com.example\nfun main() {}\n"),
      analyse("x/Screen.kt", "package com.example.app\nclass Screen\n"),
  };
  std::vector<BuildingBlock> children;
  build_package_hierarchy(files, context_, {"app", ""}, children);
  // The file and the package share the name "app" but stay two blocks: Screen hangs below the
  // package, and the file keeps its path with slashes. Their counts of 2 and 2 make up the 4 of
  // both parents.
  EXPECT_EQ(tree_lines(children), (std::vector<std::string>{
                                      "Package com com 4",
                                      "  Package example com::example 4",
                                      "    File app com/example/app 2",
                                      "    Package app com::example::app 2",
                                      "      File Screen com/example/app/Screen 2",
                                  }));
}

TEST(FixModulePathsTest, PutsTheModulePathFirstAtEveryDepth) {
  // The package path is written with "::" and the file path with "/", as the tree builder leaves
  // them, so the test covers both forms.
  BuildingBlock package =
      BuildingBlock::with_path("com", "com::example", BuildingBlockKind::Package, Language::Kotlin);
  package.children.push_back(BuildingBlock::with_path("Main", "com/example/Main",
                                                      BuildingBlockKind::File, Language::Kotlin));
  BuildingBlock test =
      BuildingBlock::with_path("test", "test", BuildingBlockKind::Directory, Language::Kotlin);
  // Stores a copy, so `package` can be used again below with its path unchanged.
  test.children.push_back(package);
  // Made without a path, so it must take the module's path as its own.
  BuildingBlock unnamed = BuildingBlock::make("x", BuildingBlockKind::Package, Language::Kotlin);

  std::vector<BuildingBlock> blocks = {package, test, unnamed};
  fix_module_paths_recursive(blocks, "libs/app");
  // The package below the directory "test" gets libs/app/com/example, without "test" in it: a
  // block's path is built from the module path and its own path, not from its parent's.
  EXPECT_EQ(tree_lines(blocks), (std::vector<std::string>{
                                    "Package com libs/app/com/example -",
                                    "  File Main libs/app/com/example/Main -",
                                    "Directory test libs/app/test -",
                                    "  Package com libs/app/com/example -",
                                    "    File Main libs/app/com/example/Main -",
                                    "Package x libs/app -",
                                }));

  // `package` still has its first paths, since `blocks` held copies. With an empty module path no
  // slash may be put in front, and the separators still have to change.
  std::vector<BuildingBlock> at_root = {package};
  fix_module_paths_recursive(at_root, "");
  EXPECT_EQ(at_root[0].path, "com/example");
  EXPECT_EQ(at_root[0].children[0].path, "com/example/Main");
}

TEST(BubbleUpLocTest, AddsChildrenToTheBlocksOwnCount) {
  BuildingBlock leaf = BuildingBlock::make("a", BuildingBlockKind::File, Language::Kotlin);
  leaf.loc = 4;
  // Left without a count, to show that it adds 0 to a parent and gains none itself.
  BuildingBlock bare = BuildingBlock::make("b", BuildingBlockKind::File, Language::Kotlin);
  BuildingBlock inner = BuildingBlock::make("p", BuildingBlockKind::Package, Language::Kotlin);
  inner.loc = 1;
  inner.children = {leaf, bare};
  BuildingBlock outer = BuildingBlock::make("q", BuildingBlockKind::Package, Language::Kotlin);
  outer.children = {inner, leaf};
  std::vector<BuildingBlock> blocks = {outer, bare};
  bubble_up_loc(blocks);
  // inner is its own 1 plus leaf's 4 plus nothing for bare, so 5; outer is 0 + 5 + 4 = 9. Had the
  // children not been summed first, outer would come to 1 + 4 = 5.
  EXPECT_EQ(blocks[0].loc, 9U);
  EXPECT_EQ(blocks[0].children[0].loc, 5U);
  // A block without children is passed over, so a missing count stays missing and does not turn
  // into 0.
  EXPECT_FALSE(blocks[1].loc.has_value());
}

TEST(CollectModuleDependenciesTest, GathersOtherModulesFromEveryDepth) {
  BuildingBlock file = BuildingBlock::make("A", BuildingBlockKind::File, Language::Kotlin);
  // One reference to another module, one to the module itself and one to an outside library, whose
  // package is empty; just the first may be collected.
  file.dependencies = {DependencyReference::make("core", "a::B", "B"),
                       DependencyReference::make("app", "c::D", "D"),
                       DependencyReference::make("", std::nullopt, "E")};
  // The package block carries a reference of its own, so the walk has to read dependencies at the
  // upper level as well as in the file below it.
  BuildingBlock package = BuildingBlock::make("p", BuildingBlockKind::Package, Language::Kotlin);
  package.children = {file};
  package.dependencies = {DependencyReference::external("util", "util")};
  std::set<std::string> names;
  collect_module_dependencies({package}, "app", names);
  EXPECT_EQ(names, (std::set<std::string>{"core", "util"}));
}

}  // namespace
}  // namespace vireloom::scanner::kotlin::module_scanner
