#pragma once
// .NET project discovery: the projects of a solution file (.sln or .slnx) in
// the scanned directory, or else every .csproj file found by a shallow walk;
// one `Module` block per project with the project and package references its
// project file declares.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/csharp/module_scanner.h"

namespace vireloom::scanner::csharp::package_finder {

// How deep the fallback walk looks: the root is level 0, so a project file at
// most four directories below the root is found.
inline constexpr std::size_t kMaxProjectDepth = 5;

// The solution file among the root's own entries: the first .sln file, else
// the first .slnx file, by name. Entries that are not regular files (or links
// to them) and links that lead outside the link boundary of `config` are
// passed over.
std::optional<std::filesystem::path> find_solution_file(const std::filesystem::path& root,
                                                        const ScanConfig& config = {});

// The project paths listed in a .sln text (project lines starting a line,
// paths ending in ".csproj"), in order, every "\" turned into "/".
std::vector<std::string> parse_solution_projects(std::string_view text);
// The same for the Project elements of a .slnx text whose first attribute is Path.
std::vector<std::string> parse_slnx_projects(std::string_view text);

// The block of one project file: name from the file's stem, path of its
// directory relative to `root`, the file's ProjectReference stems and then its
// PackageReference identifiers, each name once. Fails when the file cannot be
// read as UTF-8 text or is not a regular file.
ScanResult<BuildingBlock> read_csproj_project(const std::filesystem::path& project_file,
                                              const std::filesystem::path& root);

// The projects of the workspace at `root`, in discovery order; fails with
// "No .sln or .csproj found at {}" when there is none, or with the read error
// of a solution file that cannot be read. Links must stay inside the link
// boundary of `config`.
ScanResult<std::vector<BuildingBlock>> read_csharp_workspace(const std::filesystem::path& root,
                                                             const ScanConfig& config = {});

using module_scanner::DiscoveredProject;

// The same projects, each with the stems of the ProjectReference items of its
// project file and of the nearest Directory.Build.props and
// Directory.Build.targets at or above its folder (up to `root`), which MSBuild
// imports into it; each stem once, the project file's first. Those build
// files add nothing to the blocks themselves.
ScanResult<std::vector<DiscoveredProject>> discover_projects(const std::filesystem::path& root,
                                                             const ScanConfig& config = {});

// Whether `path`, with its links resolved, lies inside `boundary` (none:
// nothing lies inside). The scanned tree is untrusted: a link may point
// anywhere.
bool resolves_within_boundary(const std::filesystem::path& path,
                              const std::optional<std::filesystem::path>& boundary);

}  // namespace vireloom::scanner::csharp::package_finder
