#pragma once
// The module pass of the Python scanner: where each package lives on disk,
// which directory holds its modules, and the tree of `Module` blocks (one per
// directory that holds Python files, one per file) with line counts and the
// references of each file's imports.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/workspace.h"
#include "scanner/source_tree.h"
#include "scanner/contract.h"
#include "scanner/module_pass.h"
#include "scanner/python/imports.h"

namespace vireloom::scanner::python::module_scanner {

namespace fs = std::filesystem;
using module_pass::FileOutcome;
using module_pass::Warnings;

// Package name → the directory that holds it (a later entry replaces an
// earlier one of the same name).
using DirectoryMap = std::map<std::string, fs::path>;

// A directory that holds "__init__.py" or any Python file below it.
bool is_python_package(const fs::path& directory, const DirectoryIndex* index = nullptr);
// Whether a ".py" or ".pyi" entry lies below the directory, excluded
// directories left out and links not followed.
bool dir_contains_python(const fs::path& directory, const DirectoryIndex* index = nullptr);

// (name, path) of each regular package directory (one holding "__init__.py")
// directly below `directory`, by name. A link that leads outside `resolved_root` (the scanned root with
// links resolved) is left out with a WARN.
std::vector<std::pair<std::string, fs::path>> sibling_package_dirs(
    const fs::path& directory, const std::optional<fs::path>& resolved_root,
    const DirectoryIndex* index = nullptr);

// The package name of the directory's "pyproject.toml", else of its
// "setup.py", else of its "setup.cfg"; the error is that of an existing
// manifest that cannot be read. A manifest that is a link leading outside
// `resolved_root` is passed over with a WARN.
ScanResult<std::optional<std::string>> extract_package_name_from_manifest(
    const fs::path& directory, const std::optional<fs::path>& resolved_root,
    const DirectoryIndex* index = nullptr);

// Every directory down to depth 4 below the root (excluded ones left out) whose
// manifest names a package; a directory that cannot be listed fails the walk.
// A manifest that is a link leading outside the link boundary of `config` is
// not read. Of two manifests naming one package, the one whose package holds
// Python sources of its own is kept, else the one nearer the root, else the
// later one, with a WARN naming both. With `packages` given, only those names
// are placed (and warned of).
ScanResult<DirectoryMap> find_package_directories(const fs::path& root,
                                                  const ScanConfig& config = {},
                                                  const imports::NameSet* packages = nullptr);

// The names under which the root's top-level modules are imported: its
// Python package directories and the stems of its ".py" and ".pyi" files.
// A directory link leading outside the link boundary of `config` is not
// looked into.
imports::NameSet root_module_names(const fs::path& root, const ScanConfig& config = {});

// What one package's tree shares, read-only.
struct TreeContext {
  fs::path module_root;
  std::string package;  // the package block's name, as discovered
  bool root_is_package_dir = false;
  const ScanConfig& config;
  const imports::NameSet& workspace_package_names;
  const imports::NameSet& root_module_names;
  const std::optional<fs::path>& resolved_root;  // links must lead inside it
  // The folder that the package's own import name names ("import app"): the
  // module root in the src layout and for a package found as a folder named
  // like it, the folder of that name in the module root in the flat layout;
  // none when the package has no such folder.
  std::optional<fs::path> package_folder = std::nullopt;
  // The names below the package that name a file or folder: the entries of
  // the package folder and of the module root (whose other folders are
  // modules of the package too), by the name they are imported by.
  imports::NameSet package_entries = {};
  // Whether the package folder holds "__init__.py" (a regular package).
  bool package_has_init = false;
  // The top-level names of the package's own source root when that folder is
  // neither the scanned root nor a package ("src" holding "_tool/" beside
  // "tool/"): Python imports them from there, so `root_module_names` holds
  // them too and they name modules of this package. Empty otherwise.
  imports::NameSet source_root_names = {};
};

// The directory block of `directory` (named by `path_to_module_name`, counting
// only the files directly in it) with its file blocks and non-empty
// subdirectory blocks, by name. Never fails: what cannot be read is left out
// without a log line. Links leading out of the scanned root and directories
// entered twice on one path are left out with a WARN line.
BuildingBlock build_module_tree(const fs::path& directory, const TreeContext& context);

// The block of one Python file, none when it cannot be read (bytes that are
// not UTF-8 read as U+FFFD); a file too complex to parse keeps its block
// without references and gives the WARN line that says so.
FileOutcome scan_module_file(const fs::path& file, const TreeContext& context);

// The path below the module root, "/" and "\" turned into "::", a final ".py"
// removed: "orders/api/views.py" gives "orders::api::views".
std::string path_to_module_name(const fs::path& path, const fs::path& module_root);

// Whether a test entry is left out when tests are not scanned: "test_*",
// "*_test.py" and "tests.py".
bool is_test_entry(std::string_view name);

// Code lines: non-blank lines that do not begin with "#".
std::uint64_t count_code_lines(std::string_view text);

// Completes every package with its module tree and line count, in the order
// given; fails only when the manifest walk does.
ScanResult<std::vector<BuildingBlock>> scan_workspace_modules(std::vector<BuildingBlock> packages,
                                                              const fs::path& root,
                                                              const ScanConfig& config);

// Gives every block and descendant the package's path.
void fix_module_paths_recursive(std::vector<BuildingBlock>& blocks, std::string_view package_path);

// The children's counts summed, or the block's own count when it has none.
using source_tree::loc_recursive;

}  // namespace vireloom::scanner::python::module_scanner
