/*
 * Checks how JVM workspaces are read into modules, how include calls and poms are parsed, and how
 * a source folder is turned into an ordered file list. The workspace tests build a scratch
 * directory, describe a build language with a GradleReading made of callbacks, and compare the
 * modules that come back as name and path pairs. The source tests go through a pass in a fixed
 * order: list a folder, write the listing's log lines, scan, then take the results by the number
 * the listing returned. Log lines are captured and compared too, since a skipped link shows up as
 * a warning and not as an error.
 */
#include "scanner/jvm_modules.h"

#include <gtest/gtest.h>

#include "scanner/testing/test_support.h"
#include "scanner/testing/unprivileged.h"

namespace vireloom::scanner::jvm_modules {
namespace {

namespace fs = std::filesystem;
using scanner::testing::describe_all;
using scanner::testing::ScratchDir;

// Joins the two fields so that one comparison covers both and their order. A module at the root
// has an empty path and shows as its name followed by a bare "@".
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
  // Holds a reference to the caller's vector, so that vector must outlive the returned reading.
  // The tests declare it first for this reason.
  reading.included_projects = [&scripts_seen](std::string_view text, SettingsScript script) {
    scripts_seen.push_back(script == SettingsScript::Kotlin ? "kts" : "groovy");
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      // Blank lines give no entry because end equals start there. The text ":app\n:lib" gives
      // ":app" and ":lib": the last line has no newline, so end is set to the text size and the
      // next start lies past it, which ends the loop.
      if (end > start) paths.emplace_back(text.substr(start, end - start));
      start = end + 1;
    }
    return paths;
  };
  reading.declared_dependencies = [](std::string_view text) {
    // The whole script text counts as one dependency, so a test can tell which file was read. It
    // is returned twice on purpose, to show that repeats are dropped by the code that uses the
    // reading.
    return std::vector<std::string>{std::string(text), "x:y", std::string(text)};
  };
  // The error_code overload reports a failed lookup as false instead of throwing, so an unreadable
  // directory counts as having no build file.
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
  // Covers the forms a project path may take: one leading colon, two leading colons, a project
  // without a build file of this reading, and a bare ":" for the root. The expected list has the
  // root once, so the bare colon must not add a second entry.
  dir.write("settings.gradle", ":app\n::libs:core\n:plain\n:\n");
  dir.write("build.gradle.kts", "root-dep");
  dir.write("app/build.gradle.kts", "app-dep");
  dir.write("libs/core/build.gradle.kts", "");
  // Not a build file for this reading: a project the root script configures.
  dir.write("plain/build.gradle", "");
  std::vector<std::string> scripts;
  const GradleReading reading = other_reading(scripts);
  auto modules = read_workspace(dir.path(), reading);
  ASSERT_TRUE(modules) << modules.error().message;
  // One entry means the settings file was read once, and through the groovy branch because it is
  // settings.gradle and not settings.gradle.kts.
  EXPECT_EQ(scripts, std::vector<std::string>{"groovy"});
  // The root needs no sources here; it is named after its directory.
  EXPECT_EQ(names_and_paths(*modules),
            (std::vector<std::string>{"app@app", "libs/core@libs/core", "plain@plain",
                                      dir.path().filename().string() + "@"}));
  for (const auto& module : *modules) EXPECT_EQ(module.language, Language::Kotlin);
  // The reading returned app-dep, x:y, app-dep for this script; the repeat is gone and the first
  // occurrences keep their order.
  EXPECT_EQ(describe_all(modules->front().dependencies),
            (std::vector<std::string>{"app-dep|-|app-dep", "x:y|-|x:y"}));

