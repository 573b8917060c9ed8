/*
 * Turns a root directory into a workspace of Python packages: discovery finds them, an optional
 * filter drops some, the module scan fills in the rest, and block paths are then made relative to
 * the root. The filter has to run before the module scan, which otherwise would treat a dropped
 * package as part of the workspace. An error of either step is returned as it is.
 */
#include "scanner/python/scanner.h"

#include <algorithm>
#include <utility>

#include "core/text.h"
#include "scanner/python/module_scanner.h"
#include "scanner/python/package_finder.h"

namespace vireloom::scanner::python {

ScanResult<Workspace> scan_python_workspace(const std::filesystem::path& root,
                                            const ScanConfig& config) {
  auto packages = package_finder::read_python_workspace(root, config);
  if (!packages) return std::unexpected(std::move(packages.error()));
  if (config.package_filter) retain_filtered_packages(*packages, *config.package_filter);
  auto completed = module_scanner::scan_workspace_modules(std::move(*packages), root, config);
  if (!completed) return std::unexpected(std::move(completed.error()));
  // Comes last because the module scan still takes the paths as discovery gave them.
  for (BuildingBlock& package : *completed) strip_root_from_block_paths(package, root);
  return Workspace{std::move(*completed)};
}

void strip_root_from_block_paths(BuildingBlock& block, const std::filesystem::path& root) {
  // No value means that the path does not lie below the root; it then stays unchanged.
  if (std::optional<std::filesystem::path> rest =
          strip_path_prefix(std::filesystem::path(block.path), root)) {
    block.path = text::lossy_utf8(rest->native());
    std::ranges::replace(block.path, '\\', '/');
  }
  for (BuildingBlock& child : block.children) strip_root_from_block_paths(child, root);
}

ScanResult<Workspace> PythonScanner::scan_workspace(const std::filesystem::path& root,
                                                    const ScanConfig& config) const {
  return scan_python_workspace(root, config);
}

}  // namespace vireloom::scanner::python
