#include "scanner/jvm_modules.h"

#include <gtest/gtest.h>

#include "scanner/testing/test_support.h"

namespace vireloom::scanner::jvm_modules {
namespace {

namespace fs = std::filesystem;
using scanner::testing::describe_all;
using scanner::testing::ScratchDir;

std::vector<std::string> names_and_paths(const std::vector<BuildingBlock>& blocks) {
  std::vector<std::string> out;
  for (const auto& block : blocks) out.push_back(block.name + "@" + block.path);
  return out;
}

// A reading unlike the Java one: one settings reader for both scripts (it
// says which script it was given), only "build.gradle.kts", and a root
// project that needs no sources.
GradleReading other_reading(std::vector<std::string>& scripts_seen) {
  GradleReading reading;
  reading.language = Language::Kotlin;
  reading.source_directories = {"src/main/kotlin", "src"};
  reading.included_projects = [&scripts_seen](std::string_view text, SettingsScript script) {
    scripts_seen.push_back(script == SettingsScript::Kotlin ? "kts" : "groovy");
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      if (end > start) paths.emplace_back(text.substr(start, end - start));
      start = end + 1;
    }
    return paths;
  };
  reading.declared_dependencies = [](std::string_view text) {
    return std::vector<std::string>{std::string(text), "x:y", std::string(text)};
  };
  reading.find_build_file = [](const fs::path& directory) -> std::optional<fs::path> {
    std::error_code ec;
    if (fs::exists(directory / "build.gradle.kts", ec)) return directory / "build.gradle.kts";
    return std::nullopt;
  };
  reading.missing_build_file_message = "No build.gradle.kts found at {}";
  reading.root_module_needs_sources = false;
  return reading;
}

TEST(JvmModules, TheFlowFollowsTheReadingItIsGiven) {
  ScratchDir dir;
  dir.write("settings.gradle", ":app\n::libs:core\n:plain\n:\n");
  dir.write("build.gradle.kts", "root-dep");
  dir.write("app/build.gradle.kts", "app-dep");
  dir.write("libs/core/build.gradle.kts", "");
  dir.write("plain/build.gradle", "");  // not a build file for this reading
  std::vector<std::string> scripts;
  const GradleReading reading = other_reading(scripts);
  auto modules = read_workspace(dir.path(), reading);
  ASSERT_TRUE(modules) << modules.error().message;
  EXPECT_EQ(scripts, std::vector<std::string>{"groovy"});
  // The root needs no sources here; it is named after its directory.
  EXPECT_EQ(names_and_paths(*modules),
            (std::vector<std::string>{"app@app", "libs/core@libs/core",
                                      dir.path().filename().string() + "@"}));
  for (const auto& module : *modules) EXPECT_EQ(module.language, Language::Kotlin);
  EXPECT_EQ(describe_all(modules->front().dependencies),
            (std::vector<std::string>{"app-dep|-|app-dep", "x:y|-|x:y"}));

  auto missing = read_gradle_module_from_path(dir.path() / "plain", dir.path(), reading);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No build.gradle.kts found at " + (dir.path() / "plain").string());
}

TEST(JvmModules, BuildScriptsLeftPendingDeclareWhatTheyWouldHaveDeclaredAtOnce) {
  // Settings with included projects, a lone root script, and a Maven layout
  // (whose poms are read at once: nothing of them is left pending).
  ScratchDir settings;
  settings.write("settings.gradle", ":app\n:libs:core\n");
  settings.write("build.gradle.kts", "root-dep");
  settings.write("app/build.gradle.kts", "app-dep");
  settings.write("libs/core/build.gradle.kts", "core-dep");
  ScratchDir lone;
  lone.write("build.gradle.kts", "lone-dep");
  ScratchDir maven;
  maven.write("pom.xml", "<project><modules><module>m</module></modules></project>");
  maven.write("m/pom.xml",
              "<project><dependency><groupId>g</groupId><artifactId>a</artifactId></dependency>"
              "</project>");
  maven.write("m/src/main/kotlin/A.kt", "");
  for (const fs::path& root : {settings.path(), lone.path(), maven.path()}) {
    SCOPED_TRACE(root.string());
    std::vector<std::string> scripts;
    const GradleReading reading = other_reading(scripts);
    auto at_once = read_workspace(root, reading);
    ASSERT_TRUE(at_once) << at_once.error().message;
    PendingScripts pending;
    auto deferred = read_workspace(root, reading, {}, pending);
    ASSERT_TRUE(deferred) << deferred.error().message;
    ASSERT_EQ(names_and_paths(*deferred), names_and_paths(*at_once));
    const std::vector<std::vector<DependencyReference>> declared =
        pending_dependencies(*deferred, pending, reading).references;
    ASSERT_EQ(declared.size(), deferred->size());
    for (std::size_t i = 0; i < deferred->size(); ++i) {
      std::vector<DependencyReference> references = (*deferred)[i].dependencies;
      references.insert(references.end(), declared[i].begin(), declared[i].end());
      EXPECT_EQ(describe_all(references), describe_all((*at_once)[i].dependencies))
          << (*at_once)[i].name;
      EXPECT_FALSE(describe_all((*at_once)[i].dependencies).empty()) << (*at_once)[i].name;
    }
  }
}

TEST(JvmModules, ModuleLinksStayWithinTheScanBoundaryNotTheNestedRoot) {
  // top/ is the scanned root; the nested root app/ includes a module folder
  // that links to one beside it, still inside top/.
  ScratchDir top;
  top.write("shared/lib/build.gradle.kts", "");
  top.write("app/settings.gradle", ":lib\n");
  fs::create_directory_symlink("../shared/lib", top.path() / "app" / "lib");
  std::vector<std::string> scripts;
  const GradleReading reading = other_reading(scripts);
  ScanConfig config;
  config.link_boundary = top.path();
  {
    scanner::testing::LogCapture log;
    auto modules = read_workspace(top.path() / "app", reading, config);
    ASSERT_TRUE(modules) << modules.error().message;
    EXPECT_EQ(names_and_paths(*modules), std::vector<std::string>{"lib@lib"});
    EXPECT_TRUE(log.lines().empty());
  }
  // Without the wider boundary the nested root itself bounds the links.
  scanner::testing::LogCapture log;
  auto modules = read_workspace(top.path() / "app", reading);
  ASSERT_TRUE(modules) << modules.error().message;
  EXPECT_TRUE(modules->empty());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN:Skipping \"" +
                                                  (top.path() / "app" / "lib").string() +
                                                  "\": the link leads outside the scanned root"});
}

