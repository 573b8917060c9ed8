/*
 * Runs short Gradle scripts through the two parse functions and compares the results with expected
 * lists of text. Two helpers flatten the returned records into strings, so that a table row needs
 * only a script and the lines it should give. The parameterized tables cover one rule per row,
 * while the last test loops over nested, broken and stray calls. All comparisons are of whole
 * vectors, so order and number of entries count as much as their text.
 */
#include "scanner/kotlin/gradle_parser.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireloom::scanner::kotlin::gradle_parser {
namespace {

// The name inside Other(...) keeps configurations without a kind of their own apart in the
// expected lines. The return after the switch is reached only by a value that matches no
// enumerator.
std::string scope_text(const DependencyScope& scope) {
  using enum DependencyScope::Kind;
  switch (scope.kind) {
    case Implementation:
      return "Implementation";
    case Api:
      return "Api";
    case CompileOnly:
      return "CompileOnly";
    case RuntimeOnly:
      return "RuntimeOnly";
    case TestImplementation:
      return "TestImplementation";
    case Other:
      return fmt::format("Other({})", scope.other);
  }
  return "?";
}

// "Scope Project path" or "Scope External coordinates", one per pair.
std::vector<std::string> describe_build(std::string_view script) {
  std::vector<std::string> out;
  // This is the overload that logs its warnings, so a script that fails to parse shows up here
  // only as an empty list.
  for (const auto& [scope, dependency] : parse_build_gradle(script)) {
    const bool project = std::holds_alternative<ProjectDependency>(dependency);
    out.push_back(fmt::format("{} {} {}", scope_text(scope), project ? "Project" : "External",
                              dependency_text(dependency)));
  }
  return out;
}

// Paths are passed on unchanged. The plain search strips leading colons, so an expected path that
// still starts with ':' must have come from the fallback.
std::vector<std::string> describe_settings(std::string_view script) {
  std::vector<std::string> out;
  for (const GradleModule& module : parse_settings_gradle(script)) out.push_back(module.path);
  return out;
}

TEST(DependencyScopeTest, ParsesTheFiveNamedConfigurationsExactly) {
  using enum DependencyScope::Kind;
  EXPECT_EQ(DependencyScope::parse("implementation"), (DependencyScope{Implementation, ""}));
  EXPECT_EQ(DependencyScope::parse("api"), (DependencyScope{Api, ""}));
  EXPECT_EQ(DependencyScope::parse("compileOnly"), (DependencyScope{CompileOnly, ""}));
  EXPECT_EQ(DependencyScope::parse("runtimeOnly"), (DependencyScope{RuntimeOnly, ""}));
  EXPECT_EQ(DependencyScope::parse("testImplementation"),
            (DependencyScope{TestImplementation, ""}));
  // A single capital letter is enough to miss the named kind, and the name is then kept as
  // written.
  EXPECT_EQ(DependencyScope::parse("Implementation"), (DependencyScope{Other, "Implementation"}));
  EXPECT_EQ(DependencyScope::parse(""), (DependencyScope{Other, ""}));
}

struct BuildCase {
  // The name generator of the suite hands this to GoogleTest as the test's name, so it has to be
  // unique within the table and made of letters, digits and underscores.
  std::string name;
  std::string script;
  std::vector<std::string> expected;
};

class BuildScriptTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildScriptTest, YieldsTheDeclaredDependencies) {
  // A missing, extra or misplaced entry fails the case just as a wrong text does.
  EXPECT_EQ(describe_build(GetParam().script), GetParam().expected);
}

