#pragma once
// The source pass of the C# scanner: each project's .cs files become class
// blocks under a tree of namespace blocks, with line counts, and their using
// directives become references to the workspace's projects.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"

namespace vireloom::scanner::csharp::module_scanner {

class RootSources;

// A project block as discovery found it, with the stems its ProjectReference
// items name: in its project file and in the build files MSBuild imports into
// it. A project naming none resolves its usings as it always has.
struct DiscoveredProject {
  BuildingBlock block;
  std::vector<std::string> project_references;
};

// Several roots of one scan completed together: a using resolves against the
// namespaces of every root's projects, and prefers the projects its own
// reaches through project references, across roots too.
class JointScan {
 public:
  explicit JointScan(const ScanConfig& config);
  ~JointScan();
  JointScan(const JointScan&) = delete;
  JointScan& operator=(const JointScan&) = delete;

  // Lists and reads the files of one root's projects at once, so the log
  // lines come root by root.
  void add_root(std::vector<DiscoveredProject> projects, const std::filesystem::path& root);
  // One workspace per root, in the order added.
  std::vector<Workspace> finish();

 private:
  ScanConfig config_;
  std::vector<std::unique_ptr<RootSources>> roots_;
};

// Completes every project block (namespace tree, counts, lifted references),
// keeping their order. Each project is scanned from its own directory, also
// when two projects share a name. Nothing here fails.
ScanResult<Workspace> scan_workspace_modules(std::vector<DiscoveredProject> projects,
                                             const std::filesystem::path& root,
                                             const ScanConfig& config);

// The .cs files below a project directory, in walk order (sorted by name),
// leaving out build output, excluded and ignored entries, generated files, and
// links that lead outside `root` or to directories.
std::vector<std::filesystem::path> collect_csharp_files(const std::filesystem::path& project_directory,
                                                        const std::filesystem::path& root,
                                                        const ScanConfig& config);

// Whether a component of `path` below `project_directory` is exactly "bin" or
// "obj": the folders a build writes into. Components above the project
// directory do not count, so a checkout below a folder named "bin" still scans.
bool is_build_output(const std::filesystem::path& path,
                     const std::filesystem::path& project_directory);

// A name ending in ".g.cs", ".Designer.cs" or ".AssemblyInfo.cs": written by
// tools, not by the project's authors.
bool is_generated_source(std::string_view file_name);

// Code lines: not blank, not a line comment, not inside or opening a block
// comment; the line that closes a block comment does not count either.
std::uint64_t calculate_file_loc(std::string_view text);

// Places `classes` under the chain of namespace blocks named by `segments`
// below `children`, reusing the first child of each name whatever its kind.
void insert_into_hierarchy(std::vector<BuildingBlock>& children,
                           std::span<const std::string_view> segments,
                           std::vector<BuildingBlock> classes, std::string_view parent_path);

// Every block's count becomes its own count plus its descendants'.
void bubble_up_loc(BuildingBlock& block);

// The packages referenced below the project other than itself, each added to
// the project's references once unless it is already there.
void aggregate_package_dependencies(BuildingBlock& project);

// Rewrites the paths below `children` as the parent's path and the names.
void fix_submodule_paths(std::vector<BuildingBlock>& children, std::string_view parent_path);

// The path of a top-level namespace block: the project's path in front unless
// the block's path already begins with it, compared at "/" boundaries.
std::string top_level_path(std::string_view block_path, std::string_view project_path);

}  // namespace vireloom::scanner::csharp::module_scanner
