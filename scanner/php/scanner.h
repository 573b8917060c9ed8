#pragma once
// The PHP scanner as the dispatcher's table sees it.

#include <filesystem>

#include "scanner/contract.h"

namespace vireloom::scanner::php {

class PhpScanner final : public Scanner {
 public:
  ScanResult<Workspace> scan_workspace(const std::filesystem::path& root,
                                       const ScanConfig& config) const override;
};

}  // namespace vireloom::scanner::php

namespace vireloom::scanner {
using php::PhpScanner;
}  // namespace vireloom::scanner
