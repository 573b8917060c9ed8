// The workspace document and the log do not depend on how the work of a
// scan is spread over threads: the program's own document is compared with
// in-process scans of the same multi-package trees on one worker, on the
// pool, and one index at a time in several seeded random orders (work that
// finishes in an unusual order must still land in its place), and so are
// the WARN lines of trees with many files that warn.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <oneapi/tbb/global_control.h>

#include "analysis/scan.h"
#include "core/language.h"
#include "core/log.h"
#include "core/workspace.h"
#include "e2e_support.h"
#include "scanner/performance/parallel.h"

namespace {

namespace fs = std::filesystem;
namespace parallel = vireloom::scanner::parallel;
using vireloom::Language;
using vireloom::testing::run;
using vireloom::testing::RunResult;

struct Tree {
  std::string name;
  fs::path directory;
  std::optional<Language> language;  // none: every detected language
};

// Restores the pool's schedule however a test ends.
struct ScheduleGuard {
  ~ScheduleGuard() { parallel::set_schedule_for_testing(parallel::Schedule::Pool); }
};

const std::vector<Tree>& trees() {
  const fs::path fixtures = VIRELOOM_FIXTURES;
  static const std::vector<Tree> all = {
      {"javascript monorepo", fixtures / "scan_order" / "js", Language::JavaScript},
      {"javascript pnpm", fixtures / "javascript" / "pnpm", Language::JavaScript},
      {"go workspace", fixtures / "go" / "work", Language::Go},
      {"go beside javascript", fixtures / "go" / "with-js", std::nullopt},
      {"rust workspace", fixtures / "rust" / "workspace", Language::Rust},
      {"python siblings", fixtures / "scan_order" / "python", Language::Python},
      {"php shop", fixtures / "php" / "shop", Language::Php},
      {"java gradle", fixtures / "java" / "gradle-kts", Language::Java},
      {"kotlin multi", fixtures / "kotlin" / "multi", Language::Kotlin},
      {"csharp solution", fixtures / "csharp" / "sln", Language::CSharp},
      {"dart mono", fixtures / "dart" / "mono", Language::Dart},
      {"php overlap", fixtures / "php" / "overlap", Language::Php},
  };
  return all;
}

// The document as `scan --format json-pretty` prints it.
std::string document_in_process(const Tree& tree) {
  auto workspace = vireloom::analysis::scan::scan_with_ignores(tree.directory, tree.language, {});
  if (!workspace) return "scan failed: " + workspace.error().detail;
  return vireloom::workspace_document(*workspace, vireloom::JsonStyle::Pretty) + "\n";
}

std::string document_of_program(const Tree& tree) {
  std::vector<std::string> args;
  if (tree.language) args = {"-l", std::string(vireloom::identifier(*tree.language))};
  args.insert(args.end(), {"-p", tree.directory.string(), "scan", "--format", "json-pretty"});
  const RunResult result = run(args);
  EXPECT_EQ(result.status, 0) << tree.name << "\n" << result.err;
  return result.out;
}

TEST(ScanOrder, EverySchedule_GivesTheProgramsDocument) {
  ScheduleGuard restore;
  for (const Tree& tree : trees()) {
    SCOPED_TRACE(tree.name);
    const std::string expected = document_of_program(tree);
    ASSERT_TRUE(expected.starts_with("{\n  \"roots\": [\n")) << expected;

    parallel::set_schedule_for_testing(parallel::Schedule::Pool);
    EXPECT_EQ(document_in_process(tree), expected) << "on the pool";
    {
      const oneapi::tbb::global_control one_worker(
          oneapi::tbb::global_control::max_allowed_parallelism, 1);
      EXPECT_EQ(document_in_process(tree), expected) << "on one worker";
    }
    parallel::set_schedule_for_testing(parallel::Schedule::Sequential);
    EXPECT_EQ(document_in_process(tree), expected) << "in index order";
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
      parallel::set_schedule_for_testing(parallel::Schedule::Shuffled, seed);
      EXPECT_EQ(document_in_process(tree), expected) << "shuffled with seed " << seed;
    }
  }
}

// The WARN lines of an in-process scan, in the order they were written.
std::vector<std::string> warnings_in_process(const Tree& tree) {
  std::mutex lock;
  std::vector<std::string> lines;
  vireloom::log::install([&](vireloom::log::Level level, std::string_view line) {
    if (level != vireloom::log::Level::Warn) return;
    const std::lock_guard<std::mutex> hold(lock);
    lines.emplace_back(line);
  });
  auto workspace = vireloom::analysis::scan::scan_with_ignores(tree.directory, tree.language, {});
  vireloom::log::uninstall();
  if (!workspace) lines.push_back("scan failed: " + workspace.error().detail);
  return lines;
}

