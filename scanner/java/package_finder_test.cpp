/*
 * Exercises Java module discovery end to end: the tests call read_java_workspace on a checked-in
 * fixture or a scratch directory and compare the outcome as plain text. Modules are flattened to
 * "name@path" strings and dependencies to "a|b|c" strings, so one vector comparison covers
 * content, count and discovery order. Warnings are collected by a LogCapture that has to exist
 * before the scan runs. Failures are checked by their exact message, which carries the path that
 * was scanned. Layout rules sit in one table of small file trees, while cases that need links,
 * FIFOs, directories in place of files or very large input build their own tree.
 */
#include "scanner/java/package_finder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "scanner/java/test_support.h"

namespace vireloom::scanner::java::package_finder {
namespace {

namespace fs = std::filesystem;
using testing::describe_all;
using testing::fixture;
using testing::LogCapture;
using testing::names_and_paths;
using testing::ScratchDir;

// Returns the first module with that name as a reference into the caller's vector, so the vector
// has to outlive its use. A missing name throws, which gtest reports as a failure of the running
// test, instead of handing back a dangling or empty block.
const BuildingBlock& named(const std::vector<BuildingBlock>& modules, std::string_view name) {
  for (const auto& module : modules) {
    if (module.name == name) return module;
  }
  throw std::runtime_error("no module " + std::string(name));
}

TEST(JavaPackageFinder, GroovySettingsWithRootProject) {
  LogCapture log;
  // The expected order below is discovery order, with the root project last. The root has an empty
  // path, hence "shop@" with nothing after the at sign.
  auto modules = read_java_workspace(fixture("gradle-groovy"));
  ASSERT_TRUE(modules) << modules.error().message;
  EXPECT_EQ(names_and_paths(*modules),
            (std::vector<std::string>{"app@app", "libs/core@libs/core", "shop@"}));
  for (const auto& module : *modules) {
    EXPECT_EQ(module.kind, BuildingBlockKind::Module);
    EXPECT_EQ(module.language, Language::Java);
    // Discovery fills in only name, path, kind, language and declared dependencies. Line counts
    // and children come from the later module pass, so they have to be unset here.
    EXPECT_FALSE(module.loc);
    EXPECT_TRUE(module.children.empty());
  }
  // Test configurations are left out; a dependency named twice counts once.
  EXPECT_EQ(describe_all(named(*modules, "app").dependencies),
            (std::vector<std::string>{"com.google.guava:guava|-|com.google.guava:guava",
                                      "org.postgresql:postgresql|-|org.postgresql:postgresql",
                                      "libs/core|-|libs/core"}));
  EXPECT_EQ(describe_all(named(*modules, "shop").dependencies),
            (std::vector<std::string>{"org.slf4j:slf4j-api|-|org.slf4j:slf4j-api"}));
  // Comparing the whole log proves two things at once: the include that leads outside was
  // reported, and nothing else was.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{fmt::format(
                             "WARN:Skipping included project \"../tools\" of \"{}\": it leads "
                             "outside the workspace",
                             fixture("gradle-groovy").string())}));
}

TEST(JavaPackageFinder, KotlinScriptSettingsWithoutRootBuildScript) {
  auto modules = read_java_workspace(fixture("gradle-kts"));
  ASSERT_TRUE(modules) << modules.error().message;
  EXPECT_EQ(names_and_paths(*modules), (std::vector<std::string>{"api@api", "server@server"}));
  // The modules are compared with EXPECT, which does not stop the test, so at(1) is used: with
  // fewer than two modules it throws rather than reading past the end.
  EXPECT_EQ(describe_all(modules->at(1).dependencies),
            (std::vector<std::string>{"io.netty:netty-all|-|io.netty:netty-all", "api|-|api"}));
}

