#pragma once
// The Kotlin scanner as the dispatcher's table sees it.

#include <filesystem>

#include "scanner/contract.h"

namespace vireloom::scanner::kotlin {

class KotlinScanner final : public Scanner {
 public:
  ScanResult<Workspace> scan_workspace(const std::filesystem::path& root,
                                       const ScanConfig& config) const override;
};

}  // namespace vireloom::scanner::kotlin

namespace vireloom::scanner {
using kotlin::KotlinScanner;
}  // namespace vireloom::scanner
