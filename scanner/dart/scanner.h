#pragma once
// The Dart scanner as the dispatcher's table sees it.

#include <filesystem>

#include "scanner/contract.h"

namespace vireloom::scanner::dart {

class DartScanner final : public Scanner {
 public:
  ScanResult<Workspace> scan_workspace(const std::filesystem::path& root,
                                       const ScanConfig& config) const override;
};

}  // namespace vireloom::scanner::dart

namespace vireloom::scanner {
using dart::DartScanner;
}  // namespace vireloom::scanner
