#include "scanner/javascript/scanner.h"

#include <system_error>
#include <utility>

#include "core/file_read.h"
#include "scanner/javascript/module_scanner.h"
#include "scanner/javascript/package_finder.h"

namespace vireloom::scanner::javascript {

namespace {

// A manifest without "name" that holds no module is no package of its own
// but a marker for tools (a "type" for the files beside it, say): it is
// left out once the modules are known.
void drop_empty_unnamed_packages(std::vector<BuildingBlock>& packages,
                                 const std::vector<EntryPoints>& entry_points) {
  std::vector<BuildingBlock> kept;
  kept.reserve(packages.size());
  for (std::size_t i = 0; i < packages.size(); ++i) {
    if (entry_points[i].named_by_folder && packages[i].children.empty()) continue;
    kept.push_back(std::move(packages[i]));
  }
  packages = std::move(kept);
}

ScanResult<Workspace> scan_packages(const std::filesystem::path& root, const ScanConfig& config) {
  auto packages = package_finder::read_javascript_workspace(root, config);
  if (!packages) return std::unexpected(std::move(packages.error()));
  std::erase_if(*packages, [&](const BuildingBlock& package) {
    return should_exclude_path(std::filesystem::path(package.path), std::filesystem::path(),
                               config.ignore_paths);
  });
  if (config.package_filter) retain_filtered_packages(*packages, *config.package_filter);
  const std::vector<EntryPoints> entry_points =
      module_scanner::read_package_entry_points(*packages, root);
  auto completed =
      module_scanner::scan_workspace_modules(std::move(*packages), entry_points, root, config);
  if (!completed) return std::unexpected(std::move(completed.error()));
  drop_empty_unnamed_packages(*completed, entry_points);
  return Workspace{std::move(*completed)};
}

}  // namespace

ScanResult<Workspace> scan_javascript_workspace(const std::filesystem::path& root,
                                                const ScanConfig& config) {
  return scan_packages(root, config);
}

ScanResult<Workspace> JavaScriptScanner::scan_workspace(const std::filesystem::path& root,
                                                        const ScanConfig& config) const {
  return scan_javascript_workspace(root, config);
}

bool JavaScriptScanner::is_workspace_root(const std::filesystem::path& directory) const {
  std::error_code ec;
  if (std::filesystem::exists(directory / "pnpm-workspace.yaml", ec)) return true;
  auto text = file_read::read_utf8_file(directory / "package.json");
  if (!text) return false;
  auto manifest = package_finder::parse_manifest(*text);
  return manifest && manifest->is_object() && manifest->contains("workspaces");
}

}  // namespace vireloom::scanner::javascript
