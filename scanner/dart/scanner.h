#pragma once
// The Dart scanner: every "pubspec.yaml" package below the root, each with its
// directory tree and the references of its import, export and part URIs.

#include <filesystem>

#include "scanner/contract.h"

namespace vireloom::scanner::dart {

// The packages below `root`, less those the package filter does not name,
// each with its module tree. Block paths and location files are relative to
// `root`.
ScanResult<Workspace> scan_dart_workspace(const std::filesystem::path& root,
                                          const ScanConfig& config);

// Keeps the contract's answer for `is_workspace_root` (false): Dart has no
// workspace manifest.
class DartScanner final : public Scanner {
 public:
  ScanResult<Workspace> scan_workspace(const std::filesystem::path& root,
                                       const ScanConfig& config) const override;
};

}  // namespace vireloom::scanner::dart

namespace vireloom::scanner {
using dart::DartScanner;
}  // namespace vireloom::scanner