// A copy of `tree` where every folder that holds a source file with
// `extension` also holds a link leading out of the tree, which warns, and a
// file that is not UTF-8, which is scanned like any other. Rust reads a file only where a `mod`
// declaration names it (or at the top of a source folder): every "mod.rs" of
// the copy names the two beside it. `extra_source`, when given, is one more
// source file written into the copy first (relative to it), for a tree of
// too few folders.
void copy_with_warning_files(const fs::path& from, const fs::path& to, std::string_view extension,
                             std::string_view extra_source = {}) {
  fs::copy(from, to / "tree", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  if (!extra_source.empty()) {
    const fs::path extra = to / "tree" / extra_source;
    fs::create_directories(extra.parent_path());
    std::ofstream(extra) << "package extra;\n";
  }
  const fs::path outside = to / "outside" / ("away" + std::string(extension));
  fs::create_directories(outside.parent_path());
  std::ofstream(outside) << "\n";
  std::vector<fs::path> folders;
  for (const auto& entry : fs::recursive_directory_iterator(to / "tree")) {
    if (entry.is_regular_file() && entry.path().extension() == extension) {
      folders.push_back(entry.path().parent_path());
    }
  }
  std::ranges::sort(folders);
  const auto [first, last] = std::ranges::unique(folders);
  folders.erase(first, last);
  for (const fs::path& folder : folders) {
    std::ofstream(folder / ("zz_bad" + std::string(extension)), std::ios::binary) << "x = \xff\xfe\n";
    fs::create_symlink(outside, folder / ("zz_away" + std::string(extension)));
    if (extension == ".rs" && fs::exists(folder / "mod.rs")) {
      std::ofstream(folder / "mod.rs", std::ios::app) << "mod zz_bad;\nmod zz_away;\n";
    }
  }
}

TEST(ScanOrder, EverySchedule_GivesTheSameWarnings) {
  ScheduleGuard restore;
  const struct {
    std::string_view tree;  // the name of one of `trees()`
    std::string_view extension;
    std::string_view extra_source = {};
  } cases[] = {
      {"javascript monorepo", ".ts"},
      {"go workspace", ".go"},
      {"dart mono", ".dart"},
      {"rust workspace", ".rs"},
      // The shop has too few folders to show an order; the overlapping
      // mappings give eight, walked from several tops.
      {"php overlap", ".php"},
      {"python siblings", ".py"},
      {"csharp solution", ".cs"},
      {"java gradle", ".java", "api/src/main/java/io/service/api/v2/Reply.java"},
      {"kotlin multi", ".kt"},
  };
  for (const auto& each : cases) {
    const auto named = std::ranges::find(trees(), each.tree, &Tree::name);
    ASSERT_NE(named, trees().end()) << each.tree;
    const Tree& original = *named;
    SCOPED_TRACE(original.name);
    vireloom::testing::TempDir scratch;
    copy_with_warning_files(original.directory, scratch.path(), each.extension,
                            each.extra_source);
    const Tree tree{original.name, scratch.path() / "tree", original.language};

    parallel::set_schedule_for_testing(parallel::Schedule::Sequential);
    const std::vector<std::string> expected = warnings_in_process(tree);
    if (expected.size() < 4U) {
      ADD_FAILURE() << "too few warnings to show an order";
      continue;
    }
    parallel::set_schedule_for_testing(parallel::Schedule::Pool);
    EXPECT_EQ(warnings_in_process(tree), expected) << "on the pool";
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
      parallel::set_schedule_for_testing(parallel::Schedule::Shuffled, seed);
      EXPECT_EQ(warnings_in_process(tree), expected) << "shuffled with seed " << seed;
    }
  }
}

TEST(ScanOrder, MonorepoScanHoldsEveryPackageWithItsModules) {
  // Guards the comparison above against a tree that scans to nothing: every
  // package with the code lines of its sources (counted by hand; the tool's
  // "vite.config.ts" is not a source).
  ScheduleGuard restore;
  parallel::set_schedule_for_testing(parallel::Schedule::Shuffled, 7);
  const Tree& monorepo = trees().front();
  auto workspace = vireloom::analysis::scan::scan_with_ignores(monorepo.directory,
                                                               monorepo.language, {});
  ASSERT_TRUE(workspace.has_value());
  std::set<std::string> packages;
  for (const vireloom::BuildingBlock& block : workspace->packages()) {
    packages.insert(block.name + " " + block.path + " " + std::to_string(block.loc.value_or(0)));
  }
  EXPECT_EQ(packages, (std::set<std::string>{
                          "@order/api packages/api 109",
                          "@order/core packages/core 144",
                          "@order/ui packages/ui 123",
                          "@order/utils packages/utils 79",
                          "admin apps/tools/admin 80",
                          "order-cli apps/tools/cli 87",
                          "web apps/web 93",
                      }));
}

}  // namespace
