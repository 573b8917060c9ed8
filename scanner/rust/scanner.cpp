/*
 * Runs a Rust scan in fixed stages: read the packages from the manifests, drop those the filter
 * leaves out, scan the modules of the rest, then make paths relative to the root. The first stage
 * that fails ends the scan with its own error. The scanner class wraps the finished packages in a
 * workspace; its root check reads the manifest by itself and needs no scan.
 */
#include "scanner/rust/scanner.h"

#include <string>
#include <system_error>

#include <toml++/toml.h>

#include "core/file_read.h"
#include "scanner/rust/module_scanner.h"
#include "scanner/rust/package_finder.h"

namespace vireloom::scanner::rust {

ScanResult<std::vector<BuildingBlock>> scan_rust_workspace(const std::filesystem::path& root,
                                                           const ScanConfig& config) {
  auto packages = package_finder::read_rust_workspace(root, config);
  if (!packages) return std::unexpected(std::move(packages.error()));
  // Filtering comes first so that the module scan is handed only the packages that stay.
  if (config.package_filter) retain_filtered_packages(*packages, *config.package_filter);
  auto completed = module_scanner::scan_workspace_modules(std::move(*packages), root, config);
  if (!completed) return std::unexpected(std::move(completed.error()));
  for (BuildingBlock& package : *completed) {
    module_scanner::make_paths_and_locations_relative(package, root);
  }
  return std::move(*completed);
}

ScanResult<Workspace> RustScanner::scan_workspace(const std::filesystem::path& root,
                                                  const ScanConfig& config) const {
  auto packages = scan_rust_workspace(root, config);
  if (!packages) return std::unexpected(std::move(packages.error()));
  return Workspace{std::move(*packages)};
}

bool RustScanner::is_workspace_root(const std::filesystem::path& directory) const {
  // Only a regular file is read: a FIFO or a link to a device named
  // Cargo.toml in a scanned repository must not hang or exhaust the scan.
  const std::filesystem::path manifest_path = directory / "Cargo.toml";
  // With an error code, a missing path gives false here instead of throwing.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(manifest_path, ec)) return false;
  auto contents = file_read::read_utf8_file(manifest_path);
  if (!contents) return false;
  try {
    // Only the key's presence counts, so an empty [workspace] table is enough.
    return toml::parse(*contents).contains("workspace");
  } catch (const toml::parse_error&) {
    return false;
  }
}

}  // namespace vireloom::scanner::rust
