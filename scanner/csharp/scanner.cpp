/*
 * Turns a directory into a workspace of .NET projects: discovery finds the projects, the package
 * filter and the reference filter cut them down, and the module scan then takes them over to build
 * the workspace. The single scan and the joint scan of nested roots share the steps before the
 * module scan, so both filter alike. A failed discovery travels back as the error of its root.
 */
#include "scanner/csharp/scanner.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "scanner/csharp/module_scanner.h"
#include "scanner/csharp/package_finder.h"
#include "scanner/performance/walk.h"

namespace vireloom::scanner::csharp {

namespace {

using module_scanner::DiscoveredProject;

// The projects discovery finds at `root`, less those the package filter does
// not name; outside a nested scan each block keeps only its references to
// projects of this scan.
ScanResult<std::vector<DiscoveredProject>> workspace_projects(const std::filesystem::path& root,
                                                              const ScanConfig& config) {
  auto projects = package_finder::discover_projects(root, config);
  if (!projects) return projects;
  if (config.package_filter) {
    retain_filtered_packages(*projects, *config.package_filter,
                             [](const DiscoveredProject& project) -> const BuildingBlock& { return project.block; });
  }
  // Runs after the package filter, so the names are those of the kept projects: with a filter of
  // just "Api", a reference from Api to Core goes even if Core was discovered.
  if (!config.nested_scan) {
    std::vector<std::string> names;
    names.reserve(projects->size());
    for (const DiscoveredProject& project : *projects) names.push_back(project.block.name);
    for (DiscoveredProject& project : *projects) {
      retain_workspace_references(project.block.dependencies, names);
    }
  }
  return projects;
}

}  // namespace

ScanResult<Workspace> scan_csharp_workspace(const std::filesystem::path& root,
                                            const ScanConfig& config) {
  auto projects = workspace_projects(root, config);
  if (!projects) return std::unexpected(std::move(projects.error()));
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
  // A directory that cannot be listed counts as no root; the caller sees no error.
  if (!listing) return false;
  return std::ranges::any_of(*listing, [](const walk::DirEntry& entry) {
    std::optional<std::string_view> extension = name_extension(entry.name);
    return extension && (*extension == "sln" || *extension == "slnx");
  });
}

std::vector<ScanResult<Workspace>> CSharpScanner::scan_nested_workspaces(
    const std::vector<std::filesystem::path>& roots, const ScanConfig& config) const {
  // One slot per root up front, so a failed root keeps its place while the others go on.
  std::vector<ScanResult<Workspace>> results(roots.size());
  module_scanner::JointScan joint(config);
  // joined[k] is the index in `roots` of the k-th root given to the joint scan. With three roots
  // of which the second fails it is {0, 2}, and scanned[1] lands in results[2].
  std::vector<std::size_t> joined;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    auto projects = workspace_projects(roots[i], config);
    if (!projects) {
      results[i] = std::unexpected(std::move(projects.error()));
      continue;
    }
    joint.add_root(std::move(*projects), roots[i]);
    joined.push_back(i);
  }
  std::vector<Workspace> scanned = joint.finish();
  // Relies on finish() returning the workspaces in the order of the add_root() calls.
  for (std::size_t k = 0; k < scanned.size(); ++k) results[joined[k]] = std::move(scanned[k]);
  return results;
}

}  // namespace vireloom::scanner::csharp
