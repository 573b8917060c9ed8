/*
 * Checks Kotlin module discovery from the dependency texts of one script up to whole workspaces.
 * The workspace tests write settings and build files into a scratch folder, read it, and compare
 * the modules in order through names_and_paths. Two of them also capture the log, because whether
 * a warning was written is part of the expected behaviour.
 */
#include "scanner/kotlin/package_finder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/kotlin/test_support.h"

namespace vireloom::scanner::kotlin::package_finder {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// Gives one line per module, "name@path" followed by its declared references, for example "app@app
// libs/util". The root module has an empty path, so its line reads "shop@".
std::vector<std::string> names_and_paths(const std::vector<BuildingBlock>& modules) {
  std::vector<std::string> out;
  for (const BuildingBlock& module : modules) {
    std::string line = module.name + "@" + module.path;
    for (const DependencyReference& reference : module.dependencies) {
      line += " " + reference.package;
    }
    out.push_back(line);
  }
  return out;
}

TEST(KotlinDeclaredDependenciesTest, TestConfigurationsRepeatsAndEmptyProjectPathsLeftOut) {
  // The two versions of "org.a:b" fall together into one entry. kapt and ksp are absent although
  // their names do not contain "test", so it is not the test filter that drops them. The last two
  // project calls name no project and give an empty text.
  EXPECT_EQ(declared_dependencies("dependencies {\n"
                                  "  implementation(project(\":core\"))\n"
                                  "  api(\"org.a:b:1\")\n"
                                  "  compileOnly(\"org.a:b:2\")\n"
                                  "  runtimeOnly(\"r:t:1\")\n"
                                  "  debugImplementation(\"d:e:1\")\n"
                                  "  releaseImplementation(\"r:e:1\")\n"
                                  "  testImplementation(\"t:i:1\")\n"
                                  "  testCompileOnly(\"t:c:1\")\n"
                                  "  testRuntimeOnly(\"t:r:1\")\n"
                                  "  androidTestImplementation(\"a:t:1\")\n"
                                  "  kapt(\"k:a:1\")\n"
                                  "  ksp(\"k:s:1\")\n"
                                  "  api(project(\":${it.name}\"))\n"
                                  "  api(project(\":\"))\n"
                                  "}\n"),
            (std::vector<std::string>{"core", "org.a:b", "r:t", "d:e", "r:e"}));
}

TEST(KotlinHasSourceCodeTest, AnyOfTheFourFolders) {
  for (const char* folder : {"src/main/kotlin", "src/main/java", "src/main", "src"}) {
    // A new scratch folder per round, so that a folder made in an earlier round cannot satisfy a
    // later one.
    ScratchDir scratch;
    fs::create_directories(scratch.path() / folder);
    EXPECT_TRUE(has_source_code(scratch.path())) << folder;
  }
  ScratchDir bare;
  // The name alone is not enough: "src" has to be a directory.
  bare.write("src", "a file, not a folder");
  EXPECT_FALSE(has_source_code(bare.path()));
}

TEST(KotlinGradleModuleTest, ReadsTheKotlinOrGroovyScriptButNotOneNamedAfterTheFolder) {
  ScratchDir scratch;
  scratch.write("libs/util/build.gradle", "dependencies { api(\"g:n:1\") }\n");
  // A script named after its folder, which must not be taken for the module's build file, so
  // reading core fails although the script is there.
  scratch.write("core/core.gradle", "dependencies { api(\"g:n:1\") }\n");
  auto util = read_gradle_module_from_path(scratch.path() / "libs/util", scratch.path());
  ASSERT_TRUE(util) << util.error().message;
  EXPECT_EQ(names_and_paths({*util}), (std::vector<std::string>{"libs/util@libs/util g:n"}));
  EXPECT_EQ(util->kind, BuildingBlockKind::Module);
  EXPECT_EQ(util->language, Language::Kotlin);

  auto core = read_gradle_module_from_path(scratch.path() / "core", scratch.path());
  ASSERT_FALSE(core);
  EXPECT_EQ(core.error().message,
            "No build.gradle.kts or build.gradle found at " + (scratch.path() / "core").string());
}

TEST(KotlinWorkspaceTest, SettingsIncludesAndTheRootProjectWithoutSources) {
  ScratchDir scratch;
  // Nothing is written for ":gone", so that include has to drop out without failing the read.
  scratch.write("settings.gradle.kts",
                "rootProject.name = \"shop\"\ninclude(\":app\", \":libs:util\", \":gone\")\n");
  // With both settings files present the Kotlin one is used. The folder "ignored" gets a build
  // file below, so its absence from the result comes from this choice and not from a missing
  // module.
  scratch.write("settings.gradle", "include ':ignored'\n");
  scratch.write("build.gradle.kts", "dependencies { implementation(project(\":app\")) }\n");
  scratch.write("app/build.gradle.kts",
                "dependencies { implementation(project(\":libs:util\")) }\n");
  scratch.write("libs/util/build.gradle.kts", "");
  scratch.write("ignored/build.gradle.kts", "");
  auto modules = read_kotlin_workspace(scratch.path());
  ASSERT_TRUE(modules) << modules.error().message;
  // Included modules come in the order of the include call and the root project last, under the
  // name from the settings. It is listed although it has no source folder.
  EXPECT_EQ(names_and_paths(*modules),
            (std::vector<std::string>{"app@app libs/util", "libs/util@libs/util", "shop@ app"}));
}

TEST(KotlinWorkspaceTest, GroovySettingsIncludeQuotedPathsOverSeveralLines) {
  ScratchDir scratch;
  // Covers the forms a Groovy script may use: apostrophes without parentheses, a list that runs on
  // to the next line, and a quoted call that must still give "extra" just once. includeBuild
  // begins with the same word but names no module.
  scratch.write("settings.gradle",
                "rootProject.name = 'shop'\n"
                "include ':app',\n"
                "        ':libs:util'\n"
                "include(\":extra\")\n"
                "includeBuild '../tools'\n");
  scratch.write("build.gradle", "");
  for (const char* module : {"app", "libs/util", "extra"}) {
    scratch.write(std::string(module) + "/build.gradle", "");
  }
  testing::LogCapture log;
  auto modules = read_kotlin_workspace(scratch.path());
  ASSERT_TRUE(modules) << modules.error().message;
  EXPECT_EQ(names_and_paths(*modules),
            (std::vector<std::string>{"app@app", "libs/util@libs/util", "extra@extra", "shop@"}));
  // An include that leads out of the root would log a warning, so an empty log also shows that
  // "../tools" was not taken for one.
  EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

TEST(KotlinWorkspaceTest, SingleModuleLayouts) {
  ScratchDir lone;
  lone.write("build.gradle", "dependencies { implementation(\"a:b:1\") }\n");
  auto modules = read_kotlin_workspace(lone.path());
  ASSERT_TRUE(modules) << modules.error().message;
  // Without a settings file the module takes the name of its folder, which is the scratch folder
  // here, so the expected name is computed.
  EXPECT_EQ(names_and_paths(*modules),
            (std::vector<std::string>{lone.path().filename().string() + "@ a:b"}));

  // Settings without a build script or an include describe no module; that is an empty list and
  // not an error.
  ScratchDir settings_only;
  settings_only.write("settings.gradle.kts", "rootProject.name = \"x\"\n");
  auto none = read_kotlin_workspace(settings_only.path());
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->empty());
}

TEST(KotlinWorkspaceTest, MavenRootWithKotlinSourcesIsNamedByItsArtifact) {
  ScratchDir scratch;
  // The parent's artifactId comes first in the text, so taking the first match would name the
  // module "base" instead of "billing".
  scratch.write("pom.xml",
                "<project><parent><artifactId>base</artifactId></parent>\n"
                "<artifactId>billing</artifactId>\n<dependencies><dependency>\n"
                "<groupId>org.jetbrains.kotlin</groupId><artifactId>kotlin-stdlib</artifactId>\n"
                "</dependency></dependencies></project>\n");
  scratch.write("src/main/kotlin/b/B.kt", "package b\n");
  auto modules = read_kotlin_workspace(scratch.path());
  ASSERT_TRUE(modules) << modules.error().message;
  EXPECT_EQ(names_and_paths(*modules),
            (std::vector<std::string>{"billing@ org.jetbrains.kotlin:kotlin-stdlib"}));
  EXPECT_EQ(modules->at(0).language, Language::Kotlin);
}

TEST(KotlinWorkspaceTest, IncludesLeadingOutOfTheRootAreNotRead) {
  ScratchDir scratch;
  scratch.write("root/settings.gradle.kts", "include(\":..:outside\", \":inside\")\n");
  scratch.write("root/inside/build.gradle.kts", "");
  // The outside folder is a real module with a dependency, so it is left out for its place and not
  // for want of a build file.
  scratch.write("outside/build.gradle.kts", "dependencies { api(\"secret:lib:1\") }\n");
  testing::LogCapture log;
  auto modules = read_kotlin_workspace(scratch.path() / "root");
  ASSERT_TRUE(modules) << modules.error().message;
  EXPECT_EQ(names_and_paths(*modules), (std::vector<std::string>{"inside@inside"}));
  const std::vector<std::string> lines = log.lines();
  // Exactly one warning: the include ":..:outside" is reported as the path "../outside", and
  // ":inside" passes without a word.
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_TRUE(lines[0].starts_with("WARN:Skipping included project \"../outside\"")) << lines[0];
}

}  // namespace
}  // namespace vireloom::scanner::kotlin::package_finder
