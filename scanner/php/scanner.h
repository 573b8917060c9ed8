#pragma once
// The PHP scanner: one Composer package per workspace root, its modules laid
// out by the PSR-4 mappings of "composer.json".

#include <filesystem>

#include "scanner/contract.h"

namespace vireloom::scanner::php {

// The package of the root's "composer.json" (unless the package filter leaves
// it out) with its module tree. Block paths and location files are relative
// to `root`.
ScanResult<Workspace> scan_php_workspace(const std::filesystem::path& root,
                                         const ScanConfig& config);

// A PHP root is never a multi-package workspace, so the contract's default
// answer (false) stands.
class PhpScanner final : public Scanner {
 public:
  ScanResult<Workspace> scan_workspace(const std::filesystem::path& root,
                                       const ScanConfig& config) const override;
};

}  // namespace vireloom::scanner::php

namespace vireloom::scanner {
using php::PhpScanner;
}  // namespace vireloom::scanner
