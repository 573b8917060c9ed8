#include "scanner/csharp/package_finder.h"

#include <algorithm>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/file_read.h"
#include "scanner/manifest_error.h"
#include "core/log.h"
#include "core/path_text.h"
#include "core/text.h"
#include "scanner/regex.h"
#include "scanner/performance/walk.h"
#include "scanner/performance/link_guard.h"
#include "scanner/performance/presence.h"

namespace vireloom::scanner::csharp::package_finder {

namespace {

namespace fs = std::filesystem;

const regex::Pattern& solution_project_pattern() {
  static const regex::Pattern pattern = regex::Pattern::compile_or_abort(
      R"re((?m)^Project\("\{[^}]*\}"\)\s*=\s*"[^"]*",\s*"([^"]+\.csproj)")re",
      "valid solution project pattern");
  return pattern;
}

const regex::Pattern& slnx_project_pattern() {
  static const regex::Pattern pattern = regex::Pattern::compile_or_abort(
      R"re(<Project\s+Path\s*=\s*"([^"]+\.csproj)")re", "valid slnx project pattern");
  return pattern;
}

// The Include attribute may follow others, such as a Condition: the
// attributes before it are stepped over whole, quoted values included, so an
// "Include=" inside another attribute's value is not taken.
const regex::Pattern& project_reference_pattern() {
  static const regex::Pattern pattern = regex::Pattern::compile_or_abort(
      R"re(<ProjectReference(?:\s+[^\s=/>]+\s*=\s*(?:"[^"]*"|'[^']*'))*?\s+Include\s*=\s*"([^"]+)")re",
      "valid project reference pattern");
  return pattern;
}

const regex::Pattern& package_reference_pattern() {
  static const regex::Pattern pattern = regex::Pattern::compile_or_abort(
      R"re(<PackageReference\s+Include\s*=\s*"([^"]+)")re", "valid package reference pattern");
  return pattern;
}

std::string with_forward_slashes(std::string_view text) {
  std::string out(text);
  std::ranges::replace(out, '\\', '/');
  return out;
}

std::vector<std::string> forward_slashed(const std::vector<std::string_view>& captures) {
  std::vector<std::string> paths;
  paths.reserve(captures.size());
  for (std::string_view capture : captures) paths.push_back(with_forward_slashes(capture));
  return paths;
}

std::string display(const fs::path& path) { return text::lossy_utf8(path.native()); }

// The file's stem, when it is valid UTF-8 and not empty.
std::string project_name(const fs::path& project_file) {
  const std::string stem = project_file.stem().native();
  if (stem.empty() || !text::is_valid_utf8(stem)) return "unknown";
  return stem;
}

// The directory of the project file below `root`, "/"-separated; the
// directory itself when it does not lie below `root`.
std::string project_path(const fs::path& project_file, const fs::path& root) {
  const fs::path directory = project_file.parent_path();
  std::optional<fs::path> relative = strip_path_prefix(directory, root);
  return with_forward_slashes(text::lossy_utf8(relative ? relative->native() : directory.native()));
}

// The file as UTF-8 text, opened only when it is a regular file: a FIFO
// dressed as a manifest would otherwise block the scan. A directory gives the
// operating system's own error when read.
std::expected<std::string, file_read::FileError> read_manifest(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!ec && status.type() != fs::file_type::regular && status.type() != fs::file_type::directory) {
    return std::unexpected(file_read::FileError{"not a regular file"});
  }
  return file_read::read_utf8_file(path);
}

// The stems of the ProjectReference items of an MSBuild file, each once, in
// text order. Only the referenced file's stem is taken and nothing is read
// there, so a path that climbs above the scanned root (a sibling of a nested
// root) is kept like any other.
std::vector<std::string> project_reference_stems(std::string_view text) {
  std::vector<std::string> stems;
  std::unordered_set<std::string> seen;
  for (std::string_view include : project_reference_pattern().captures(text)) {
    std::string stem(path_text::file_stem(with_forward_slashes(include)));
    if (stem.empty()) continue;
    if (seen.insert(stem).second) stems.push_back(std::move(stem));
  }
  return stems;
}

// Appends the references of one project file, each name once, project
// references (`stems`) first.
void read_references(std::string_view text, const std::vector<std::string>& stems,
                     BuildingBlock& block) {
  std::unordered_set<std::string> seen(stems.begin(), stems.end());
  for (const std::string& stem : stems) {
    block.dependencies.push_back(DependencyReference::external(stem, stem));
  }
  for (std::string_view include : package_reference_pattern().captures(text)) {
    const std::string identifier(text::trim(include));
    if (identifier.empty()) continue;
    if (seen.insert(identifier).second) {
      block.dependencies.push_back(DependencyReference::external(identifier, identifier));
    }
  }
}

// The build files MSBuild imports into every project below their folder:
// of each name, the nearest at or above the project's folder. They are
// looked for up to `top` (the scanned folder) and no further; a link leading
// outside the link boundary, or an entry that is no regular file, is the
// nearest one still and gives nothing. Each file is read once however many projects it
// serves.
class ImportedBuildFiles {
 public:
  ImportedBuildFiles(const fs::path& top, const std::optional<fs::path>& boundary,
                     const Presence& presence)
      : top_(top), boundary_(boundary), presence_(presence) {}

  // The ProjectReference stems of the nearest Directory.Build.props and
  // Directory.Build.targets around `project_directory`.
  std::vector<std::string> project_references(const fs::path& project_directory) {
    std::vector<std::string> stems;
    const std::optional<std::vector<std::string>> folders = folders_up(project_directory);
    if (!folders) return stems;
    for (std::string_view name : {"Directory.Build.props", "Directory.Build.targets"}) {
      if (const std::optional<fs::path> file = nearest(*folders, name)) {
        const std::vector<std::string>& found = stems_in(*file);
        stems.insert(stems.end(), found.begin(), found.end());
      }
    }
    return stems;
  }

 private:
  // The folder and those above it up to `top_`, innermost first, as
  // "/"-separated texts below it ("" for `top_` itself); none when the
  // folder does not lie below it.
  std::optional<std::vector<std::string>> folders_up(const fs::path& directory) const {
    const std::optional<fs::path> below = strip_path_prefix(directory, top_);
    if (!below) return std::nullopt;
    std::vector<std::string> folders{""};
    for (const fs::path& part : below->lexically_normal()) {
      if (part == "." || part.empty()) continue;
      if (part == "..") return std::nullopt;
      const std::string& outer = folders.back();
      folders.push_back(outer.empty() ? part.native() : outer + "/" + part.native());
    }
    std::ranges::reverse(folders);
    return folders;
  }

  std::optional<fs::path> nearest(const std::vector<std::string>& folders, std::string_view name) const {
    for (const std::string& folder : folders) {
      const std::optional<fs::path> file =
          join_within_root(top_, folder.empty() ? std::string(name) : fmt::format("{}/{}", folder, name));
      if (!file) continue;
      const PathKind kind = presence_.kind(*file);
      if (kind == PathKind::Absent) continue;
      if (kind != PathKind::File || !resolves_within_boundary(*file, boundary_)) return std::nullopt;
      return file;
    }
    return std::nullopt;
  }

  // A file that cannot be read as UTF-8 text adds nothing.
  const std::vector<std::string>& stems_in(const fs::path& file) {
    auto [found, added] = read_.try_emplace(file.native());
    if (added) {
      if (auto text = read_manifest(file)) found->second = project_reference_stems(*text);
    }
    return found->second;
  }

  const fs::path& top_;
  const std::optional<fs::path>& boundary_;
  const Presence& presence_;
  std::unordered_map<std::string, std::vector<std::string>> read_;  // by file path
};

// One project file as discovery keeps it: its block, and the project
// references it declares, its own and those of the build files around it.
ScanResult<DiscoveredProject> read_project(const fs::path& project_file, const fs::path& root,
                                           ImportedBuildFiles& build_files) {
  auto text = read_manifest(project_file);
  if (!text) return std::unexpected(manifest_read_error(project_file, text.error().message));
  DiscoveredProject project{BuildingBlock::with_path(project_name(project_file),
                                                     project_path(project_file, root),
                                                     BuildingBlockKind::Module, Language::CSharp),
                            project_reference_stems(*text)};
  read_references(*text, project.project_references, project.block);
  for (std::string& stem : build_files.project_references(project_file.parent_path())) {
    if (std::ranges::find(project.project_references, stem) == project.project_references.end()) {
      project.project_references.push_back(std::move(stem));
    }
  }
  return project;
}

// A solution entry taken as it stands (absolute) or from `directory`, when
// it stays inside `root`, judged lexically.
std::optional<fs::path> entry_within(const fs::path& root, const fs::path& directory,
                                     const std::string& entry) {
  if (entry.starts_with('/')) return resolve_within_root(root, entry);
  if (directory == root) return join_within_root(root, entry);
  const std::optional<fs::path> below = strip_path_prefix(directory, root);
  if (!below) return std::nullopt;
  return join_within_root(root, (*below / entry).native());
}

// Where a solution and its entries are judged: the solution's own root, and
// in a nested scan the directory the whole scan started from. An entry that
// leaves the solution's root but stays inside the scanned one belongs to the
// nested-root search, which finds its project folder as a root of its own.
struct SolutionBounds {
  const fs::path& root;
  std::optional<fs::path> scanned_root;
  const std::optional<fs::path>& boundary;
};

// The projects a solution lists, read in order; each joined path once.
std::vector<DiscoveredProject> read_solution_projects(const std::vector<std::string>& listed,
                                                      const fs::path& solution_directory,
                                                      const SolutionBounds& bounds,
                                                      const Presence& presence,
                                                      ImportedBuildFiles& build_files) {
  std::vector<DiscoveredProject> projects;
  std::unordered_set<std::string> handled;
  const fs::path& root = bounds.root;
  for (const std::string& entry : listed) {
    // An absolute entry stands for itself; it only has to lie below the root.
    std::optional<fs::path> joined = entry.starts_with('/')
                                         ? resolve_within_root(root, entry)
                                         : join_within_root(solution_directory, entry);
    if (!joined && bounds.scanned_root) {
      const std::optional<fs::path> in_scan =
          entry_within(*bounds.scanned_root, solution_directory, entry);
      if (in_scan && resolves_within_boundary(*in_scan, bounds.boundary)) continue;
    }
    if (!joined || !resolves_within_boundary(*joined, bounds.boundary)) {
      log::warn("Skipping solution entry {:?}: it leads outside the scanned root", entry);
      continue;
    }
    if (!presence.exists(*joined)) continue;
    if (!handled.insert(path_text::normalize(joined->native())).second) continue;
    if (ScanResult<DiscoveredProject> project = read_project(*joined, root, build_files)) {
      projects.push_back(std::move(*project));
    }
  }
  return projects;
}

// Every project file at most `kMaxProjectDepth` levels below the root, in walk
// order, outside excluded directories.
std::vector<DiscoveredProject> walk_for_projects(const fs::path& root,
                                                 const std::optional<fs::path>& resolved_root,
                                                 const DirectoryIndex* index,
                                                 ImportedBuildFiles& build_files) {
  std::vector<DiscoveredProject> projects;
  walk::Options options;
  options.index = index;
  options.order = walk::Order::ByName;
  options.max_depth = kMaxProjectDepth;
  walk::walk(root, options, default_exclusion_filter(root), [&](walk::Item item) {
    if (!item || item->depth == 0) return walk::Control::Continue;
    const std::string name = item->file_name();
    if (name_extension(name) != std::optional<std::string_view>("csproj")) {
      return walk::Control::Continue;
    }
    if (link_guard::skip_outside_link(item->path, item->type == walk::EntryType::Symlink,
                                      resolved_root)) {
      return walk::Control::Continue;
    }
    if (item->type == walk::EntryType::File || item->type == walk::EntryType::Symlink) {
      if (ScanResult<DiscoveredProject> project = read_project(item->path, root, build_files)) {
        projects.push_back(std::move(*project));
      }
    }
    return walk::Control::Continue;
  });
  return projects;
}

}  // namespace

bool resolves_within_boundary(const fs::path& path, const std::optional<fs::path>& boundary) {
  if (!boundary) return false;
  std::error_code ec;
  const fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return false;
  return strip_path_prefix(resolved, *boundary).has_value();
}

std::optional<fs::path> find_solution_file(const fs::path& root, const ScanConfig& config) {
  auto listing = walk::list_directory(root, walk::Order::ByName, config.directory_index.get());
  if (!listing) return std::nullopt;
  std::optional<fs::path> first_slnx;
  const std::optional<fs::path> resolved_root = link_guard::resolved_boundary(root, config);
  for (const walk::DirEntry& entry : *listing) {
    const std::optional<std::string_view> extension = name_extension(entry.name);
    if (extension != std::optional<std::string_view>("sln") &&
        extension != std::optional<std::string_view>("slnx")) {
      continue;
    }
    if (entry.type != walk::EntryType::File) continue;
    if (link_guard::skip_outside_link(entry.path, entry.is_symlink, resolved_root)) continue;
    if (*extension == "sln") return entry.path;
    if (!first_slnx) first_slnx = entry.path;
  }
  return first_slnx;
}

std::vector<std::string> parse_solution_projects(std::string_view text) {
  return forward_slashed(solution_project_pattern().captures(text));
}

std::vector<std::string> parse_slnx_projects(std::string_view text) {
  return forward_slashed(slnx_project_pattern().captures(text));
}

ScanResult<BuildingBlock> read_csproj_project(const fs::path& project_file, const fs::path& root) {
  auto text = read_manifest(project_file);
  if (!text) return std::unexpected(manifest_read_error(project_file, text.error().message));
  BuildingBlock block = BuildingBlock::with_path(project_name(project_file),
                                                 project_path(project_file, root),
                                                 BuildingBlockKind::Module, Language::CSharp);
  read_references(*text, project_reference_stems(*text), block);
  return block;
}

ScanResult<std::vector<BuildingBlock>> read_csharp_workspace(const fs::path& root,
                                                             const ScanConfig& config) {
  auto projects = discover_projects(root, config);
  if (!projects) return std::unexpected(std::move(projects.error()));
  std::vector<BuildingBlock> blocks;
  blocks.reserve(projects->size());
  for (DiscoveredProject& project : *projects) blocks.push_back(std::move(project.block));
  return blocks;
}

ScanResult<std::vector<DiscoveredProject>> discover_projects(const fs::path& root,
                                                             const ScanConfig& config) {
  const std::optional<fs::path> boundary = link_guard::resolved_boundary(root, config);
  const Presence presence(config.directory_index.get());
  // MSBuild looks above a solution's folder too: a nested root's projects
  // take the build files up to the folder the whole scan started from.
  const bool below_scan = config.nested_scan && config.link_boundary &&
                          strip_path_prefix(root, *config.link_boundary).has_value();
  ImportedBuildFiles build_files(below_scan ? *config.link_boundary : root, boundary, presence);
  if (std::optional<fs::path> solution = find_solution_file(root, config)) {
    auto text = file_read::read_utf8_file(*solution);
    if (!text) return std::unexpected(manifest_read_error(*solution, text.error().message));
    const fs::path solution_directory =
        solution->has_parent_path() ? solution->parent_path() : root;
    const std::vector<std::string> listed = solution->extension() == ".slnx"
                                                ? parse_slnx_projects(*text)
                                                : parse_solution_projects(*text);
    // The dispatcher sets the link boundary of a nested scan to the directory
    // the scan started from.
    const SolutionBounds bounds{
        root, config.nested_scan ? config.link_boundary : std::nullopt, boundary};
    std::vector<DiscoveredProject> projects =
        read_solution_projects(listed, solution_directory, bounds, presence, build_files);
    if (!projects.empty()) return projects;
  }
  std::vector<DiscoveredProject> projects =
      walk_for_projects(root, boundary, config.directory_index.get(), build_files);
  if (projects.empty()) {
    return std::unexpected(ScanError{fmt::format("No .sln or .csproj found at {}", display(root))});
  }
  return projects;
}

}  // namespace vireloom::scanner::csharp::package_finder
