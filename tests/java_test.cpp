// End-to-end tests of the Java scanner: the real program over Gradle and Maven
// fixture workspaces, compared with their whole expected documents.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using vireloom::testing::run;
using vireloom::testing::RunResult;

const fs::path kFixtures = fs::path(VIRELOOM_FIXTURES) / "java";

std::string fixture(const std::string& name) { return (kFixtures / name).string(); }

std::string expected_document(const std::string& name) {
  std::ifstream in(kFixtures / "expected" / (name + ".json"), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct DocumentCase {
  std::string fixture;
  std::vector<std::string> extra_args;
};

// Each document shows: Groovy settings with a root project that keeps its
// sources and an import of an outside "com." library attributed to nobody;
// Kotlin-script settings with a file whose package differs from its folder;
// a Maven aggregator named by its own artifact id; a lone build script with
// its tests and a file without package; a Gradle build below the scanned
// directory; and the sound forms of hazards: a root project named like an
// included one keeps its sources, modules at "src" and "s" still prefix their
// block paths, a test file reached through "src" and "src/test/java" counts
// once, and an outside "com." import is attributed to no module. Settings
// whose include calls break lines (Kotlin script and Groovy) give every
// project, with Groovy project dependencies of several segments; imports of
// outside libraries whose packages hold a segment named like a module
// ("proto", the root's "acme") stay outside, while a package only tests
// declare belongs to its module; test classes, also of a module with tests
// only, have paths that name their files. Projects that the root script
// configures, without a script of their own, are modules (one without
// sources of 0 lines; an included folder that does not exist is none);
// Maven aggregators below the root have their own modules read, each folder
// once; a package split over an API module and its implementation sends each
// import to the module holding the imported type, and a static import names
// the type of its member; the "default" package of a module read through
// plain "src" lies in "src", and a package there takes its path from its
// main files, not from "src/test".
TEST(JavaScan, WholeDocuments) {
  const DocumentCase cases[] = {
      {"gradle-groovy", {}},   {"gradle-kts", {}},      {"maven", {}},
      {"single", {}},          {"nested", {"-l", "java"}}, {"faults", {}},
      {"includes-kts", {}},    {"includes-groovy", {}}, {"outside-library", {}},
      {"test-paths", {}},      {"root-configured", {}}, {"maven-nested", {}},
      {"split-package", {}},   {"plain-src", {}},
  };
  for (const DocumentCase& c : cases) {
    std::vector<std::string> args{"-q", "-p", fixture(c.fixture)};
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    args.insert(args.end(), {"scan", "--format", "json-pretty"});
    const RunResult result = run(args);
    EXPECT_EQ(result.status, 0) << c.fixture << result.err;
    EXPECT_EQ(result.err, "") << c.fixture;
    EXPECT_EQ(result.out, expected_document(c.fixture)) << c.fixture;
  }
}

void class_paths(const nlohmann::json& block, std::vector<std::string>& out) {
  if (block["kind"] == "Class") out.push_back(block["path"]);
  for (const auto& child : block["children"]) class_paths(child, out);
}

TEST(JavaScan, EveryClassPathNamesItsFile) {
  for (const char* name : {"gradle-groovy", "gradle-kts", "maven", "single", "nested", "faults",
                           "includes-kts", "includes-groovy", "outside-library", "test-paths",
                           "root-configured", "maven-nested", "split-package", "plain-src"}) {
    const RunResult result = run({"-q", "-p", fixture(name), "-l", "java", "scan"});
    ASSERT_EQ(result.status, 0) << name << result.err;
    std::vector<std::string> paths;
    const auto document = nlohmann::json::parse(result.out);
    for (const auto& root : document["roots"]) class_paths(root, paths);
    EXPECT_FALSE(paths.empty()) << name;
    for (const std::string& path : paths) {
      EXPECT_TRUE(fs::is_regular_file(kFixtures / name / (path + ".java"))) << name << ": " << path;
    }
  }
}

TEST(JavaScan, ProjectsIncludedOverSeveralLinesTakePartInTheCycleCheck) {
  const RunResult result = run({"-q", "-p", fixture("includes-kts"), "check-circles", "--ci"});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.out,
            "# Circular Dependencies\n\nFound 1 circular dependency.\n\n"
            "- libs/core → libs/text → libs/core (cross-package)\n");
}

// The API module's own files import its package, which the implementation
// module declares too (and first): that is no edge back to the
// implementation, so the implementation may depend on its API.
TEST(JavaScan, SplitPackageInventsNoEdgeBack) {
  const RunResult result = run({"-q", "-p", fixture("split-package"), "would-create-cycle",
                                "--from", "storage", "--to", "storage-api"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out.substr(0, result.out.find('\n')),
            "## No cycle: storage → storage-api is safe to add");
}

TEST(JavaScan, ProjectsConfiguredByTheRootScriptTakePartInTheCycleCheck) {
  const RunResult result =
      run({"-q", "-p", fixture("root-configured"), "would-create-cycle", "--from", "core", "--to",
           "api"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "## Would create a cycle: core → api");
}

TEST(JavaScan, PackagesOfPlainSrcModulesAreFoundByTheirMainPath) {
  const RunResult result =
      run({"-q", "-p", fixture("plain-src"), "context", "--node", "lib/src/util"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("## Incoming (1)\n\n- app::default::Main (1 reference)\n"),
            std::string::npos)
      << result.out;
}

TEST(JavaScan, BuildFilePathsLeadingOutsideAreSkippedWithAWarning) {
  const RunResult result = run({"-p", fixture("gradle-groovy"), "-l", "java", "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find(" WARN Skipping included project \"../tools\" of \"" +
                            fixture("gradle-groovy") + "\": it leads outside the workspace\n"),
            std::string::npos)
      << result.err;
}

TEST(JavaScan, ModuleCycleFailsContinuousIntegration) {
  const RunResult result = run({"-q", "-p", fixture("cycle"), "check-circles", "--ci"});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(result.out,
            "# Circular Dependencies\n\nFound 1 circular dependency.\n\n"
            "- billing → orders → billing (cross-package)\n");
}

TEST(JavaScan, WorkspaceWithoutBuildFilesFails) {
  const fs::path dir = fs::temp_directory_path() / ("vireloom-java-e2e-" + std::to_string(::getpid()));
  fs::create_directories(dir / "src/main/java");
  std::ofstream(dir / "gradlew") << "";
  const RunResult result = run({"-p", dir.string(), "-l", "java", "scan"});
  fs::remove_all(dir);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("ERROR Error scanning workspace: No settings.gradle.kts, "
                            "settings.gradle, build.gradle.kts, or pom.xml found at " +
                            dir.string() + "\n"),
            std::string::npos)
      << result.err;
}

// A test fixture copied into two modules: each module's tests import their
// own copy, as the compiler resolves them, so no loop appears and each copy
// has its importer.
TEST(JavaScan, CopiedTestFixturesGoToTheImportersOwnCopy) {
  const std::string root = fixture("copied-fixtures");
  const RunResult circles = run({"-q", "-p", root, "check-circles", "--ci"});
  EXPECT_EQ(circles.status, 0) << circles.err;
  EXPECT_EQ(circles.out, "# Circular Dependencies\n\nNo circular dependencies found.\n");
  for (const std::string module : {"a", "b"}) {
    const RunResult context =
        run({"-q", "-p", root, "context", "--node", module + "::com::x::shared::Fixture"});
    EXPECT_EQ(context.status, 0) << context.err;
    const std::string importer = module + "::com::x::" + module + "::" +
                                 static_cast<char>(module[0] - 'a' + 'A') + "Test";
    EXPECT_TRUE(vireloom::testing::contains(context.out, "## Incoming (1)\n\n- " + importer + " (1 reference)\n"))
        << context.out;
    EXPECT_FALSE(vireloom::testing::contains(context.out, "Nothing depends on this block.")) << context.out;
  }
}

// A Java package named like build output ("build") below a source folder is
// scanned, and its importers go to its module.
TEST(JavaScan, PackageNamedBuildBelowASourceFolderIsScanned) {
  const RunResult result = run({"-q", "-p", fixture("build-package"), "architecture"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "# Architecture\n\n## Packages\n- buildpack (4 LOC)\n- core (2 LOC)\n- plugin (5 LOC)\n\n"
            "## Package dependencies\n- plugin → buildpack\n");
  // An ignore pattern still leaves the package out.
  const RunResult ignored =
      run({"-q", "-p", fixture("build-package"), "-i", "build", "architecture"});
  EXPECT_EQ(ignored.status, 0) << ignored.err;
  EXPECT_TRUE(vireloom::testing::contains(ignored.out, "- buildpack (2 LOC)\n")) << ignored.out;
  EXPECT_FALSE(vireloom::testing::contains(ignored.out, "plugin → buildpack")) << ignored.out;
}

// A project whose src/main/java holds Kotlin only is still a Java module
// when its src/test/java holds Java: its tests are scanned and their imports
// reach the module they name.
TEST(JavaScan, KotlinMainSourcesWithJavaTestsMakeAJavaModule) {
  const std::string root = fixture("kotlin-main-java-tests");
  const RunResult architecture = run({"-q", "-l", "java", "-p", root, "architecture"});
  EXPECT_EQ(architecture.status, 0) << architecture.err;
  EXPECT_EQ(architecture.out,
            "# Architecture\n\n## Packages\n- app (5 LOC)\n- core (2 LOC)\n\n"
            "## Package dependencies\n- app → core\n");
  const RunResult context = run({"-q", "-l", "java", "-p", root, "context", "--node", "core::org::m::M"});
  EXPECT_EQ(context.status, 0) << context.err;
  EXPECT_TRUE(vireloom::testing::contains(context.out, "## Incoming (1)\n\n- app::org::a::ATest (1 reference)\n"))
      << context.out;
}

}  // namespace
