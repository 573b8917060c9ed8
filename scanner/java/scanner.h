#pragma once
// The Java scanner: Gradle or Maven modules, each with its package tree of
// classes and the modules its classes import.

#include <filesystem>

#include "scanner/contract.h"

namespace vireloom::scanner::java {

// The modules of the workspace at `root` (filtered by the package filter),
// each filled by the module pass. While the nested flag is clear, declared
// references that name no module of this scan are dropped.
ScanResult<Workspace> scan_java_workspace(const std::filesystem::path& root,
                                          const ScanConfig& config);

class JavaScanner final : public Scanner {
 public:
  ScanResult<Workspace> scan_workspace(const std::filesystem::path& root,
                                       const ScanConfig& config) const override;
};

}  // namespace vireloom::scanner::java

namespace vireloom::scanner {
using java::JavaScanner;
}  // namespace vireloom::scanner
