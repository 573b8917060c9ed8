/*
 * Gives a test a throwaway repository: construction makes an empty folder and initialises it,
 * `write` fills the working tree, and `commit` stages everything and records it. All of these git
 * commands pass through one shell helper that turns a nonzero exit into a test failure.
 */
#pragma once
// Git repositories built by end-to-end tests in a private temporary folder,
// through the git program, with fixed author and committer dates.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace vireloom::testing {

class Repository {
 public:
  Repository() {
    // The process id keeps parallel test programs apart, and the counter separates repositories
    // within one process.
    dir_ = std::filesystem::temp_directory_path() / ("vireloom-e2e-repo-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(next_++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    git("init -q -b main");
  }
  ~Repository() { std::filesystem::remove_all(dir_); }
  const std::filesystem::path& dir() const { return dir_; }

  void write(const std::string& relative, const std::string& text) const {
    std::filesystem::create_directories((dir_ / relative).parent_path());
    std::ofstream(dir_ / relative, std::ios::binary) << text;
  }
  void commit(const std::string& subject, int day) const {
    // Pads the day to two digits, so 5 gives 2025-02-05; it must be a valid day of February 2025.
    const std::string date = "2025-02-" + std::string(day < 10 ? "0" : "") + std::to_string(day) +
                             "T09:30:00+00:00";
    git("add -A");
    // The identity and signing options are passed per call, overriding the machine's git
    // configuration.
    git("-c user.name=T -c user.email=t@e -c commit.gpgsign=false commit -q -m '" + subject + "'",
        "GIT_AUTHOR_DATE=" + date + " GIT_COMMITTER_DATE=" + date + " ");
  }
  std::string git(const std::string& args, const std::string& env = "") const {
    const std::string command = env + "git -C '" + dir_.string() + "' " + args + " 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
      EXPECT_EQ(::pclose(pipe), 0) << command << "\n" << out;
    }
    return out;
  }

 private:
  static inline int next_ = 0;
  std::filesystem::path dir_;
};

}  // namespace vireloom::testing
