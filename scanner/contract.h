#pragma once
// What every language scanner has in common: the `Scanner` contract, the scan
// options, and the directory-exclusion rules.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/workspace.h"

namespace vireloom::scanner {

// A scan failure; the dispatcher passes it on unchanged and callers show `message`.
struct ScanError {
  std::string message;
};

template <typename T>
using ScanResult = std::expected<T, ScanError>;

struct ScanConfig {
  std::optional<std::vector<std::string>> package_filter;
  std::optional<std::vector<std::string>> ignore_paths;
  bool include_tests = true;
  bool nested_scan = false;
};

// One stateless implementation per language; the factory holds the table.
class Scanner {
 public:
  virtual ~Scanner() = default;
  virtual ScanResult<Workspace> scan_workspace(const std::filesystem::path& root,
                                               const ScanConfig& config) const = 0;
  // Whether a nested root is itself a multi-package workspace.
  virtual bool is_workspace_root(const std::filesystem::path& path) const { return false; }
};

bool should_exclude_directory(std::string_view name);
bool should_exclude_path(const std::filesystem::path& path, const std::filesystem::path& root,
                         const std::optional<std::vector<std::string>>& patterns);

void retain_filtered_packages(std::vector<BuildingBlock>& blocks,
                              const std::vector<std::string>& filter);
void retain_workspace_references(std::vector<DependencyReference>& references,
                                 const std::vector<std::string>& names);
std::vector<std::string> package_block_names(const std::vector<BuildingBlock>& blocks);
std::unordered_set<std::string> referenced_package_set(const std::vector<BuildingBlock>& blocks);

}  // namespace vireloom::scanner
