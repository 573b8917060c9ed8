#pragma once
// The C# scanner as the dispatcher's table sees it.

#include <filesystem>

#include "scanner/contract.h"

namespace vireloom::scanner::csharp {

class CSharpScanner final : public Scanner {
 public:
  ScanResult<Workspace> scan_workspace(const std::filesystem::path& root,
                                       const ScanConfig& config) const override;
  // The directory lists an entry whose extension is exactly "sln" or "slnx".
  bool is_workspace_root(const std::filesystem::path& directory) const override;
};

}  // namespace vireloom::scanner::csharp

namespace vireloom::scanner {
using csharp::CSharpScanner;
}  // namespace vireloom::scanner
