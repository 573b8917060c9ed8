#pragma once
// Shared helpers of the JavaScript scanner tests: scratch directories, fixture
// paths and a capturing log subscriber.

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "core/log.h"
#include "core/workspace.h"

namespace vireloom::scanner::javascript::testing {

inline std::filesystem::path fixture(std::string_view name) {
  return std::filesystem::path(VIRELOOM_SOURCE_DIR) / "tests" / "fixtures" / "javascript" /
         std::string(name);
}

// A fresh directory under the system's temporary directory, removed again.
class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            fmt::format("vireloom-js-test-{}-{}", ::getpid(), counter++);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ec;
    // Restore permissions a test may have taken away so removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }

  const std::filesystem::path& path() const { return path_; }

  // Writes `content` to `relative` below the directory, creating parents.
  std::filesystem::path write(std::string_view relative, std::string_view content) const {
    std::filesystem::path file = path_ / std::string(relative);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << content;
    return file;
  }

 private:
  std::filesystem::path path_;
};

// Captures log lines while alive. Scans log from pool workers, hence the lock.
class LogCapture {
 public:
  LogCapture() {
    log::install([this](log::Level level, std::string_view message) {
      std::lock_guard lock(mutex_);
      lines_.push_back(fmt::format("{}:{}", level == log::Level::Warn ? "WARN" : "OTHER", message));
    });
  }
  ~LogCapture() { log::uninstall(); }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// "package|module path or -|item" and, when located, "@line|statement".
inline std::string describe(const DependencyReference& reference) {
  std::string text = fmt::format("{}|{}|{}", reference.package,
                                 reference.module_path.value_or("-"), reference.item);
  if (reference.location) {
    text += fmt::format("@{}:{}|{}", reference.location->file, reference.location->line,
                        reference.location->statement);
  }
  return text;
}

inline std::vector<std::string> describe_all(const std::vector<DependencyReference>& references) {
  std::vector<std::string> out;
  for (const auto& reference : references) out.push_back(describe(reference));
  return out;
}

}  // namespace vireloom::scanner::javascript::testing
