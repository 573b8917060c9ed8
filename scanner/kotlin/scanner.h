#pragma once
// The Kotlin scanner: Gradle (or Maven) modules, each with the package trees
// of its main and test sources, file blocks with line counts, and references
// from imports to the modules that declare the imported packages.

#include <filesystem>

#include "scanner/contract.h"

namespace vireloom::scanner::kotlin {

// Modules of the workspace at `root`, less those the package filter leaves
// out, each filled by the module pass. Block paths are relative to `root`.
ScanResult<Workspace> scan_kotlin_workspace(const std::filesystem::path& root,
                                            const ScanConfig& config);

class KotlinScanner final : public Scanner {
 public:
  ScanResult<Workspace> scan_workspace(const std::filesystem::path& root,
                                       const ScanConfig& config) const override;
};

}  // namespace vireloom::scanner::kotlin

namespace vireloom::scanner {
using kotlin::KotlinScanner;
}  // namespace vireloom::scanner
