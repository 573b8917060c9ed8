// End-to-end tests of Kotlin workspaces: the real program over small Gradle
// fixture trees, with the documents and exit statuses a user sees.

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
using vireloom::testing::contains;
using vireloom::testing::expected_output;
using vireloom::testing::run;
using vireloom::testing::RunResult;

const fs::path kFixtures = fs::path(VIRELOOM_FIXTURES) / "kotlin";

std::string fixture(const std::string& name) { return (kFixtures / name).string(); }

// Every "package" value of the references anywhere in a workspace document.
void referenced_packages(const nlohmann::json& block, std::vector<std::string>& out) {
  for (const auto& reference : block["dependencies"]) out.push_back(reference["package"]);
  for (const auto& child : block["children"]) referenced_packages(child, out);
}

TEST(KotlinEndToEnd, ScanPrintsTheMultiProjectDocument) {
  const RunResult result =
      run({"-q", "-l", "kotlin", "-p", fixture("multi"), "scan", "--format", "json-pretty"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, expected_output(kFixtures / "expected" / "multi.json"));
}

// Projects the root script configures, without a script of their own, are
// modules; an Android layout keeps its Kotlin files in "src/main/java", read
// beside "src/main/kotlin"; imports go to the file declaring what they name:
// a top-level function, property or type alias, a class in a file of another
// name, a type of a package split over an API module and its implementation,
// a test class below its source set, a package quoted in backticks.
TEST(KotlinEndToEnd, ScanPrintsTheWholeDocuments) {
  for (const char* name : {"root-configured", "android", "declarations"}) {
    const RunResult result =
        run({"-q", "-l", "kotlin", "-p", fixture(name), "scan", "--format", "json-pretty"});
    EXPECT_EQ(result.status, 0) << name << result.err;
    EXPECT_EQ(result.err, "") << name;
    EXPECT_EQ(result.out, expected_output(kFixtures / "expected" / (std::string(name) + ".json")))
        << name;
  }
}

TEST(KotlinEndToEnd, KotlinInTheJavaSourceFolderIsKotlinOnly) {
  const RunResult result = run({"-p", fixture("android"), "scan"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.err, "INFO Detected languages: [Kotlin]\n")) << result.err;
}

TEST(KotlinEndToEnd, ContextShowsWhoImportsATopLevelDeclarationOrATestClass) {
  const RunResult strings = run(
      {"-q", "-p", fixture("declarations"), "context", "--node", "lib::com::acme::util::Strings"});
  EXPECT_EQ(strings.status, 0) << strings.err;
  EXPECT_TRUE(contains(strings.out,
                       "## Incoming (1)\n\n- app::com::acme::app::App (2 references)\n"))
      << strings.out;
  const RunResult base = run({"-q", "-p", fixture("declarations"), "context", "--node",
                              "lib::test::com::acme::testing::BaseTest"});
  EXPECT_EQ(base.status, 0) << base.err;
  EXPECT_TRUE(contains(base.out, "## Incoming (1)\n\n- lib::test::com::acme::util::StringsTest"))
      << base.out;
}

TEST(KotlinEndToEnd, LanguageIsDetectedWithoutTheSwitch) {
  const RunResult result = run({"-p", fixture("single"), "scan"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(contains(result.err, "INFO Detected languages: [Kotlin]")) << result.err;
  const auto document = nlohmann::json::parse(result.out);
  ASSERT_EQ(document["roots"].size(), 1U);
  EXPECT_EQ(document["roots"][0]["name"], "single");
  EXPECT_EQ(document["roots"][0]["language"], "kotlin");
}

TEST(KotlinEndToEnd, KotlinBesideJavaInOneModuleGivesOneGroupEach) {
  const RunResult result = run({"-p", fixture("mixed"), "scan"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(contains(result.err, "INFO Detected languages: [Kotlin, Java]")) << result.err;
  const auto document = nlohmann::json::parse(result.out);
  ASSERT_EQ(document["roots"].size(), 2U);
  const auto& kotlin = document["roots"][0];
  const auto& java = document["roots"][1];
  EXPECT_EQ(kotlin["name"], "kotlin");
  EXPECT_EQ(kotlin["kind"], "Workspace");
  EXPECT_EQ(java["name"], "java");
  // Kotlin reads only the Kotlin files of its main folders.
  ASSERT_EQ(kotlin["children"].size(), 1U);
  EXPECT_EQ(kotlin["children"][0]["name"], "lib");
  EXPECT_EQ(kotlin["children"][0]["loc"], 3);
  EXPECT_EQ(kotlin["children"][0]["children"][0]["path"], "lib/org");
  ASSERT_EQ(java["children"].size(), 1U);
  EXPECT_EQ(java["children"][0]["language"], "java");
  EXPECT_EQ(java["children"][0]["loc"], 4);
}

TEST(KotlinEndToEnd, ModuleCycleFailsContinuousIntegration) {
  const RunResult result = run({"-q", "-p", fixture("cycle"), "check-circles", "--ci"});
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(contains(result.out, "- billing → orders → billing (cross-package)")) << result.out;
}

TEST(KotlinEndToEnd, LayerRulesSeeTheImportBehindAModuleEdge) {
  // sales (orders) may use finance (billing), not the other way round.
  const RunResult result =
      run({"-q", "-l", "kotlin", "-p", fixture("cycle"), "validate-rules", "--format", "json"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "{\n"
            "  \"rule_violations\": [\n"
            "    {\n"
            "      \"from\": {\n"
            "        \"package\": \"billing\",\n"
            "        \"module\": \"com::acme::billing::Invoice\",\n"
            "        \"file_path\": \"billing/com/acme/billing/Invoice\"\n"
            "      },\n"
            "      \"to\": {\n"
            "        \"package\": \"orders\",\n"
            "        \"module\": \"com::acme::orders::Order\",\n"
            "        \"item\": \"Order\"\n"
            "      }\n"
            "    }\n"
            "  ],\n"
            "  \"circles\": []\n"
            "}\n");
}

TEST(KotlinEndToEnd, ViolationTextsNameTheClassOnce) {
  // The record keeps module and item; the texts name the class once, so the
  // name given to `context` answers for the class's block.
  const std::string endpoints = "billing::com::acme::billing::Invoice → orders::com::acme::orders::Order\n";
  const RunResult markdown = run({"-q", "-l", "kotlin", "-p", fixture("cycle"), "validate-rules"});
  EXPECT_TRUE(contains(markdown.out, "- " + endpoints)) << markdown.out;
  const RunResult pretty = run({"-q", "-l", "kotlin", "-p", fixture("cycle"), "validate-rules", "--pretty"});
  EXPECT_TRUE(contains(pretty.out, "✗ " + std::string("billing::com::acme::billing::Invoice -> orders::com::acme::orders::Order\n")))
      << pretty.out;
  const RunResult context = run({"-q", "-p", fixture("cycle"), "context", "--node", "orders::com::acme::orders::Order"});
  EXPECT_EQ(context.status, 0);
  EXPECT_TRUE(contains(context.out, "billing::com::acme::billing::Invoice")) << context.out;
}

TEST(KotlinEndToEnd, ImportsOfAnOutsideLibraryInventNoCycle) {
  // Both modules import com.google.*; neither declares a package under com.google.
  const RunResult result = run({"-q", "-p", fixture("outside-library"), "check-circles", "--ci"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(contains(result.out, "No circular dependencies found.")) << result.out;

  const RunResult scan = run({"-q", "-p", fixture("outside-library"), "scan"});
  ASSERT_EQ(scan.status, 0);
  const auto document = nlohmann::json::parse(scan.out);
  std::vector<std::string> packages;
  for (const auto& root : document["roots"]) referenced_packages(root, packages);
  std::ranges::sort(packages);
  EXPECT_EQ(packages, (std::vector<std::string>{"api", "api", "com.google.guava:guava"}));
}

TEST(KotlinEndToEnd, GroovySettingsIncludeTheirProjectsOverSeveralLines) {
  const RunResult result = run({"-q", "-p", fixture("groovy-settings"), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto document = nlohmann::json::parse(result.out);
  std::vector<std::string> modules;
  for (const auto& root : document["roots"]) {
    modules.push_back(root["name"].get<std::string>() + "@" + root["path"].get<std::string>());
  }
  EXPECT_EQ(modules, (std::vector<std::string>{"app@app", "libs/core@libs/core",
                                               "libs/util@libs/util", "tracker@"}));
  // io.github.tracker.sarif4k is an outside library, though its segment
  // "tracker" names the root project; org.tracker.fakes is declared only by
  // the tests of libs/core, and belongs to it.
  std::vector<std::string> packages;
  referenced_packages(document["roots"][0], packages);
  EXPECT_EQ(packages, (std::vector<std::string>{"libs/core", "libs/util", "libs/core",
                                                "libs/util", "libs/core"}));
}

TEST(KotlinEndToEnd, NestedWorkspaceKeepsModuleReferencesOnly) {
  const RunResult result = run({"-l", "kotlin", "-p", fixture("nested"), "scan"});
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(contains(result.err, "Found 1 nested Kotlin workspaces under")) << result.err;
  const auto document = nlohmann::json::parse(result.out);
  std::vector<std::string> modules;
  std::vector<std::string> packages;
  for (const auto& root : document["roots"]) {
    modules.push_back(root["name"].get<std::string>() + "@" + root["path"].get<std::string>());
    referenced_packages(root, packages);
  }
  EXPECT_EQ(modules,
            (std::vector<std::string>{"web@services/shop/web", "domain@services/shop/domain"}));
  // The declared ktor library names no scanned module and is removed.
  EXPECT_EQ(packages, (std::vector<std::string>{"domain", "domain"}));
}

TEST(KotlinEndToEnd, MissingBuildLayoutIsAScanError) {
  const fs::path dir =
      fs::temp_directory_path() / ("vireloom-kotlin-e2e-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "src/main/kotlin");
  std::ofstream(dir / "gradlew") << "#!/bin/sh\n";
  std::ofstream(dir / "src/main/kotlin/A.kt") << "class A\n";
  const RunResult result = run({"-p", dir.string(), "scan"});
  fs::remove_all(dir);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(contains(result.err,
                       "ERROR Error scanning workspace: No settings.gradle.kts, settings.gradle, "
                       "build.gradle.kts, or pom.xml found at " +
                           dir.string()))
      << result.err;
}

// Every reference of a document as "block path -> package|module path".
std::vector<std::string> reference_lines(const nlohmann::json& document) {
  std::vector<std::string> lines;
  const auto walk = [&](const auto& self, const nlohmann::json& block) -> void {
    for (const auto& reference : block["dependencies"]) {
      const std::string path =
          reference["module_path"].is_null() ? "-" : reference["module_path"].get<std::string>();
      lines.push_back(block["path"].get<std::string>() + " -> " +
                      reference["package"].get<std::string>() + "|" + path);
    }
    for (const auto& child : block["children"]) self(self, child);
  };
  for (const auto& root : document["roots"]) walk(walk, root);
  return lines;
}

// Classes no source declares (Android's R of a namespace below a declared
// package) lead outside, and main code never sees what only tests declare:
// neither makes a loop.
TEST(KotlinEndToEnd, GeneratedClassesAndTestOnlyPackagesMakeNoLoop) {
  struct Case {
    std::string fixture;
    std::vector<std::string> references;
  };
  const std::vector<Case> cases = {
      {"generated-classes",
       {"app -> feature|-", "app/com/acme/App -> feature|com::acme::feature::impl::Screen"}},
      {"main-sees-no-tests", {"lib/com/acme/lib/ThemeTest -> lib|com::acme::lib::ui::Screen"}},
  };
  for (const Case& c : cases) {
    const RunResult circles = run({"-q", "-p", fixture(c.fixture), "check-circles", "--ci"});
    EXPECT_EQ(circles.status, 0) << c.fixture << circles.err;
    EXPECT_EQ(circles.out, "# Circular Dependencies\n\nNo circular dependencies found.\n")
        << c.fixture;
    const RunResult scan = run({"-q", "-p", fixture(c.fixture), "scan"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    EXPECT_EQ(reference_lines(nlohmann::json::parse(scan.out)), c.references) << c.fixture;
  }
}

// A project whose src/main/java holds Kotlin only is a Kotlin module, though
// another project of the build holds Java; its script's project dependency
// stays with the Kotlin module.
TEST(KotlinEndToEnd, KotlinOnlyJavaFolderMakesNoJavaModuleInAMixedBuild) {
  const std::string root = fixture("kotlin-in-java-folder");
  const RunResult architecture = run({"-q", "-p", root, "architecture"});
  EXPECT_EQ(architecture.status, 0) << architecture.err;
  EXPECT_EQ(architecture.out,
            "# Architecture\n\n# Workspace: Kotlin\n\n## Packages\n- core (0 LOC)\n- ktx (3 LOC)\n\n"
            "# Workspace: Java\n\n## Packages\n- core (6 LOC)\n");
  const RunResult explain = run({"-q", "-p", root, "explain-dependency", "--from", "ktx", "--to", "core"});
  EXPECT_EQ(explain.status, 0) << explain.err;
  EXPECT_EQ(explain.out,
            "# Dependency evidence: ktx → core\n\n1 reference(s) from 0 file(s).\n\n"
            "- ktx → core: `core`\n");
  const RunResult cycle =
      run({"-q", "-p", root, "would-create-cycle", "--from", "core", "--to", "ktx"});
  EXPECT_EQ(cycle.status, 0) << cycle.err;
  EXPECT_EQ(cycle.out,
            "## Would create a cycle: core → ktx\n\nAdding this edge closes the loop:\n"
            "core → ktx → core\n");
}

}  // namespace
