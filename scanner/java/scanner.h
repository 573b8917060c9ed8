#pragma once
// The Java scanner as the dispatcher's table sees it.

#include <filesystem>

#include "scanner/contract.h"

namespace vireloom::scanner::java {

class JavaScanner final : public Scanner {
 public:
  ScanResult<Workspace> scan_workspace(const std::filesystem::path& root,
                                       const ScanConfig& config) const override;
};

}  // namespace vireloom::scanner::java

namespace vireloom::scanner {
using java::JavaScanner;
}  // namespace vireloom::scanner
