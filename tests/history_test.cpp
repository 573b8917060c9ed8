// End-to-end tests of `history`: the real program over git repositories that
// the tests build, with fixed dates, in a private temporary folder.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "git_repository.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using vireloom::testing::Repository;
using vireloom::testing::RunOptions;
using vireloom::testing::RunResult;
using vireloom::testing::run_vireloom;

// The fixed arguments put the folder option before the subcommand and the start date after it, and
// extra is appended last, so a flag such as --all reaches history itself. The start date lies
// before the February 2025 dates the tests expect in the tables, so the date limit drops none of
// their commits.
RunResult run_history(const fs::path& dir, std::vector<std::string> extra = {}) {
  RunOptions options;
  options.args = {"-p", dir.string(), "history", "--since", "2025-01-01"};
  options.args.insert(options.args.end(), extra.begin(), extra.end());
  return run_vireloom(options);
}

// Compares the whole of standard output with one expected text, so any change to the report's
// wording, column order or spacing fails here.
TEST(HistoryCommand, ReportsCirclesAndCodeSizeCommitByCommit) {
  Repository repo;
  repo.write("package.json", R"({ "name": "shop" })");
  repo.write("src/cart.ts", "export const total = (n: number) => n * 2;\n");
  repo.write("src/pricing.ts", "export const price = () => 1;\n");
  repo.commit("add shop", 1);
  // A commit without source files must be neither counted nor listed: four commits give "3
  // source-touching", and the table goes from 2025-02-01 to 2025-02-03.
  repo.write("README.md", "about the shop\n");
  repo.commit("docs only", 2);
  // Each file now imports the other, which makes the one circle. Both grow from one line to two,
  // so LOC goes from 2 to 4; package.json and README.md add nothing to it.
  repo.write("src/cart.ts", "import { price } from \"./pricing\";\nexport const total = (n: number) => n * price();\n");
  repo.write("src/pricing.ts", "import { total } from \"./cart\";\nexport const price = () => 1;\n");
  // The bar in the subject would split a Markdown table cell, so the report has to print it as \|.
  repo.commit("tie cart | pricing", 3);
  repo.write("src/extra.ts", "export const extra = 1;\n");
  repo.commit("add extra", 4);
  // Work in progress that the run must leave alone.
  repo.write("src/cart.ts", "// editing\n");
  // Taken after the uncommitted edit, so the later comparison shows that the edit survived the run
  // and that no stray files appeared.
  const std::string status_before = repo.git("status --porcelain");

  const RunResult result = run_history(repo.dir());
  EXPECT_EQ(result.status, 0) << result.err;
  // HEAD~2 is the docs commit and gets no variable. The cut to seven characters drops anything git
  // prints after them, since --short=7 is only a minimum length.
  const std::string sha1 = repo.git("rev-parse --short=7 HEAD~3").substr(0, 7);
  const std::string sha3 = repo.git("rev-parse --short=7 HEAD~1").substr(0, 7);
  const std::string sha4 = repo.git("rev-parse --short=7 HEAD").substr(0, 7);
  // The net line compares the last row with the first: 1 - 0 circles and 5 - 2 = 3 LOC.
  EXPECT_EQ(result.out,
            "# Circular-dependency history\n\n"
            "Since: 2025-01-01. 3 source-touching commits scanned; listing the first, the last "
            "and every change.\n\n"
            "| Date | Commit | Circles | LOC | Subject |\n"
            "|---|---|---:|---:|---|\n"
            "| 2025-02-01 | " + sha1 + " | 0 | 2 | add shop |\n"
            "| 2025-02-03 | " + sha3 + " | 1 | 4 | tie cart \\| pricing |\n"
            "| 2025-02-04 | " + sha4 + " | 1 | 5 | add extra |\n"
            "\nNet change: 1 circles (0 → 1), 3 LOC.\n");
  // One progress line per scanned commit, from the worker threads.
  for (const std::string& sha : {sha1, sha3, sha4}) {
    // The number before the slash is left unchecked, so the test doesn't depend on which commit
    // gets which position.
    EXPECT_NE(result.err.find("/3] scanning " + sha + " "), std::string::npos) << result.err;
  }
  EXPECT_EQ(repo.git("status --porcelain"), status_before);
  EXPECT_EQ(repo.git("worktree list --porcelain").find("vl-worktree"), std::string::npos);

  const RunResult all = run_history(repo.dir(), {"--all"});
  EXPECT_NE(all.out.find("3 source-touching commits scanned; all listed."), std::string::npos);
  // Same request as the first run plus -q: the report must stay identical while the progress lines
  // vanish.
  const RunResult quiet = run_vireloom(
      RunOptions{{"-q", "-p", repo.dir().string(), "history", "--since", "2025-01-01"}});
  EXPECT_EQ(quiet.out, result.out);
  EXPECT_EQ(quiet.err, "");
}

