#pragma once
// The Python scanner as the dispatcher's table sees it.

#include <filesystem>

#include "scanner/contract.h"

namespace vireloom::scanner::python {

class PythonScanner final : public Scanner {
 public:
  ScanResult<Workspace> scan_workspace(const std::filesystem::path& root,
                                       const ScanConfig& config) const override;
};

}  // namespace vireloom::scanner::python

namespace vireloom::scanner {
using python::PythonScanner;
}  // namespace vireloom::scanner