TEST(JavaPackageFinder, MavenModulesAndAggregatorSources) {
  LogCapture log;
  auto modules = read_java_workspace(fixture("maven"));
  ASSERT_TRUE(modules) << modules.error().message;
  // docs has no sources, nopom no pom.xml; the aggregator has sources and is
  // named by its own artifact id (its parent's comes first in the file).
  EXPECT_EQ(names_and_paths(*modules),
            (std::vector<std::string>{"core@core", "web@web", "acme-parent@"}));
  // Both lists are looked up by name, so these checks do not depend on the position of a module in
  // the result.
  EXPECT_EQ(describe_all(named(*modules, "core").dependencies),
            (std::vector<std::string>{
                "org.apache.commons:commons-lang3|-|org.apache.commons:commons-lang3",
                "org.junit.jupiter:junit-jupiter|-|org.junit.jupiter:junit-jupiter"}));
  EXPECT_EQ(describe_all(named(*modules, "web").dependencies),
            (std::vector<std::string>{
                "com.acme:acme-core|-|com.acme:acme-core",
                "org.springframework.boot:spring-boot-starter-web|-|org.springframework.boot:"
                "spring-boot-starter-web"}));
  EXPECT_TRUE(named(*modules, "acme-parent").dependencies.empty());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{fmt::format(
                             "WARN:Skipping Maven module \"../outside\" of \"{}\": it leads "
                             "outside the workspace",
                             fixture("maven").string())}));
}

TEST(JavaPackageFinder, LoneBuildScript) {
  auto modules = read_java_workspace(fixture("single"));
  ASSERT_TRUE(modules) << modules.error().message;
  EXPECT_EQ(names_and_paths(*modules), (std::vector<std::string>{"single@"}));
}

// One row of the layout table: a tree of files to write and the modules or the error it has to
// give. Since the scratch directory's name is known only at run time, "{name}" stands for it in
// file paths and expected lines, and "{}" stands for the full root path in expected lines. File
// contents are written as they are, without substitution.
struct LayoutCase {
  std::string_view name;
  std::vector<std::pair<std::string, std::string>> files;  // path, content
  std::vector<std::string> expected;  // name@path, or "error:<text>" with {} for the root
};