// Some rows traced: platform(...) is not a project call, so its string "org:bom:1.0" is cut at the
// second colon to "org:bom". In the template row the first content piece is "org.x:y:", which is
// cut to "org.x:y". "kapt" and "classpath" are not accepted configurations. "junit" has no colon,
// ":core" starts with one and libs.foo holds no string, so those three give nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildScriptTest,
    ::testing::Values(
        BuildCase{"project_call",
                  "dependencies {\n  implementation(project(\":core:api\"))\n}\n",
                  {"Implementation Project core/api"}},
        BuildCase{"coordinates_lose_their_version",
                  "dependencies { api(\"org.foo:bar:1.2\")\n compileOnly(\"org.foo:bar\") }",
                  {"Api External org.foo:bar", "CompileOnly External org.foo:bar"}},
        BuildCase{"inner_platform_call_searched_for_its_string",
                  "dependencies { implementation(platform(\"org:bom:1.0\")) }",
                  {"Implementation External org:bom"}},
        BuildCase{
            "other_accepted_configuration",
            "dependencies { testCompileOnly(\"a:b:1\")\n kapt(\"a:b:1\")\n"
            " debugImplementation(\"x:y:2\")\n classpath(\"c:p:3\") }",
            {"Other(testCompileOnly) External a:b", "Other(debugImplementation) External x:y"}},
        BuildCase{"strings_without_coordinates_give_nothing",
                  "dependencies { implementation(\"junit\")\n implementation(\":core\")\n"
                  " runtimeOnly(libs.foo) }",
                  {}},
        BuildCase{"several_arguments_in_order",
                  "dependencies { testImplementation(\"a:b:1\", \"c:d:2\") }",
                  {"TestImplementation External a:b", "TestImplementation External c:d"}},
        BuildCase{"template_version_keeps_the_literal_piece",
                  "dependencies { implementation(\"org.x:y:$version\") }",
                  {"Implementation External org.x:y"}},
        BuildCase{"calls_in_document_order",
                  "dependencies {\n  runtimeOnly(\"r:t\")\n  api(project(\":shared\"))\n"
                  "  androidTestImplementation(\"t:u:1\")\n  releaseImplementation(\"v:w:1\")\n}",
                  {"RuntimeOnly External r:t", "Api Project shared",
                   "Other(androidTestImplementation) External t:u",
                   "Other(releaseImplementation) External v:w"}},
        BuildCase{"empty_script", "", {}},
        BuildCase{"not_kotlin_at_all", "}}}{{ ((( implementation", {}}),
    [](const auto& info) { return info.param.name; });

// A plain test may share the suite's name, because the table's cases run under the prefixed name
// "Cases/BuildScriptTest".
TEST(BuildScriptTest, ProjectCallWithoutStringDoesNotStopTheSearch) {
  // The project call holds no string; the argument's first string counts.
  EXPECT_EQ(describe_build("dependencies { implementation(project(path) + \"g:n:1\") }"),
            std::vector<std::string>{"Implementation External g:n"});
}

struct SettingsCase {
  // Used as the test's name, under the same limits as in BuildCase.
  std::string name;
  std::string script;
  std::vector<std::string> expected;
};

class SettingsScriptTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsScriptTest, YieldsTheIncludedProjects) {
  EXPECT_EQ(describe_settings(GetParam().script), GetParam().expected);
}

