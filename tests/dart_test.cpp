// End-to-end tests of Dart packages: the real program over the Dart fixture
// trees, scanned directly and as nested roots.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using vireloom::testing::contains;
using vireloom::testing::expected_output;
using vireloom::testing::run;
using vireloom::testing::RunResult;

const fs::path kFixtures = fs::path(VIRELOOM_FIXTURES) / "dart";

TEST(DartEndToEnd, ScanPrintsTheWorkspaceDocumentAndLogsSkippedItems) {
  const fs::path mono = kFixtures / "mono";
  const RunResult result = run({"-p", mono.string(), "scan", "--format", "json-pretty"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, expected_output(kFixtures / "expected" / "mono.json"));
  const std::string broken = (mono / "packages" / "broken").string();
  EXPECT_TRUE(contains(result.err, " WARN Failed to read Dart package at " + broken +
                                       ": pubspec.yaml has no `name` field: " + broken +
                                       "/pubspec.yaml\n"))
      << result.err;
  EXPECT_TRUE(contains(result.err,
                       " WARN Relative import escapes package root, skipping: ../../../shared.dart "
                       "in packages/app/lib/src/util.dart\n"))
      << result.err;
}

TEST(DartEndToEnd, NestedRootsKeepReferencesBetweenTheirPackages) {
  const RunResult result = run({"-q", "-p", (kFixtures / "nested").string(), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto document = nlohmann::json::parse(result.out);
  std::vector<std::string> roots;
  for (const auto& root : document["roots"]) {
    std::string line = root["name"].get<std::string>() + "@" + root["path"].get<std::string>();
    for (const auto& reference : root["dependencies"]) {
      line += " " + reference["package"].get<std::string>();
    }
    roots.push_back(line);
  }
  EXPECT_EQ(roots, (std::vector<std::string>{"client@apps/mobile/client shared",
                                             "shared@apps/mobile/shared",
                                             "gen@tools/x/y/gen"}));
}

TEST(DartEndToEnd, PackagesImportingEachOtherFormACircle) {
  const RunResult result = run(
      {"-q", "-p", (kFixtures / "cycle").string(), "check-circles", "--format", "json", "--ci"});
  EXPECT_EQ(result.status, 1) << result.err;
  const auto document = nlohmann::json::parse(result.out);
  ASSERT_EQ(document["circles"].size(), 1u) << result.out;
  EXPECT_EQ(document["circles"][0]["cycle"], nlohmann::json::parse(R"(["a", "b", "a"])"));
}

}  // namespace
