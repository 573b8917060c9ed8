/*
 * Exercises the git wrapper in two ways: the log parser on hand-written records, and the commands
 * on real repositories created through `TestRepository`, so a `git` program must be installed. The
 * run and walk tests look at how errors are classified and how arguments reach git. The worktree
 * test records the user's HEAD and status first, creates and releases checkouts, then compares
 * both again, so its steps depend on their order.
 */
#include "analysis/git.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/test_repository.h"

namespace vireloom::analysis::git {
namespace {

namespace fs = std::filesystem;
using testing::TestRepository;

TEST(FirstParentLog, RecordsBecomeCommitsAndTheirFiles) {
  using namespace std::string_literals;
  struct Case {
    std::string name;
    std::string output;
    std::vector<CommitWithFiles> expected;
  };
  // A literal is split after "\x1f" where the next character is a hex digit, since "\x1fd1" would
  // be read as one longer escape. The `s` suffix keeps the embedded NULs, at which a plain literal
  // would end.
  const std::vector<Case> cases = {
      {"files follow their commit",
       "a1\x1f" "2025-01-02T12:00:00+00:00\x1fSecond\nsrc/b.ts\0src/c.ts\0\0"s
       "b2\x1f" "2025-01-01T12:00:00+00:00\x1f" "First\nREADME.md\0"s,
       {{{"a1", "2025-01-02T12:00:00+00:00", "Second"}, {"src/b.ts", "src/c.ts"}},
        {{"b2", "2025-01-01T12:00:00+00:00", "First"}, {"README.md"}}}},
      {"a separator in the subject stays in it",
       "a1\x1f" "d\x1fSplit\x1fsubject\x1f",
       {{{"a1", "d", "Split\x1fsubject\x1f"}, {}}}},
      {"a commit with no files directly before the next",
       "a1\x1f" "d1\x1fone\0b2\x1f" "d2\x1ftwo\nx.go\0"s,
       {{{"a1", "d1", "one"}, {}}, {{"b2", "d2", "two"}, {"x.go"}}}},
      {"names as they are: non-ASCII, quotes, line breaks, separators",
       "a1\x1f" "d1\x1fone\nsrc/caf\xc3\xa9.ts\0src/a\"b.ts\0new\nline.go\0odd\x1fna\x1fme.rs\0"s,
       {{{"a1", "d1", "one"}, {"src/caf\xc3\xa9.ts", "src/a\"b.ts", "new\nline.go", "odd\x1fna\x1fme.rs"}}}},
      {"Windows line end after the header", "a1\x1f" "d1\x1fone\r\nx.rs\0"s,
       {{{"a1", "d1", "one"}, {"x.rs"}}}},
      {"a record without two separators in a header's place is skipped",
       "stray\0a1\x1f" "d1\x1fone\nx.rs\0"s,
       {{{"a1", "d1", "one"}, {"x.rs"}}}},
      {"no output", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_first_parent_log(c.output), c.expected) << c.name;
}

TEST(GitRun, FailuresAreToldApart) {
  // The process id keeps test processes running side by side from sharing, and deleting, the same
  // directory.
  const fs::path outside = fs::temp_directory_path() / ("vireloom-no-repo-" + std::to_string(::getpid()));
  fs::create_directories(outside);
  const auto not_repo = run(outside, {"log"});
  ASSERT_FALSE(not_repo.has_value());
  EXPECT_EQ(not_repo.error().display(), "not a git repository");
  fs::remove_all(outside);

  TestRepository repo;
  repo.commit("first", 1);
  const auto bad_option = run(repo.dir(), {"log", "--no-such-option"});
  ASSERT_FALSE(bad_option.has_value());
  EXPECT_EQ(bad_option.error().kind, GitError::Kind::Failed);
  // git's own text, trimmed of the line end it ends with.
  EXPECT_EQ(bad_option.error().display(), "git error: fatal: unrecognized argument: --no-such-option");

  // Copied into a string, because the pointer from `getenv` may not survive the `setenv` that
  // follows.
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", "/nonexistent", 1);
  // The program is looked up through this process's PATH, so the change takes effect here. PATH is
  // put back before the assertions, as a failing ASSERT leaves the test at once and would keep it
  // broken for later tests.
  const auto missing = run(repo.dir(), {"log"});
  ::setenv("PATH", path.c_str(), 1);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "git is not installed or not on PATH");
}

TEST(GitWalk, FirstParentCommitsNewestFirstWithLimitsAndDates) {
  // The number given to `commit` is the day in January 2025, as the date expected for "add b"
  // shows.
  TestRepository repo;
  repo.write("a.ts", "export const a = 1;\n");
  repo.commit("add a", 1);
  repo.write("README.md", "docs\n");
  repo.commit("docs | notes", 5);
  repo.write("b.ts", "export const b = 2;\n");
  repo.commit("add b", 9);

  const auto all = first_parent_commits_with_files(repo.dir(), 10, std::nullopt, std::nullopt);
  ASSERT_TRUE(all.has_value()) << all.error().display();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].commit.subject, "add b");
  EXPECT_EQ((*all)[0].commit.date, "2025-01-09T12:00:00+00:00");
  EXPECT_EQ((*all)[0].files, std::vector<std::string>{"b.ts"});
  EXPECT_EQ((*all)[1].commit.subject, "docs | notes");
  EXPECT_EQ((*all)[2].files, std::vector<std::string>{"a.ts"});
  // The full hash is expected, not an abbreviated one.
  EXPECT_EQ((*all)[0].commit.sha.size(), 40u);

