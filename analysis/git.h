#pragma once
// The one place that starts the `git` program: one command with its output
// captured, the first-parent history walk, and temporary detached checkouts
// of single commits.
//
// `git` is always started through an argument vector (never a shell), with
// "-C" and the repository directory first; a text given by the user or read
// from a repository is always one argument, never split or re-read.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireloom::analysis::git {

struct Commit {
  std::string sha;
  std::string date;  // author date, strict ISO 8601 as git prints it
  std::string subject;

  bool operator==(const Commit&) const = default;
};

struct CommitWithFiles {
  Commit commit;
  std::vector<std::string> files;  // repository-relative, in git's order

  bool operator==(const CommitWithFiles&) const = default;
};

struct GitError {
  enum class Kind { NotInstalled, NotARepository, Failed };
  Kind kind = Kind::Failed;
  std::string message;  // for `Failed`

  static GitError not_installed() { return {Kind::NotInstalled, {}}; }
  static GitError not_a_repository() { return {Kind::NotARepository, {}}; }
  static GitError failed(std::string message) { return {Kind::Failed, std::move(message)}; }

  // "git is not installed or not on PATH", "not a git repository" or
  // "git error: {message}".
  std::string display() const;

  bool operator==(const GitError&) const = default;
};

template <typename T>
using GitResult = std::expected<T, GitError>;

// Runs `git -C <repo_dir> <args...>` with empty standard input and returns
// its standard output (lossy UTF-8). A failed run gives `NotARepository` when
// its error output says so, else `Failed` with that output trimmed.
GitResult<std::string> run(const std::filesystem::path& repo_dir,
                           const std::vector<std::string>& args);

// The first-parent history, newest first, with the files each commit changed.
GitResult<std::vector<CommitWithFiles>> first_parent_commits_with_files(
    const std::filesystem::path& repo_dir, std::uint64_t limit,
    const std::optional<std::string>& since, const std::optional<std::string>& until);

GitResult<std::vector<Commit>> first_parent_commits(const std::filesystem::path& repo_dir,
                                                    std::uint64_t limit,
                                                    const std::optional<std::string>& since);

// Reads the walk's NUL-separated output (`git log -z --name-only`): a commit's
// header "sha U+001F date U+001F subject" (the rest after the second separator
// is the subject), then, after a line break, its files as they are, each
// ended by NUL, and an empty record before the next header. A header without
// files is followed directly by the next one. A record in a header's place
// without two separators is skipped; "\r" before the line break is dropped.
std::vector<CommitWithFiles> parse_first_parent_log(std::string_view output);

// A detached checkout of one commit in a private directory of the temporary
// folder ("vl-worktree-{pid}-{n}", created exclusively with mode 0700; a name
// that exists already is passed over for the next number). Releasing the
// value removes the checkout; the user's working tree, index, HEAD and
// branches are never touched.
class Worktree {
 public:
  static GitResult<Worktree> create(const std::filesystem::path& repo_dir, std::string_view sha);

  Worktree(Worktree&& other) noexcept;
  Worktree& operator=(Worktree&& other) noexcept;
  Worktree(const Worktree&) = delete;
  Worktree& operator=(const Worktree&) = delete;
  ~Worktree();

  const std::filesystem::path& repo_dir() const { return repo_dir_; }
  const std::filesystem::path& checkout_dir() const { return checkout_dir_; }

  // Turns the checkout into one of another commit: only the files that
  // differ are written, so moving between neighbouring commits is cheap.
  GitResult<void> switch_to(std::string_view sha) const;

 private:
  Worktree(std::filesystem::path repo_dir, std::filesystem::path checkout_dir)
      : repo_dir_(std::move(repo_dir)), checkout_dir_(std::move(checkout_dir)) {}
  void release();

  std::filesystem::path repo_dir_;
  std::filesystem::path checkout_dir_;
};

// Removes every checkout that is still live in this process. For an
// interrupted run: called from the thread that received the signal, while
// the workers are abandoned.
void remove_live_worktrees();

}  // namespace vireloom::analysis::git
