#pragma once
// The C# scanner: .NET projects from a solution file or project files, each
// with the namespace tree of its sources.

#include <filesystem>
#include <vector>

#include "scanner/contract.h"

namespace vireloom::scanner::csharp {

// The projects of the workspace at `root`, less those the package filter does
// not name, each with its namespaces and classes. Outside a nested scan a
// project keeps only the project-file references to projects of this scan.
ScanResult<Workspace> scan_csharp_workspace(const std::filesystem::path& root,
                                            const ScanConfig& config);

class CSharpScanner final : public Scanner {
 public:
  ScanResult<Workspace> scan_workspace(const std::filesystem::path& root,
                                       const ScanConfig& config) const override;
  // The directory lists an entry whose extension is exactly "sln" or "slnx".
  bool is_workspace_root(const std::filesystem::path& directory) const override;
  bool is_workspace_root(const std::filesystem::path& directory,
                         const ScanConfig& config) const override;
  // The nested roots found below a directory that is no root itself, one
  // result per root, in order. They are scanned together: a using in one
  // resolves against the namespaces of the projects of all of them.
  std::vector<ScanResult<Workspace>> scan_nested_workspaces(
      const std::vector<std::filesystem::path>& roots, const ScanConfig& config) const;
};

}  // namespace vireloom::scanner::csharp

namespace vireloom::scanner {
using csharp::CSharpScanner;
}  // namespace vireloom::scanner
