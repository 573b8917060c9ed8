/*
 * Pins down what the circular-dependency search reports for small block trees built in memory, and
 * tests the steps beneath it on their own: component search, loop enumeration, shortest loop, path
 * splitting and the check of one proposed edge. The flow checked is the same throughout:
 * references in blocks become edges between nodes, nodes that reach each other form a tangle, and
 * a tangle carries its shortest loop, its evidence and its enumerated loops. Expected lists are
 * compared in order, so sorting and traversal order are part of the contract here. The later tests
 * cover Go, where a folder is a node of its own and does not fold into its parent.
 */
#include "core/validation/circles.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/validation/test_models.h"

namespace vireloom::validation {
namespace {

using namespace testing;
using Names = std::vector<std::string>;

// Takes the start of each step and then the end of the last one, so a closed loop shows its first
// name twice: a → b, b → a gives a, b, a. An empty loop gives an empty list, since back() may not
// be called on it.
Names loop_names(const CycleList::Loop& loop) {
  Names names;
  for (const auto& step : loop) names.push_back(step.from);
  if (!loop.empty()) names.push_back(loop.back().to);
  return names;
}

// Package `p` whose top-level modules each reference the listed module paths.
BuildingBlock all_to_all(const std::string& name, const Names& modules) {
  std::vector<BuildingBlock> children;
  for (const auto& from : modules) {
    std::vector<DependencyReference> refs;
    for (const auto& to : modules) {
      // Leaving out the self reference gives n * (n - 1) references, one for each ordered pair:
      // three modules make six.
      if (to != from) refs.push_back(ref(name, to));
    }
    children.push_back(block(from, refs));
  }
  return package(name, children);
}

TEST(FindCircularDeps, EmptyWorkspacesHaveNoTangles) {
  // Nothing to search must give an empty result at both levels: no packages at all, and a package
  // without modules.
  EXPECT_TRUE(find_circular_deps(workspace({})).empty());
  EXPECT_TRUE(find_circular_deps(workspace({package("core", {})})).empty());
}

TEST(FindCircularDeps, TwoModulesReferencingEachOther) {
  // The two references carry different locations, so the evidence shows which statement stands
  // behind which step.
  auto ws = workspace({package(
      "core", {block("a", {ref("core", "b", "B", loc("core/a.ts", 3, "import b"))}),
               block("b", {ref("core", "a", "A", loc("core/b.ts", 7, "import a"))})})});
  auto found = find_circular_deps(ws);
  ASSERT_EQ(found.size(), 1u);
  const auto& t = found[0];
  // The cycle repeats its first node at the end to show that it closes, while members names each
  // node once.
  EXPECT_EQ(t.cycle, (Names{"core::a", "core::b", "core::a"}));
  EXPECT_EQ(t.members, (Names{"core::a", "core::b"}));
  EXPECT_EQ(t.package, "core");
  ASSERT_EQ(t.evidence.size(), 2u);
  EXPECT_EQ(t.evidence[0],
            (CycleEvidence{"core::a", "core::b", {loc("core/a.ts", 3, "import b")}}));
  EXPECT_EQ(t.evidence[1],
            (CycleEvidence{"core::b", "core::a", {loc("core/b.ts", 7, "import a")}}));
  ASSERT_EQ(t.deep_edges.size(), 2u);
  EXPECT_EQ(t.deep_edges[0].source, "core::a");
  EXPECT_EQ(t.deep_edges[0].target, "core::b");
  EXPECT_EQ(t.deep_edges[1].source, "core::b");
  // With a single loop in the tangle, the enumeration holds exactly the steps already given as
  // evidence.
  EXPECT_EQ(t.cycles, (std::vector<std::vector<CycleEvidence>>{t.evidence}));
  EXPECT_FALSE(t.cycles_truncated);
  EXPECT_EQ(t.display(), "core::a → core::b → core::a");
}

TEST(FindCircularDeps, DeeperEdgesAlreadyCoveredAreReportedOnceAtDepthOne) {
  // The modules a and b hold no references themselves. Those of x and y are lifted to a → b and b
  // → a at depth 1, and at depth 2 the same two references would only repeat that tangle.
  auto ws = workspace({package("core", {block("a", {}, {block("x", {ref("core", "b::y")})}),
                                        block("b", {}, {block("y", {ref("core", "a::x")})})})});
  auto found = find_circular_deps(ws);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].cycle, (Names{"core::a", "core::b", "core::a"}));
  ASSERT_EQ(found[0].deep_edges.size(), 2u);
  // Deep edges keep the full path of the referencing block and of its target, although the cycle
  // itself is given at depth 1.
  EXPECT_EQ(found[0].deep_edges[0].source, "core::a::x");
  EXPECT_EQ(found[0].deep_edges[0].target, "core::b::y");
  EXPECT_EQ(found[0].deep_edges[1].source, "core::b::y");
  EXPECT_EQ(found[0].deep_edges[1].target, "core::a::x");
}