  // Asked for directly, the folder that the workspace read accepted above is an error, since there
  // is no build file to read. The {} in the reading's message is filled with the folder's path.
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
    // The same read as above, except that Gradle scripts are noted in pending and not yet read for
    // dependencies. Modules, names and order must already be final at this point.
    auto deferred = read_workspace(root, reading, {}, pending);
    ASSERT_TRUE(deferred) << deferred.error().message;
    ASSERT_EQ(names_and_paths(*deferred), names_and_paths(*at_once));
    const std::vector<std::vector<DependencyReference>> declared =
        pending_dependencies(*deferred, pending, reading).references;
    // The references are matched to modules by index, so the sizes must agree before the loop
    // below may index into declared.
    ASSERT_EQ(declared.size(), deferred->size());
    for (std::size_t i = 0; i < deferred->size(); ++i) {
      // What the read already found comes first and the pending part is appended. For Gradle
      // modules the second part brings the script's entries; for the Maven one it adds nothing.
      std::vector<DependencyReference> references = (*deferred)[i].dependencies;
      references.insert(references.end(), declared[i].begin(), declared[i].end());
      EXPECT_EQ(describe_all(references), describe_all((*at_once)[i].dependencies))
          << (*at_once)[i].name;
      // Without this the comparison would also pass if both reads had found nothing.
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
  // A relative link target is resolved from the folder holding the link, so from top/app this
  // leads to top/shared/lib. The settings file written before it has already created app/.
  fs::create_directory_symlink("../shared/lib", top.path() / "app" / "lib");
  std::vector<std::string> scripts;
  const GradleReading reading = other_reading(scripts);
  ScanConfig config;
  config.link_boundary = top.path();
  {
    // The inner scope ends this capture before the next one starts, so the second check sees only
    // the lines of its own read.
    scanner::testing::LogCapture log;
    auto modules = read_workspace(top.path() / "app", reading, config);
    ASSERT_TRUE(modules) << modules.error().message;
    // The module keeps the name and path of the link, not of the folder it leads to. The nested
    // root has no build.gradle.kts and so is not a module itself.
    EXPECT_EQ(names_and_paths(*modules), std::vector<std::string>{"lib@lib"});
    EXPECT_TRUE(log.lines().empty());
  }
  // Without the wider boundary the nested root itself bounds the links.
  scanner::testing::LogCapture log;
  auto modules = read_workspace(top.path() / "app", reading);
  ASSERT_TRUE(modules) << modules.error().message;
  // A link leading outside drops that module with a warning, and the read as a whole still
  // succeeds.
  EXPECT_TRUE(modules->empty());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN:Skipping \"" +
                                                  (top.path() / "app" / "lib").string() +
                                                  "\": the link leads outside the scanned root"});
}

TEST(JvmModules, MavenReadingIsTheSameForEveryLanguage) {
  // The parent's artifactId stands before the project's own, which has blanks around it; one
  // module entry spans lines and one dependency is repeated.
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
  // The parent element is left out before the search, otherwise the first match would be
  // parent-id. Surrounding blanks are trimmed.
  EXPECT_EQ(maven_artifact_id(pom), "own-id");
  EXPECT_EQ(maven_artifact_id("<project/>"), std::nullopt);
  EXPECT_EQ(maven_module_entries(pom), (std::vector<std::string>{"a", "b/c"}));
  // The repeated g:one is kept once, at its first position, and the starter-parent entry is not
  // reported as a dependency.
  EXPECT_EQ(maven_dependencies(pom),
            (std::vector<std::string>{"g:one", "org.springframework.boot:spring-boot-starter-web"}));
  // Only the first parent element is taken out.
  EXPECT_EQ(maven_dependencies("<parent><dependency><groupId>p</groupId><artifactId>q</artifactId>"
                               "</dependency></parent><parent><dependency><groupId>r</groupId>"
                               "<artifactId>s</artifactId></dependency></parent>"),
            std::vector<std::string>{"r:s"});
  // The first assignment wins. A value that is not a quoted string, as in the next check, gives no
  // name rather than the text of the expression.
  EXPECT_EQ(root_project_name("rootProject.name = \"shop\"\nrootProject.name='other'"), "shop");
  EXPECT_EQ(root_project_name("rootProject.name = name"), std::nullopt);
}

