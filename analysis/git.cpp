#include "analysis/git.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/file_read.h"
#include "core/text.h"

extern char** environ;

namespace vireloom::analysis::git {

namespace {

namespace fs = std::filesystem;

// Checkout names never repeat within a process; creation and removal are
// serialised because git updates its worktree list in place.
std::atomic<std::uint64_t> worktree_seq{0};
std::mutex worktree_lock;
// Checkouts created and not yet removed, so that an interrupted run can
// still take them away. Guarded by `worktree_lock`.
std::set<std::pair<fs::path, fs::path>>& live_worktrees() {
  static std::set<std::pair<fs::path, fs::path>> live;
  return live;
}

struct Captured {
  std::string out;
  std::string err;
  bool success = false;
};

// Reads both pipes to their end together, so that a child filling one of
// them never blocks while we wait on the other.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// Starts `git` found on the search path with `argv`, standard input from
// /dev/null, both outputs captured. The child gets the default signal mask
// and dispositions, whatever the calling thread blocks.
GitResult<Captured> spawn_git(const std::vector<std::string>& args) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(GitError::failed(file_read::os_message(errno)));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return std::unexpected(GitError::failed(file_read::os_message(error)));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t empty;
  sigemptyset(&empty);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  static char program[] = "git";
  argv.push_back(program);
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, "git", &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    if (spawned == ENOENT) return std::unexpected(GitError::not_installed());
    return std::unexpected(GitError::failed(file_read::os_message(spawned)));
  }

  Captured captured;
  drain(out_pipe[0], err_pipe[0], captured.out, captured.err);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  captured.success = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return captured;
}

std::vector<std::string> with_repository(const fs::path& repo_dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"-C", repo_dir.string()});
  return args;
}

// Removes a checkout's files, then git's record of it. Deleting the files
// is most of the work and needs no lock; `worktree remove` then finds the
// directory gone and drops only this checkout's record, under the lock. (A
// `worktree prune` would also drop the records of the user's own worktrees
// whose folders are elsewhere for the moment.)
void delete_checkout_files(const fs::path& checkout_dir) {
  std::error_code ignored;
  fs::remove_all(checkout_dir, ignored);
}

void forget_checkout(const fs::path& repo_dir, const fs::path& checkout_dir) {
  (void)run(repo_dir, {"worktree", "remove", "--force", checkout_dir.string()});
}

void remove_checkout(const fs::path& repo_dir, const fs::path& checkout_dir) {
  delete_checkout_files(checkout_dir);
  forget_checkout(repo_dir, checkout_dir);
}

}  // namespace

std::string GitError::display() const {
  switch (kind) {
    case Kind::NotInstalled: return "git is not installed or not on PATH";
    case Kind::NotARepository: return "not a git repository";
    case Kind::Failed: break;
  }
  return fmt::format("git error: {}", message);
}

GitResult<std::string> run(const fs::path& repo_dir, const std::vector<std::string>& args) {
  auto captured = spawn_git(with_repository(repo_dir, args));
  if (!captured) return std::unexpected(std::move(captured.error()));
  if (!captured->success) {
    const std::string err = text::lossy_utf8(captured->err);
    if (err.find("not a git repository") != std::string::npos) {
      return std::unexpected(GitError::not_a_repository());
    }
    return std::unexpected(GitError::failed(std::string(text::trim(err))));
  }
  return text::lossy_utf8(captured->out);
}

std::vector<CommitWithFiles> parse_first_parent_log(std::string_view output) {
  constexpr char kSeparator = '\x1f';
  std::vector<CommitWithFiles> commits;
  // A commit's header comes first, and again after the empty record that
  // ends a list of files or directly after a header without files.
  bool header_next = true;
  while (!output.empty()) {
    const std::size_t end = output.find('\0');
    std::string_view record = output.substr(0, end);
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    if (!header_next) {
      if (record.empty()) {
        header_next = true;
      } else if (!commits.empty()) {
        commits.back().files.emplace_back(record);
      }
      continue;
    }
    const std::size_t line_end = record.find('\n');
    std::string_view header = record.substr(0, line_end);
    if (header.ends_with('\r')) header.remove_suffix(1);
    const std::size_t first = header.find(kSeparator);
    const std::size_t second =
        first == std::string_view::npos ? first : header.find(kSeparator, first + 1);
    if (second == std::string_view::npos) continue;
    commits.push_back({{std::string(header.substr(0, first)),
                        std::string(header.substr(first + 1, second - first - 1)),
                        std::string(header.substr(second + 1))},
                       {}});
    const std::string_view first_file =
        line_end == std::string_view::npos ? std::string_view() : record.substr(line_end + 1);
    if (first_file.empty()) continue;
    commits.back().files.emplace_back(first_file);
    header_next = false;
  }
  return commits;
}