TEST(FindCircularDeps, TangleInsideOneModuleIsFoundWhereItsModulesBecomeDistinct) {
  // At depth 1 both ends of each reference shorten to core::a, which is no edge between two nodes.
  // At depth 2 the ends are a::x and a::y, and the loop appears.
  auto ws = workspace({package(
      "core", {block("a", {}, {block("x", {ref("core", "a::y")}), block("y", {ref("core", "a::x")})})})});
  auto found = find_circular_deps(ws);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].members, (Names{"core::a::x", "core::a::y"}));
  EXPECT_EQ(found[0].cycle, (Names{"core::a::x", "core::a::y", "core::a::x"}));
}

TEST(FindCircularDeps, EachDepthReportsItsNewTanglesShallowestFirst) {
  // Depth 1: a ↔ b. Depth 2: a::x ↔ a::y is new; {a::z, b::w} only repeats
  // the depth-1 edges and is skipped.
  auto ws = workspace({package(
      "core", {block("a", {}, {block("x", {ref("core", "a::y")}), block("y", {ref("core", "a::x")}),
                               block("z", {ref("core", "b::w")})}),
               block("b", {}, {block("w", {ref("core", "a::z")})})})});
  auto found = find_circular_deps(ws);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].members, (Names{"core::a", "core::b"}));
  // The two are a::z → b::w and b::w → a::z. The references between x and y stay inside a, so they
  // are no evidence for the tangle of a and b.
  EXPECT_EQ(found[0].deep_edges.size(), 2u);
  EXPECT_EQ(found[1].members, (Names{"core::a::x", "core::a::y"}));
}

TEST(FindCircularDeps, ReferenceToMissingChildCountsOnlyAtShallowDepth) {
  // b → a::missing lifts to b → a at depth 1 (a tangle with a → b); at depth 2
  // it names no node, so the depth-2 tangle a::x ↔ ... does not form.
  auto ws = workspace({package("core", {block("a", {ref("core", "b")}, {block("x")}),
                                        block("b", {ref("core", "a::missing")})})});
  auto found = find_circular_deps(ws);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].members, (Names{"core::a", "core::b"}));
  ASSERT_EQ(found[0].deep_edges.size(), 2u);
  // The target is kept as the reference wrote it, even though no block has that path.
  EXPECT_EQ(found[0].deep_edges[1].target, "core::a::missing");
}

TEST(FindCircularDeps, ReferencesThatMakeNoEdge) {
  struct Case {
    const char* name;
    Workspace ws;
  };
  // In each case a reference that might seem to complete a loop has to be dropped: one without a
  // module path inside its own package, one to a package outside the workspace, one held by the
  // package block, and one from a module to itself.
  std::vector<Case> cases = {
      {"same package without module path",
       workspace({package("core", {block("a", {ref("core", std::nullopt)}),
                                   block("b", {ref("core", "a")})})})},
      {"external package", workspace({package("core", {block("a", {ref("lodash", "b")}),
                                                       block("b", {ref("core", "a")})})})},
      {"package block's own references",
       workspace({package("p", {block("a")}, {ref("q", std::nullopt)}),
                  package("q", {block("b", {ref("p", std::nullopt)})})})},
      {"self reference", workspace({package("core", {block("a", {ref("core", "a")})})})},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(find_circular_deps(c.ws).empty()) << c.name;
  }
}

TEST(FindCircularDeps, TangleBetweenPackagesCarriesLocationsInBlockPreOrder) {
  // Three references of p all become the edge p → q: those of a, of its child deep, and of b. The
  // one to q::m counts although q has no block m, because between packages just the package name
  // matters.
  auto ws = workspace(
      {package("p", {block("a", {ref("q", std::nullopt, "x", loc("p/a.ts", 1))},
                           {block("deep", {ref("q", "m", "y", loc("p/a/deep.ts", 2))})}),
                     block("b", {ref("q", std::nullopt, "z", loc("p/b.ts", 3))})}),
       package("q", {block("c", {ref("p", std::nullopt, "w", loc("q/c.ts", 4))})})});
  auto found = find_circular_deps(ws);
  ASSERT_EQ(found.size(), 1u);
  const auto& t = found[0];
  // No single package owns a tangle between packages, so the field stays empty.
  EXPECT_EQ(t.package, std::nullopt);
  EXPECT_EQ(t.cycle, (Names{"p", "q", "p"}));
  ASSERT_EQ(t.deep_edges.size(), 2u);
  EXPECT_EQ(t.deep_edges[0].source, "p");
  EXPECT_EQ(t.deep_edges[0].locations,
            (std::vector<SourceLocation>{loc("p/a.ts", 1), loc("p/a/deep.ts", 2), loc("p/b.ts", 3)}));
  EXPECT_EQ(t.deep_edges[1].locations, (std::vector<SourceLocation>{loc("q/c.ts", 4)}));
}

