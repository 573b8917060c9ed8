#pragma once
// Shared helpers of the Rust scanner tests: scratch trees, fixture paths, a
// capturing log subscriber and compact descriptions of blocks and references.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "core/workspace.h"
#include "scanner/contract.h"

namespace vireloom::scanner::rust::testing {

inline std::filesystem::path fixture(std::string_view name) {
  return std::filesystem::path(VIRELOOM_SOURCE_DIR) / "tests" / "fixtures" / "rust" /
         std::string(name);
}

// Scan options with one field set.
inline ScanConfig ignoring(std::vector<std::string> patterns) {
  ScanConfig config;
  config.ignore_paths = std::move(patterns);
  return config;
}
inline ScanConfig filtering(std::vector<std::string> names) {
  ScanConfig config;
  config.package_filter = std::move(names);
  return config;
}
inline ScanConfig with_tests(bool include_tests) {
  ScanConfig config;
  config.include_tests = include_tests;
  return config;
}

// A fresh directory under the system's temporary directory, removed again.
class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            fmt::format("vireloom-rust-test-{}-{}", ::getpid(), counter++);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir() {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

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

// Captures log lines ("WARN:text", "OTHER:text") while alive; scans log from
// pool workers, hence the lock.
class LogCapture {
 public:
  LogCapture() {
    log::install([this](log::Level level, std::string_view message) {
      std::lock_guard lock(mutex_);
      lines_.push_back(fmt::format("{}:{}", level == log::Level::Warn ? "WARN" : "OTHER", message));
    });
  }
  ~LogCapture() { log::uninstall(); }
  LogCapture(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// "package|module path or -|item", and "@line|statement" when located.
inline std::string describe(const DependencyReference& reference) {
  std::string text = fmt::format("{}|{}|{}", reference.package,
                                 reference.module_path.value_or("-"), reference.item);
  if (reference.location) {
    text += fmt::format("@{}|{}", reference.location->line, reference.location->statement);
  }
  return text;
}

inline std::vector<std::string> describe_all(const std::vector<DependencyReference>& references) {
  std::vector<std::string> out;
  for (const auto& reference : references) out.push_back(describe(reference));
  return out;
}

// References without their locations: "package|module path or -|item".
inline std::vector<std::string> targets(const std::vector<DependencyReference>& references) {
  std::vector<std::string> out;
  for (const auto& reference : references) {
    out.push_back(fmt::format("{}|{}|{}", reference.package, reference.module_path.value_or("-"),
                              reference.item));
  }
  return out;
}

// One line per block, indented by depth: "name@path loc=N" (or "loc=-"),
// then its references as "  -> package|module|item".
inline std::string outline(const std::vector<BuildingBlock>& blocks) {
  std::string out;
  std::vector<std::pair<const BuildingBlock*, int>> pending;
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) pending.emplace_back(&*it, 0);
  while (!pending.empty()) {
    auto [block, depth] = pending.back();
    pending.pop_back();
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    out += fmt::format("{}{}@{} loc={}\n", indent, block->name, block->path,
                       block->loc ? std::to_string(*block->loc) : "-");
    for (const std::string& target : targets(block->dependencies)) {
      out += fmt::format("{}  -> {}\n", indent, target);
    }
    for (auto it = block->children.rbegin(); it != block->children.rend(); ++it) {
      pending.emplace_back(&*it, depth + 1);
    }
  }
  return out;
}

}  // namespace vireloom::scanner::rust::testing
