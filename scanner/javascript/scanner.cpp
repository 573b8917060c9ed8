/*
 * Turns a JavaScript workspace folder into a `Workspace`: package discovery comes first, then
 * exclusion and filtering, then the module scan over what is left. A failure in discovery or in
 * the module scan ends the run with that step's error.
 */
#include "scanner/javascript/scanner.h"

#include <system_error>
#include <utility>

#include "scanner/javascript/module_scanner.h"
#include "scanner/javascript/package_finder.h"

namespace vireloom::scanner::javascript {

namespace {

ScanResult<Workspace> scan_packages(const std::filesystem::path& root, const ScanConfig& config) {
  auto packages = package_finder::read_javascript_workspace(root, config);
  if (!packages) return std::unexpected(std::move(packages.error()));
  // Appended after the members, kept only when it holds code of its own.
  std::vector<BuildingBlock> workspace_root;
  // Looked up before anything is erased, because the root is left out when its name is among the
  // members: with a root and an excluded member both named "mono", erasing first would let the
  // root in.
  if (std::optional<BuildingBlock> own = package_finder::workspace_root_package(root, *packages)) {
    workspace_root.push_back(std::move(*own));
  }
  std::erase_if(*packages, [&](const BuildingBlock& package) {
    return package_finder::excluded_member(package, config.ignore_paths);
  });
  // The root package travels in its own list, so the filter has to be applied to both.
  if (config.package_filter) {
    retain_filtered_packages(*packages, *config.package_filter);
    retain_filtered_packages(workspace_root, *config.package_filter);
  }
  auto completed = module_scanner::scan_workspace_modules(std::move(*packages), root, config,
                                                          std::move(workspace_root));
  if (!completed) return std::unexpected(std::move(completed.error()));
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
  // The file's presence is enough, even when empty; a filesystem error counts as absent and the
  // manifest decides.
  if (std::filesystem::exists(directory / "pnpm-workspace.yaml", ec)) return true;
  auto manifest = package_finder::read_manifest(directory / "package.json");
  // Only the key counts, so `"workspaces": null` gives true here although discovery rejects it; an
  // unreadable manifest gives false.
  return manifest && manifest->is_object() && manifest->contains("workspaces");
}

}  // namespace vireloom::scanner::javascript