TEST(FindCircularDeps, TriangleEnumeratesEveryLoopFromItsSmallestMember) {
  // Three modules with all six edges hold three loops of two steps and two of three steps, one for
  // each direction round the triangle.
  auto found = find_circular_deps(workspace({all_to_all("p", {"a", "b", "c"})}));
  ASSERT_EQ(found.size(), 1u);
  // Three loops of two steps tie for shortest here, and the one with the smallest names is
  // expected.
  EXPECT_EQ(found[0].cycle, (Names{"p::a", "p::b", "p::a"}));
  std::vector<Names> loops;
  for (const auto& loop : found[0].cycles) loops.push_back(loop_names(loop));
  // Each loop is listed once, from its smallest member: b → c → a → b is missing because it is a →
  // b → c → a seen from b. From one start the order is depth first, so a → b closes back to a
  // before it goes on to c.
  EXPECT_EQ(loops, (std::vector<Names>{{"p::a", "p::b", "p::a"},
                                       {"p::a", "p::b", "p::c", "p::a"},
                                       {"p::a", "p::c", "p::a"},
                                       {"p::a", "p::c", "p::b", "p::a"},
                                       {"p::b", "p::c", "p::b"}}));
  EXPECT_FALSE(found[0].cycles_truncated);
}

TEST(FindCircularDeps, FigureEightIsOneTangleWithTwoLoops) {
  // Both loops pass through a, so b and c reach each other by way of a and all three are one
  // component. There is no edge between b and c, hence no third loop.
  auto ws = workspace({package("p", {block("a", {ref("p", "b"), ref("p", "c")}),
                                     block("b", {ref("p", "a")}), block("c", {ref("p", "a")})})});
  auto found = find_circular_deps(ws);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].members, (Names{"p::a", "p::b", "p::c"}));
  ASSERT_EQ(found[0].cycles.size(), 2u);
  EXPECT_EQ(loop_names(found[0].cycles[1]), (Names{"p::a", "p::c", "p::a"}));
}

TEST(FindCircularDeps, EnumerationStopsAtFiftyLoops) {
  auto four = find_circular_deps(workspace({all_to_all("p", {"a", "b", "c", "d"})}));
  ASSERT_EQ(four.size(), 1u);
  // Four fully connected nodes have 6 loops of two steps, 8 of three and 6 of four, 20 in all,
  // which stays below the cap.
  EXPECT_EQ(four[0].cycles.size(), 20u);
  EXPECT_FALSE(four[0].cycles_truncated);

  auto five = find_circular_deps(workspace({all_to_all("p", {"a", "b", "c", "d", "e"})}));
  ASSERT_EQ(five.size(), 1u);
  // Five nodes would have 10 + 20 + 30 + 24 = 84 loops, so the list ends at 50 and the flag tells
  // the reader that it is not complete.
  EXPECT_EQ(five[0].cycles.size(), 50u);
  EXPECT_TRUE(five[0].cycles_truncated);
}

// A ring of n nodes r00000 → r00001 → … → back to the first.
DependencyGraph ring(std::size_t n) {
  DependencyGraph graph;
  auto name = [](std::size_t i) {
    std::string digits = std::to_string(i);
    // Padding to six digits makes byte order equal to number order, so node 2 sorts before node
    // 10. An index of seven digits would make the unsigned subtraction wrap, so n may not exceed
    // 1,000,000.
    return "r" + std::string(6 - digits.size(), '0') + digits;
  };
  for (std::size_t i = 0; i < n; ++i) {
    graph.nodes.insert(name(i));
    // The modulo sends the last node back to node 0, which closes the ring. The edges carry no
    // locations, as just the shape matters.
    graph.edges[name(i)].push_back(DependencyEdge{name((i + 1) % n), {}});
  }
  return graph;
}

