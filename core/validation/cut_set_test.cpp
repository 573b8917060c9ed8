/*
 * Pins down the order in which suggest_cuts picks edges and the point at which it stops. Small
 * builders turn loops of edges into tangles, and one table pairs such a tangle with the exact list
 * of cuts it should give. A single loop over the table compares the two lists position by
 * position, so a change in ranking shows up as a mismatch under the case's name.
 */
#include "core/validation/cut_set.h"

#include <gtest/gtest.h>

#include "core/validation/test_models.h"

namespace vireloom::validation {
namespace {

using namespace testing;

CycleEvidence edge(std::string from, std::string to, std::size_t references) {
  std::vector<SourceLocation> locations;
  for (std::size_t i = 0; i < references; ++i) locations.push_back(loc(from + ".ts", i + 1));
  return CycleEvidence{std::move(from), std::move(to), std::move(locations)};
}

CircularDependency with_loops(std::vector<std::vector<CycleEvidence>> loops) {
  CircularDependency tangle;
  tangle.cycles = std::move(loops);
  return tangle;
}

struct Expected {
  std::string from;
  std::string to;
  std::uint64_t loops_broken;
  std::uint64_t reference_count;
};

TEST(SuggestCuts, RankingAndTieBreaks) {
  struct Case {
    const char* name;
    CircularDependency tangle;
    std::vector<Expected> cuts;
  };
  // Where a → b lies on both loops, one cut breaks 2 and leaves nothing for a second pick. In the
  // last case the empty loop is left over, but it offers no edge to choose, so the list ends after
  // one cut.
  std::vector<Case> cases = {
      {"equal counts: fewer references wins",
       with_loops({{edge("a", "b", 3), edge("b", "a", 1)}}),
       {{"b", "a", 1, 1}}},
      {"equal counts and references: smaller from wins",
       with_loops({{edge("b", "a", 1), edge("a", "b", 1)}}),
       {{"a", "b", 1, 1}}},
      {"equal from: smaller to wins",
       with_loops({{edge("a", "c", 1), edge("c", "a", 2)}, {edge("a", "b", 1), edge("b", "a", 2)}}),
       {{"a", "b", 1, 1}, {"a", "c", 1, 1}}},
      {"edge on most loops first", with_loops({{edge("a", "b", 1), edge("b", "a", 1)},
                                               {edge("a", "b", 1), edge("b", "c", 1),
                                                edge("c", "a", 1)}}),
       {{"a", "b", 2, 1}}},
      {"disjoint loops one pass each",
       with_loops({{edge("c", "d", 1), edge("d", "c", 1)}, {edge("a", "b", 1), edge("b", "a", 1)}}),
       {{"a", "b", 1, 1}, {"c", "d", 1, 1}}},
      {"same ends stored twice: the first met gives the statements",
       with_loops({{edge("a", "b", 2), edge("b", "a", 3)},
                   {edge("a", "b", 1), edge("b", "c", 3), edge("c", "a", 3)}}),
       {{"a", "b", 2, 2}}},
      {"same ends stored twice, other loop first",
       with_loops({{edge("a", "b", 1), edge("b", "c", 3), edge("c", "a", 3)},
                   {edge("a", "b", 2), edge("b", "a", 3)}}),
       {{"a", "b", 2, 1}}},
      {"no loops", with_loops({}), {}},
      {"loops without evidence stop the process",
       with_loops({{}, {edge("a", "b", 0), edge("b", "a", 1)}}), {{"a", "b", 1, 0}}},
  };
  for (const auto& c : cases) {
    auto cuts = suggest_cuts(c.tangle);
    // An ASSERT because the loop below indexes both lists with the same `i`: on a size mismatch
    // the test ends here instead of reading past the shorter list.
    ASSERT_EQ(cuts.size(), c.cuts.size()) << c.name;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
      EXPECT_EQ(cuts[i].from, c.cuts[i].from) << c.name;
      EXPECT_EQ(cuts[i].to, c.cuts[i].to) << c.name;
      EXPECT_EQ(cuts[i].loops_broken, c.cuts[i].loops_broken) << c.name;
      EXPECT_EQ(cuts[i].reference_count, c.cuts[i].reference_count) << c.name;
      EXPECT_EQ(cuts[i].locations.size(), cuts[i].reference_count) << c.name;
    }
  }
}

}  // namespace
}  // namespace vireloom::validation
