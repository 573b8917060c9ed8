/*
 * Decides which paths a scan leaves out, compares and joins paths by component, and narrows lists
 * of packages and references by name. Exclusion, prefix stripping and the check on relative joins
 * all split paths with `os_path_components`, so they agree on what a component is. A walk filter
 * hands its entries to `should_exclude_path`, which tries the directory names below the root first
 * and then the ignore patterns over the whole path. Component lists are views into the caller's
 * text and must not outlive it.
 */
#include "scanner/contract.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "core/text.h"

namespace vireloom::scanner {

namespace {

// Entries must be lower case: the lookup lower-cases the name it is given and then compares
// exactly, so an entry with a capital would not match.
constexpr std::array<std::string_view, 11> kExcludedDirectoryNames = {
    "obj",    "tmp",    "dist",   "venv",     "temp",        "build",
    "target", "vendor", "coverage", "__pycache__", "node_modules"};

// Components that are not valid UTF-8 take no part in any rule.
std::vector<std::string_view> utf8_components(std::string_view path) {
  std::vector<std::string_view> parts = os_path_components(path);
  std::erase_if(parts, [](std::string_view part) { return !text::is_valid_utf8(part); });
  return parts;
}

bool contains_run(const std::vector<std::string_view>& haystack,
                  const std::vector<std::string_view>& needle) {
  // `std::search` reports an empty needle as found at the start, so without this test a pattern
  // with no components, such as "", would match every path that has at least one.
  if (needle.empty() || needle.size() > haystack.size()) return false;
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

bool matches_any_pattern(const std::filesystem::path& path,
                         const std::vector<std::string>& patterns) {
  if (patterns.empty()) return false;
  const std::vector<std::string_view> path_parts = utf8_components(path.native());
  return std::ranges::any_of(patterns, [&](const std::string& pattern) {
    return contains_run(path_parts, utf8_components(pattern));
  });
}

// The returned closure owns its root and patterns, so a filter may outlive the arguments it was
// built from.
walk::Filter exclusion_filter(std::filesystem::path root,
                              std::optional<std::vector<std::string>> patterns) {
  return [root = std::move(root), patterns = std::move(patterns)](const walk::Item& item) {
    // An error item holds no entry, so it must leave here before `item->path` is read.
    if (!item) return walk::Decision::Yield;
    return should_exclude_path(item->path, root, patterns) ? walk::Decision::Skip
                                                           : walk::Decision::Yield;
  };
}

}  // namespace

std::vector<std::string_view> os_path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  // The marker is stored by itself and the loop starts behind it. For "/a//b/" that gives "/", "a"
  // and "b": the double slash produces an empty part that is dropped, and the last slash ends the
  // loop. Testing for "./" rather than "." keeps ".hidden" whole.
  if (path.starts_with('/')) {
    parts.push_back(path.substr(0, 1));
    pos = 1;
  } else if (path == "." || path.starts_with("./")) {
    parts.push_back(path.substr(0, 1));
    pos = 1;
  }
  while (pos < path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    if (!part.empty() && part != ".") parts.push_back(part);
    pos = end + 1;
  }
  return parts;
}

std::optional<std::filesystem::path> strip_path_prefix(const std::filesystem::path& path,
                                                       const std::filesystem::path& prefix) {
  const std::string_view text = path.native();
  const std::vector<std::string_view> parts = os_path_components(text);
  const std::vector<std::string_view> prefix_parts = os_path_components(prefix.native());
  // The sizes are compared first because `std::equal` reads as many parts of the path as the
  // prefix has.
  if (prefix_parts.size() > parts.size() ||
      !std::equal(prefix_parts.begin(), prefix_parts.end(), parts.begin())) {
    return std::nullopt;
  }
  // Equal lists leave no next component, and the index below would run past the end.
  if (prefix_parts.size() == parts.size()) return std::filesystem::path();
  // The components are views into `text`: the rest starts where the first
  // unmatched component does.
  const std::size_t offset = static_cast<std::size_t>(parts[prefix_parts.size()].data() - text.data());
  // With "/work/proj/src/a.rs" and prefix "/work", two parts match, the third ("proj") starts at
  // offset 6, and the result is "proj/src/a.rs".
  return std::filesystem::path(std::string(text.substr(offset)));
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return os_path_components(a.native()) == os_path_components(b.native());
}

std::optional<std::filesystem::path> join_within_root(const std::filesystem::path& root,
                                                      std::string_view relative) {
  if (relative.starts_with('/')) return std::nullopt;
  std::ptrdiff_t depth = 0;
  for (std::string_view part : os_path_components(relative)) {
    if (part == ".") continue;
    depth += part == ".." ? -1 : 1;
    // Tested after each part, not once at the end: "a/../../x" runs 1, 0, -1 and is refused there,
    // although the final "x" would bring the depth back to 0.
    if (depth < 0) return std::nullopt;
  }
  return root / std::filesystem::path(std::string(relative));
}

std::optional<std::filesystem::path> resolve_within_root(const std::filesystem::path& root,
                                                         std::string_view text) {
  if (!text.starts_with('/')) return join_within_root(root, text);
  std::error_code ec;
  // A relative root is completed with the current directory, so that it can be compared with the
  // absolute text.
  const std::filesystem::path base = std::filesystem::absolute(root, ec).lexically_normal();
  if (ec) return std::nullopt;
  const std::filesystem::path target =
      std::filesystem::path(std::string(text)).lexically_normal();
  auto parts = [](const std::filesystem::path& path) {
    std::vector<std::filesystem::path> out;
    for (const std::filesystem::path& part : path) {
      // Iterating a path with a trailing slash ends in an empty element. Left in, a root of "/r/"
      // would have three parts and would not be a prefix of "/r/a".
      if (!part.empty()) out.push_back(part);
    }
    return out;
  };
  const std::vector<std::filesystem::path> base_parts = parts(base);
  const std::vector<std::filesystem::path> target_parts = parts(target);
  if (target_parts.size() < base_parts.size() ||
      !std::equal(base_parts.begin(), base_parts.end(), target_parts.begin())) {
    return std::nullopt;
  }
  // Starting from `root` as given, not from `base`, keeps its spelling: root "/r/x/.." with text
  // "/r/a" gives "/r/x/../a". Text that names the root itself adds no part and returns `root`
  // unchanged.
  std::filesystem::path joined = root;
  for (std::size_t i = base_parts.size(); i < target_parts.size(); ++i) joined /= target_parts[i];
  return joined;
}

std::optional<std::string_view> name_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // ".." needs its own test because its last dot is at position 1. A name such as "a." passes and
  // gives an empty extension, which is not the same as none.
  if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
  return name.substr(dot + 1);
}