TEST(EnumerateCycles, StepLimitBoundsTheSearchAndDeepGraphsNeedNoDeepStack) {
  // Closing the ring of 199,999 takes exactly the allowed examinations: the
  // loop is recorded, and the next start's first examination sets the flag.
  DependencyGraph at_limit = ring(199'999);
  // The node set is sorted, so the members are handed over in ascending order and the search
  // starts from node 0.
  std::vector<std::string> members(at_limit.nodes.begin(), at_limit.nodes.end());
  auto enumerated = enumerate_cycles(at_limit, members);
  EXPECT_EQ(enumerated.loops.size(), 1u);
  EXPECT_TRUE(enumerated.truncated);

  // One node more and the ring cannot be closed within the limit.
  DependencyGraph over = ring(200'000);
  members.assign(over.nodes.begin(), over.nodes.end());
  // The component is complete only after the search has gone down through all 200,000 nodes. With
  // one call frame for each node this could exhaust the stack.
  auto components = tarjan_sccs(over, over.nodes);
  ASSERT_EQ(components.size(), 1u);
  EXPECT_EQ(components[0].size(), 200'000u);
  enumerated = enumerate_cycles(over, members);
  EXPECT_TRUE(enumerated.loops.empty());
  EXPECT_TRUE(enumerated.truncated);
  // The shortest loop is found even where the enumeration gave up, so a tangle of this size can
  // still be shown with a cycle: 200,000 nodes plus the repeated first one.
  EXPECT_EQ(shortest_cycle(over, members).size(), 200'001u);
}

TEST(TarjanSccs, ComponentsComeInCompletionOrderEachAscending) {
  DependencyGraph graph;
  graph.nodes = {"a", "b", "c", "d"};
  // The name "outside" is not in the node set, so the edge to it must be passed over and must not
  // produce a component of its own.
  graph.edges["a"] = {{"c", {}}, {"outside", {}}};
  graph.edges["c"] = {{"b", {}}};
  graph.edges["b"] = {{"c", {}}, {"b", {}}};
  auto components = tarjan_sccs(graph, graph.nodes);
  // The search starts at a and goes to c and b, which finish first, then a, and d last. Inside the
  // component b stands before c although c was entered first. The edge from b to itself changes
  // nothing.
  EXPECT_EQ(components, (std::vector<Names>{{"b", "c"}, {"a"}, {"d"}}));

  // Byte order: the UTF-8 lead byte of "é" sorts after every ASCII letter.
  DependencyGraph unicode;
  unicode.nodes = {"\u00e9", "z", "Z"};
  // Without edges each node completes as soon as it is visited, so the result shows the plain
  // order of the node set.
  EXPECT_EQ(tarjan_sccs(unicode, unicode.nodes),
            (std::vector<Names>{{"Z"}, {"z"}, {"\u00e9"}}));
}

TEST(FindCircularDeps, PackageTanglesComeAfterEveryPackagesModuleTangles) {
  auto p = all_to_all("p", {"a", "b"});
  // Each package keeps its own tangle of two modules, and its first module also refers to the
  // other package. That adds a third tangle, p ↔ q, at package level.
  p.children[0].dependencies.push_back(ref("q", std::nullopt));
  auto q = all_to_all("q", {"c", "d"});
  q.children[0].dependencies.push_back(ref("p", std::nullopt));
  auto found = find_circular_deps(workspace({p, q}));
  ASSERT_EQ(found.size(), 3u);
  // The package tangle comes last, not beside the packages it joins: first p's modules, then q's,
  // then the entry without a package.
  EXPECT_EQ(found[0].package, "p");
  EXPECT_EQ(found[1].package, "q");
  EXPECT_EQ(found[2].package, std::nullopt);
}

TEST(FindCircularDeps, SameNamedSiblingBlocksKeepEveryBlocksEdges) {
  // foo.ts and foo.js both become the node core::foo; the loop runs through
  // the first one's edge, which a later sibling must not overwrite.
  auto ws = workspace({package(
      "core", {block("foo", {ref("core", "bar", "B", loc("core/foo.ts", 1))}),
               block("foo", {ref("core", "baz", "Z", loc("core/foo.js", 2))}),
               block("bar", {ref("core", "foo", "F", loc("core/bar.ts", 3))})})});
  auto found = find_circular_deps(ws);
  ASSERT_EQ(found.size(), 1u);
  // The loop starts at bar, the smaller name, although foo stands first in the tree. The reference
  // to baz makes no edge, because no block has that name.
  EXPECT_EQ(found[0].cycle, (Names{"core::bar", "core::foo", "core::bar"}));
  // The second step is foo → bar. It may carry the location from foo.ts alone, since the statement
  // in foo.js refers to something else.
  EXPECT_EQ(found[0].evidence[1].locations, (std::vector<SourceLocation>{loc("core/foo.ts", 1)}));
}

TEST(FindCircularDeps, PackageNamesMatchWithDashAndUnderscoreAlike) {
  // The reference writes other_pkg while the package is called other-pkg. Both must meet in one
  // node, which is shown with the spelling of the package.
  auto ws = workspace({package("app", {block("a", {ref("other_pkg", std::nullopt)})}),
                       package("other-pkg", {block("b", {ref("app", std::nullopt)})})});
  auto found = find_circular_deps(ws);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].cycle, (Names{"app", "other-pkg", "app"}));
}

TEST(FindCircularDeps, BlockNamesWithColonsCollapseIntoTheirParents) {
  // The child ":x" of a is the node p::a:::x, which lies inside p::a.
  auto ws = workspace({package("p", {block("a", {}, {block(":x", {ref("p", "b")})}),
                                     block("b", {ref("p", "a")})})});
  auto found = find_circular_deps(ws);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].cycle, (Names{"p::a", "p::b", "p::a"}));
  ASSERT_EQ(found[0].deep_edges.size(), 2u);
  // Joining p::a and ":x" with "::" gives three colons in a row. Split from the left the pieces
  // are p, a and ":x", so at depth 1 the node is p::a.
  EXPECT_EQ(found[0].deep_edges[0].source, "p::a:::x");
}

