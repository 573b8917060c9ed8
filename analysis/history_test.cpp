/*
 * Checks the history walk at two levels: the extension helpers on plain strings, then
 * metrics_history against real git repositories built commit by commit in a TestRepository. The
 * repository tests write files, commit, run the walk with scans on worker threads, and compare the
 * returned points by position, oldest first. Expected line counts and cycles follow from the file
 * texts written before each commit, so editing those texts changes the numbers asserted further
 * down.
 */
#include "analysis/history.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/test_repository.h"

namespace vireloom::analysis::history {
namespace {

namespace fs = std::filesystem;
using testing::TestRepository;

TEST(HistoryExtensions, PerLanguageAndAll) {
  EXPECT_EQ(extensions_for(Language::Kotlin), (std::vector<std::string_view>{"kt", "kts"}));
  const auto all = extensions_for(std::nullopt);
  // One each for Rust, PHP, Python, Java, Go, C# and Dart, nine for JavaScript and two for Kotlin:
  // 7 + 9 + 2 = 18. A new extension in the table must raise this count.
  ASSERT_EQ(all.size(), 18u);
  EXPECT_EQ(all.front(), "rs");
  EXPECT_EQ(all[1], "js");
  EXPECT_EQ(all.back(), "dart");
}

TEST(HistoryExtensions, TouchesSourceByTheLowerCasedTextAfterTheLastDot) {
  struct Case {
    std::vector<std::string> paths;
    std::optional<Language> language;
    bool touches;
  };
  // The last dot is sought in the whole path, not the file name: "src/v1.2/readme" yields
  // "2/readme", and "ends-with." yields an empty extension, neither of which is listed.
  const std::vector<Case> cases = {
      {{"README.md", "docs/guide.txt"}, std::nullopt, false},
      {{"src/MAIN.RS"}, Language::Rust, true},
      {{"go"}, Language::Go, true},  // no dot: the whole path is the extension
      {{"archive.tar.gz"}, Language::Go, false},
      {{"src/v1.2/readme"}, std::nullopt, false},
      {{"app.py"}, std::nullopt, true},
      {{"app.py"}, Language::Java, false},
      {{"x.md", "web/App.Svelte"}, Language::JavaScript, true},
      {{"ends-with."}, std::nullopt, false},
      {{}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(touches_source(c.paths, extensions_for(c.language)), c.touches)
        << (c.paths.empty() ? "<none>" : c.paths.front());
  }
}

// A small TypeScript package whose two modules import each other from the
// third commit on.
void write_package(TestRepository& repo) {
  repo.write("package.json", R"({ "name": "shop" })");
  // One line in each module and no import between them, which gives the 2 lines and 0 cycles
  // expected of "add package".
  repo.write("src/cart.ts", "export const total = (n: number) => n * 2;\n");
  repo.write("src/pricing.ts", "export const price = () => 1;\n");
}

TEST(MetricsHistory, SourceTouchingCommitsOldestFirstEachMeasuredOrExplained) {
  TestRepository repo;
  repo.write("README.md", "notes\n");
  repo.commit("readme only", 1);
  write_package(repo);
  repo.commit("add package", 2);
  repo.write("README.md", "more notes\n");
  repo.commit("docs again", 3);
  repo.write("src/cart.ts", "import { price } from \"./pricing\";\nexport const total = (n: number) => n * price();\n");
  repo.write("src/pricing.ts", "import { total } from \"./cart\";\nexport const price = () => 1;\n");
  repo.commit("tie cart and pricing together", 4);
  // A configuration this commit cannot read: measured without it.
  repo.write("vireloom.yaml", "layers: [\n");
  repo.write("src/extra.ts", "export const extra = 1;\n");
  repo.commit("broken configuration", 5);
  // No source left: the scan fails and the point says why.
  repo.remove("src");
  repo.remove("package.json");
  repo.remove("vireloom.yaml");
  repo.write("src/notes.ts", "");
  repo.remove("src");
  // The .ts path is what gets this commit past touches_source; src/notes.ts came and went before
  // the commit, so it leaves no trace there.
  repo.write("lib/a.ts", "");
  repo.commit("scannable no more", 6);

  // The callback runs on several workers at once, and a multiset insert is not atomic.
  std::mutex seen_lock;
  std::multiset<std::size_t> numbers;
  std::atomic<int> calls{0};
  const auto points = metrics_history(
      repo.dir(), Language::JavaScript, std::nullopt, std::nullopt, 100,
      [&](std::size_t number, std::size_t total, const git::Commit&) {
        std::lock_guard lock(seen_lock);
        numbers.insert(number);
        // Six commits are walked, but "docs again" is dropped before the total is taken.
        EXPECT_EQ(total, 5u);
        ++calls;
      });
  ASSERT_TRUE(points.has_value()) << points.error().message();
  std::vector<std::string> subjects;
  for (const MetricPoint& point : *points) subjects.push_back(point.commit.subject);
  EXPECT_EQ(subjects, (std::vector<std::string>{"readme only", "add package",
                                                "tie cart and pricing together",
                                                "broken configuration", "scannable no more"}))
      << "the oldest commit always, then only source-touching ones";
  EXPECT_EQ(calls.load(), 5);
  // A multiset keeps duplicates, so a number handed out twice would show; arrival order is left
  // unchecked because workers race. No lock is needed here, as the workers are joined before
  // metrics_history returns.
  EXPECT_EQ(numbers, (std::multiset<std::size_t>{1, 2, 3, 4, 5}));

  ASSERT_EQ(points->size(), 5u);
  EXPECT_TRUE(std::holds_alternative<std::string>((*points)[0].outcome));
  EXPECT_EQ((*points)[1].outcome, Outcome(Metric{2, 0}));
  // Two modules of two lines each, importing each other: 4 lines, one cycle. The next commit adds
  // the single line of extra.ts, making 5.
  EXPECT_EQ((*points)[2].outcome, Outcome(Metric{4, 1}));
  EXPECT_EQ((*points)[3].outcome, Outcome(Metric{5, 1}));
  EXPECT_TRUE(std::get<std::string>((*points)[4].outcome).starts_with("Failed to scan workspace: "))
      << std::get<std::string>((*points)[4].outcome);

  // Every checkout is gone again.
  EXPECT_EQ(repo.git({"worktree", "list", "--porcelain"}).find("vl-worktree"), std::string::npos);
}

TEST(MetricsHistory, AnEmptyRangeAndAFailingWalk) {
  TestRepository repo;
  write_package(repo);
  repo.commit("package", 1);
  // An empty walk is a success with no points: one worker still starts, finds no index below 0 and
  // ends. The empty progress function is tested before each call.
  const auto empty = metrics_history(repo.dir(), std::nullopt, std::string("2030-01-01"),
                                     std::nullopt, 100, {});
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  EXPECT_TRUE(empty->empty());

  // The process id keeps concurrent test runs from sharing the directory.
  const fs::path outside = fs::temp_directory_path() / ("vireloom-history-none-" + std::to_string(::getpid()));
  fs::create_directories(outside);
  const auto failed = metrics_history(outside, std::nullopt, std::nullopt, std::nullopt, 10, {});
  // Removed before the assertions, since a failing ASSERT leaves the test at once.
  fs::remove_all(outside);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), AnalysisError::scan("not a git repository"));
  EXPECT_EQ(failed.error().message(), "Failed to scan workspace: not a git repository");
}

}  // namespace
}  // namespace vireloom::analysis::history
