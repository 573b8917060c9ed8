#pragma once
// Go module discovery: which modules make up the workspace at a root ("go.work"
// members; else the root's own "go.mod" and every "go.mod" in the folders below
// it), each read into a `Package` block with its requirements. Both manifests
// are read with small line grammars, not a Go parser.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/performance/walk.h"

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

// The module paths a "go.mod" text requires, each once, in order of first
// appearance.
std::vector<std::string> required_module_paths(std::string_view text);

// Package names that no longer clash: a name that several packages share
// becomes, for each of them, the fewest trailing segments of its module path
// (major-version suffixes left out) that no other package's path ends with,
// joined by "/" ("example.com/a/pkg" and "example.com/b/pkg" give a/pkg and
// b/pkg). Unique names, and shared ones no tail tells apart, stay. A package
// without a known module path ("") counts as the path of its name alone.
std::vector<std::string> names_apart(const std::vector<std::string>& names,
                                     const std::vector<std::string>& module_paths);

// Renames the packages that share a name (see `names_apart`; their module
// paths are read from their "go.mod" files) and makes the manifest references
// to them follow. Analyses key packages by name, so modules that ended alike
// would otherwise be taken for one.
void name_modules_apart(std::vector<BuildingBlock>& packages, const std::filesystem::path& root);

// Whether the go tool leaves an entry of a module's tree out of every build:
// names starting with "." or "_", and the folders testdata, vendor and
// node_modules. Every other name is built ("build" and "dist" too).
bool go_leaves_out(std::string_view name, bool is_directory);

// Whether a module's walk and the module search leave an entry out: what the
// go tool leaves out, and what an ignore pattern of `config` matches (tested
// against the path relative to the scanned `root`).
bool leaves_out_of_module(const walk::DirEntry& entry, const std::filesystem::path& root,
                          const ScanConfig& config);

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

// The modules in the folders below `root`, at any depth, in path order, in the
// folders that `leaves_out_of_module` keeps. Links leading outside the link
// boundary of `config` are not entered (a WARN line tells of one that holds a
// "go.mod"); a module whose "go.mod" fails is skipped with a WARN line.
std::vector<BuildingBlock> discover_go_modules_in_subdirs(const std::filesystem::path& root,
                                                          const ScanConfig& config = {});

// The packages of the workspace at `root`: from "go.work", else the root's
// "go.mod" (whose failure fails the scan) followed by the modules below it
// (none at all: "No Go workspace (go.work) or module (go.mod) found in: {}");
// packages that share a name are named apart.
ScanResult<std::vector<BuildingBlock>> read_go_workspace(const std::filesystem::path& root,
                                                         const ScanConfig& config = {});

}  // namespace vireloom::scanner::go::package_finder