TEST(FindCircularDeps, BlocksNamedByTheirWholePathFormTheNodesTheirReferencesName) {
  // Module blocks that spell their path below the package ("orders::api::views"
  // inside "orders::api" inside "orders"), as same-package references name them.
  auto tree = [](std::vector<DependencyReference> views, std::vector<DependencyReference> models) {
    // The child orders::api of orders must become shop::orders::api, not
    // shop::orders::orders::api, or the references written as orders::api::models would find no
    // node.
    return package("shop", {block("orders", {},
                                  {block("orders::api", {},
                                         {block("orders::api::views", std::move(views)),
                                          block("orders::api::models", std::move(models))})})});
  };
  auto found = find_circular_deps(workspace(
      {tree({ref("shop", "orders::api::models")}, {ref("shop", "orders::api::views")})}));
  ASSERT_EQ(found.size(), 1u);
  // The loop begins at models, which sorts before views, even though the views block comes first
  // in the tree.
  EXPECT_EQ(found[0].cycle, (Names{"shop::orders::api::models", "shop::orders::api::views",
                                   "shop::orders::api::models"}));
  EXPECT_EQ(found[0].package, "shop");
  // With the reference in one direction only there is no loop, so the shared parents orders and
  // orders::api must not link the two modules.
  EXPECT_TRUE(find_circular_deps(workspace({tree({ref("shop", "orders::api::models")}, {})})).empty());

  // A name with "::" that does not begin with its parent's path is a segment
  // like any other.
  auto segment = workspace({package("p", {block("a", {}, {block("x::y", {ref("p", "b")})}),
                                          block("b", {ref("p", "a::x::y")})})});
  found = find_circular_deps(segment);
  ASSERT_EQ(found.size(), 1u);
  // The name x::y does not begin with a, so its node is p::a::x::y, the path that b refers to. At
  // depth 1 this shortens to p::a and closes the loop with b.
  EXPECT_EQ(found[0].members, (Names{"p::a", "p::b"}));
  ASSERT_EQ(found[0].deep_edges.size(), 2u);
  EXPECT_EQ(found[0].deep_edges[0].source, "p::a::x::y");
}

TEST(FindCircularDeps, PythonModulesBelowADirectoryNamedLikeThePackageAnswerItsReferences) {
  // Scanned from the directory above its import directory, the package "shop"
  // holds its modules below the block "shop", while its references name them
  // from the package down ("orders::b").
  auto flat = [](Language language) {
    // The module tests::t refers into the loop, but nothing refers back to it, so it must stay out
    // of the tangle.
    BuildingBlock p = package(
        "shop", {block("shop", {},
                       {block("shop::orders", {},
                              {block("shop::orders::a",
                                     {ref("shop", "orders::b", "x", loc("shop/orders/a.py", 1, "import b")),
                                      ref("shop", "shop::orders::b", "y", loc("shop/orders/a.py", 2, "import b"))}),
                               block("shop::orders::b", {ref("shop", "orders::a")})})}),
                 block("tests", {}, {block("tests::t", {ref("shop", "orders::a")})})});
    // The two runs differ only in the language of the package block, so that alone decides how the
    // inner "shop" directory is named.
    p.language = language;
    return p;
  };
  auto found = find_circular_deps(workspace({flat(Language::Python)}));
  ASSERT_EQ(found.size(), 1u);
  // The directory named like the package is the package: its modules are
  // named as the package's imports name them.
  EXPECT_EQ(found[0].cycle, (Names{"shop::orders::a", "shop::orders::b", "shop::orders::a"}));
  // "shop::orders::b" below the package names a module shop.shop.orders.b,
  // which does not exist: only the first statement is behind the edge.
  ASSERT_EQ(found[0].evidence.size(), 2u);
  EXPECT_EQ(found[0].evidence[0].locations,
            (std::vector<SourceLocation>{loc("shop/orders/a.py", 1, "import b")}));
  // Other languages name their modules from the package down already.
  EXPECT_TRUE(find_circular_deps(workspace({flat(Language::JavaScript)})).empty());
}

TEST(VisibleAncestor, KeepsDepthPlusOnePieces) {
  // The depth counts the pieces kept below the package: depth 1 keeps core and one more, depth 2
  // keeps core and two more.
  EXPECT_EQ(visible_ancestor("core::api::v1::dto", "core", 1), "core::api");
  EXPECT_EQ(visible_ancestor("core::api::v1::dto", "core", 2), "core::api::v1");
  // A path with fewer pieces than the depth allows comes back whole.
  EXPECT_EQ(visible_ancestor("core::util", "core", 3), "core::util");
  EXPECT_EQ(parent_path("a::b::c"), "a::b");
  EXPECT_EQ(parent_path("a"), std::nullopt);
  // Pieces are split from the left: "a:::b" is "a" and ":b".
  EXPECT_EQ(parent_path("a:::b"), "a");
  // The pieces are "a", an empty one and "b", so the parent is "a" joined with the empty piece,
  // which leaves "a::".
  EXPECT_EQ(parent_path("a::::b"), "a::");
  EXPECT_EQ(visible_ancestor("p::a:::b", "p", 1), "p::a");
  EXPECT_EQ(visible_ancestor("p::a:::b", "p", 2), "p::a:::b");
}

