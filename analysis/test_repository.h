/*
 * Gives a test a real git repository to fill and read back. Construction makes an empty folder and
 * initialises it on branch `main`; a test then alternates `write` or `remove` with `commit`, and
 * may call `git` for anything else. Every git command goes through `git::run` in that folder, and
 * the destructor deletes the folder with its history.
 */
#pragma once
// Git repositories built by tests in a private temporary folder, with fixed
// author and committer dates so that every run sees the same history.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/git.h"

namespace vireloom::analysis::testing {

class TestRepository {
 public:
  TestRepository() {
    // The process id separates test programs running at the same time, the counter separates
    // repositories within one program.
    dir_ = std::filesystem::temp_directory_path() /
           ("vireloom-repo-" + std::to_string(::getpid()) + "-" + std::to_string(next_++));
    // Process ids get reused, so a folder left by a run that was cut short could still be here.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    git({"init", "-q", "-b", "main"});
  }
  ~TestRepository() { std::filesystem::remove_all(dir_); }
  // A copy would delete the same folder a second time, while the other object still uses it.
  TestRepository(const TestRepository&) = delete;
  TestRepository& operator=(const TestRepository&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

  void write(const std::string& relative, const std::string& text) const {
    const auto path = dir_ / relative;
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on file before a
    // later git command reads it.
    std::ofstream(path, std::ios::binary) << text;
  }

  void remove(const std::string& relative) const { std::filesystem::remove_all(dir_ / relative); }

  // Commits everything in the tree on day `day` of January 2025, 12:00 UTC.
  void commit(const std::string& subject, int day) {
    // Pads to two digits: day 3 gives "2025-01-03T12:00:00+00:00". The day must lie between 1 and
    // 31.
    const std::string date = "2025-01-" + std::string(day < 10 ? "0" : "") +
                             std::to_string(day) + "T12:00:00+00:00";
    ::setenv("GIT_AUTHOR_DATE", date.c_str(), 1);
    ::setenv("GIT_COMMITTER_DATE", date.c_str(), 1);
    // `-A` stages deletions as well, so files dropped by `remove` leave the commit too.
    git({"add", "-A"});
    // Name, email and signing are set per call, so the commit does not depend on the git
    // configuration of the machine.
    git({"-c", "user.name=Test", "-c", "user.email=test@example.com", "-c", "commit.gpgsign=false",
         "commit", "-q", "--allow-empty", "-m", subject});
    ::unsetenv("GIT_AUTHOR_DATE");
    ::unsetenv("GIT_COMMITTER_DATE");
  }

  std::string git(const std::vector<std::string>& args) const {
    // A failing command marks the test as failed but does not stop it; the caller carries on with
    // an empty string.
    auto out = git::run(dir_, args);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().display());
    return out.value_or("");
  }

 private:
  static inline int next_ = 0;
  std::filesystem::path dir_;
};

}  // namespace vireloom::analysis::testing
