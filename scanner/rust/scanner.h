#pragma once
// The Rust scanner: Cargo workspaces and single crates with their module
// trees, use paths and re-exports.

#include <filesystem>
#include <vector>

#include "scanner/contract.h"

namespace vireloom::scanner::rust {

// The packages of the Cargo workspace or crate at `root`, less those the
// package filter leaves out, each with its module tree. Block paths and
// location files are relative to `root`.
ScanResult<std::vector<BuildingBlock>> scan_rust_workspace(const std::filesystem::path& root,
                                                           const ScanConfig& config);

class RustScanner final : public Scanner {
 public:
  ScanResult<Workspace> scan_workspace(const std::filesystem::path& root,
                                       const ScanConfig& config) const override;
  // A "Cargo.toml" that parses as TOML with a top-level "workspace" key.
  bool is_workspace_root(const std::filesystem::path& directory) const override;
};

}  // namespace vireloom::scanner::rust

namespace vireloom::scanner {
using rust::RustScanner;
}  // namespace vireloom::scanner