  // A date with blanks is one argument; since and until bound the walk.
  const auto ranged =
      first_parent_commits_with_files(repo.dir(), 10, "2025-01-03 00:00 +0000", "2025-01-06");
  // Of the commits on days 1, 5 and 9, only the one on day 5 lies between the 3rd and the 6th.
  ASSERT_TRUE(ranged.has_value()) << ranged.error().display();
  ASSERT_EQ(ranged->size(), 1u);
  EXPECT_EQ((*ranged)[0].commit.subject, "docs | notes");

  // A limit of 0 is passed on as `-n0`: git succeeds and prints nothing, which is an empty list
  // and not an error.
  const auto none = first_parent_commits(repo.dir(), 0, std::nullopt);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  // A text that looks like an option stays the value of --since: git must
  // not read it as its --output option and write a file.
  const fs::path target = repo.dir() / "written-by-git";
  (void)first_parent_commits(repo.dir(), 10, "--output=" + target.string());
  // The call's result is ignored, since only the absence of the file counts.
  EXPECT_FALSE(fs::exists(target));
}

TEST(GitWorktree, PrivateCheckoutRemovedOnReleaseAndTheUserTreeUntouched) {
  TestRepository repo;
  repo.write("a.ts", "export const a = 1;\n");
  repo.commit("one", 1);
  // Read before the second commit, while HEAD still names the first.
  const std::string first = repo.git({"rev-parse", "HEAD"});
  repo.write("a.ts", "export const a = 2;\n");
  repo.commit("two", 2);
  // Uncommitted work of the user: it must survive the checkouts.
  repo.write("a.ts", "export const a = 3; // editing\n");
  repo.write("new.ts", "untracked\n");
  // Taken after the edits, so the status holds both the changed a.ts and the untracked new.ts.
  const std::string head_before = repo.git({"rev-parse", "HEAD"});
  const std::string status_before = repo.git({"status", "--porcelain"});
  // A worktree of the user's own whose folder is elsewhere for the moment
  // (moved, or on a drive not mounted): its record must survive.
  const fs::path users_worktree = repo.dir().parent_path() / (repo.dir().filename().string() + "-own");
  repo.git({"worktree", "add", "--detach", users_worktree.string(), "HEAD"});
  fs::rename(users_worktree, users_worktree.string() + "-away");

  // A name another process might hold is passed over.
  const fs::path temp = fs::temp_directory_path();
  fs::path checkout_dir;
  {
    // The 40 characters are the hash alone, without a line end that may follow it. Both checkouts
    // live in this block, and leaving it releases them; `checkout_dir` is declared outside so that
    // the path can still be tested afterwards.
    auto checkout = Worktree::create(repo.dir(), first.substr(0, 40));
    ASSERT_TRUE(checkout.has_value()) << checkout.error().display();
    checkout_dir = checkout->checkout_dir();
    EXPECT_EQ(checkout_dir.parent_path(), fs::absolute(temp));
    EXPECT_TRUE(checkout_dir.filename().string().starts_with(
        "vl-worktree-" + std::to_string(::getpid()) + "-"));
    struct stat info {};
    ASSERT_EQ(::stat(checkout_dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::ifstream in(checkout_dir / "a.ts");
    std::string line;
    std::getline(in, line);
    // The value 1 belongs to the first commit; 2 would mean HEAD was checked out, and 3 the user's
    // unsaved work.
    EXPECT_EQ(line, "export const a = 1;");

    // The next name is taken by someone else; the next checkout skips it.
    const std::string name = checkout_dir.filename().string();
    // The number after the last dash is the sequence. If the first name ends in "-7", the test
    // occupies "-8" and the second checkout has to move on to "-9".
    const std::uint64_t seq = std::stoull(name.substr(name.rfind('-') + 1));
    const fs::path squatted =
        temp / ("vl-worktree-" + std::to_string(::getpid()) + "-" + std::to_string(seq + 1));
    fs::create_directories(squatted);
    auto second = Worktree::create(repo.dir(), "HEAD");
    ASSERT_TRUE(second.has_value()) << second.error().display();
    EXPECT_NE(second->checkout_dir(), squatted);
    // Still empty, so no commit was written into the occupied directory before the next number was
    // tried.
    EXPECT_TRUE(fs::is_empty(squatted));
    fs::remove_all(squatted);
  }
  EXPECT_FALSE(fs::exists(checkout_dir));
  const std::string worktrees = repo.git({"worktree", "list", "--porcelain"});
  // The shared prefix covers both checkouts, so neither may leave a record behind.
  EXPECT_EQ(worktrees.find("vl-worktree"), std::string::npos);
  // The record still names the old location, although the folder was renamed.
  EXPECT_NE(worktrees.find(users_worktree.string()), std::string::npos) << worktrees;
  fs::remove_all(users_worktree.string() + "-away");
  EXPECT_EQ(repo.git({"rev-parse", "HEAD"}), head_before);
  EXPECT_EQ(repo.git({"status", "--porcelain"}), status_before);

  // The hash is well formed but names no commit, so `worktree add` fails inside a valid repository
  // and the kind is `Failed`, not `NotARepository`.
  const auto unknown = Worktree::create(repo.dir(), "0000000000000000000000000000000000000000");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().kind, GitError::Kind::Failed);
}

}  // namespace
}  // namespace vireloom::analysis::git