TEST(JvmModules, IncludeArgumentsOverLines) {
  struct Case {
    std::string_view name;
    std::string_view script;
    std::vector<std::string> expected;
  };
  // In the second case a comma at the line end carries the call on to ':b', while ':c' has none
  // after it, so ':d' is not an argument. Reading stops at the first thing that is neither a
  // string nor a comment: listOf comes first in its call, so even the later "b" is not returned.
  // Escapes are kept as written, backslash included.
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
  // Makes about three million characters in which the first block comment never closes. Reading on
  // to the end from every one of the 200,000 calls would take some 300 billion steps, so a
  // quadratic reader would show as a test that hardly finishes.
  for (int i = 0; i < 200'000; ++i) open_calls += "include(/* 'x' ";
  EXPECT_EQ(include_arguments(open_calls), std::vector<std::string>{});
}

TEST(JvmModules, NamesAndPaths) {
  EXPECT_EQ(module_name("/r/libs/core", "/r"), "libs/core");
  EXPECT_EQ(module_path("/r/libs//core/", "/r"), "libs/core");
  // The root has no relative path to be named by, so its directory name is used. A name passed in
  // takes precedence, even when the root is spelled "/r/.".
  EXPECT_EQ(module_name("/r", "/r"), "r");
  EXPECT_EQ(module_name("/r/.", "/r", std::string("named")), "named");
  // A path of "." offers no directory name, and the byte 0xff in the next check is not valid
  // UTF-8; both fall back to "root".
  EXPECT_EQ(module_name(".", "."), "root");
  EXPECT_EQ(module_name("/r\xff", "/r\xff"), "root");
  // A path that is not below the root stays whole instead of becoming a chain of "../" steps.
  EXPECT_EQ(module_path("/elsewhere/x", "/r"), "/elsewhere/x");
}

// ---- the source pass ----

// What a source pass lists below `folder`: the files in order, or the error.
ScanResult<std::vector<fs::path>> listed_files(const SourceFolder& folder,
                                               const std::string& extension,
                                               const fs::path& root, const ScanConfig& config) {
  // The per-file callback hands back the path it was given, so the pass's results are the list of
  // files itself.
  SourcePass<fs::path> pass(root, config, extension,
                            [](const fs::path& path, module_pass::Warnings&) {
                              return std::optional<fs::path>(path);
                            });
  const std::size_t listing = pass.list(folder);
  // A folder that could not be listed is reported here, before any file is scanned, and ends the
  // helper with that error.
  if (std::optional<ScanError> failure = pass.write_listing_lines()) {
    return std::unexpected(std::move(*failure));
  }
  pass.scan();
  return pass.take(listing);
}

// Works on the text of the paths alone, so a link keeps its own name and is not replaced by its
// target.
std::vector<std::string> relative_to(const fs::path& base, const std::vector<fs::path>& files) {
  std::vector<std::string> relative;
  for (const fs::path& file : files) relative.push_back(file.lexically_relative(base).string());
  return relative;
}

// Each file here stands for one rule. Upper.JAVA shows that the extension is matched by case, and
// outside/ that nothing beside the source folder is picked up.
TEST(JvmSourcePass, ListsSourcesOfTheExtensionLeavingOutExcludedSkippedAndListedFiles) {
  ScratchDir dir;
  dir.write("src/b/B.java", "");
  dir.write("src/a/A.java", "");
  dir.write("src/a/Upper.JAVA", "");
  dir.write("src/a/notes.txt", "");
  dir.write("src/build/Gen.java", "");
  dir.write("src/.hidden/H.java", "");
  dir.write("src/skipme/S.java", "");
  dir.write("src/test/java/T.java", "");
  dir.write("src/twice/Twice.java", "");
  dir.write("outside/Out.java", "");
  // A folder whose name ends in .java must not be taken for a source file.
  fs::create_directory(dir.path() / "src/dir.java");
  // A link to a folder is not walked, otherwise A.java would be listed again below linked-folder.
  // A link to a file inside the root, made next, is listed under the link's name.
  fs::create_directory_symlink(dir.path() / "src/a", dir.path() / "src/linked-folder");
  fs::create_symlink(dir.path() / "src/a/A.java", dir.path() / "src/Linked.java");
  ScratchDir elsewhere;
  elsewhere.write("Secret.java", "");
  fs::create_symlink(elsewhere.path() / "Secret.java", dir.path() / "src/Escape.java");

  ScanConfig config;
  config.ignore_paths = std::vector<std::string>{"skipme"};
  // The set is searched by normalized path text, so the "./" has to be removed here for the entry
  // to match src/twice/Twice.java.
  const std::unordered_set<std::string> listed_already{
      (dir.path() / "src/twice/./Twice.java").lexically_normal().string()};
  scanner::testing::LogCapture log;
  auto files = listed_files({dir.path() / "src", {dir.path() / "src/test/java"}, &listed_already},
                            "java", dir.path(), config);
  ASSERT_TRUE(files) << files.error().message;
  // Below a source folder "build" is a package like any other; hidden
  // folders and the ignore patterns still leave theirs out.
  EXPECT_EQ(relative_to(dir.path(), *files),
            (std::vector<std::string>{"src/Linked.java", "src/a/A.java", "src/b/B.java",
                                      "src/build/Gen.java"}));
  const std::string escape = (dir.path() / "src/Escape.java").string();
  // The link leading out is the one omission that is logged; ignored, hidden, excluded and already
  // listed files are left out silently.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "WARN:Skipping \"" + escape +
                             "\": the link leads outside the scanned root"}));
  // A folder the rules leave out lists nothing.
  auto skipped = listed_files({dir.path() / "src", {dir.path() / "src"}, nullptr}, "java",
                              dir.path(), config);
  ASSERT_TRUE(skipped) << skipped.error().message;
  EXPECT_TRUE(skipped->empty());
}

