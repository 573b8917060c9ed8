#include "scanner/javascript/package_finder.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "core/text.h"
#include "core/file_read.h"
#include "scanner/manifest_error.h"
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

std::optional<std::string> directory_name(const fs::path& directory) {
  std::vector<std::string_view> parts = os_path_components(directory.native());
  if (parts.empty()) return std::nullopt;
  std::string_view last = parts.back();
  if (last == "." || last == ".." || last == "/" || !text::is_valid_utf8(last)) {
    return std::nullopt;
  }
  return std::string(last);
}

// The path without its last component ("packages/*/" gives "packages"), or
// `fallback` when it has only one.
fs::path parent_or_self(const fs::path& path, const fs::path& fallback) {
  const std::vector<std::string_view> parts = os_path_components(path.native());
  if (parts.size() <= 1) return fallback;
  fs::path parent;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent /= std::string(parts[i]);
  return parent;
}

bool same_path(const fs::path& a, const fs::path& b) {
  std::optional<fs::path> rest = strip_path_prefix(a, b);
  return rest && rest->empty();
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

// Whether `subject` matches `pattern`, in which a star element stands for any
// run of elements (none included) and every other element for one element
// that it is the same as. Greedy, going back to the last star on a mismatch.
template <typename Element, typename Subject, typename IsStar, typename Same>
bool matches_with_stars(std::span<const Element> pattern, std::span<const Subject> subject,
                        IsStar is_star, Same same) {
  std::size_t p = 0;
  std::size_t s = 0;
  std::optional<std::size_t> star;
  std::size_t star_subject = 0;
  while (s < subject.size()) {
    if (p < pattern.size() && is_star(pattern[p])) {
      star = p++;
      star_subject = s;
    } else if (p < pattern.size() && same(pattern[p], subject[s])) {
      ++p;
      ++s;
    } else if (star) {
      p = *star + 1;
      s = ++star_subject;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && is_star(pattern[p])) ++p;
  return p == pattern.size();
}

// A folder name against one pattern component: "*" stands for any run of
// characters.
bool name_matches(std::string_view pattern, std::string_view name) {
  return matches_with_stars(std::span<const char>(pattern), std::span<const char>(name),
                            [](char c) { return c == '*'; },
                            [](char a, char b) { return a == b; });
}

// The folders below the base, name by name, against the pattern's components
// after the base: "**" stands for any number of folders, none included.
bool folders_match(const std::vector<std::string_view>& pattern,
                   std::span<const std::string_view> folders) {
  return matches_with_stars(std::span<const std::string_view>(pattern), folders,
                            [](std::string_view part) { return part == "**"; }, name_matches);
}

// Where a wildcard pattern is searched, and what a folder found there must
// match.
struct MemberSearch {
  fs::path base;
  std::optional<std::size_t> max_depth;
  // The components after the base, for a recursive pattern; none for another
  // wildcard pattern, whose last component is not matched against names.
  std::optional<std::vector<std::string_view>> below_base;
};

// A pattern with "**" is searched from the folders before its first wildcard
// component ("packages/**/*" from packages), without a depth limit, and every
// component after those is matched, "**" anywhere standing for any number of
// folders. Any other wildcard pattern is searched from the folder above its
// last component, two levels deep.
MemberSearch member_search(const fs::path& root, const fs::path& joined,
                           std::string_view pattern) {
  if (pattern.find("**") == std::string_view::npos) {
    return MemberSearch{parent_or_self(joined, root), 2, std::nullopt};
  }
  MemberSearch search{root, std::nullopt, std::vector<std::string_view>{}};
  bool in_base = true;
  for (std::string_view part : os_path_components(pattern)) {
    if (part == ".") continue;
    in_base = in_base && part.find('*') == std::string_view::npos;
    if (in_base) {
      search.base /= std::string(part);
    } else {
      search.below_base->push_back(part);
    }
  }
  return search;
}

// The last `depth` components of a walked folder's path: its names below the
// base.
std::vector<std::string_view> names_below_base(const walk::Entry& entry) {
  std::vector<std::string_view> parts = os_path_components(entry.path.native());
  const std::size_t keep = std::min(entry.depth, parts.size());
  parts.erase(parts.begin(), parts.end() - static_cast<std::ptrdiff_t>(keep));
  return parts;
}

ScanResult<std::vector<BuildingBlock>> resolve_wildcard_member(const fs::path& root,
                                                               const fs::path& joined,
                                                               std::string_view pattern,
                                                               const Boundary& boundary,
                                                               const DirectoryIndex* index) {
  const MemberSearch search = member_search(root, joined, pattern);
  const fs::path& base = search.base;
  const Presence presence(index);
  if (!presence.exists(base)) return std::vector<BuildingBlock>{};
  if (!link_guard::resolves_within(base, boundary)) {
    log::warn("{}", link_guard::outside_link_warning(base));
    return std::vector<BuildingBlock>{};
  }

  walk::Options options;
  options.order = walk::Order::Listing;
  options.follow_links = false;
  options.index = index;
  options.max_depth = search.max_depth;
  const auto is_node_modules = [](std::string_view name) { return name == "node_modules"; };
  const walk::Filter skip_node_modules = [&](const walk::Item& item) {
    if (item && is_node_modules(last_name(item->path))) return walk::Decision::Skip;
    return walk::Decision::Yield;
  };
  // A pattern such as "playground/**" reaches hundreds of folders, listed one
  // after the other by the walk while the rest of the pool waits: they are
  // listed side by side first. The walk itself stays one-threaded, so its
  // order, its stop at the first error and its warnings do not change. The
  // depth of listings done ahead is capped; the walk lists deeper ones itself.
  if (index != nullptr && !is_node_modules(base.filename().native())) {
    constexpr std::size_t kPrefetchLevels = 32;
    index->prefetch(base, options.max_depth ? *options.max_depth : kPrefetchLevels,
                    is_node_modules);
  }

  std::vector<fs::path> directories;
  std::optional<ScanError> failure;
  walk::walk(base, options, skip_node_modules, [&](walk::Item item) {
    if (!item) {
      failure = scan_error(item.error().message());
      return walk::Control::Stop;
    }
    // Most entries are files, below which nothing lies.
    if (item->type == walk::EntryType::File && !item->is_symlink) return walk::Control::Continue;
    if (search.below_base && !folders_match(*search.below_base, names_below_base(*item))) {
      return walk::Control::Continue;
    }
    const ManifestPresence manifest = walked_manifest_presence(index, *item);
    if (manifest == ManifestPresence::Absent || same_path(item->path, root)) {
      return walk::Control::Continue;
    }
    // The walk reaches a folder from the base through no link, so a manifest
    // that the listings show as a plain file in a folder that is no link
    // resolves to the resolved base joined with the same names: inside the
    // boundary as the base is, with no lookup of each component on the way.
    if (manifest == ManifestPresence::ListedFile ||
        manifest_inside(item->path, boundary, presence)) {
      directories.push_back(item->path);
    }
    return walk::Control::Continue;
  });
  if (failure) return std::unexpected(std::move(*failure));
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

ScanResult<BuildingBlock> read_package_from_path(const fs::path& package_directory,
                                                 const fs::path& root) {
  const fs::path manifest_file = package_directory / "package.json";
  auto text = file_read::read_utf8_file(manifest_file);
  if (!text) return std::unexpected(manifest_read_error(manifest_file, text.error().message));
  ScanResult<nlohmann::json> manifest = parse_manifest(*text);
  if (!manifest) return std::unexpected(manifest_parse_error(manifest_file, manifest.error().message));
  return read_package_from_json(package_directory, root, *manifest);
}

namespace {

ScanResult<std::vector<BuildingBlock>> resolve_member_within(const fs::path& root,
                                                             std::string_view pattern,
                                                             const Boundary& boundary,
                                                             const DirectoryIndex* index) {
  // A negated entry takes members away in the tools that read it; it names
  // none ("!**/test/**" is no folder to search).
  if (pattern.starts_with('!')) return std::vector<BuildingBlock>{};
  const std::optional<fs::path> joined = join_within_root(root, pattern);
  if (!joined) {
    log::warn("Skipping workspace member {:?} of {:?}: it leads outside the workspace",
              std::string(pattern), root.string());
    return std::vector<BuildingBlock>{};
  }
  if (pattern.find('*') == std::string_view::npos) {
    return resolve_plain_member(root, *joined, boundary, Presence(index));
  }
  return resolve_wildcard_member(root, *joined, pattern, boundary, index);
}

// Appends the packages of each pattern; the first failing pattern is the error.
template <typename Patterns>
ScanResult<std::vector<BuildingBlock>> resolve_members(const fs::path& root,
                                                       const Patterns& patterns,
                                                       const Boundary& boundary,
                                                       const DirectoryIndex* index) {
  std::vector<BuildingBlock> packages;
  for (const std::string& pattern : patterns) {
    auto found = resolve_member_within(root, pattern, boundary, index);
    if (!found) return std::unexpected(std::move(found.error()));
    for (BuildingBlock& package : *found) packages.push_back(std::move(package));
  }
  return packages;
}

// The pnpm members, or none when the file names no pattern or no package.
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
  std::vector<std::string> patterns;
  for (const std::string& pattern : *config->packages) {
    if (!pattern.starts_with('!')) patterns.push_back(pattern);
  }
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
  auto text = file_read::read_utf8_file(manifest_file);
  if (!text) return std::unexpected(manifest_read_error(manifest_file, text.error().message));
  ScanResult<nlohmann::json> manifest = package_finder::parse_manifest(*text);
  if (!manifest) return std::unexpected(manifest_parse_error(manifest_file, manifest.error().message));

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

}  // namespace vireloom::scanner::javascript::package_finder
