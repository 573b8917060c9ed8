#pragma once
// The Java module pass: fills each module block with `Package` blocks nested
// by the segments of its Java package names and a `Class` block per source
// file, sums line counts upward, completes block paths and lifts the modules
// that its classes import onto the module's own references.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/java/source_file.h"
#include "scanner/jvm_modules.h"
#include "scanner/performance/presence.h"

namespace vireloom::scanner::java::module_scanner {

// The modules, completed, in their order. A module whose directory is not a
// module directory within reach (more than 5 levels below the root, inside an
// excluded directory, or without a build file) comes back unchanged. A
// listing failure fails the scan. Every source file is read and parsed once,
// and a test file reached through both "src" and "src/test/java" counts once.
ScanResult<std::vector<BuildingBlock>> scan_workspace_modules(std::vector<BuildingBlock> modules,
                                                              const std::filesystem::path& root,
                                                              const ScanConfig& config);

// The sources of one module, read and parsed once.
struct ModuleSources {
  std::filesystem::path directory;  // the module's directory
  std::string prefix;  // the folder block paths are written under (see `source_prefix`)
  std::vector<source_file::ReadFile> main;   // from "src/main/java", else "src"
  std::vector<source_file::ReadFile> tests;  // from "src/test/java" when tests are included
};

// The two halves of `scan_workspace_modules`. The first, the costly part,
// lists, reads and parses the source files of every module (none for a
// module out of reach) and needs nothing of the modules but their paths, so
// its listing may run while their declared dependencies are still being read.
class ListedSources {
 public:
  // `config` must outlive this.
  ListedSources(const std::filesystem::path& root, const ScanConfig& config);
  // Lists the source folders of the modules, in order.
  void list(const std::vector<BuildingBlock>& modules);
  // Writes the listings' log lines, reads every listed file at once and
  // answers each module's sources (writing the files' log lines, in file
  // order). A folder that cannot be listed fails the scan. Once, after `list`.
  ScanResult<std::vector<std::optional<ModuleSources>>> read();

 private:
  struct ListedModule {
    std::filesystem::path directory;
    std::string prefix;
    std::optional<std::size_t> main;   // listings of the pass
    std::optional<std::size_t> tests;
  };
  std::filesystem::path root_;
  const ScanConfig& config_;
  jvm_modules::SourcePass<source_file::ReadFile> pass_;
  std::vector<std::optional<ListedModule>> modules_;  // one per module
};

// Leaves out the modules whose "src/main/java" holds Kotlin files and no
// Java file, with their sources, unless their "src/test/java" holds Java
// files: the Kotlin scan has them (an Android or Kotlin project beside Java
// ones in one build).
void drop_kotlin_only_modules(std::vector<BuildingBlock>& modules,
                              std::vector<std::optional<ModuleSources>>& sources,
                              const std::filesystem::path& root, const ScanConfig& config);

// The second completes the modules from their sources, one each in order.
std::vector<BuildingBlock> complete_modules(std::vector<BuildingBlock> modules,
                                            std::vector<std::optional<ModuleSources>> sources,
                                            const ScanConfig& config);

// The source folder that block paths are written under: "src/main/java" when
// it is a directory, else "src" when that is, else "src/main/java".
std::string source_prefix(const std::filesystem::path& module_dir,
                          const Presence& presence = Presence());

// A scanned file with the block path of the folder it lies in and of the
// source folder it was listed from.
struct PlacedFile {
  source_file::ScannedFile scanned;
  std::string folder;
  std::string source_folder;
  bool test = false;  // below "src/test/"
};

// The top-level package blocks of a module's files, sorted by name. A Class
// block's path is its file's folder and its name. A package block's path is
// its package's folder below the source folder of its first file (in list
// order, tests after the others) in it or below it whose folders follow its
// package; with no such file, its parent's path and its name ("prefix" and
// its name at the top). The "default" package's path is the source folder of
// its first file and "default".
std::vector<BuildingBlock> build_package_hierarchy(std::vector<PlacedFile> files,
                                                   std::string_view prefix);

// Files the rest of a package name below `children`, creating package blocks.
void insert_into_hierarchy_recursive(std::vector<BuildingBlock>& children,
                                     std::span<const std::string_view> segments,
                                     std::vector<BuildingBlock> classes,
                                     std::string_view parent_path);

// Sets every block's count to its own plus its children's.
void bubble_up_loc_recursive(BuildingBlock& block);

// Appends one reference per other module that a block below refers to, unless
// `out` names that module already.
void aggregate_package_dependencies(const std::vector<BuildingBlock>& blocks,
                                    std::string_view module_name,
                                    std::vector<DependencyReference>& out);

}  // namespace vireloom::scanner::java::module_scanner
