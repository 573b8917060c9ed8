/*
 * Checks pattern splitting, matching of one name, matching of whole paths, and a search over a
 * scratch directory tree. The matching tests are tables whose rows run through EXPECT with the
 * row's text streamed in, so one failing row neither hides the others nor stays anonymous.
 * Patterns and paths are split by the same function, and the views it returns point into string
 * literals, which outlive every vector here. The last test records what the search asks its filter
 * about, to check where it went as well as what it found.
 */
#include "scanner/path_glob.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/contract.h"
#include "scanner/testing/test_support.h"

namespace vireloom::scanner::path_glob {
namespace {

std::vector<std::string_view> names(std::string_view path) { return segments(path); }

TEST(PathGlob, SegmentsDropDotsAndEmptyPartsAndTakeBackParentSteps) {
  EXPECT_EQ(segments("./packages//*/"), (std::vector<std::string_view>{"packages", "*"}));
  // ".." takes back "b", the last segment kept, and the final "." adds nothing, which leaves "a"
  // and "c".
  EXPECT_EQ(segments("a/b/../c/."), (std::vector<std::string_view>{"a", "c"}));
  EXPECT_EQ(segments("."), std::vector<std::string_view>{});
  // The splitting loop still runs once for empty text, but the one empty segment it sees is
  // dropped.
  EXPECT_EQ(segments(""), std::vector<std::string_view>{});
}

TEST(PathGlob, NamesAgainstOneSegment) {
  struct Case {
    std::string_view segment;
    std::string_view name;
    bool classes;
    bool expected;
  };
  // In "a*b*c" against "aXbYbZc" the second star first takes nothing, then grows over "Y", "b" and
  // "Z" until "c" fits. In "[]]" the search for the closing bracket starts one character into the
  // set, so the first "]" is a member.
  const Case cases[] = {
      {"app-*", "app-core", false, true},
      {"app-*", "app-", false, true},
      {"app-*", "apps", false, false},
      {"*-demo", "nuxt-demo", false, true},
      {"a*b*c", "aXbYbZc", false, true},
      {"?", "x", false, true},
      {"?", "xy", false, false},
      {"b?", "b1", false, true},
      // "?" takes one character, not one byte.
      {"caf?", "café", false, true},
      {"[ab]", "a", true, true},
      {"[ab]", "c", true, false},
      {"[a-c]x", "bx", true, true},
      {"[!ab]*", "old", true, true},
      {"[!ab]*", "a1", true, false},
      {"[]]", "]", true, true},
      // Without classes, or unclosed, "[" is an ordinary character.
      {"[ab]", "a", false, false},
      {"[ab]", "[ab]", false, true},
      {"[ab", "[ab", true, true},
      // A wildcard sweeps up no hidden name; a segment starting with "." can.
      {"*", ".test", false, false},
      {"?test", ".test", false, false},
      {".*", ".test", false, true},
      {".*", "test", false, false},
      {".test", ".test", false, true},
      {"plain", "plain", false, true},
      {"plain", "Plain", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name_matches(c.segment, c.name, Syntax{.classes = c.classes}), c.expected)
        << c.segment << " against " << c.name;
  }
  // The answer depends on the syntax: without classes "[ab]" is no wildcard, so name_matches
  // compares it as plain text.
  EXPECT_TRUE(is_wildcard("b?"));
  EXPECT_FALSE(is_wildcard("[ab]"));
  EXPECT_TRUE(is_wildcard("[ab]", {.classes = true}));
}

TEST(PathGlob, PathsSegmentBySegment) {
  // One pattern and path with three answers: the path itself matches, some leading part of the
  // path matches the whole pattern, or the whole path matches some leading part of the pattern.
  struct Case {
    std::string_view pattern;
    std::string_view path;
    bool matches;
    bool matches_or_parent;
    bool may_match_below;
  };
  const Case cases[] = {
      {"packages/*/*", "packages/core/db", true, true, true},
      {"packages/*/*", "packages/core", false, false, true},
      {"packages/*/*", "packages/core/db/x", false, true, false},
      {"packages/*/*", "apps/core", false, false, false},
      {"examples/vue/nuxt*", "examples/vue/nuxt-demo", true, true, true},
      {"examples/vue/nuxt*", "examples/vue/nuxt-demo/sub", false, true, false},
      {"examples/vue/nuxt*", "examples/vue/basic", false, false, false},
      {"**/test/**", "a/b/test", true, true, true},
      {"**/test/**", "a/test/b/c", true, true, true},
      {"**/test/**", "a/b", false, false, true},
      {"**", "", true, true, true},
      {"apps/**/web", "apps/web", true, true, true},
      {"apps/**/web", "apps/one/two/web", true, true, true},
      // "**" takes no hidden folder; a segment of its own names one.
      {"apps/**/web", "apps/.cache/web", false, false, false},
      {"apps/**/.cache/web", "apps/x/.cache/web", true, true, true},
      {"examples/.*/*", "examples/.test/ssg", true, true, true},
      {"examples/*/*", "examples/.test/ssg", false, false, false},
  };
  for (const Case& c : cases) {
    const std::vector<std::string_view> pattern = segments(c.pattern);
    const std::vector<std::string_view> path = names(c.path);
    EXPECT_EQ(path_matches(pattern, path), c.matches) << c.pattern << " against " << c.path;
    EXPECT_EQ(path_or_parent_matches(pattern, path), c.matches_or_parent)
        << c.pattern << " against " << c.path << " or a folder above it";
    EXPECT_EQ(may_match_below(pattern, path), c.may_match_below)
        << c.pattern << " against " << c.path << " or a folder below it";
  }
}

TEST(PathGlob, WildcardsThatTakeOneStandForAtLeastOneCharacterOrFolder) {
  struct Case {
    std::string_view pattern;
    std::string_view path;
    bool matches;
  };
  // "*" becomes one required character followed by any run, and a second "*" right after it adds
  // nothing. So "a**b" needs three characters: in "ab" the required one uses up "b" and none is
  // left for the literal. Likewise "**" must take "Fixtures" itself when that is the only name,
  // leaving nothing for the segment after it.
  const Case cases[] = {
      {"Leg*", "Legacy", true},
      {"Leg*", "Leg", false},
      {"*", "a", true},
      {"a**b", "ab", false},
      {"a**b", "aXb", true},
      {"**/Fixtures", "Fixtures", false},
      {"**/Fixtures", "Sub/Fixtures", true},
      {"**/Fixtures", "Sub/Deep/Fixtures", true},
      {"**/Fixtures", "Sub/.hidden/Fixtures", false},
      {"Sub/**", "Sub", false},
      {"Sub/**", "Sub/a/b", true},
      {"Tests", "Tests", true},
  };
  const Syntax syntax{.wildcards_take_one = true};
  for (const Case& c : cases) {
    // Both temporary vectors live until the call has returned, so the spans over them stay valid
    // while it runs.
    EXPECT_EQ(path_matches(segments(c.pattern), names(c.path), syntax), c.matches)
        << c.pattern << " against " << c.path;
  }
}

TEST(PathGlob, MatchingEntriesSearchOnlyWhereAMatchCanLie) {
  testing::ScratchDir dir;
  // "packages/core/file" lies at the matching depth but is a file, "packages/.hidden/h" would fit
  // if wildcards took hidden names, and "packages/ui/deep/er" is too deep for the first search but
  // not for the second.
  for (const char* file : {"packages/core/db/package.json", "packages/core/auth/x.ts",
                           "packages/core/file", "packages/.hidden/h/x", "packages/ui/x",
                           "packages/ui/deep/er/x", "skip/me/x"}) {
    dir.write(file, "");
  }
  const auto relative = [&](const std::vector<walk::Entry>& entries) {
    std::vector<std::string> out;
    for (const walk::Entry& entry : entries) {
      out.push_back(strip_path_prefix(entry.path, dir.path())->string());
    }
    return out;
  };
  // Holds every path below the start that the filter is asked about, whatever it answers, not just
  // the skipped ones.
  std::vector<std::string> filtered_out;
  Search search;
  // The search calls this before its own checks, so files and folders it will not enter are
  // recorded too. A failed item has no path to read; it is answered with Yield so that the failure
  // still reaches the search.
  search.filter = [&](const walk::Item& item) {
    if (item && item->depth > 0) {
      filtered_out.push_back(strip_path_prefix(item->path, dir.path())->string());
    }
    return item && item->path.filename() == "skip" ? walk::Decision::Skip : walk::Decision::Yield;
  };
  const std::vector<std::string_view> two_levels = segments("packages/*/*");
  // Three segments without "**" limit the walk to depth 3.
  auto found = matching_entries(dir.path(), two_levels, search);
  ASSERT_TRUE(found) << found.error().message();
  // Files are no folders; hidden folders are not swept up.
  EXPECT_EQ(relative(*found), (std::vector<std::string>{"packages/core/auth", "packages/core/db",
                                                        "packages/ui/deep"}));
  // Below depth two nothing was asked about: the search stops at the
  // pattern's depth, and skip was never entered.
  EXPECT_FALSE(std::ranges::any_of(filtered_out, [](const std::string& path) {
    // A relative path has one slash fewer than its depth, so more than two slashes would mean an
    // entry at depth 4 or below.
    return std::ranges::count(path, '/') > 2 || path.starts_with("skip/");
  }));

  // "**" lifts the depth limit, and its leading part alone fits any path without hidden names, so
  // the walk enters all visible folders except "skip", which the filter still refuses.
  const std::vector<std::string_view> recursive = segments("**/er");
  found = matching_entries(dir.path(), recursive, search);
  ASSERT_TRUE(found);
  EXPECT_EQ(relative(*found), std::vector<std::string>{"packages/ui/deep/er"});
}

}  // namespace
}  // namespace vireloom::scanner::path_glob
