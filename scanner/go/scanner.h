#pragma once
// The Go scanner as the dispatcher's table sees it.

#include <filesystem>

#include "scanner/contract.h"

namespace vireloom::scanner::go {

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