// Rows state which build file wins and which folders count as modules. Order matters in the
// expected lists: "svc/inner" comes before "web" because the modules of svc are followed before
// its next sibling. An empty expected list means a successful scan without modules, which differs
// from an "error:" row.
TEST(JavaPackageFinder, LayoutDecisions) {
  const LayoutCase cases[] = {
      {"nothing to read", {{"README.md", ""}},
       {"error:No settings.gradle.kts, settings.gradle, build.gradle.kts, or pom.xml found at {}"}},
      {"kts settings win over groovy ones",
       {{"settings.gradle.kts", "include(\":a\")"}, {"settings.gradle", "include ':b'"},
        {"a/build.gradle", ""}, {"b/build.gradle", ""}},
       {"a@a"}},
      {"settings win over a pom",
       {{"settings.gradle", "include ':a'"}, {"pom.xml", "<module>b</module>"},
        {"a/build.gradle", ""}, {"b/pom.xml", ""}, {"b/src/x.java", ""}},
       {"a@a"}},
      {"a listed module's own modules, depth first, each folder once, never outside",
       {{"pom.xml", "<module>svc</module><module>web</module>"},
        {"svc/pom.xml", "<module>inner</module><module>../../out</module><module>../web</module>"},
        {"svc/inner/pom.xml", "<module>../../svc</module>"}, {"svc/inner/src/A.java", ""},
        {"web/pom.xml", ""}, {"web/src/B.java", ""}},
       {"svc/inner@svc/inner", "web@web"}},
      {"a pom wins over a lone build script",
       {{"pom.xml", "<artifactId>p</artifactId>"}, {"build.gradle", ""}, {"src/A.java", ""}},
       {"p@"}},
      {"settings without includes: the root build script, sources or not",
       {{"settings.gradle", "rootProject.name = 'x'"}, {"build.gradle", ""}},
       {"{name}@"}},
      {"settings without includes or root build script", {{"settings.gradle", ""}}, {}},
      {"root beside includes needs sources",
       {{"settings.gradle", "include ':a'"}, {"build.gradle", ""}, {"a/build.gradle", ""}},
       {"a@a"}},
      {"root beside includes is named after the directory without rootProject.name",
       {{"settings.gradle", "include ':a'"}, {"build.gradle", ""}, {"src/main/java/A.java", ""},
        {"a/build.gradle", ""}},
       {"a@a", "{name}@"}},
      {"a file named after the module directory is its build script",
       {{"settings.gradle", "include ':core'"}, {"core/core.gradle", "api 'g:n:1'"}},
       {"core@core"}},
      {"but not at the root",
       {{"settings.gradle", "include ':a'"}, {"{name}.gradle", ""}, {"src/A.java", ""},
        {"a/build.gradle", ""}},
       {"a@a"}},
      {"an included project without a directory is left out, one without a build script "
       "(configured by the root script) is a module",
       {{"settings.gradle", "include ':gone', ':empty', ':a'"}, {"empty/README", ""},
        {"a/build.gradle.kts", ""}},
       {"empty@empty", "a@a"}},
      {"nested include paths", {{"settings.gradle.kts", "include(\"::libs:core\")"},
                                 {"libs/core/build.gradle", ""}},
       {"libs/core@libs/core"}},
      {"a pom without modules and without sources", {{"pom.xml", "<artifactId>p</artifactId>"}},
       {}},
      {"a pom without artifact id is named after the directory",
       {{"pom.xml", "<project/>"}, {"src/main/java/A.java", ""}}, {"{name}@"}},
      {"a listed module without its own pom.xml is left out",
       {{"pom.xml", "<module>m</module>"}, {"m/src/A.java", ""}}, {}},
      {"a module entry naming the root is the root, once",
       {{"pom.xml", "<artifactId>p</artifactId><module> </module>"}, {"src/A.java", ""}},
       {"p@"}},
      {"a lone kts build script", {{"build.gradle.kts", ""}}, {"{name}@"}},
  };
  for (const LayoutCase& c : cases) {
    // A fresh directory for each row keeps the files of one layout from deciding the next.
    ScratchDir dir;
    const std::string root_name = dir.path().filename().string();
    for (const auto& [path, content] : c.files) {
      std::string file = path;
      // Six is the length of "{name}", and only the first occurrence is replaced. In a directory
      // called tmp1, "{name}.gradle" is written as "tmp1.gradle".
      if (auto at = file.find("{name}"); at != std::string::npos) file.replace(at, 6, root_name);
      dir.write(file, content);
    }
    auto modules = read_java_workspace(dir.path());
    std::vector<std::string> expected;
    for (std::string line : c.expected) {
      if (auto at = line.find("{name}"); at != std::string::npos) line.replace(at, 6, root_name);
      // A search for "{}" does not match "{name}", so the two placeholders cannot be mistaken for
      // each other. Two is the length of the braces.
      if (auto at = line.find("{}"); at != std::string::npos) line.replace(at, 2, dir.path().string());
      expected.push_back(line);
    }
    // A failed scan becomes a list with the single entry "error:" plus its message, so rows for
    // success and failure go through the same comparison.
    std::vector<std::string> got =
        modules ? names_and_paths(*modules) : std::vector<std::string>{"error:" + modules.error().message};
    // The row's name is printed with a mismatch, and EXPECT lets the remaining rows run.
    EXPECT_EQ(got, expected) << c.name;
  }
}

// The root's declared name and the included project are both "app". Two modules of one name could
// not be told apart by references, so the included project keeps "app" and the root is named after
// its directory; neither is lost.
TEST(JavaPackageFinder, RootProjectNamedLikeAnIncludedProjectKeepsItsModule) {
  ScratchDir dir;
  dir.write("settings.gradle", "rootProject.name = 'app'\ninclude ':app'");
  dir.write("build.gradle", "");
  // Without a source file the root beside an include would be no module at all, and the name clash
  // would not arise.
  dir.write("src/main/java/Root.java", "class Root {}");
  dir.write("app/build.gradle", "");
  auto modules = read_java_workspace(dir.path());
  ASSERT_TRUE(modules) << modules.error().message;
  EXPECT_EQ(names_and_paths(*modules),
            (std::vector<std::string>{"app@app", dir.path().filename().string() + "@"}));
}

