#pragma once
// Runs the real `vireloom` program for end-to-end tests and captures what it
// writes. The child gets a small, fixed environment (PATH, HOME, TMPDIR from
// the test process, then the variables a case gives), so a developer's own
// NO_COLOR or CLICOLOR never changes a result. Standard output and standard
// error are pipes unless a case asks for a pseudo-terminal; a terminal is put
// in raw mode so its bytes arrive exactly as written (no "\r\n").

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vireloom::testing {

struct RunResult {
  std::string out;
  std::string err;
  // The exit status; -1 when the program did not exit normally (signal, timeout).
  int status = -1;
};

enum class Stream { Pipe, Terminal };

struct RunOptions {
  std::vector<std::string> args;
  // Added to the fixed environment; an entry with an empty optional is left unset.
  std::map<std::string, std::optional<std::string>> env = {{"NO_COLOR", "1"}};
  // The child's working directory; the test's own when empty.
  std::filesystem::path cwd{};
  Stream stdout_kind = Stream::Pipe;
  Stream stderr_kind = Stream::Pipe;
  std::chrono::seconds timeout{60};
};

namespace detail {

// One end the parent reads and one the child writes, either a pipe or a pty.
struct Channel {
  int read_end = -1;
  int write_end = -1;
};

inline Channel open_channel(Stream kind) {
  Channel channel;
  if (kind == Stream::Pipe) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    channel.read_end = fds[0];
    channel.write_end = fds[1];
    return channel;
  }
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  channel.read_end = master;
  channel.write_end = slave;
  return channel;
}

inline std::vector<std::string> child_environment(const RunOptions& options) {
  std::map<std::string, std::string> values;
  for (const char* name : {"PATH", "HOME", "TMPDIR"}) {
    if (const char* value = std::getenv(name)) values[name] = value;
  }
  for (const auto& [name, value] : options.env) {
    if (value) {
      values[name] = *value;
    } else {
      values.erase(name);
    }
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : values) entries.push_back(name + "=" + value);
  return entries;
}

// Reads both channels until each reports end of file (a pty reports EIO once
// the child's side is closed) or the deadline passes.
inline bool drain(int out_fd, int err_fd, std::string& out, std::string& err,
                  std::chrono::steady_clock::time_point deadline) {
  std::vector<pollfd> fds = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[] = {&out, &err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int ready = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  return true;
}

}  // namespace detail

// Runs `binary` with the options; never throws for what the child does.
inline RunResult run_program(const std::string& binary, const RunOptions& options) {
  detail::Channel out = detail::open_channel(options.stdout_kind);
  detail::Channel err = detail::open_channel(options.stderr_kind);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write_end, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write_end, STDERR_FILENO);
  if (!options.cwd.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  }

  std::vector<std::string> argv_text{binary};
  argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = detail::child_environment(options);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out.write_end);
  close(err.write_end);

  RunResult result;
  if (spawned != 0) {
    close(out.read_end);
    close(err.read_end);
    result.err = "spawn failed";
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  const bool finished = detail::drain(out.read_end, err.read_end, result.out, result.err, deadline);
  if (!finished) kill(pid, SIGKILL);
  close(out.read_end);
  close(err.read_end);

  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  if (finished && WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
  return result;
}

#ifdef VIRELOOM_BINARY
inline RunResult run_vireloom(const RunOptions& options) {
  return run_program(VIRELOOM_BINARY, options);
}

inline RunResult run_vireloom(std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  return run_vireloom(options);
}
#endif

}  // namespace vireloom::testing