GitResult<std::vector<CommitWithFiles>> first_parent_commits_with_files(
    const fs::path& repo_dir, std::uint64_t limit, const std::optional<std::string>& since,
    const std::optional<std::string>& until) {
  // NUL-separated: file names come as they are, where the line form quotes
  // and escapes any name with a byte outside printable ASCII ("src/caf\303\251.ts").
  std::vector<std::string> args = {"log", "--first-parent", fmt::format("-n{}", limit),
                                   "--name-only", "-z"};
  if (since) args.push_back("--since=" + *since);
  if (until) args.push_back("--until=" + *until);
  args.push_back("--pretty=format:%H%x1f%aI%x1f%s");
  auto output = run(repo_dir, args);
  if (!output) return std::unexpected(std::move(output.error()));
  return parse_first_parent_log(*output);
}

GitResult<std::vector<Commit>> first_parent_commits(const fs::path& repo_dir, std::uint64_t limit,
                                                    const std::optional<std::string>& since) {
  auto walk = first_parent_commits_with_files(repo_dir, limit, since, std::nullopt);
  if (!walk) return std::unexpected(std::move(walk.error()));
  std::vector<Commit> commits;
  commits.reserve(walk->size());
  for (CommitWithFiles& entry : *walk) commits.push_back(std::move(entry.commit));
  return commits;
}

GitResult<Worktree> Worktree::create(const fs::path& repo_dir, std::string_view sha) {
  std::error_code error;
  // Absolute, so that the path can never be read as an option of git.
  const fs::path temp = fs::absolute(fs::temp_directory_path(error), error);
  if (error) return std::unexpected(GitError::failed(file_read::os_message(error)));

  // Another user of the temporary folder may own a name already: take the
  // next number rather than check a commit out into someone else's folder.
  constexpr int kAttempts = 1000;
  fs::path checkout_dir;
  for (int attempt = 0;; ++attempt) {
    const std::uint64_t seq = worktree_seq.fetch_add(1);
    checkout_dir = temp / fmt::format("vl-worktree-{}-{}", ::getpid(), seq);
    if (text::lossy_utf8(checkout_dir.native()) != checkout_dir.native()) {
      return std::unexpected(GitError::failed("temp worktree path is not valid UTF-8"));
    }
    if (::mkdir(checkout_dir.c_str(), 0700) == 0) break;
    if (errno != EEXIST || attempt + 1 == kAttempts) {
      return std::unexpected(GitError::failed(file_read::os_message(errno)));
    }
  }

  // Only git's own record of the checkout is written under the lock; the
  // files are written afterwards, side by side with other checkouts, each
  // into its own directory and index.
  {
    std::lock_guard lock(worktree_lock);
    auto added = run(repo_dir, {"worktree", "add", "--detach", "--force", "--no-checkout",
                                checkout_dir.string(), std::string(sha)});
    if (!added) {
      remove_checkout(repo_dir, checkout_dir);
      return std::unexpected(std::move(added.error()));
    }
    live_worktrees().emplace(repo_dir, checkout_dir);
  }
  Worktree worktree(repo_dir, checkout_dir);
  if (auto filled = run(checkout_dir, {"reset", "--hard", "--quiet"}); !filled) {
    return std::unexpected(std::move(filled.error()));
  }
  return worktree;
}

GitResult<void> Worktree::switch_to(std::string_view sha) const {
  auto switched = run(checkout_dir_, {"reset", "--hard", "--quiet", std::string(sha)});
  if (!switched) return std::unexpected(std::move(switched.error()));
  return {};
}

Worktree::Worktree(Worktree&& other) noexcept
    : repo_dir_(std::move(other.repo_dir_)), checkout_dir_(std::exchange(other.checkout_dir_, {})) {}

Worktree& Worktree::operator=(Worktree&& other) noexcept {
  if (this != &other) {
    release();
    repo_dir_ = std::move(other.repo_dir_);
    checkout_dir_ = std::exchange(other.checkout_dir_, {});
  }
  return *this;
}

Worktree::~Worktree() { release(); }

void Worktree::release() {
  if (checkout_dir_.empty()) return;
  {
    std::lock_guard lock(worktree_lock);
    if (live_worktrees().erase({repo_dir_, checkout_dir_}) == 0) {
      checkout_dir_.clear();
      return;  // already removed by an interrupt
    }
  }
  delete_checkout_files(checkout_dir_);
  {
    std::lock_guard lock(worktree_lock);
    forget_checkout(repo_dir_, checkout_dir_);
  }
  checkout_dir_.clear();
}

void remove_live_worktrees() {
  std::lock_guard lock(worktree_lock);
  for (const auto& [repo_dir, checkout_dir] : live_worktrees()) {
    remove_checkout(repo_dir, checkout_dir);
  }
  live_worktrees().clear();
}

}  // namespace vireloom::analysis::git