TEST(JvmModules, MavenReadingIsTheSameForEveryLanguage) {
  const std::string pom = R"(<project>
  <parent><artifactId>parent-id</artifactId></parent>
  <artifactId> own-id </artifactId>
  <modules><module>a</module><module>
     b/c
  </module></modules>
  <dependencies>
    <dependency><groupId>g</groupId><artifactId>one</artifactId></dependency>
    <dependency><groupId>org.springframework.boot</groupId><artifactId>spring-boot-starter-parent</artifactId></dependency>
    <dependency><groupId>org.springframework.boot</groupId><artifactId>spring-boot-starter-web</artifactId></dependency>
    <dependency><groupId>g</groupId><artifactId>one</artifactId></dependency>
  </dependencies>
</project>)";
  EXPECT_EQ(maven_artifact_id(pom), "own-id");
  EXPECT_EQ(maven_artifact_id("<project/>"), std::nullopt);
  EXPECT_EQ(maven_module_entries(pom), (std::vector<std::string>{"a", "b/c"}));
  EXPECT_EQ(maven_dependencies(pom),
            (std::vector<std::string>{"g:one", "org.springframework.boot:spring-boot-starter-web"}));
  // Only the first parent element is taken out.
  EXPECT_EQ(maven_dependencies("<parent><dependency><groupId>p</groupId><artifactId>q</artifactId>"
                               "</dependency></parent><parent><dependency><groupId>r</groupId>"
                               "<artifactId>s</artifactId></dependency></parent>"),
            std::vector<std::string>{"r:s"});
  EXPECT_EQ(root_project_name("rootProject.name = \"shop\"\nrootProject.name='other'"), "shop");
  EXPECT_EQ(root_project_name("rootProject.name = name"), std::nullopt);
}

TEST(JvmModules, IncludeArgumentsOverLines) {
  struct Case {
    std::string_view name;
    std::string_view script;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"kotlin call over lines, trailing comma", "include(\n    \"a\",\n    \"b:c\",\n)",
       {"a", "b:c"}},
      {"groovy paths continued after commas", "include ':a',\n        ':b', ':c'\n':d'",
       {":a", ":b", ":c"}},
      {"comments between arguments", "include(\n  'a', // one\n  /* two */ 'b'\n)", {"a", "b"}},
      {"a line comment ends a groovy call", "include 'a' // , 'b'\n", {"a"}},
      {"blank before the parenthesis", "include (\"a\", \"b\")", {"a", "b"}},
      {"in document order", "include 'x'\ninclude(\n 'y'\n)\ninclude 'z'", {"x", "y", "z"}},
      {"other calls and words", "includeBuild '../t'\nincludeFlat 'f'\nmyinclude 'm'\ninclude_ 'u'",
       {}},
      {"a call argument ends the reading", "include(listOf(\"a\"), \"b\")", {}},
      {"an unclosed quote ends the reading", "include 'a\n', 'b'", {}},
      {"escaped quote inside", R"(include "a\"b", "c")", {R"(a\"b)", "c"}},
      {"nothing after the name", "include", {}},
      {"an open block comment hides the rest", "include(/* 'a'\ninclude 'b'", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(include_arguments(c.script), c.expected) << c.name;
  // Every call left open by a comment or a quote is read once, not to the
  // end of the text again: a long script of them stays linear.
  std::string open_calls;
  for (int i = 0; i < 200'000; ++i) open_calls += "include(/* 'x' ";
  EXPECT_EQ(include_arguments(open_calls), std::vector<std::string>{});
}

TEST(JvmModules, NamesAndPaths) {
  EXPECT_EQ(module_name("/r/libs/core", "/r"), "libs/core");
  EXPECT_EQ(module_path("/r/libs//core/", "/r"), "libs/core");
  EXPECT_EQ(module_name("/r", "/r"), "r");
  EXPECT_EQ(module_name("/r/.", "/r", std::string("named")), "named");
  EXPECT_EQ(module_name(".", "."), "root");
  EXPECT_EQ(module_name("/r\xff", "/r\xff"), "root");
  EXPECT_EQ(module_path("/elsewhere/x", "/r"), "/elsewhere/x");
}

}  // namespace
}  // namespace vireloom::scanner::jvm_modules