TEST(PathStartsWith, ComparesWholePiecesWithDashesAsUnderscores) {
  struct Case {
    const char* path;
    const char* prefix;
    bool expected;
  };
  // An empty prefix is one empty piece, not a prefix of everything. It matches "" and "::x", whose
  // first piece is empty, but not "app".
  for (const auto& c : std::vector<Case>{{"app::net", "app", true},
                                         {"app::net", "app::net", true},
                                         {"my-app::net", "my_app", true},
                                         {"app::net", "ap", false},
                                         {"app::net", "app::ne", false},
                                         {"app", "app::net", false},
                                         {"", "", true},
                                         {"app", "", false},
                                         {"::x", "", true}}) {
    EXPECT_EQ(path_starts_with(c.path, c.prefix), c.expected) << c.path << " / " << c.prefix;
  }
}

TEST(WouldCreateCycle, AnswersWithTheClosingPath) {
  // The existing edges are p::b::x → p::c, p::c → p::a (written twice) and q::m → p. References
  // held by a child count for its parent, so p::b also leads to p::c.
  auto chain = workspace({package("p", {block("a"), block("b", {}, {block("x", {ref("p", "c")})}),
                                        block("c", {ref("p", "a"), ref("p", "a")})}),
                          package("q", {block("m", {ref("p", std::nullopt)})})});
  struct Case {
    const char* from;
    const char* to;
    CycleVerdict expected;
  };
  // The answer is a path over existing edges from the proposed target back to the source. For p::a
  // → p::b that is b → c → a. Equal names, with dash and underscore alike, close at once, even
  // when the workspace does not hold them. A place and its own parent make no cycle, and a source
  // without a block, such as p::a::deep, is reached through p::a.
  std::vector<Case> cases = {
      {"my-lib::core", "my_lib::core", {true, {"my_lib::core"}}},
      {"p::a", "p::b", {true, {"p::b", "p::c", "p::a"}}},
      {"p::a", "p::c", {true, {"p::c", "p::a"}}},
      {"p::b", "p::a", {false, {}}},
      {"p::a", "q", {true, {"q", "p"}}},
      {"p::a::deep", "p::c", {true, {"p::c", "p::a"}}},
      {"p::b::x", "p::b", {false, {}}},
      {"p::c", "nothing", {false, {}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(would_create_cycle(chain, c.from, c.to), c.expected) << c.from << " -> " << c.to;
  }
  // Two different names in an empty workspace have no path between them, so the new edge closes
  // nothing.
  EXPECT_EQ(would_create_cycle(workspace({}), "a", "b"), (CycleVerdict{false, {}}));
}

TEST(BuildDependencyEdges, OneEdgePerQualifyingReferenceInBlockPreOrder) {
  auto ws = workspace({package("p", {block("a", {ref("p", "b"), ref("p", "b"), ref("p", std::nullopt),
                                                 ref("q", "m"), ref("lodash", std::nullopt)},
                                           {block("x", {ref("q", std::nullopt)})})},
                               {ref("q", std::nullopt)}),
                       package("q", {})});
  // The repeated reference gives two edges, since duplicates are kept. The reference to p without
  // a path, the one to lodash and the one held by the package block give none. A target without a
  // path is the package itself, and q::m is kept although q has no such block.
  EXPECT_EQ(build_dependency_edges(ws),
            (std::vector<PlaceEdge>{{"p::a", "p::b"}, {"p::a", "p::b"}, {"p::a", "q::m"},
                                    {"p::a::x", "q"}}));
}

TEST(BuildDependencyEdges, BlocksNamedByTheirWholePathAreNotPrefixedTwice) {
  auto ws = workspace({package(
      "shop", {block("orders", {}, {block("orders::views", {ref("shop", "orders::models")})})})});
  // Both ends must have the form package plus path. Putting the parent's name in front again would
  // give shop::orders::orders::views.
  EXPECT_EQ(build_dependency_edges(ws),
            (std::vector<PlaceEdge>{{"shop::orders::views", "shop::orders::models"}}));
}

// Package `m`, shaped as Go scans it: metric/exemplar.go beside the folder
// metric/exemplar/ (metric → internal → exemplar, no loop); the tests of q,
// inside q, import p, which imports q (Go refuses that loop); r's external
// test package imports s, which imports r, and the tests of t and u import
// each other (Go accepts both).
Workspace go_module() {
  // Two siblings share the path m::metric::exemplar: a file that belongs to the folder metric, and
  // a folder of its own that holds e. The Go tests below rely on this double meaning. The external
  // test package r_test is a block beside r, while q_test, t_test and u_test are files inside
  // their folders.
  return workspace({as_go(package(
      "m", {block("metric", {},
                  {go_file("exemplar", {ref("m", "metric::internal")}), block("exemplar", {}, {go_file("e")}),
                   block("internal", {}, {go_file("i", {ref("m", "metric::exemplar")})})}),
            block("p", {}, {go_file("p", {ref("m", "q")})}),
            block("q", {}, {go_file("q"), go_file("q_test", {ref("m", "p")})}),
            block("r", {}, {go_file("r")}), block("r_test", {}, {go_file("r_test", {ref("m", "s")})}),
            block("s", {}, {go_file("s", {ref("m", "r")})}),
            block("t", {}, {go_file("t"), go_file("t_test", {ref("m", "u")})}),
            block("u", {}, {go_file("u"), go_file("u_test", {ref("m", "t")})})}))});
}

TEST(GoFolders, EachFolderIsANodeOfItsOwn) {
  const auto found = find_circular_deps(go_module());
  ASSERT_EQ(found.size(), 1u);
  // The step p → q comes from the ordinary file p, and only q → p comes from a test. Between t and
  // u both directions come from tests, so that pair is not reported.
  EXPECT_EQ(found[0].cycle, (Names{"m::p", "m::q", "m::p"}));
  EXPECT_EQ(found[0].members, (Names{"m::p", "m::q"}));
  ASSERT_EQ(found[0].deep_edges.size(), 2u);
  // A source is named down to its file, while a target is the folder, because a Go import names a
  // folder.
  EXPECT_EQ(found[0].deep_edges[0].source, "m::p::p");
  EXPECT_EQ(found[0].deep_edges[0].target, "m::q");
  EXPECT_EQ(found[0].deep_edges[1].source, "m::q::q_test");
  EXPECT_EQ(found[0].deep_edges[1].target, "m::p");
  EXPECT_EQ(count_circular_deps(go_module()), 1u);

  // The same blocks in another language fold into their parents at each
  // depth: metric's exemplar file and folder are one node there.
  Workspace folded = go_module();
  // A lambda cannot call itself by name, so it receives itself as an argument. The language has to
  // change on each block down the tree, not just on the root.
  const auto to_javascript = [](auto&& self, BuildingBlock& b) -> void {
    b.language = Language::JavaScript;
    for (auto& child : b.children) self(self, child);
  };
  to_javascript(to_javascript, folded.roots[0]);
  // The three are p ↔ q and t ↔ u at depth 1, where test files count like others, and
  // metric::exemplar ↔ metric::internal at depth 2.
  EXPECT_EQ(find_circular_deps(folded).size(), 3u);
}

TEST(GoFolders, WouldCreateCycleComparesFoldersOnly) {
  const Workspace ws = go_module();
  struct Case {
    std::string from;
    std::string to;
    Names closing;  // empty: safe
  };
  // The closing path names folders, also when the source is a file: m::r::r → m::s gives m::s,
  // m::r. For exemplar → metric the path runs through exemplar.go, which makes metric import
  // internal, and internal imports the folder exemplar.
  const std::vector<Case> cases = {
      // exemplar (the folder) imports nothing; exemplar.go is metric's.
      {"m::metric::internal", "m::metric::exemplar", {}},
      {"m::metric::exemplar", "m::metric", {"m::metric", "m::metric::internal", "m::metric::exemplar"}},
      {"m::metric::exemplar::e", "m::metric::internal", {"m::metric::internal", "m::metric::exemplar"}},
      // s imports r, not the folder above it nor a sub-folder.
      {"m::r_test", "m::s", {}},
      {"m::r::r", "m::s", {"m::s", "m::r"}},
      // A file not written yet in a folder belongs to it.
      {"m::r::new", "m::s", {"m::s", "m::r"}},
      {"m::q", "m::p", {"m::p", "m::q"}},
  };
  for (const Case& c : cases) {
    const CycleVerdict verdict = would_create_cycle(ws, c.from, c.to);
    EXPECT_EQ(verdict.creates_cycle, !c.closing.empty()) << c.from << " → " << c.to;
    EXPECT_EQ(verdict.closing_path, c.closing) << c.from << " → " << c.to;
  }
}

TEST(GoFolders, PlaceScopeHoldsAFoldersOwnFilesOnly) {
  Workspace ws = go_module();
  // The JavaScript package is added before the scope is built, so that one scope has to answer by
  // both rules.
  ws.roots.push_back(package("js", {block("a", {}, {block("b")})}));
  const PlaceScope scope(ws);
  // As a source, m::metric::exemplar means the file exemplar.go, which lies in metric and not in
  // the folder of the same name.
  EXPECT_TRUE(scope.holds_source("m::metric", "m::metric::exemplar"));
  EXPECT_FALSE(scope.holds_source("m::metric::exemplar", "m::metric::exemplar"));
  EXPECT_FALSE(scope.holds_source("m::metric", "m::metric::internal::i"));
  // The module m has no root files, so its name covers all of its folders.
  EXPECT_TRUE(scope.holds_source("m", "m::metric::internal::i"));
  EXPECT_TRUE(scope.holds_source("m::q", "m::q::q_test"));
  // As a place the same name means the folder, and a folder does not hold its sub-folders. In the
  // next line r_test merely begins with the same letters as r.
  EXPECT_FALSE(scope.holds_place("m::metric", "m::metric::exemplar"));
  EXPECT_FALSE(scope.holds_place("m::r", "m::r_test"));
  EXPECT_TRUE(scope.holds_place("m::r", "m::r::r"));
  EXPECT_TRUE(scope.holds_place("m::r", "m::r::unknown"));
  EXPECT_TRUE(scope.holds_place("js::a", "js::a::b"));
  EXPECT_TRUE(scope.holds_source("js::a", "js::a::b"));
  // The list skips m::metric, because the file i belongs to internal alone. In the JavaScript
  // package below, each ancestor holds the source.
  EXPECT_EQ(scope.places_holding_source("m::metric::internal::i"),
            (Names{"m", "m::metric::internal", "m::metric::internal::i"}));
  EXPECT_EQ(scope.places_holding_source("js::a::b"), (Names{"js", "js::a", "js::a::b"}));
}

// Two Go modules. lib's own folder holds lib.go (the root files' block, named
// and placed like the module), which imports lib/codec; lib/v1 imports the
// module path, so lib's root package. app/cmd imports lib and lib/v1, and
// lib/codec imports app/cmd: a loop through both modules' folders.
Workspace go_modules() {
  BuildingBlock root_files = block("lib", {}, {go_file("lib", {ref("lib", "codec", "codec", loc("lib.go", 3))})});
  // The path equal to the module name places these files in the module's own folder. Without it
  // the block could be taken for a sub-folder called lib.
  root_files.path = "lib";
  return workspace(
      {as_go(package("lib", {std::move(root_files), block("codec", {}, {go_file("codec", {ref("app", "cmd")})}),
                             block("v1", {}, {go_file("v1", {ref("lib", std::nullopt)})})})),
       as_go(package("app", {block("cmd", {}, {go_file("cmd", {ref("lib", std::nullopt), ref("lib", "v1")})})}))});
}

TEST(GoFolders, TheGoPackageGraphSpansModulesAndNamesRootPackagesByTheirModule) {
  const DependencyGraph graph = go_package_graph(go_modules());
  // The root files appear as lib, not as lib::lib. The module app has no root files, so there is
  // no node app.
  EXPECT_EQ(graph.nodes, (std::set<std::string>{"app::cmd", "lib", "lib::codec", "lib::v1"}));
  std::vector<std::pair<std::string, std::string>> edges;
  for (const auto& [from, out] : graph.edges) {
    for (const DependencyEdge& edge : out) edges.emplace_back(from, edge.target);
  }
  // Sorting makes the comparison independent of the order in which a node lists its edges.
  std::sort(edges.begin(), edges.end());
  EXPECT_EQ(edges, (std::vector<std::pair<std::string, std::string>>{
                       {"app::cmd", "lib"}, {"app::cmd", "lib::v1"}, {"lib", "lib::codec"},
                       {"lib::codec", "app::cmd"}, {"lib::v1", "lib"}}));
  EXPECT_EQ(graph.edges.at("lib").front().locations, (std::vector<SourceLocation>{loc("lib.go", 3)}));
  // A workspace without Go packages gives an empty graph, not one with JavaScript nodes in it.
  EXPECT_TRUE(go_package_graph(workspace({package("js", {block("a")})})).nodes.empty());

  // The loop runs through both modules: one tangle between packages, named
  // by its folders.
  const auto found = find_circular_deps(go_modules());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].package, std::nullopt);
  EXPECT_EQ(found[0].members, (Names{"app::cmd", "lib", "lib::codec", "lib::v1"}));
  // The shortest loop has three steps and leaves out lib::v1. That folder is still a member,
  // through the longer way app::cmd → lib::v1 → lib.
  EXPECT_EQ(found[0].cycle, (Names{"app::cmd", "lib", "lib::codec", "app::cmd"}));
  EXPECT_EQ(count_circular_deps(go_modules()), 1u);
  EXPECT_EQ(detect_cross_package_circular_dependencies(go_modules(), go_modules().package_names()).size(), 1u);
}