bool is_hidden_name(std::string_view name) {
  return name.starts_with('.') && name != "." && name != "..";
}

bool is_tool_directory_name(std::string_view name) {
  const std::string lowered = text::to_lower(name);
  return std::ranges::find(kExcludedDirectoryNames, lowered) != kExcludedDirectoryNames.end();
}

bool should_exclude_directory(std::string_view name) {
  return is_hidden_name(name) || is_tool_directory_name(name);
}

bool has_excluded_component(const std::filesystem::path& path, const std::filesystem::path& root,
                            bool (*excluded)(std::string_view)) {
  std::vector<std::string_view> path_parts = os_path_components(path.native());
  const std::vector<std::string_view> root_parts = os_path_components(root.native());
  // Stays 0 when the path is not below `root`, so all its components are tested. When the two are
  // equal the loop has nothing to test, which is why a root inside a "build" folder is not
  // excluded by its own name.
  std::size_t first_relative = 0;
  if (root_parts.size() <= path_parts.size() &&
      std::equal(root_parts.begin(), root_parts.end(), path_parts.begin())) {
    first_relative = root_parts.size();
  }
  for (std::size_t i = first_relative; i < path_parts.size(); ++i) {
    if (text::is_valid_utf8(path_parts[i]) && excluded(path_parts[i])) return true;
  }
  return false;
}

bool should_exclude_path(const std::filesystem::path& path, const std::filesystem::path& root,
                         const std::optional<std::vector<std::string>>& patterns) {
  return has_excluded_component(path, root, should_exclude_directory) ||
         matches_ignore_patterns(path, patterns);
}

bool should_exclude_source_path(const std::filesystem::path& path,
                                const std::filesystem::path& root,
                                const std::optional<std::vector<std::string>>& patterns) {
  return has_excluded_component(path, root, is_hidden_name) ||
         matches_ignore_patterns(path, patterns);
}

bool matches_ignore_patterns(const std::filesystem::path& path,
                             const std::optional<std::vector<std::string>>& patterns) {
  // Absent patterns and an empty list both match nothing.
  return patterns && matches_any_pattern(path, *patterns);
}

void retain_filtered_packages(std::vector<BuildingBlock>& blocks,
                              const std::vector<std::string>& filter) {
  // The explicit reference return type keeps the lambda from copying each block just to read its
  // name. An empty filter removes every block, so "no filter" must not be passed as an empty list.
  retain_filtered_packages(blocks, filter, [](const BuildingBlock& block) -> const BuildingBlock& { return block; });
}

void retain_workspace_references(std::vector<DependencyReference>& references,
                                 const std::vector<std::string>& names) {
  // The set holds views into `names`, which spares a copy of each string; `names` must stay
  // unchanged until the erase is done.
  const std::unordered_set<std::string_view> known(names.begin(), names.end());
  std::erase_if(references, [&](const DependencyReference& reference) {
    return !known.contains(reference.package);
  });
}

std::vector<std::string> package_block_names(const std::vector<BuildingBlock>& blocks) {
  std::vector<std::string> names;
  names.reserve(blocks.size());
  for (const BuildingBlock& block : blocks) names.push_back(block.name);
  return names;
}

std::unordered_set<std::string> referenced_package_set(const std::vector<BuildingBlock>& blocks) {
  std::unordered_set<std::string> packages;
  for (const BuildingBlock& block : blocks) {
    // Only the blocks' own dependencies are read; those of their children are not collected.
    for (const DependencyReference& reference : block.dependencies) {
      packages.insert(reference.package);
    }
  }
  return packages;
}

walk::Filter default_exclusion_filter(std::filesystem::path root) {
  return exclusion_filter(std::move(root), std::nullopt);
}

walk::Filter configured_exclusion_filter(std::filesystem::path root, const ScanConfig& config) {
  // The patterns are copied out of `config`, so later changes to it do not reach the filter.
  return exclusion_filter(std::move(root), config.ignore_paths);
}

}  // namespace vireloom::scanner
