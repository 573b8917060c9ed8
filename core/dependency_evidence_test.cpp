/*
 * Checks endpoint matching, ordering, duplicate removal and both output forms against small
 * workspaces built in memory. Most tests share one sample workspace and compare complete results,
 * so a change to the sample or to the sort order shows up in several expectations at once. The
 * last test builds its own workspaces, in which only the package order differs.
 */
#include "core/dependency_evidence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/validation/test_models.h"

namespace vireloom::dependency_evidence {
namespace {

using namespace vireloom::validation::testing;
using validation::PathSegments;

// web::src::api and shop::src::api import from my-lib and react; a block
// named web sits directly below shop.
Workspace sample() {
  BuildingBlock web_api = block("api", {ref("my_lib", "util", "y", loc("w/src/api.ts", 3, "  import { x, y } from 'my_lib/util';  ")),
                                        ref("my_lib", "util", "x", loc("w/src/api.ts", 3, "  import { x, y } from 'my_lib/util';  ")),
                                        ref("react", std::nullopt, "useState", loc("w/src/api.ts", 1, "import { useState } from 'react';")),
                                        ref("my-lib", "util", "x", loc("w/src/api.ts", 3, "  import { x, y } from 'my_lib/util';  "))});
  // The package block has a reference of its own, with no module path and no location, so it sorts
  // ahead of those found in files.
  BuildingBlock web = package("web", {block("src", {}, {web_api})}, {ref("my-lib", std::nullopt, "my-lib")});
  BuildingBlock shop_api = block("api", {ref("my-lib", "core", "z", loc("s/src/api.ts", 7, ""))});
  // The inner block has the path shop::web, which the endpoint web matches once the package
  // segment is skipped.
  BuildingBlock shop = package("shop", {block("src", {}, {shop_api}), block("web", {ref("react", std::nullopt, "a")})});
  // Having my-lib among the packages lets the my_lib spelling resolve to it; react is not a
  // workspace package and keeps its name.
  return workspace({web, shop, package("my-lib", {block("util")})});
}

// File and line are left out of these strings, so the lists show locations only through their
// effect on the order.
std::vector<std::string> sources(const DependencyEvidence& evidence) {
  std::vector<std::string> out;
  for (const auto& reference : evidence.references) out.push_back(reference.source + " -> " + reference.target + " " + reference.item);
  return out;
}

TEST(DependencyEvidence, EndpointsMatchAsPrefixesWithThePackageOptional) {
  struct Case {
    std::string name;
    PathSegments from;
    PathSegments to;
    std::vector<std::string> expected;
  };
  // Expected lists are in sorted order. In the first case s/src/api.ts sorts before w/src/api.ts,
  // so shop precedes web; in the second, shop::web comes first because its reference has no
  // location. The my_lib case stays empty because endpoints are compared with the resolved name
  // and are not resolved themselves.
  const std::vector<Case> cases = {
      {"module path without package", {"src", "api"}, {"my-lib"},
       {"shop::src::api -> my-lib::core z", "web::src::api -> my-lib::util x", "web::src::api -> my-lib::util y"}},
      {"package endpoint also matches a block of that name below another package",
       {"web"}, {"react"},
       {"shop::web -> react a", "web::src::api -> react useState"}},
      {"underscore spelling of a workspace package does not match its own name", {"web"}, {"my_lib"}, {}},
      {"package block's own references count", {"web"}, {"my-lib"},
       {"web -> my-lib my-lib", "web::src::api -> my-lib::util x", "web::src::api -> my-lib::util y"}},
      {"nothing matches", {"nowhere"}, {"my-lib"}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sources(collect_dependency_evidence(sample(), c.from, c.to)), c.expected) << c.name;
  }
}

TEST(DependencyEvidence, MarkdownGroupsOneStatementAndCountsReferences) {
  const auto evidence = collect_dependency_evidence(sample(), {"web"}, {"my-lib"});
  // Four references match, and removing the duplicate x leaves three. Only one file is counted
  // because the package's own reference has no location. The items x and y share file, line and
  // target, so they share a bullet.
  EXPECT_EQ(evidence.to_markdown(),
            "# Dependency evidence: web → my-lib\n"
            "\n3 reference(s) from 1 file(s).\n\n"
            "- web → my-lib: `my-lib`\n"
            "- w/src/api.ts:3 → my-lib::util: `x`, `y`\n"
            "  `import { x, y } from 'my_lib/util';`\n");
  // The JSON keeps the statement's surrounding spaces, which the Markdown trims. Comparing the
  // dumped text also fixes the order of the keys.
  EXPECT_EQ(to_json(evidence).dump(),
            R"({"from":"web","to":"my-lib","references":[{"source":"web","target":"my-lib","item":"my-lib"},)"
            R"({"source":"web::src::api","target":"my-lib::util","item":"x","location":{"file":"w/src/api.ts",)"
            R"("line":3,"statement":"  import { x, y } from 'my_lib/util';  "}},{"source":"web::src::api",)"
            R"("target":"my-lib::util","item":"y","location":{"file":"w/src/api.ts","line":3,)"
            R"("statement":"  import { x, y } from 'my_lib/util';  "}}]})");
}

TEST(DependencyEvidence, EmptyStatementAddsNoLineAndNoMatchSaysSo) {
  // The second endpoint segment narrows the match to the core module, leaving only z, whose
  // recorded statement is empty.
  EXPECT_EQ(collect_dependency_evidence(sample(), {"shop"}, {"my-lib", "core"}).to_markdown(),
            "# Dependency evidence: shop → my-lib::core\n"
            "\n1 reference(s) from 1 file(s).\n\n"
            "- s/src/api.ts:7 → my-lib::core: `z`\n");
  EXPECT_EQ(collect_dependency_evidence(sample(), {"a", "b"}, {"c"}).to_markdown(),
            "# Dependency evidence: a::b → c\n"
            "\nNo references found. Either the dependency does not exist, or the endpoints did not match any "
            "scanned module (endpoints are `pkg::module` prefixes; the package segment may be omitted).\n");
}

TEST(DependencyEvidence, ReferencesEqualInPlaceKeepWorkspaceOrder) {
  // Generated code can give two packages the same file, line and import; the
  // sort is stable, so the workspace's own package order decides.
  const auto referencing = [](std::string name) {
    // Both packages yield the same file, line, item and target, so their sort keys tie. Only the
    // source differs, which is enough to keep both when duplicates are dropped.
    return package(std::move(name), {block("gen", {ref("react", std::nullopt, "x", loc("gen.ts", 1, "import x"))})});
  };
  // The empty first endpoint matches every block. Getting zeta before alpha shows that the source
  // name plays no part in the sorting.
  const auto zeta_first = collect_dependency_evidence(workspace({referencing("zeta"), referencing("alpha")}), {}, {"react"});
  EXPECT_EQ(sources(zeta_first), (std::vector<std::string>{"zeta::gen -> react x", "alpha::gen -> react x"}));
  const auto alpha_first = collect_dependency_evidence(workspace({referencing("alpha"), referencing("zeta")}), {}, {"react"});
  EXPECT_EQ(sources(alpha_first), (std::vector<std::string>{"alpha::gen -> react x", "zeta::gen -> react x"}));
}

}  // namespace
}  // namespace vireloom::dependency_evidence