TEST(GoFolders, AModulesNameIsItsRootPackage) {
  const Workspace ws = go_modules();
  const PlaceScope scope(ws);
  EXPECT_TRUE(scope.holds_source("lib", "lib::lib"));
  // Since lib has root files, its name means just that root package, so the files of lib/v1 are
  // not part of it.
  EXPECT_FALSE(scope.holds_source("lib", "lib::v1::v1"));
  EXPECT_FALSE(scope.holds_place("lib", "lib::codec"));
  EXPECT_TRUE(scope.holds_place("lib", "lib::lib"));
  // The list starts at lib::v1 and does not contain lib, in contrast to m above, which has no root
  // files.
  EXPECT_EQ(scope.places_holding_source("lib::v1::v1"), (Names{"lib::v1", "lib::v1::v1"}));
  // Without root files a module holds all of its folders.
  EXPECT_TRUE(scope.holds_source("app", "app::cmd::cmd"));

  // The existing way back is codec → app::cmd → v1, across both modules. The reverse question
  // below uses v1 → lib → codec, where lib is the root package.
  EXPECT_EQ(would_create_cycle(ws, "lib::v1", "lib::codec").closing_path,
            (Names{"lib::codec", "app::cmd", "lib::v1"}));
  EXPECT_EQ(would_create_cycle(ws, "lib::codec", "lib::v1").closing_path,
            (Names{"lib::v1", "lib", "lib::codec"}));
}

}  // namespace
}  // namespace vireloom::validation
