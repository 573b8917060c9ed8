#include "scanner/javascript/package_finder.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/ranges.h>

#include "core/log.h"
#include "core/path_text.h"
#include "core/text.h"
#include "core/file_read.h"
#include "scanner/manifest_error.h"
#include "scanner/path_glob.h"
#include "scanner/performance/link_guard.h"
#include "scanner/performance/parallel.h"
#include "scanner/performance/presence.h"
#include "scanner/performance/walk.h"
#include "scanner/yaml_document.h"

namespace vireloom::scanner::javascript::package_finder {

namespace {

namespace fs = std::filesystem;

// The nesting at which the system's JSON reader gives up.
constexpr std::size_t kMaxManifestDepth = 128;

ScanError scan_error(std::string message) { return ScanError{std::move(message)}; }

// nlohmann prefixes its texts with an exception id ("[json.exception.parse_error.101] ").
std::string json_error_text(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    if (std::size_t end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

// The index of the opening bracket that nests one level deeper than the JSON
// reader takes. Only meaningful up to the first syntax error of the text.
std::optional<std::size_t> too_deep_bracket(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth >= kMaxManifestDepth) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

serde::Result check_json_syntax(std::string_view text) {
  return serde::read_json(text, [](serde::Source& source) { return source.skip_value(); });
}

// Where the reader places an error about the character at `index`: its line,
// and its column counted from 1.
serde::Position position_of(std::string_view text, std::size_t index) {
  const std::string_view before = text.substr(0, index);
  const std::size_t last_newline = before.rfind('\n');
  const std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
  return serde::Position{static_cast<std::uint64_t>(std::ranges::count(before, '\n')) + 1,
                         static_cast<std::uint64_t>(index + 1 - line_start)};
}

bool not_after(const serde::Position& a, const serde::Position& b) {
  return a.line < b.line || (a.line == b.line && a.column <= b.column);
}

// The JSON reader's verdict on a manifest's syntax, in its words: the same
// texts and positions as every other JSON failure of the system. Its skipping
// pass does not count nesting, so the depth limit is found here; a syntax
// error at or before the bracket that goes too deep comes first.
std::optional<std::string> manifest_syntax_error(std::string_view text) {
  const serde::Result checked = check_json_syntax(text);
  if (std::optional<std::size_t> deep = too_deep_bracket(text)) {
    const serde::Position bracket = position_of(text, *deep);
    const bool syntax_first = !checked && checked.error().position() &&
                              not_after(*checked.error().position(), bracket);
    if (!syntax_first) return serde::ReadError("recursion limit exceeded", bracket).message();
  }
  if (!checked) return checked.error().message();
  return std::nullopt;
}

// A text without the UTF-8 byte-order mark at its start. Node, npm and pnpm
// read a manifest saved with one (as some Windows editors save JSON), so the
// mark must not make the JSON reader refuse it.
std::string_view without_byte_order_mark(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return text;
}

// Trailing separators and "." components name no further directory
// ("tools/cli/." is "tools/cli").
std::string_view without_trailing_dots(std::string_view path) {
  while (true) {
    if (path.size() > 1 && path.ends_with('/')) {
      path.remove_suffix(1);
    } else if (path == "." || path.ends_with("/.")) {
      if (path.size() == 1) return path;
      path.remove_suffix(1);
    } else {
      return path;
    }
  }
}

std::string package_path_text(const fs::path& directory, const fs::path& root) {
  std::optional<fs::path> relative = strip_path_prefix(directory, root);
  std::string text = text::lossy_utf8(
      without_trailing_dots(relative ? relative->native() : directory.native()));
  std::ranges::replace(text, '\\', '/');
  return text;
}

// The folder's own name, the same however its path is written: ".", "./",
// "nw/scripts/.." and "../nw" all name the folder "nw" when that is where
// they lead. ".." is taken lexically, as the scan walks the path. None for
// the file system's root and for a name that is not UTF-8.
std::optional<std::string> directory_name(const fs::path& directory) {
  std::error_code ec;
  fs::path absolute = fs::absolute(directory, ec);
  if (ec) absolute = directory;
  const std::string normal = absolute.lexically_normal().generic_string();
  const std::string_view name = path_text::file_name(normal);
  if (name.empty() || !text::is_valid_utf8(name)) return std::nullopt;
  return std::string(name);
}

using Boundary = std::optional<fs::path>;

// Whether the member's manifest, every link on the way resolved, lies inside
// the boundary; a missing manifest is left for the reader to report. The WARN
// names the member directory, or the manifest when that is the link.
bool manifest_inside(const fs::path& directory, const Boundary& boundary,
                     const Presence& presence) {
  const fs::path manifest = directory / "package.json";
  if (!presence.exists(manifest) || link_guard::resolves_within(manifest, boundary)) return true;
  std::error_code ec;
  log::warn("{}", link_guard::outside_link_warning(fs::is_symlink(manifest, ec) ? manifest
                                                                                 : directory));
  return false;
}

ScanResult<std::vector<BuildingBlock>> resolve_plain_member(const fs::path& root,
                                                            const fs::path& directory,
                                                            const Boundary& boundary,
                                                            const Presence& presence) {
  if (!presence.exists(directory)) return std::vector<BuildingBlock>{};
  if (!manifest_inside(directory, boundary, presence)) return std::vector<BuildingBlock>{};
  ScanResult<BuildingBlock> package = read_package_from_path(directory, root);
  if (!package) return std::vector<BuildingBlock>{};
  return std::vector<BuildingBlock>{std::move(*package)};
}

enum class ManifestPresence {
  Absent,
  // A regular file, and `path` a directory, neither of them a link.
  ListedFile,
  // There, or it could not be told from the listings.
  Possible,
};

// Whether "package.json" exists below `path`, answered from the listing of
// its parent where there is one: most walked entries are files or
// directories without a manifest, each of which would cost a failing stat.
ManifestPresence manifest_presence(const DirectoryIndex* index, const fs::path& path) {
  const Presence presence(index);
  if (path.has_parent_path() && path.has_filename()) {
    const std::string relative = path.filename().native() + "/package.json";
    if (const std::optional<PathKind> listed = presence.listed(path.parent_path(), relative)) {
      switch (*listed) {
        case PathKind::Absent: return ManifestPresence::Absent;
        case PathKind::File: return ManifestPresence::ListedFile;
        default: return ManifestPresence::Possible;
      }
    }
  }
  return presence.exists(path / "package.json") ? ManifestPresence::Possible
                                                : ManifestPresence::Absent;
}

// The text after the last separator: the file name as `filename()` gives it,
// without building a path for it.
std::string_view last_name(const fs::path& path) {
  const std::string_view text = path.native();
  const std::size_t slash = text.rfind('/');
  return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

// The same for an entry of the member walk: a folder that is no link is
// answered from its own listing when that is read already, without taking
// its path apart. (The walk listed the folder's parent to reach it, and a
// folder that can be listed has a parent that can be searched.)
ManifestPresence walked_manifest_presence(const DirectoryIndex* index, const walk::Entry& entry) {
  if (index != nullptr && entry.type == walk::EntryType::Directory && !entry.is_symlink) {
    const DirectoryIndex::Result* listing = index->listed(entry.path);
    if (listing != nullptr && *listing && (*listing)->searchable) {
      const DirectoryIndex::Entry* manifest = (*listing)->find("package.json");
      if (manifest == nullptr) return ManifestPresence::Absent;
      if (!manifest->is_symlink) {
        return manifest->type == walk::EntryType::File ? ManifestPresence::ListedFile
                                                       : ManifestPresence::Possible;
      }
    }
  }
  return manifest_presence(index, entry.path);
}

bool is_node_modules(std::string_view name) { return name == "node_modules"; }

// Lists the folders a search will walk side by side first: a pattern such as
// "playground/**" reaches hundreds of folders, listed one after the other by
// the walk while the rest of the pool waits. The walk itself stays
// one-threaded, so its order, its stop at the first error and its warnings
// do not change. The depth of listings done ahead is capped; the walk lists
// deeper ones itself.
void prefetch_below(const DirectoryIndex* index, const fs::path& start,
                    std::optional<std::size_t> levels) {
  constexpr std::size_t kPrefetchLevels = 32;
  if (index != nullptr && !is_node_modules(start.filename().native())) {
    index->prefetch(start, levels ? *levels : kPrefetchLevels, is_node_modules);
  }
}

// Whether a folder reached by a member search holds a package that may be
// read: a manifest, not the root's own, and no link leading out on the way.
bool holds_member_manifest(const fs::path& root, const walk::Entry& entry,
                           const Boundary& boundary, const DirectoryIndex* index) {
  const ManifestPresence manifest = walked_manifest_presence(index, entry);
  if (manifest == ManifestPresence::Absent || same_path(entry.path, root)) return false;
  // The walk reaches a folder from its start through no link, so a manifest
  // that the listings show as a plain file in a folder that is no link
  // resolves to the resolved start joined with the same names: inside the
  // boundary as the start is, with no lookup of each component on the way.
  return manifest == ManifestPresence::ListedFile ||
         manifest_inside(entry.path, boundary, Presence(index));
}

// Whether a search may start at `start`: it exists, and leads nowhere
// outside the boundary (skipped with a WARN).
bool searchable_start(const fs::path& start, const Boundary& boundary,
                      const DirectoryIndex* index) {
  if (!Presence(index).exists(start)) return false;
  if (link_guard::resolves_within(start, boundary)) return true;
  log::warn("{}", link_guard::outside_link_warning(start));
  return false;
}

const walk::Filter& skip_node_modules() {
  static const walk::Filter filter = [](const walk::Item& item) {
    if (item && is_node_modules(last_name(item->path))) return walk::Decision::Skip;
    return walk::Decision::Yield;
  };
  return filter;
}

using Folders = ScanResult<std::vector<walk::Entry>>;

// The folders whose names below `start` match `segments` segment by segment
// (node_modules never searched).
Folders matching_folders(const fs::path& start, std::span<const std::string_view> segments,
                         const Boundary& boundary, const DirectoryIndex* index) {
  if (!searchable_start(start, boundary, index)) return std::vector<walk::Entry>{};
  const bool recursive = std::ranges::find(segments, "**") != segments.end();
  prefetch_below(index, start, recursive ? std::nullopt : std::optional(segments.size()));
  path_glob::Search search;
  search.order = walk::Order::Listing;
  search.index = index;
  search.filter = skip_node_modules();
  auto found = path_glob::matching_entries(start, segments, search);
  if (!found) return std::unexpected(scan_error(found.error().message()));
  return std::move(*found);
}

// The folders within two levels of a base, the base included: what the last
// segment of a pattern without "**" names, whatever its text. Hidden folders
// are not swept up, except those the last segment names at its own depth
// when it starts with "." itself (".config/.*").
Folders folders_below_base(const fs::path& base, std::string_view last_segment,
                           const Boundary& boundary, const DirectoryIndex* index) {
  if (!searchable_start(base, boundary, index)) return std::vector<walk::Entry>{};
  walk::Options options;
  options.order = walk::Order::Listing;
  options.follow_links = false;
  options.index = index;
  options.max_depth = 2;
  prefetch_below(index, base, options.max_depth);
  const bool names_hidden = last_segment.starts_with('.');
  const walk::Filter filter = [&](const walk::Item& item) {
    if (skip_node_modules()(item) == walk::Decision::Skip) return walk::Decision::Skip;
    if (!item || item->depth == 0 || !last_name(item->path).starts_with('.')) {
      return walk::Decision::Yield;
    }
    return names_hidden && item->depth == 1 ? walk::Decision::Yield : walk::Decision::Skip;
  };
  std::vector<walk::Entry> folders;
  std::optional<ScanError> failure;
  walk::walk(base, options, filter, [&](walk::Item item) {
    if (!item) {
      failure = scan_error(item.error().message());
      return walk::Control::Stop;
    }
    // Most entries are files, below which nothing lies.
    if (item->type != walk::EntryType::File || item->is_symlink) folders.push_back(std::move(*item));
    return walk::Control::Continue;
  });
  if (failure) return std::unexpected(std::move(*failure));
  return folders;
}

// The folders a wildcard pattern reaches. With "**" every segment after the
// wildcard-free front is matched. Otherwise the segments before the last are
// matched, and the last searches two levels below each folder they reach.
Folders wildcard_folders(const fs::path& root, std::span<const std::string_view> segments,
                         const Boundary& boundary, const DirectoryIndex* index) {
  fs::path front = root;
  std::size_t matched = 0;
  while (matched + 1 < segments.size() && !path_glob::is_wildcard(segments[matched])) {
    front /= std::string(segments[matched++]);
  }
  if (std::ranges::find(segments, "**") != segments.end()) {
    return matching_folders(front, segments.subspan(matched), boundary, index);
  }
  const std::span<const std::string_view> before_last =
      segments.subspan(matched, segments.size() - 1 - matched);
  std::vector<fs::path> bases;
  if (before_last.empty()) {
    bases.push_back(front);
  } else {
    Folders reached = matching_folders(front, before_last, boundary, index);
    if (!reached) return reached;
    for (walk::Entry& entry : *reached) bases.push_back(std::move(entry.path));
  }
  std::vector<walk::Entry> folders;
  for (const fs::path& base : bases) {
    Folders below = folders_below_base(base, segments.back(), boundary, index);
    if (!below) return below;
    std::ranges::move(*below, std::back_inserter(folders));
  }
  return folders;
}

ScanResult<std::vector<BuildingBlock>> resolve_wildcard_member(
    const fs::path& root, std::span<const std::string_view> segments, const Boundary& boundary,
    const DirectoryIndex* index) {
  Folders folders = wildcard_folders(root, segments, boundary, index);
  if (!folders) return std::unexpected(std::move(folders.error()));
  std::vector<fs::path> directories;
  for (walk::Entry& entry : *folders) {
    if (holds_member_manifest(root, entry, boundary, index)) directories.push_back(std::move(entry.path));
  }
  // A pattern such as "playground/**" names hundreds of packages: their
  // manifests are read side by side, kept in walk order.
  std::vector<ScanResult<BuildingBlock>> read = parallel::map(
      directories, [&](const fs::path& directory) { return read_package_from_path(directory, root); });
  std::vector<BuildingBlock> packages;
  for (ScanResult<BuildingBlock>& package : read) {
    if (package) packages.push_back(std::move(*package));
  }
  return packages;
}

}  // namespace

serde::Result read_value(serde::Source& source, PnpmWorkspaceConfig& out) {
  static const serde::RecordSpec<PnpmWorkspaceConfig> kFields{
      "struct PnpmWorkspaceConfig",
      "struct PnpmWorkspaceConfig with 1 element",
      {serde::field("packages", &PnpmWorkspaceConfig::packages,
                    serde::Presence::AbsentWhenMissing)}};
  return serde::read_record(source, out, kFields);
}

ScanResult<PnpmWorkspaceConfig> parse_pnpm_workspace_config(std::string_view text) {
  if (!yaml_has_document(text)) return std::unexpected(scan_error("EOF while parsing a value"));
  auto config = serde::from_yaml<PnpmWorkspaceConfig>(text);
  if (!config) return std::unexpected(scan_error(config.error().message()));
  return std::move(*config);
}

ScanResult<nlohmann::json> parse_manifest(std::string_view text) {
  if (std::optional<std::string> error = manifest_syntax_error(text)) {
    return std::unexpected(scan_error(std::move(*error)));
  }
  // The text is sound JSON here; nlohmann builds the value (its objects keep
  // their keys sorted, and a repeated key keeps its last value, as the JSON
  // reader's values do).
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(scan_error(json_error_text(e.what())));
  }
}

std::vector<DependencyReference> parse_dependencies_section(const nlohmann::json& value) {
  std::vector<DependencyReference> references;
  if (!value.is_object()) return references;
  references.reserve(value.size());
  for (const auto& [key, ignored] : value.items()) {
    references.push_back(DependencyReference::external(key, key));
  }
  return references;
}

ScanResult<BuildingBlock> read_package_from_json(const fs::path& package_directory,
                                                 const fs::path& root,
                                                 const nlohmann::json& manifest) {
  std::optional<std::string> name;
  if (manifest.is_object()) {
    if (auto found = manifest.find("name"); found != manifest.end() && found->is_string()) {
      name = found->get<std::string>();
    }
  }
  if (!name) name = directory_name(package_directory);
  if (!name) return std::unexpected(scan_error("Package name not found and directory name unusable"));

  BuildingBlock package =
      BuildingBlock::with_path(std::move(*name), package_path_text(package_directory, root),
                               BuildingBlockKind::Package, Language::JavaScript);
  if (manifest.is_object()) {
    for (const char* section : {"dependencies", "devDependencies", "peerDependencies"}) {
      auto found = manifest.find(section);
      if (found == manifest.end()) continue;
      for (DependencyReference& reference : parse_dependencies_section(*found)) {
        package.dependencies.push_back(std::move(reference));
      }
    }
  }
  return package;
}

ScanResult<nlohmann::json> read_manifest(const fs::path& manifest_file) {
  auto text = file_read::read_utf8_file(manifest_file);
  if (!text) return std::unexpected(manifest_read_error(manifest_file, text.error().message));
  ScanResult<nlohmann::json> manifest = parse_manifest(without_byte_order_mark(*text));
  if (!manifest) return std::unexpected(manifest_parse_error(manifest_file, manifest.error().message));
  return manifest;
}

ScanResult<BuildingBlock> read_package_from_path(const fs::path& package_directory,
                                                 const fs::path& root) {
  ScanResult<nlohmann::json> manifest = read_manifest(package_directory / "package.json");
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  return read_package_from_json(package_directory, root, *manifest);
}

namespace {

ScanResult<std::vector<BuildingBlock>> resolve_member_within(const fs::path& root,
                                                             std::string_view pattern,
                                                             const Boundary& boundary,
                                                             const DirectoryIndex* index) {
  // A negated entry takes members away (`resolve_members`); it names none.
  if (pattern.starts_with('!')) return std::vector<BuildingBlock>{};
  const std::optional<fs::path> joined = join_within_root(root, pattern);
  if (!joined) {
    log::warn("Skipping workspace member {:?} of {:?}: it leads outside the workspace",
              std::string(pattern), root.string());
    return std::vector<BuildingBlock>{};
  }
  const std::vector<std::string_view> segments = path_glob::segments(pattern);
  if (!path_glob::has_wildcard(segments)) {
    return resolve_plain_member(root, *joined, boundary, Presence(index));
  }
  return resolve_wildcard_member(root, segments, boundary, index);
}

// A member folder's names below the root, the same however its path was
// written ("packages/./b", "packages//b" and "packages/b" are one folder).
std::vector<std::string_view> member_names(const BuildingBlock& package) {
  return path_glob::segments(package.path);
}

std::string member_key(const BuildingBlock& package) {
  return fmt::format("{}", fmt::join(member_names(package), "/"));
}

// The members of a list of entries taken in order: a positive entry adds the
// packages it names that are not members yet, each folder listed where it is
// first reached; a negated one ("!examples/*-legacy") takes away every member
// whose folder, or a folder above it, it matches. The first failing entry is
// the error.
template <typename Patterns>
ScanResult<std::vector<BuildingBlock>> resolve_members(const fs::path& root,
                                                       const Patterns& patterns,
                                                       const Boundary& boundary,
                                                       const DirectoryIndex* index) {
  std::vector<BuildingBlock> packages;
  std::unordered_set<std::string> folders;
  for (const std::string& pattern : patterns) {
    if (pattern.starts_with('!')) {
      const std::vector<std::string_view> negated = path_glob::segments(std::string_view(pattern).substr(1));
      std::erase_if(packages, [&](const BuildingBlock& package) {
        if (!path_glob::path_or_parent_matches(negated, member_names(package))) return false;
        folders.erase(member_key(package));
        return true;
      });
      continue;
    }
    auto found = resolve_member_within(root, pattern, boundary, index);
    if (!found) return std::unexpected(std::move(found.error()));
    for (BuildingBlock& package : *found) {
      if (folders.insert(member_key(package)).second) packages.push_back(std::move(package));
    }
  }
  return packages;
}

// The pnpm members, or none when the file names no pattern or no package.
// pnpm applies its negated entries wherever they stand in the list: after
// every positive one.
ScanResult<std::vector<BuildingBlock>> read_pnpm_members(const fs::path& root,
                                                         const fs::path& pnpm_file,
                                                         const Boundary& boundary,
                                                         const DirectoryIndex* index) {
  auto text = file_read::read_utf8_file(pnpm_file);
  if (!text) return std::unexpected(manifest_read_error(pnpm_file, text.error().message));
  auto config = parse_pnpm_workspace_config(*text);
  if (!config) {
    return std::unexpected(
        scan_error(fmt::format("Failed to parse pnpm-workspace.yaml: {}", config.error().message)));
  }
  if (!config->packages) return std::vector<BuildingBlock>{};
  std::vector<std::string> patterns = *config->packages;
  std::ranges::stable_partition(patterns,
                                [](const std::string& pattern) { return !pattern.starts_with('!'); });
  return resolve_members(root, patterns, boundary, index);
}

// The string elements of the manifest's "workspaces" (an array, or an object's
// "packages" array).
ScanResult<std::vector<std::string>> workspace_patterns(const nlohmann::json& workspaces) {
  const nlohmann::json* elements = &workspaces;
  if (workspaces.is_object()) {
    auto packages = workspaces.find("packages");
    if (packages == workspaces.end() || !packages->is_array()) {
      return std::unexpected(scan_error("Invalid workspaces configuration in package.json"));
    }
    elements = &*packages;
  } else if (!workspaces.is_array()) {
    return std::unexpected(scan_error("Invalid workspaces format in package.json"));
  }
  std::vector<std::string> patterns;
  for (const nlohmann::json& element : *elements) {
    if (element.is_string()) patterns.push_back(element.get<std::string>());
  }
  return patterns;
}

}  // namespace

ScanResult<std::vector<BuildingBlock>> resolve_workspace_member(const fs::path& root,
                                                                std::string_view pattern,
                                                                const ScanConfig& config) {
  return resolve_member_within(root, pattern, link_guard::resolved_boundary(root, config),
                               config.directory_index.get());
}

std::optional<BuildingBlock> workspace_root_package(const fs::path& root,
                                                    const std::vector<BuildingBlock>& packages) {
  // Read already: the root alone, or a member pattern naming it.
  auto is_root = [](const BuildingBlock& package) { return package.path.empty(); };
  if (std::ranges::any_of(packages, is_root)) return std::nullopt;
  ScanResult<BuildingBlock> own = read_package_from_path(root, root);
  if (!own) return std::nullopt;
  const bool named_already = std::ranges::any_of(
      packages, [&](const BuildingBlock& package) { return package.name == own->name; });
  if (named_already) return std::nullopt;
  return std::move(*own);
}

ScanResult<std::vector<BuildingBlock>> read_javascript_workspace(const fs::path& root,
                                                                 const ScanConfig& config) {
  const Boundary boundary = link_guard::resolved_boundary(root, config);
  const fs::path manifest_file = root / "package.json";
  std::error_code ec;
  if (!fs::exists(manifest_file, ec)) {
    return std::unexpected(scan_error(fmt::format("package.json not found at {}", manifest_file.string())));
  }
  ScanResult<nlohmann::json> manifest = read_manifest(manifest_file);
  if (!manifest) return std::unexpected(std::move(manifest.error()));

  const fs::path pnpm_file = root / "pnpm-workspace.yaml";
  if (fs::exists(pnpm_file, ec) && !link_guard::skip_outside_link(pnpm_file, boundary)) {
    auto members = read_pnpm_members(root, pnpm_file, boundary, config.directory_index.get());
    if (!members) return members;
    if (!members->empty()) return members;
  }

  const auto workspaces =
      manifest->is_object() ? manifest->find("workspaces") : manifest->end();
  if (!manifest->is_object() || workspaces == manifest->end()) {
    auto package = package_finder::read_package_from_json(root, root, *manifest);
    if (!package) return std::unexpected(std::move(package.error()));
    return std::vector<BuildingBlock>{std::move(*package)};
  }
  auto patterns = workspace_patterns(*workspaces);
  if (!patterns) return std::unexpected(std::move(patterns.error()));
  auto members = resolve_members(root, *patterns, boundary, config.directory_index.get());
  if (!members || !members->empty()) return members;

  auto package = package_finder::read_package_from_path(root, root);
  if (!package) return std::vector<BuildingBlock>{};
  return std::vector<BuildingBlock>{std::move(*package)};
}

bool excluded_member(const BuildingBlock& package,
                     const std::optional<std::vector<std::string>>& ignore_paths) {
  const fs::path path(package.path);
  return has_excluded_component(path, fs::path(), is_tool_directory_name) ||
         matches_ignore_patterns(path, ignore_paths);
}

}  // namespace vireloom::scanner::javascript::package_finder