// git writes a name with bytes outside printable ASCII quoted and escaped
// in its line form ("src/caf\303\251.ts"); the walk must still see its
// extension, or a commit that only touches such files is passed over.
TEST(HistoryCommand, CommitsTouchingOnlyNonAsciiNamesAreScanned) {
  Repository repo;
  repo.write("package.json", R"({ "name": "shop" })");
  repo.write("src/cart.ts", "export const total = 1;\n");
  repo.commit("add shop", 1);
  // The two bytes are é in UTF-8, the same ones git escapes in octal as \303\251.
  repo.write("src/caf\xc3\xa9.ts", "export const cafe = 1;\nexport const menu = 2;\n");
  repo.commit("add caf\xc3\xa9", 2);
  // git quotes a name holding a double quote even when core.quotePath is off, so turning that
  // setting off would not be enough to pass this case.
  repo.write("src/\"quoted\".ts", "export const q = 1;\n");
  repo.commit("add quoted", 3);

  const RunResult result = run_history(repo.dir(), {"--all"});
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string sha1 = repo.git("rev-parse --short=7 HEAD~2").substr(0, 7);
  const std::string sha2 = repo.git("rev-parse --short=7 HEAD~1").substr(0, 7);
  const std::string sha3 = repo.git("rev-parse --short=7 HEAD").substr(0, 7);
  // The LOC column proves that the oddly named files are read as well as noticed: 1, then 1 + 2 =
  // 3, then 3 + 1 = 4.
  EXPECT_EQ(result.out,
            "# Circular-dependency history\n\n"
            "Since: 2025-01-01. 3 source-touching commits scanned; all listed.\n\n"
            "| Date | Commit | Circles | LOC | Subject |\n"
            "|---|---|---:|---:|---|\n"
            "| 2025-02-01 | " + sha1 + " | 0 | 1 | add shop |\n"
            "| 2025-02-02 | " + sha2 + " | 0 | 3 | add caf\xc3\xa9 |\n"
            "| 2025-02-03 | " + sha3 + " | 0 | 4 | add quoted |\n"
            "\nNet change: 0 circles (0 → 0), 3 LOC.\n");
}

TEST(HistoryCommand, FailuresOfTheWalk) {
  // The process id keeps parallel runs apart. The folder must not lie inside a repository, because
  // git also searches the parent folders.
  const fs::path outside =
      fs::temp_directory_path() / ("vireloom-history-e2e-none-" + std::to_string(::getpid()));
  fs::create_directories(outside);
  const RunResult not_repo = run_history(outside);
  EXPECT_EQ(not_repo.out, "");
  EXPECT_EQ(not_repo.err, "ERROR Failed to scan workspace: not a git repository\n");
  EXPECT_EQ(not_repo.status, 2);
  fs::remove_all(outside);

  Repository empty;
  const RunResult no_commits = run_history(empty.dir());
  EXPECT_EQ(no_commits.out, "");
  // Only the prefix is compared, as the text after "fatal: " is git's own and can differ between
  // its versions.
  EXPECT_TRUE(no_commits.err.starts_with("ERROR Failed to scan workspace: git error: fatal: "))
      << no_commits.err;
  EXPECT_EQ(no_commits.status, 2);

  RunOptions no_git;
  no_git.args = {"-p", empty.dir().string(), "history"};
  // With PATH naming a folder that doesn't exist, git can't be found.
  no_git.env = {{"NO_COLOR", "1"}, {"PATH", "/nonexistent"}};
  const RunResult missing = run_vireloom(no_git);
  EXPECT_EQ(missing.err, "ERROR Failed to scan workspace: git is not installed or not on PATH\n");
  EXPECT_EQ(missing.status, 2);
}

}  // namespace
