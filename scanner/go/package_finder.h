#pragma once
// Go module discovery: which modules make up the workspace at a root ("go.work"
// members, the root's own "go.mod", or the "go.mod" files of its immediate
// subdirectories), each read into a `Package` block with its requirements.
// Both manifests are read with small line grammars, not a Go parser.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"

namespace vireloom::scanner::go::package_finder {

// A `use` directory as written: "./" taken off the front, "." becomes "".
std::string normalize_dir(std::string_view dir);

// The text before its first "//" (all of it when there is none).
std::string_view strip_comment(std::string_view line);

// The name a module path gives its package: its last "/"-separated segment,
// or the segment before it when that is a major-version suffix ("v2", "v3",
// ...): "example.com/shop/v2" is the module shop, not v2.
std::string_view module_name(std::string_view module_path);

// Records the name (see `module_name`) of a required module path once.
void push_dep(std::string_view module_path, std::unordered_set<std::string>& recorded,
              std::vector<std::string>& segments);

// The `use` directories of a "go.work" text, normalised, in file order
// (duplicates kept).
std::vector<std::string> parse_go_work_uses(std::string_view text);

// What a "go.mod" text declares: the module path (the last `module` line; ""
// when there is none) and the names of its required modules, each once, in
// order of first appearance.
struct GoMod {
  std::string module_path;
  std::vector<std::string> requirements;

  bool operator==(const GoMod&) const = default;
};
GoMod parse_go_mod(std::string_view text);

// The package block of the module whose "go.mod" lies in `directory`; its path
// is `directory` relative to `root`. Errors: "Failed to read {}: {}" and
// "Could not extract module path from {}".
ScanResult<BuildingBlock> read_go_module_from_path(const std::filesystem::path& directory,
                                                   const std::filesystem::path& root);

// The modules "go.work" in `root` lists. Members that do not exist, that lead
// outside `root`, that are links leading outside the link boundary of `config`
// or whose "go.mod" fails are skipped with a WARN line; the error is only that
// of reading "go.work" itself.
ScanResult<std::vector<BuildingBlock>> read_go_work_workspace(const std::filesystem::path& root,
                                                              const ScanConfig& config = {});

// The modules of the immediate subdirectories of `root` that the fixed
// exclusion rules keep, in name order; links leading outside the link boundary
// of `config` are skipped with a WARN line.
std::vector<BuildingBlock> discover_go_modules_in_subdirs(const std::filesystem::path& root,
                                                          const ScanConfig& config = {});

// The packages of the workspace at `root`: from "go.work", else the root's
// "go.mod", else the subdirectories' (none: "No Go workspace (go.work) or
// module (go.mod) found in: {}").
ScanResult<std::vector<BuildingBlock>> read_go_workspace(const std::filesystem::path& root,
                                                         const ScanConfig& config = {});

}  // namespace vireloom::scanner::go::package_finder
