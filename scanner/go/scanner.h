#pragma once
// The Go scanner: the modules of a "go.work" workspace, of a single "go.mod",
// or of the root's immediate subdirectories, each with its directory tree.

#include <filesystem>

#include "scanner/contract.h"

namespace vireloom::scanner::go {

// The modules of the workspace at `root`, less those the package filter does
// not name, each with its module tree. Block paths and location files are
// relative to `root`.
ScanResult<Workspace> scan_go_workspace(const std::filesystem::path& root,
                                        const ScanConfig& config);

class GoScanner final : public Scanner {
 public:
  ScanResult<Workspace> scan_workspace(const std::filesystem::path& root,
                                       const ScanConfig& config) const override;
  // An entry named "go.work" exists in the directory.
  bool is_workspace_root(const std::filesystem::path& directory) const override;
};

}  // namespace vireloom::scanner::go

namespace vireloom::scanner {
using go::GoScanner;
}  // namespace vireloom::scanner
