#include "scanner/csharp/package_finder.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>
#include <utility>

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

// Appends the references of one project file, each name once, project
// references first.
void read_references(std::string_view text, BuildingBlock& block) {
  std::unordered_set<std::string> seen;
  // Only the referenced file's stem is taken and nothing is read there, so a
  // path that climbs above the scanned root (a sibling of a nested root) is
  // kept like any other.
  for (std::string_view include : project_reference_pattern().captures(text)) {
    const std::string stem(path_text::file_stem(with_forward_slashes(include)));
    if (stem.empty()) continue;
    if (seen.insert(stem).second) block.dependencies.push_back(DependencyReference::external(stem, stem));
  }
  for (std::string_view include : package_reference_pattern().captures(text)) {
    const std::string identifier(text::trim(include));
    if (identifier.empty()) continue;
    if (seen.insert(identifier).second) {
      block.dependencies.push_back(DependencyReference::external(identifier, identifier));
    }
  }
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
std::vector<BuildingBlock> read_solution_projects(const std::vector<std::string>& listed,
                                                  const fs::path& solution_directory,
                                                  const SolutionBounds& bounds,
                                                  const Presence& presence) {
  std::vector<BuildingBlock> projects;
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
    if (ScanResult<BuildingBlock> project = read_csproj_project(*joined, root)) {
      projects.push_back(std::move(*project));
    }
  }
  return projects;
}

// Every project file at most `kMaxProjectDepth` levels below the root, in walk
// order, outside excluded directories.
std::vector<BuildingBlock> walk_for_projects(const fs::path& root,
                                             const std::optional<fs::path>& resolved_root,
                                             const DirectoryIndex* index) {
  std::vector<BuildingBlock> projects;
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
      if (ScanResult<BuildingBlock> project = read_csproj_project(item->path, root)) {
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
  read_references(*text, block);
  return block;
}

ScanResult<std::vector<BuildingBlock>> read_csharp_workspace(const fs::path& root,
                                                             const ScanConfig& config) {
  const std::optional<fs::path> boundary = link_guard::resolved_boundary(root, config);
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
    std::vector<BuildingBlock> projects = read_solution_projects(
        listed, solution_directory, bounds, Presence(config.directory_index.get()));
    if (!projects.empty()) return projects;
  }
  std::vector<BuildingBlock> projects =
      walk_for_projects(root, boundary, config.directory_index.get());
  if (projects.empty()) {
    return std::unexpected(ScanError{fmt::format("No .sln or .csproj found at {}", display(root))});
  }
  return projects;
}

}  // namespace vireloom::scanner::csharp::package_finder