// In each block the build file that discovery picks is present but unusable. The scan has to fail
// with a message naming that file, not fall back to another layout or return an empty list.
TEST(JavaPackageFinder, SingleModuleFailuresEndDiscovery) {
  {
    ScratchDir dir;
    dir.write("pom.xml", "<artifactId>p</artifactId>");
    dir.write("src/A.java", "");
    // The regular file is swapped for a directory of the same name, so the path exists but cannot
    // be read as a file. Error 21 is EISDIR on Linux.
    fs::remove(dir.path() / "pom.xml");
    fs::create_directory(dir.path() / "pom.xml");
    auto modules = read_java_workspace(dir.path());
    ASSERT_FALSE(modules);
    EXPECT_EQ(modules.error().message,
              "Failed to read " + (dir.path() / "pom.xml").string() + ": Is a directory (os error 21)");
  }
  {
    ScratchDir dir;
    // The byte 0xFF cannot occur in UTF-8. The include before it is readable, yet the file is
    // refused as a whole, so no partial module list comes back.
    dir.write("settings.gradle", "include ':a'\xff");
    auto modules = read_java_workspace(dir.path());
    ASSERT_FALSE(modules);
    EXPECT_EQ(modules.error().message, "Failed to read " + (dir.path() / "settings.gradle").string() +
                                           ": stream did not contain valid UTF-8");
  }
  {
    // A FIFO is never opened: it would hang the scan.
    ScratchDir dir;
    // Creating the FIFO is asserted because without it the directory would be empty and the scan
    // would fail with a different message. Opening a FIFO for reading blocks until a writer
    // appears.
    ASSERT_EQ(::mkfifo((dir.path() / "build.gradle").c_str(), 0600), 0);
    auto modules = read_java_workspace(dir.path());
    ASSERT_FALSE(modules);
    EXPECT_EQ(modules.error().message, (dir.path() / "build.gradle").string() + " is not a regular file");
  }
}

// Covers two ways out of the workspace: an include path that climbs above the root, and one that
// looks local but is a link to a folder outside. Both are skipped with their own warning, and the
// scan goes on to the next include.
TEST(JavaPackageFinder, IncludedPathsLeadingOutsideAreSkipped) {
  ScratchDir outer;
  // The target is a real project with a build script, so it is left out for its location and not
  // for lacking a directory.
  outer.write("elsewhere/build.gradle", "");
  outer.write("repo/settings.gradle", "include '../elsewhere'\ninclude ':linked'\ninclude ':a'");
  outer.write("repo/a/build.gradle", "");
  // Placed after the writes because the repo folder has to exist before a link can be created in
  // it.
  fs::create_directory_symlink(outer.path() / "elsewhere", outer.path() / "repo" / "linked");
  LogCapture log;
  const fs::path root = outer.path() / "repo";
  auto modules = read_java_workspace(root);
  ASSERT_TRUE(modules) << modules.error().message;
  // Project a is included last, so finding it shows that the two skipped entries did not end
  // discovery.
  EXPECT_EQ(names_and_paths(*modules), (std::vector<std::string>{"a@a"}));
  // The warnings follow the order of the includes in the settings file.
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                fmt::format("WARN:Skipping included project \"../elsewhere\" of \"{}\": it leads "
                            "outside the workspace", root.string()),
                fmt::format("WARN:Skipping \"{}\": the link leads outside the scanned root",
                            (root / "linked").string())}));
}

// Guards the pom reader against input size: a long run of valid dependencies, then an unclosed
// element followed by three million blanks. A matcher that recurses per character could exhaust
// the stack on such a tail.
TEST(JavaPackageFinder, LargeMalformedPomIsReadWithoutRecursion) {
  ScratchDir dir;
  std::string pom = "<project><artifactId>big</artifactId>";
  for (int i = 0; i < 2000; ++i) {
    // Group ids differ, from g0 to g1999, because a dependency named twice counts once; with equal
    // ids the final count would not show that the whole list was read.
    pom += "<dependency><groupId>g" + std::to_string(i) + "</groupId><artifactId>a</artifactId></dependency>";
  }
  // An element left open: every lazy repetition after it runs to the end.
  pom += "<parent><dependency><groupId>x</groupId>" + std::string(3'000'000, ' ');
  dir.write("pom.xml", pom);
  // A pom without modules yields a module only if there are sources beside it.
  dir.write("src/A.java", "");
  auto modules = read_java_workspace(dir.path());
  ASSERT_TRUE(modules) << modules.error().message;
  ASSERT_EQ(modules->size(), 1u);
  // The artifact id of the project stands first; neither the ids inside the dependencies nor the
  // open parent element may replace it.
  EXPECT_EQ(modules->front().name, "big");
  // Exactly the 2000 closed dependencies count. The open one with group x adds nothing.
  EXPECT_EQ(modules->front().dependencies.size(), 2000u);
}

}  // namespace
}  // namespace vireloom::scanner::java::package_finder
