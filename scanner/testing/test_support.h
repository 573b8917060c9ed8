#pragma once
// Test support shared by the scanner tests of every language: scratch
// directories, a capturing log subscriber, fixture paths, expected documents
// and compact descriptions of references.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/log.h"
#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/import_occurrences.h"
#include "scanner/performance/parallel.h"

namespace vireloom::scanner::testing {

// tests/fixtures/<area>/<name>.
inline std::filesystem::path fixture_path(std::string_view area, std::string_view name) {
  return std::filesystem::path(VIRELOOM_SOURCE_DIR) / "tests" / "fixtures" / std::string(area) /
         std::string(name);
}

// The expected document `expected/<name>` of a fixture area, without its
// final line breaks.
inline std::string golden(std::string_view area, std::string_view name) {
  std::ifstream in(fixture_path(area, "expected") / std::string(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string document = text.str();
  while (!document.empty() && document.back() == '\n') document.pop_back();
  return document;
}

// A fresh directory under the system's temporary directory, removed again.
class ScratchDir {
 public:
  ScratchDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            fmt::format("vireloom-scanner-test-{}-{}", ::getpid(), counter++);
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

// Captures log lines ("WARN:text", "OTHER:text") while alive. Scans log from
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
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// "package|module path or -|item" and, when located, "@file:line|statement".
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

// "target@line|statement" of every occurrence, in order.
inline std::vector<std::string> occurrences_of(const ImportOccurrences& imports) {
  std::vector<std::string> out;
  for (const ImportEntry& entry : imports.entries()) {
    for (const ImportOccurrence& occurrence : entry.occurrences) {
      out.push_back(fmt::format("{}@{}|{}", entry.target, occurrence.line, occurrence.statement));
    }
  }
  return out;
}

// "Kind name path loc" per block, depth first, indented by depth.
inline void outline(const BuildingBlock& block, std::vector<std::string>& out, int depth = 0) {
  out.push_back(fmt::format("{}{} {} {} {}", std::string(static_cast<std::size_t>(depth) * 2, ' '),
                            kind_name(block.kind), block.name, block.path,
                            block.loc ? std::to_string(*block.loc) : "-"));
  for (const BuildingBlock& child : block.children) outline(child, out, depth + 1);
}

inline std::vector<std::string> outline(const std::vector<BuildingBlock>& blocks) {
  std::vector<std::string> out;
  for (const BuildingBlock& block : blocks) outline(block, out);
  return out;
}

// The pretty workspace document of a scan, or "error: <message>".
inline std::string scan_document(const Scanner& scanner, const std::filesystem::path& root,
                                 const ScanConfig& config = {}) {
  auto workspace = scanner.scan_workspace(root, config);
  if (!workspace) return "error: " + workspace.error().message;
  return workspace_document(*workspace, JsonStyle::Pretty);
}

// The first block, depth first, with the path `path` (and the kind `kind`).
inline const BuildingBlock* find_block(const BuildingBlock& block, std::string_view path) {
  if (block.path == path) return &block;
  for (const BuildingBlock& child : block.children) {
    if (const BuildingBlock* found = find_block(child, path)) return found;
  }
  return nullptr;
}
inline const BuildingBlock* find_block(const std::vector<BuildingBlock>& blocks,
                                       std::string_view path, BuildingBlockKind kind) {
  for (const BuildingBlock& block : blocks) {
    if (block.path == path && block.kind == kind) return &block;
    if (const BuildingBlock* found = find_block(block.children, path, kind)) return found;
  }
  return nullptr;
}

// "Kind:name@path" of each root.
inline std::vector<std::string> root_names(const Workspace& workspace) {
  std::vector<std::string> names;
  for (const BuildingBlock& root : workspace.roots) {
    names.push_back(fmt::format("{}:{}@{}", kind_name(root.kind), root.name, root.path));
  }
  return names;
}

// Runs `check` on the pool, then in `shuffled` shuffled orders (seeds 1 to
// `shuffled`), naming the seed in every failure; the pool's schedule is back
// afterwards, whatever `check` does.
template <typename Check>
void under_each_schedule(std::uint64_t shuffled, Check check) {
  struct Restore {
    ~Restore() { parallel::set_schedule_for_testing(parallel::Schedule::Pool); }
  } restore;
  for (std::uint64_t seed = 0; seed <= shuffled; ++seed) {
    SCOPED_TRACE(seed);
    parallel::set_schedule_for_testing(
        seed == 0 ? parallel::Schedule::Pool : parallel::Schedule::Shuffled, seed);
    check();
  }
}

}  // namespace vireloom::scanner::testing
