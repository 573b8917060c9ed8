#pragma once
// The Rust scanner as the dispatcher's table sees it.

#include <filesystem>

#include "scanner/contract.h"

namespace vireloom::scanner::rust {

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
