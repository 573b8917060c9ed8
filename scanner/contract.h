#pragma once
// What every language scanner has in common: the `Scanner` contract, the scan
// options, and the directory-exclusion rules.

#include <algorithm>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/workspace.h"
#include "scanner/performance/walk.h"

namespace vireloom::scanner {

// A scan failure; the dispatcher passes it on unchanged and callers show `message`.
struct ScanError {
  std::string message;

  bool operator==(const ScanError&) const = default;
};

template <typename T>
using ScanResult = std::expected<T, ScanError>;

struct ScanConfig {
  std::optional<std::vector<std::string>> package_filter{};
  std::optional<std::vector<std::string>> ignore_paths{};
  bool include_tests = true;
  bool nested_scan = false;
  // The directory no symbolic link may lead out of; none: the scanned root
  // itself. The dispatcher sets it to the top-level root for the scans of
  // nested roots, so that a link from one nested root to a sibling stays usable.
  std::optional<std::filesystem::path> link_boundary{};
  // The listings of the scan this configuration belongs to, shared by
  // detection and every scanner so that no directory is listed twice; the
  // dispatcher makes one per top-level scan when none is given. None: each
  // walk lists for itself.
  std::shared_ptr<const DirectoryIndex> directory_index{};
};

// One stateless implementation per language; the factory holds the table.
class Scanner {
 public:
  virtual ~Scanner() = default;
  virtual ScanResult<Workspace> scan_workspace(const std::filesystem::path& root,
                                               const ScanConfig& config) const = 0;
  // Whether a nested root is itself a multi-package workspace.
  virtual bool is_workspace_root(const std::filesystem::path& path) const { return false; }
  // The same answer, asked within a scan: a scanner that lists the directory
  // to answer reads it through `config.directory_index`.
  virtual bool is_workspace_root(const std::filesystem::path& path,
                                 const ScanConfig& config) const {
    return is_workspace_root(path);
  }
};

// Hidden entries: a leading "." other than "." and "..".
bool is_hidden_name(std::string_view name);
// The build, vendor and cache directory names, compared after Unicode
// lower-casing.
bool is_tool_directory_name(std::string_view name);
// Hidden entries and the build, vendor and cache directory names.
bool should_exclude_directory(std::string_view name);
// Whether a component of `path` below `root` (every component when the path
// does not lie below it) is a name `excluded` leaves out; names that are not
// UTF-8 are left to the patterns.
bool has_excluded_component(const std::filesystem::path& path, const std::filesystem::path& root,
                            bool (*excluded)(std::string_view));
// Tests every component of `path` below `root` (the whole path when it does not
// lie below `root`) against the names above, then each pattern against every
// run of consecutive components of the whole path.
bool should_exclude_path(const std::filesystem::path& path, const std::filesystem::path& root,
                         const std::optional<std::vector<std::string>>& patterns);
// The same below a source folder `root`, where every folder is the project's
// own code whatever its name (a Java package named "build", a command folder
// named "dist"): only hidden components and the patterns leave a path out.
bool should_exclude_source_path(const std::filesystem::path& path,
                                const std::filesystem::path& root,
                                const std::optional<std::vector<std::string>>& patterns);
// Whether one of the patterns matches a run of consecutive components of the
// whole path (the second half of `should_exclude_path`, without the names).
bool matches_ignore_patterns(const std::filesystem::path& path,
                             const std::optional<std::vector<std::string>>& patterns);

// The components of a file system path by this platform's rules: a leading "/"
// for an absolute path, a leading "." for a path that starts with "./" (or is
// "."), ".." as itself, and the names between separators; repeated and
// trailing separators add nothing and "." anywhere but first is dropped.
std::vector<std::string_view> os_path_components(std::string_view path);
// `path` with the components of `prefix` taken off its front, or none when
// `prefix` is not a component-wise prefix of it. Equal paths give "". The rest
// keeps its own text (separators inside it are not tidied).
std::optional<std::filesystem::path> strip_path_prefix(const std::filesystem::path& path,
                                                       const std::filesystem::path& prefix);
// Whether two paths have the same components ("a/b/" and "a//b" alike).
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// `root` joined with a relative path read from a scanned manifest, when that
// path, taken lexically, stays inside `root`; none for an absolute path or one
// whose ".." components lead above `root`. The scanned repository is untrusted:
// its manifests must not steer a scan into the rest of the file system.
std::optional<std::filesystem::path> join_within_root(const std::filesystem::path& root,
                                                      std::string_view relative);

// A directory named by a scanned manifest, relative or absolute: a relative
// text is joined as by `join_within_root`; an absolute one stands for itself
// and is accepted only when, with "." and ".." resolved lexically, it lies at
// or below `root` (made absolute the same way). The result is `root` joined
// with the part below it, so it keeps the root's own form. A relative text
// that climbs out and back in ("../repo/a") stays refused: the check is
// lexical and never asks what the root's parent holds. Links are not looked
// at here.
std::optional<std::filesystem::path> resolve_within_root(const std::filesystem::path& root,
                                                         std::string_view text);

// The text after the last "." of a file name, when that "." is not the name's
// first character ("a.sln" gives "sln"; ".sln" and "Makefile" give none).
std::optional<std::string_view> name_extension(std::string_view name);

// Walker filters that leave out excluded entries (and do not descend into
// excluded directories); walker errors pass through. The configured one also
// applies the `ignore_paths` patterns of `config`.
walk::Filter default_exclusion_filter(std::filesystem::path root);
walk::Filter configured_exclusion_filter(std::filesystem::path root, const ScanConfig& config);

void retain_filtered_packages(std::vector<BuildingBlock>& blocks,
                              const std::vector<std::string>& filter);
// The same for records that carry a package block: `block_of(record)`.
template <typename Record, typename BlockOf>
void retain_filtered_packages(std::vector<Record>& records, const std::vector<std::string>& filter,
                              BlockOf block_of) {
  const std::unordered_set<std::string_view> wanted(filter.begin(), filter.end());
  std::erase_if(records, [&](const Record& record) { return !wanted.contains(block_of(record).name); });
}
void retain_workspace_references(std::vector<DependencyReference>& references,
                                 const std::vector<std::string>& names);
std::vector<std::string> package_block_names(const std::vector<BuildingBlock>& blocks);
std::unordered_set<std::string> referenced_package_set(const std::vector<BuildingBlock>& blocks);

}  // namespace vireloom::scanner
