#pragma once
// The JavaScript and TypeScript scanner (Svelte and Vue components included).

#include <filesystem>

#include "scanner/contract.h"

namespace vireloom::scanner::javascript {

// Packages of the workspace at `root` (pnpm or npm/yarn workspaces, or the
// root's own package), less excluded and filtered ones, each with its module
// tree. Block paths and location files are relative to `root`.
ScanResult<Workspace> scan_javascript_workspace(const std::filesystem::path& root,
                                                const ScanConfig& config);

class JavaScriptScanner final : public Scanner {
 public:
  ScanResult<Workspace> scan_workspace(const std::filesystem::path& root,
                                       const ScanConfig& config) const override;
  // A "pnpm-workspace.yaml", or a "package.json" with a top-level "workspaces" key.
  bool is_workspace_root(const std::filesystem::path& directory) const override;
};

}  // namespace vireloom::scanner::javascript

namespace vireloom::scanner {
using javascript::JavaScriptScanner;
}  // namespace vireloom::scanner