// Callees are compared as whole names, so includeBuild does not count as include. In the listOf
// row no string is a plain argument of include, so the fallback reads the literals; there the
// opening quote hides the colon from the first trim, and ":a" keeps it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsScriptTest,
    ::testing::Values(
        SettingsCase{"one_call_several_paths",
                     "rootProject.name = \"shop\"\ninclude(\":app\", \":lib:core\")\n",
                     {"app", "lib:core"}},
        SettingsCase{"repeats_removed",
                     "include(\":app\")\ninclude(\":lib\")\ninclude(\":app\")\n",
                     {"app", "lib"}},
        SettingsCase{"other_callees_ignored",
                     "includeBuild(\"../tools\")\nfoo(\":x\")\ninclude(\":a\")\n",
                     {"a"}},
        SettingsCase{"string_inside_another_call_found_by_the_fallback",
                     "include(listOf(\":a\", \"b\"))\n",
                     {":a", "b"}},
        // Single-quoted Groovy strings are no Kotlin strings: the script
        // yields nothing, while Groovy calls written Kotlin's way still count.
        SettingsCase{"groovy_single_quotes_yield_nothing",
                     "rootProject.name = 'shop'\ninclude ':app', ':lib'\n",
                     {}},
        SettingsCase{"groovy_call_with_double_quotes",
                     "include(\":app\")\ninclude(\":lib\")\n",
                     {"app", "lib"}},
        SettingsCase{"empty_script", "", {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vireloom::scanner::kotlin::gradle_parser

namespace vireloom::scanner::kotlin::gradle_parser {
namespace {

// Calls nested in arguments, broken text and calls outside any block: each
// call is found where it stands, in the order of the text, as a query over
// the whole tree finds it.
TEST(ScriptCallsTest, FoundInNestedBrokenAndStrayCallsInTextOrder) {
  // These cases have no name; the script itself is printed when one fails.
  struct Case {
    std::string_view script;
    std::vector<std::string> expected;
  };
  // The walks look for no enclosing block, so calls in `val x = ...` or in a function count like
  // those under dependencies. exclude(...) is no accepted configuration and adds nothing. The
  // broken scripts pin down what the parser's recovered tree still holds: a complete call before
  // an unfinished one is found, while after the unclosed call in the third script even a
  // well-formed call gives nothing.
  const std::vector<Case> builds = {
      {"dependencies {\n  implementation(platform(\"x:bom:1\"))\n  api(implementation(\"a:b:2\"))\n}\n",
       {"Implementation External x:bom", "Api External a:b", "Implementation External a:b"}},
      {"dependencies {\n  implementation(\"a:b:1\", \"c:d:2\")\n"
       "  testImplementation(\"e:f:3\") { exclude(group = \"g\") }\n}\n",
       {"Implementation External a:b", "Implementation External c:d",
        "TestImplementation External e:f"}},
      {"dependencies { implementation(\"a:b:1\" api(\"c:d:2\") }\n}}}\n"
       "implementation(\"after:broken:1\")\n",
       {}},
      {"val x = implementation(\"top:level:1\")\n"
       "fun f() { debugImplementation(project(\":lib\")) }\n",
       {"Implementation External top:level", "Other(debugImplementation) Project lib"}},
      {"dependencies {\n  implementation(libs.foo)\n  runtimeOnly(\"r:t:1\")\n  compileOnly(\"c:o:1\"\n",
       {"RuntimeOnly External r:t"}},
  };
  for (const Case& build : builds) {
    // EXPECT lets the loop go on, so one failing script does not hide the results of those after
    // it.
    EXPECT_EQ(describe_build(build.script), build.expected) << build.script;
  }
  // In ":a" + ":b" the literals are not direct children of the argument, so the plain search finds
  // nothing and the fallback returns both with their colons. In the row with ":one" and ":three"
  // the plain search has a result, so the fallback never runs and ":three" stays out.
  const std::vector<Case> settings = {
      {"include(\":a\", \":b:c\")\ninclude(\":x\")\n", {"a", "b:c", "x"}},
      // No plain string argument: the strings anywhere in the include call.
      {"include(\":a\" + \":b\")\n", {":a", ":b"}},
      {"include(*arrayOf(\":arr1\", \":arr2\"))\n", {":arr1", ":arr2"}},
      {"if (true) { include(\":nested\") }\ninclude(\":broken\"\n", {"nested", "broken"}},
      {"rootProject.name = \"r\"\ninclude(\":one\")\nincludeBuild(\"two\")\n"
       "include(listOf(\":three\"))\n",
       {"one"}},
      {"}}} include(\":after-error\") {{ include(\":deep\")\n", {}},
  };
  for (const Case& script : settings) {
    EXPECT_EQ(describe_settings(script.script), script.expected) << script.script;
  }
}

}  // namespace
}  // namespace vireloom::scanner::kotlin::gradle_parser
