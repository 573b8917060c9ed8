#pragma once
// The Python scanner: packages from the manifests of the Python packaging
// world, each with its tree of modules and the references of their imports.

#include <filesystem>

#include "core/workspace.h"
#include "scanner/contract.h"

namespace vireloom::scanner::python {

// The packages of the workspace at `root` (less those the package filter does
// not name), each with its module tree; block paths relative to `root`.
ScanResult<Workspace> scan_python_workspace(const std::filesystem::path& root,
                                            const ScanConfig& config);

// Makes the path of the block and of every descendant relative to `root` when
// it lies below it ("" for the root itself, "/" separators).
void strip_root_from_block_paths(BuildingBlock& block, const std::filesystem::path& root);

class PythonScanner final : public Scanner {
 public:
  ScanResult<Workspace> scan_workspace(const std::filesystem::path& root,
                                       const ScanConfig& config) const override;
};

}  // namespace vireloom::scanner::python

namespace vireloom::scanner {
using python::PythonScanner;
}  // namespace vireloom::scanner
