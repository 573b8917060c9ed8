#pragma once
// The module pass of the PHP scanner: the directories that the PSR-4 mappings
// of "composer.json" name become a tree of `Module` blocks, arranged under
// modules named after their path components below the root, with every PHP
// file a module of its own and line counts summed upwards. A mapping to the
// root itself makes the root's files and folders the package's modules.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "scanner/source_tree.h"
#include "scanner/contract.h"
#include "scanner/php/file_scanner.h"
#include "scanner/php/package_finder.h"

namespace vireloom::scanner::php::module_scanner {

// One directory a PSR-4 mapping names, inside the scanned root.
struct Psr4Directory {
  std::string prefix;
  // Relative to the scanned root, "/"-separated and lexically normal ("" for
  // the root itself).
  std::string relative;
  std::filesystem::path path;  // the scanned root joined with `relative`

  bool operator==(const Psr4Directory&) const = default;
};

// What the walk of the package's own folder leaves out, besides what every
// walk leaves out: a package mapped at its root shares that folder with its
// tests, its fixtures and other packages.
struct RootWalkExclusions {
  // The folders other PSR-4 values of the manifest name ("autoload" and
  // "autoload-dev"), relative to the root: each is left to its own mapping.
  std::set<std::string> mapped_folders;
  // The "exclude-from-classmap" entries, as path segments below the root.
  std::vector<std::vector<std::string>> classmap_patterns;

  bool operator==(const RootWalkExclusions&) const = default;
};

// What the mappings of a manifest say, with every directory that would lead
// outside the scanned root left out (logged).
struct Psr4Layout {
  // Every directory of every mapping, in ascending prefix order; a prefix
  // that repeats (once trailing backslashes are gone) replaces the earlier.
  std::vector<Psr4Directory> directories;
  // Each prefix → its directories, for resolving used names.
  file_scanner::PrefixTable prefixes;
  // Present when a mapping names the root itself, whose files and folders
  // then become the package's modules like those of any mapped folder.
  std::optional<RootWalkExclusions> root_walk;
};

// Links among the directories must stay inside the link boundary of `config`.
Psr4Layout psr4_layout(const std::vector<package_finder::Psr4Mapping>& mappings,
                       const std::filesystem::path& root, const ScanConfig& config = {});

// The layout of the root's manifest read afresh, with what the walk of the
// root leaves out when a mapping names it: an empty layout when the manifest
// is gone, the read or JSON failure when it cannot be read.
ScanResult<Psr4Layout> read_psr4_layout(const std::filesystem::path& root,
                                        const ScanConfig& config = {});

// The directories whose trees become modules: existing directories other than
// the root, each once. A directory that another one's walk reaches (the same
// directory under a second prefix, or one below another mapping's directory
// with no excluded directory in between) is left to that walk, so that no
// module appears twice.
std::vector<Psr4Directory> walked_directories(const Psr4Layout& layout,
                                              const std::filesystem::path& root,
                                              const ScanConfig& config);

// Completes every package (children and count): the files of all packages
// are scanned together, then the packages are put together in the order
// given; the first package that fails ends the pass with its message.
// Within a package's directories, a vanished one gives an empty module and
// one that cannot be listed fails the pass; below them, such a directory is
// left out.
ScanResult<Workspace> scan_workspace_modules(std::vector<BuildingBlock> packages,
                                             const std::filesystem::path& root,
                                             const ScanConfig& config);

// Appends `module`, or merges it into the first sibling of the same name.
void merge_nested_modules(std::vector<BuildingBlock>& siblings, BuildingBlock module);

// The children's counts summed, or the block's own count when it has none.
using source_tree::loc_recursive;

}  // namespace vireloom::scanner::php::module_scanner
