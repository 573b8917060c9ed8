/*
 * Runs short build and settings scripts through the parsers and compares the results as plain
 * strings. Build results go through a helper that writes each scope and dependency as one text,
 * settings results through one that keeps just the paths. The cases stand in tables whose names
 * are printed on a failure. Since whole lists are compared, they also fix the order in which the
 * parser's passes run. A last test feeds very long input.
 */
#include "scanner/java/gradle_parser.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vireloom::scanner::java::gradle_parser {
namespace {

// "scope|P:path" or "scope|E:coordinates"; an `Other` scope shows its text.
std::vector<std::string> describe(const std::vector<ScopedDependency>& pairs) {
  // Indexed by the number of the scope's kind, so the order must be that of the enum. `Other` has
  // no name here and must be handled before the lookup.
  static const char* const kNames[] = {"Implementation", "Api", "CompileOnly", "RuntimeOnly",
                                       "TestImplementation", "Compile", "TestCompile"};
  std::vector<std::string> out;
  for (const auto& [scope, dependency] : pairs) {
    std::string text = scope.kind == DependencyScope::Kind::Other
                           ? "Other(" + scope.other + ")"
                           : kNames[static_cast<int>(scope.kind)];
    text += dependency.kind == GradleDependency::Kind::Project ? "|P:" : "|E:";
    text += dependency.text;
    out.push_back(std::move(text));
  }
  return out;
}

std::vector<std::string> paths(const std::vector<GradleModule>& modules) {
  std::vector<std::string> out;
  for (const auto& module : modules) out.push_back(module.path);
  return out;
}

TEST(GradleParser, ScopeNames) {
  EXPECT_EQ(DependencyScope::parse("implementation").kind, DependencyScope::Kind::Implementation);
  EXPECT_EQ(DependencyScope::parse("testCompile").kind, DependencyScope::Kind::TestCompile);
  // The comparison is case-sensitive, so a capital letter is enough to make the scope `Other`,
  // with the text kept as written.
  EXPECT_EQ(DependencyScope::parse("Implementation"), (DependencyScope{DependencyScope::Kind::Other, "Implementation"}));
  EXPECT_EQ(DependencyScope::parse(""), (DependencyScope{DependencyScope::Kind::Other, ""}));
  // Several of these names, "runtime" and "debugImplementation" among them, have no kind of their
  // own: they are read, but parse as `Other`.
  for (const char* name : {"api", "compile", "runtime", "provided", "compileOnly", "runtimeOnly",
                           "testCompile", "implementation", "testCompileOnly", "testRuntimeOnly",
                           "testImplementation", "debugImplementation", "releaseImplementation",
                           "androidTestImplementation"}) {
    EXPECT_TRUE(is_dependency_scope(name)) << name;
  }
  for (const char* name : {"kapt", "classpath", "platform", "Api", "", "ksp"}) {
    EXPECT_FALSE(is_dependency_scope(name)) << name;
  }
}

// One build script and the described dependencies it must give, in order.
struct BuildCase {
  std::string_view name;
  std::string_view script;
  std::vector<std::string> expected;
};

TEST(GradleParser, BuildScriptDeclarations) {
  // A version is cut at the second colon: "a:b:1" gives "a:b", and "a::b" gives "a:" because its
  // name piece is empty. In the platform case the call pattern matches at the inner word
  // "platform", which is no dependency scope, so the match is dropped. The case on pass order
  // writes ":x" first but expects it last, because the pass for parenthesised project calls comes
  // after the other three.
  const BuildCase cases[] = {
      {"groovy project call with one segment", "implementation project(':core')",
       {"Implementation|P:core"}},
      {"groovy project call with two segments", "implementation project(':libs:core')",
       {"Implementation|P:libs/core"}},
      {"groovy project call with a named argument gives nothing",
       "implementation project(path: ':libs:core')", {}},
      {"kotlin project call", R"(implementation(project(":libs:core")))",
       {"Implementation|P:libs/core"}},
      {"groovy and kotlin coordinates of one scope are one pair",
       "implementation 'org.example:lib:1.0'\nimplementation(\"org.example:lib:1.0\")",
       {"Implementation|E:org.example:lib"}},
      {"same coordinates in two scopes stay twice",
       "implementation 'a:b:1'\napi 'a:b:1'", {"Implementation|E:a:b", "Api|E:a:b"}},
      {"test scope is read here", "testImplementation 'junit:junit:4.13'",
       {"TestImplementation|E:junit:junit"}},
      {"runtime is an Other scope", "runtime 'a:b:1'", {"Other(runtime)|E:a:b"}},
      {"unknown configurations give nothing",
       "kapt 'a:b:1'\nclasspath 'c:d:2'\nimplementation(platform(\"org.example:bom:1.0\"))", {}},
      {"a commented declaration counts", "// api 'x:y:1'", {"Api|E:x:y"}},
      {"catalog accessors and named arguments give nothing",
       "implementation(libs.guava)\nimplementation(project(path = \":core\"))", {}},
      {"empty name piece", "implementation 'a::b'", {"Implementation|E:a:"}},
      {"passes come in order", "api(project(\":x\"))\nimplementation 'g:n'\napi project(':y')",
       {"Api|P:y", "Implementation|E:g:n", "Api|P:x"}},
      {"unicode word characters", "implementation 'ö.grüp:näme:1'", {"Implementation|E:ö.grüp:näme"}},
      {"invalid UTF-8 does not stop the search", "implementation 'a:b'\xff\napi 'c:d'",
       {"Implementation|E:a:b", "Api|E:c:d"}},
  };
  for (const BuildCase& c : cases) {
    EXPECT_EQ(describe(parse_build_gradle(c.script)), c.expected) << c.name;
  }
}

// One settings script and the module paths it must give, in order; used for both script syntaxes.
struct SettingsCase {
  std::string_view name;
  std::string_view script;
  std::vector<std::string> expected;
};

TEST(GradleParser, GroovySettings) {
  // The pattern for a single include also matches across a line break, which is why "a" and "c"
  // come before "b" in the case with comments: "b" is left to the last pass. The includeBuild text
  // is collected because its line begins with "include" and not with "includeFlat".
  const SettingsCase cases[] = {
      {"one line with several paths", "include ':app', ':lib'", {"app", "lib"}},
      {"call form", "include(':a')", {"a"}},
      {"includeFlat after every include", "includeFlat 'x'\ninclude ':a'", {"a", "x"}},
      {"a comma carries the paths onto the next lines", "include ':a',\n        ':b',\n  ':c'",
       {"a", "b", "c"}},
      {"a line without a trailing comma ends the call", "include ':a'\n':b'", {"a"}},
      {"parenthesised paths over lines, with comments",
       "include(\n  ':a', // first\n  /* the second */ ':b'\n)\ninclude ':c'", {"a", "c", "b"}},
      {"includeBuild strings are collected", "includeBuild '../tools'", {"../tools"}},
      {"inner colons stay, duplicates go", "include ':libs:core'\ninclude 'libs:core'",
       {"libs:core"}},
      {"double colon and colons only", "include '::a'\ninclude ':::'", {"a"}},
      {"nothing", "rootProject.name = 'x'", {}},
  };
  for (const SettingsCase& c : cases) {
    EXPECT_EQ(paths(parse_settings_gradle(c.script)), c.expected) << c.name;
  }
}

TEST(GradleParser, KotlinScriptSettings) {
  // With a blank before the parenthesis, one path still fits the call pattern. Two paths do not,
  // as the pattern wants ")" right after the first text, and the line check wants "include("
  // without a blank, so both come from the last pass. That line check also keeps includeBuild out.
  const SettingsCase cases[] = {
      {"one call, two paths", R"(include(":a", ":b"))", {"a", "b"}},
      {"blank before the parenthesis, one path", R"(include (":a"))", {"a"}},
      {"blank before the parenthesis, two paths", R"(include (":a", ":b"))", {"a", "b"}},
      {"several arguments from the next line on, trailing comma",
       "include(\n  \":a\",\n  \":b\",\n)", {"a", "b"}},
      {"one-line calls keep their places before broken ones",
       "include(\"x\")\ninclude(\n  \"a:one\", // the first\n  \"a:two\"\n)\ninclude(\"y\")",
       {"x", "y", "a:one", "a:two"}},
      {"an argument that is no quoted text ends the call",
       "include(\n  \":a\",\n  listOf(\":b\"),\n  \":c\"\n)", {"a"}},
      {"one argument on the next line", "include(\n  \":a\"\n)", {"a"}},
      {"includeBuild is not read", R"(includeBuild("../tools"))", {}},
      {"one path per call", "include(\":app\")\ninclude(\":libs:core\")", {"app", "libs:core"}},
  };
  for (const SettingsCase& c : cases) {
    EXPECT_EQ(paths(parse_settings_gradle_kts(c.script)), c.expected) << c.name;
  }
}

// Lazy "[\s\S]"-style patterns and long lines run over whole files; nothing
// may recurse per character.
TEST(GradleParser, LargeScriptsAreReadWhole) {
  std::string script;
  for (int i = 0; i < 20000; ++i) script += "implementation 'g" + std::to_string(i) + ":n:1'\n";
  // A single word of two million characters. Patterns that begin at a word boundary try it once at
  // its start and not at every position inside it.
  script += std::string(2'000'000, 'x');
  script += "\napi project(':last')\n";
  const auto pairs = parse_build_gradle(script);
  // 20000 distinct coordinates and one project; the long word adds nothing.
  ASSERT_EQ(pairs.size(), 20001u);
  EXPECT_EQ(pairs.front().second.text, "last");  // the Groovy project pass runs first
  EXPECT_EQ(pairs[1].second.text, "g0:n");
  EXPECT_EQ(pairs.back().second.text, "g19999:n");
  // The quote is never closed, so the search runs to the end of the text and must come back
  // without a path.
  EXPECT_EQ(paths(parse_settings_gradle("include '" + std::string(1'000'000, 'a'))), std::vector<std::string>{});
}

}  // namespace
}  // namespace vireloom::scanner::java::gradle_parser