TEST(JvmSourcePass, FilesAndWarningsComeInTheOrderOfOneWalk) {
  // Files of the top folder before, between and after its subfolders, a link
  // leading out at each level and a file too complex to parse: the files and
  // the listings' warnings come in the order of a walk one entry after
  // another, then the files' warnings in file order, however the work is
  // scheduled.
  ScratchDir dir;
  ScratchDir elsewhere;
  const fs::path secret = elsewhere.write("Secret.java", "");
  // Names sort by byte, capitals first, and a folder is walked at its own place among the files:
  // a/Z.java comes before a/deep/Y.java, and all of b/ before c.java.
  for (const char* file : {"src/A.java", "src/a/Z.java", "src/a/deep/Y.java", "src/b/B.java",
                           "src/c.java", "src/d/D.java", "src/e.java"}) {
    dir.write(file, "");
  }
  for (const char* link : {"src/Escape1.java", "src/a/deep/Escape2.java", "src/d/Escape3.java"}) {
    fs::create_symlink(secret, dir.path() / link);
  }
  // The three link warnings are expected first, although Y.java lies in the same folder as
  // Escape2.java and its own warning comes only after Escape3.java's.
  std::vector<std::string> expected_warnings;
  for (const char* link : {"src/Escape1.java", "src/a/deep/Escape2.java", "src/d/Escape3.java"}) {
    expected_warnings.push_back("WARN:Skipping \"" + (dir.path() / link).string() +
                                "\": the link leads outside the scanned root");
  }
  for (const char* file : {"src/a/deep/Y.java", "src/e.java"}) {
    expected_warnings.push_back("WARN:read " + (dir.path() / file).string());
  }
  // A file with a warning still returns a value, so Y.java and e.java stay in the results. The log
  // adds the "WARN:" prefix.
  const auto read = [](const fs::path& path, module_pass::Warnings& warnings) {
    if (path.filename() == "Y.java" || path.filename() == "e.java") {
      warnings.push_back("read " + path.string());
    }
    return std::optional<fs::path>(path);
  };
  const ScanConfig config;
  // The body makes a new log and pass on each run, so neither lines nor results carry over from
  // one schedule to the next.
  scanner::testing::under_each_schedule(6, [&] {
    scanner::testing::LogCapture log;
    SourcePass<fs::path> pass(dir.path(), config, "java", read);
    const std::size_t listing = pass.list({dir.path() / "src", {}, nullptr});
    // Inside the lambda a failed assertion leaves this run only, not the whole test.
    ASSERT_FALSE(pass.write_listing_lines());
    pass.scan();
    EXPECT_EQ(relative_to(dir.path() / "src", pass.take(listing)),
              (std::vector<std::string>{"A.java", "a/Z.java", "a/deep/Y.java", "b/B.java",
                                        "c.java", "d/D.java", "e.java"}));
    EXPECT_EQ(log.lines(), expected_warnings);
  });
}

TEST(JvmSourcePass, LinkedSourcesStayWithinTheScanBoundaryNotTheNestedRoot) {
  // top/ is the scanned root; the nested root app/ links to a source beside it.
  ScratchDir scratch;
  scratch.write("shared/Common.kt", "");
  scratch.write("app/src/A.kt", "");
  // Resolved from app/src, the two steps up lead to the scratch root: outside app/, but inside the
  // boundary set below.
  fs::create_symlink("../../shared/Common.kt", scratch.path() / "app/src/Linked.kt");
  const fs::path src = scratch.path() / "app" / "src";
  ScanConfig config;
  config.link_boundary = scratch.path();
  auto files = listed_files({src, {}, nullptr}, "kt", scratch.path() / "app", config);
  ASSERT_TRUE(files) << files.error().message;
  EXPECT_EQ(*files, (std::vector<fs::path>{src / "A.kt", src / "Linked.kt"}));
  // Without the wider boundary the nested root itself bounds the links.
  scanner::testing::LogCapture log;
  files = listed_files({src, {}, nullptr}, "kt", scratch.path() / "app", ScanConfig{});
  ASSERT_TRUE(files) << files.error().message;
  EXPECT_EQ(*files, std::vector<fs::path>{src / "A.kt"});
  // The one warning belongs to Linked.kt; A.kt is still listed, so a refused link does not fail
  // the folder.
  EXPECT_EQ(log.lines().size(), 1U);
}

TEST(JvmSourcePass, AnUnreadableFolderFailsWithTheWalksError) {
  ScratchDir scratch;
  scratch.write("src/a/A.kt", "");
  scratch.write("src/b/B.kt", "");
  // Only a/ is closed, while b/ stays readable. The listing must then fail as a whole and not
  // return B.kt alone.
  fs::permissions(scratch.path() / "src" / "a", fs::perms::none);
  // A privileged user may read the folder despite its permissions, so the check has to run without
  // privileges. The body reports through its string: empty means success, anything else is shown
  // as the mismatch.
  EXPECT_EQ(scanner::testing::run_unprivileged([&]() -> std::string {
              auto files = listed_files({scratch.path() / "src", {}, nullptr}, "kt",
                                        scratch.path(), ScanConfig{});
              if (files) return "the listing succeeded";
              const std::string expected = "IO error for operation on " +
                                           (scratch.path() / "src/a").string() +
                                           ": Permission denied (os error 13)";
              if (files.error().message != expected) return files.error().message;
              return "";
            }),
            "");
}

}  // namespace
}  // namespace vireloom::scanner::jvm_modules
