#pragma once
// Test support: permission checks that also hold when the suite runs as the
// superuser, whom file permissions do not bind.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace vireloom::scanner::testing {

// Runs `check` as the user "nobody" in a forked child when the process is the
// superuser, else directly. `check` answers "" or what went wrong; so does
// this function. The caller keeps ownership of any files: the child only
// reads, and the parent cleans up afterwards.
inline std::string run_unprivileged(const std::function<std::string()>& check) {
  if (::geteuid() != 0) return check();
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(3);
    const std::string failure = check();
    std::size_t written = 0;
    while (written < failure.size()) {
      const ssize_t n = ::write(fds[1], failure.data() + written, failure.size() - written);
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    std::_Exit(0);
  }
  ::close(fds[1]);
  std::string failure;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) failure.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "unprivileged child ended abnormally: " + failure;
  }
  return failure;
}

}  // namespace vireloom::scanner::testing
