#include "scanner/csharp/scanner.h"

#include <algorithm>
#include <utility>

#include "scanner/csharp/module_scanner.h"
#include "scanner/csharp/package_finder.h"
#include "scanner/performance/walk.h"

namespace vireloom::scanner::csharp {

ScanResult<Workspace> scan_csharp_workspace(const std::filesystem::path& root,
                                            const ScanConfig& config) {
  auto projects = package_finder::read_csharp_workspace(root, config);
  if (!projects) return std::unexpected(std::move(projects.error()));
  if (config.package_filter) retain_filtered_packages(*projects, *config.package_filter);
  if (!config.nested_scan) {
    const std::vector<std::string> names = package_block_names(*projects);
    for (BuildingBlock& project : *projects) retain_workspace_references(project.dependencies, names);
  }
  return module_scanner::scan_workspace_modules(std::move(*projects), root, config);
}

ScanResult<Workspace> CSharpScanner::scan_workspace(const std::filesystem::path& root,
                                                    const ScanConfig& config) const {
  return scan_csharp_workspace(root, config);
}

bool CSharpScanner::is_workspace_root(const std::filesystem::path& directory) const {
  return is_workspace_root(directory, ScanConfig{});
}

bool CSharpScanner::is_workspace_root(const std::filesystem::path& directory,
                                      const ScanConfig& config) const {
  auto listing =
      walk::list_directory(directory, walk::Order::Listing, config.directory_index.get());
  if (!listing) return false;
  return std::ranges::any_of(*listing, [](const walk::DirEntry& entry) {
    std::optional<std::string_view> extension = name_extension(entry.name);
    return extension && (*extension == "sln" || *extension == "slnx");
  });
}

}  // namespace vireloom::scanner::csharp
