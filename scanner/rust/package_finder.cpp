#include "scanner/rust/package_finder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/file_read.h"
#include "scanner/manifest_error.h"
#include "scanner/path_glob.h"
#include "core/log.h"
#include "core/text.h"
#include "scanner/rust/source_layout.h"
#include "scanner/performance/link_guard.h"
#include "scanner/performance/presence.h"
#include "scanner/performance/walk.h"

namespace vireloom::scanner::rust::package_finder {

namespace fs = std::filesystem;

namespace {

ScanError error(std::string message) { return ScanError{std::move(message)}; }

std::string shown(const fs::path& path) { return text::lossy_utf8(path.native()); }

// Whether a directory named by a manifest, once its links are resolved, is
// still inside the link boundary; one leading elsewhere is skipped with a WARN.
bool stays_within_boundary(const fs::path& directory, const std::optional<fs::path>& boundary) {
  return !link_guard::skip_outside_link(directory, true, boundary);
}

// A member's manifest that is a link leading out of the workspace is not
// read (its name and dependency keys would enter the model).
bool manifest_within_boundary(const fs::path& directory, const std::optional<fs::path>& boundary) {
  const fs::path manifest = directory / "Cargo.toml";
  return !link_guard::skip_outside_link(manifest, boundary);
}

bool is_workspace_manifest(const toml::table& manifest) { return manifest.contains("workspace"); }

constexpr std::array<std::string_view, 3> kDependencySections = {
    "dependencies", "dev-dependencies", "build-dependencies"};

const std::string* string_value(const toml::table& table, std::string_view key) {
  const toml::node* value = table.get(key);
  const toml::value<std::string>* text = value ? value->as_string() : nullptr;
  return text ? &text->get() : nullptr;
}

std::string code_name(std::string_view name) {
  std::string out(name);
  std::ranges::replace(out, '-', '_');
  return out;
}

// A folder a `members` entry names; `from_glob` when a wildcard found it,
// which `exclude` can take back (a plain entry stays a member, as Cargo
// keeps it).
struct MemberFolder {
  fs::path directory;
  bool from_glob = false;
};

// The folders below the wildcard-free front of a glob entry whose names
// match the rest segment by segment; those holding a manifest, other than
// the root's. Links are not followed by the walk, so a member that is a
// link shows up as such; it counts when it leads to a directory inside the
// boundary.
ScanResult<std::vector<MemberFolder>> glob_member_folders(
    const fs::path& root, std::span<const std::string_view> segments, const ScanConfig& config,
    const std::optional<fs::path>& boundary) {
  const path_glob::Syntax syntax{.classes = true};
  fs::path front = root;
  std::size_t literal = 0;
  while (literal < segments.size() && !path_glob::is_wildcard(segments[literal], syntax)) {
    front /= std::string(segments[literal++]);
  }
  const Presence presence(config.directory_index.get());
  if (!presence.exists(front)) return std::vector<MemberFolder>{};
  if (literal > 0 && !stays_within_boundary(front, boundary)) return std::vector<MemberFolder>{};

  path_glob::Search search;
  search.syntax = syntax;
  search.order = walk::Order::ByName;
  search.index = config.directory_index.get();
  search.filter = configured_exclusion_filter(front, config);
  auto entries = path_glob::matching_entries(front, segments.subspan(literal), search);
  if (!entries) return std::unexpected(error(entries.error().message()));
  std::vector<MemberFolder> folders;
  for (walk::Entry& entry : *entries) {
    const bool link = entry.type == walk::EntryType::Symlink;
    if (link && !presence.is_directory(entry.path)) continue;
    if (!presence.exists(entry.path / "Cargo.toml")) continue;
    if (strip_path_prefix(entry.path, root) == fs::path()) continue;
    if (link && !stays_within_boundary(entry.path, boundary)) continue;
    folders.push_back(MemberFolder{std::move(entry.path), true});
  }
  return folders;
}

// The folders one `members` entry names.
ScanResult<std::vector<MemberFolder>> member_folders(const fs::path& root, std::string_view member,
                                                     const ScanConfig& config) {
  const std::optional<fs::path> joined = join_within_root(root, member);
  if (!joined) {
    log::warn("Skipping workspace member {:?} of {:?}: it leads outside the workspace",
              std::string(member), shown(root));
    return std::vector<MemberFolder>{};
  }
  // A member that names nothing yields nothing, without a message: only a
  // path that exists can be a link leading out of the workspace.
  const std::optional<fs::path> boundary = link_guard::resolved_boundary(root, config);
  const std::vector<std::string_view> segments = path_glob::segments(member);
  if (!path_glob::has_wildcard(segments, {.classes = true})) {
    if (!Presence(config.directory_index.get()).exists(*joined) ||
        !stays_within_boundary(*joined, boundary)) {
      return std::vector<MemberFolder>{};
    }
    return std::vector<MemberFolder>{MemberFolder{*joined, false}};
  }
  return glob_member_folders(root, segments, config, boundary);
}

// The `path` of each dependency entry of a manifest, in its dependency
// tables and those of its `[target.*]` tables: as written, relative to the
// manifest's directory, or for `{ workspace = true }` the entry's path in
// `[workspace.dependencies]`, given relative to the workspace root.
struct PathDependency {
  std::string path;
  bool from_workspace = false;
};


void collect_path_dependencies(const toml::table& tables, const toml::table* workspace_dependencies,
                               std::vector<PathDependency>& out) {
  for (std::string_view section : {"dependencies", "dev-dependencies", "build-dependencies"}) {
    const toml::node* value = tables.get(section);
    const toml::table* table = value ? value->as_table() : nullptr;
    if (!table) continue;
    for (const auto& [key, entry] : *table) {
      const toml::table* details = entry.as_table();
      if (!details) continue;
      if (const std::string* path = string_value(*details, "path")) {
        out.push_back({*path, false});
        continue;
      }
      const toml::node* inherited = details->get("workspace");
      if (!inherited || !inherited->value_or(false) || !workspace_dependencies) continue;
      const toml::node* shared = workspace_dependencies->get(key.str());
      const toml::table* shared_table = shared ? shared->as_table() : nullptr;
      if (const std::string* path = shared_table ? string_value(*shared_table, "path") : nullptr) {
        out.push_back({*path, true});
      }
    }
  }
}

std::vector<PathDependency> path_dependencies(const toml::table& manifest,
                                              const toml::table* workspace_dependencies) {
  std::vector<PathDependency> out;
  collect_path_dependencies(manifest, workspace_dependencies, out);
  const toml::node* targets = manifest.get("target");
  if (const toml::table* table = targets ? targets->as_table() : nullptr) {
    for (const auto& [ignored, target] : *table) {
      if (const toml::table* target_table = target.as_table()) {
        collect_path_dependencies(*target_table, workspace_dependencies, out);
      }
    }
  }
  return out;
}

// A member read: its block and the `path` dependencies to follow.
struct Member {
  BuildingBlock block;
  std::vector<PathDependency> path_dependencies;
};

// The package in a member folder; none when its manifest cannot be read or
// has no package, or when it declares a workspace of its own, whose member
// it is rather than this one's.
std::optional<Member> read_member(const fs::path& directory, const std::optional<fs::path>& boundary,
                                  const toml::table* workspace_dependencies) {
  if (!manifest_within_boundary(directory, boundary)) return std::nullopt;
  ScanResult<std::string> text = read_manifest_text(directory / "Cargo.toml");
  if (!text) return std::nullopt;
  ScanResult<toml::table> manifest = parse_manifest(*text);
  if (!manifest || is_workspace_manifest(*manifest)) return std::nullopt;
  ScanResult<BuildingBlock> block = read_package_from_toml(directory, *manifest, workspace_dependencies);
  if (!block) return std::nullopt;
  return Member{std::move(*block), path_dependencies(*manifest, workspace_dependencies)};
}

// A folder's names below the root joined by "/": one key per folder however
// its path was written.
std::string folder_key(const fs::path& directory, const fs::path& root) {
  const std::optional<fs::path> relative = strip_path_prefix(directory, root);
  return fmt::format("{}", fmt::join(path_glob::segments(relative ? relative->native()
                                                                  : directory.native()),
                                     "/"));
}

// The `exclude` entries of a workspace, as folders below the root.
std::vector<std::string> excluded_folders(const toml::table* workspace, const fs::path& root) {
  std::vector<std::string> out;
  const toml::node* value = workspace ? workspace->get("exclude") : nullptr;
  const toml::array* entries = value ? value->as_array() : nullptr;
  if (!entries) return out;
  for (const toml::node& entry : *entries) {
    const toml::value<std::string>* text = entry.as_string();
    if (!text) continue;
    if (const std::optional<fs::path> joined = join_within_root(root, text->get())) {
      out.push_back(folder_key(*joined, root));
    }
  }
  return out;
}

// Whether a folder is, or lies below, one that `exclude` lists.
bool is_excluded(std::string_view key, const std::vector<std::string>& excluded) {
  return std::ranges::any_of(excluded, [&](std::string_view folder) {
    return folder.empty() || key == folder ||
           (key.starts_with(folder) && key[folder.size()] == '/');
  });
}

// The packages of a workspace as Cargo makes them: its member entries in
// order (the first package of each name kept), the root package, then the
// packages their `path` dependencies name below the root, and theirs in turn.
class WorkspaceMembers {
 public:
  WorkspaceMembers(const fs::path& root, const ScanConfig& config, const toml::table& manifest)
      : root_(root),
        config_(config),
        boundary_(link_guard::resolved_boundary(root, config)),
        shared_(workspace_dependencies(manifest)),
        excluded_(excluded_folders(manifest.get("workspace")->as_table(), root)) {}

  void add_member(const MemberFolder& folder) {
    const std::string key = folder_key(folder.directory, root_);
    if (folders_.contains(key) || (folder.from_glob && is_excluded(key, excluded_))) return;
    if (std::optional<Member> member = read_member(folder.directory, boundary_, shared_)) {
      add(key, folder.directory, std::move(*member));
    }
  }

  void add_root_package(const toml::table& manifest) {
    ScanResult<BuildingBlock> own = read_package_from_toml(root_, manifest, shared_);
    if (own) add("", root_, Member{std::move(*own), path_dependencies(manifest, shared_)});
  }

  // Follows the `path` dependencies of every package added, those added on
  // the way included.
  void add_path_dependencies() {
    for (std::size_t next = 0; next < pending_.size(); ++next) {
      const auto [directory, dependencies] = std::move(pending_[next]);
      for (const PathDependency& dependency : dependencies) {
        if (std::optional<fs::path> folder = dependency_folder(directory, dependency)) {
          add_member(MemberFolder{*folder, true});
        }
      }
    }
  }

  std::vector<BuildingBlock> take() { return std::move(packages_); }

 private:
  void add(const std::string& key, const fs::path& directory, Member member) {
    if (!names_.insert(member.block.name).second) return;
    folders_.insert(key);
    packages_.push_back(std::move(member.block));
    pending_.emplace_back(directory, std::move(member.path_dependencies));
  }

  // The folder a dependency's `path` names when it lies below the root (a
  // path dependency elsewhere is no member, and no message: it is common),
  // passes the exclusion rules and holds a manifest.
  std::optional<fs::path> dependency_folder(const fs::path& dependent,
                                            const PathDependency& dependency) const {
    std::string text = dependency.path;
    if (!dependency.from_workspace && !text.starts_with('/')) {
      const std::string base = folder_key(dependent, root_);
      if (!base.empty()) text = base + "/" + text;
    }
    const std::optional<fs::path> resolved = resolve_within_root(root_, text);
    if (!resolved) return std::nullopt;
    const std::string key = folder_key(*resolved, root_);
    const fs::path folder = key.empty() ? root_ : root_ / key;
    if (should_exclude_path(folder, root_, config_.ignore_paths)) return std::nullopt;
    if (!Presence(config_.directory_index.get()).exists(folder / "Cargo.toml")) return std::nullopt;
    if (!stays_within_boundary(folder, boundary_)) return std::nullopt;
    return folder;
  }

  const fs::path& root_;
  const ScanConfig& config_;
  std::optional<fs::path> boundary_;
  const toml::table* shared_;
  std::vector<std::string> excluded_;
  std::vector<BuildingBlock> packages_;
  std::unordered_set<std::string> names_;
  std::unordered_set<std::string> folders_;
  std::vector<std::pair<fs::path, std::vector<PathDependency>>> pending_;
};

}  // namespace

ScanResult<toml::table> parse_manifest(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& failure) {
    const toml::source_position where = failure.source().begin;
    return std::unexpected(error(fmt::format("TOML parse error at line {}, column {}: {}",
                                             where.line, where.column, failure.description())));
  }
}

ScanResult<std::string> read_manifest_text(const fs::path& manifest) {
  std::error_code ec;
  const fs::file_status status = fs::status(manifest, ec);
  if (!ec && status.type() != fs::file_type::regular && status.type() != fs::file_type::directory) {
    return std::unexpected(error(fmt::format("{} is not a regular file", shown(manifest))));
  }
  auto text = file_read::read_utf8_file(manifest);
  if (!text) return std::unexpected(manifest_read_error(manifest, text.error().message));
  return std::move(*text);
}

const toml::table* workspace_dependencies(const toml::table& manifest) {
  const toml::node* workspace = manifest.get("workspace");
  const toml::table* table = workspace ? workspace->as_table() : nullptr;
  const toml::node* dependencies = table ? table->get("dependencies") : nullptr;
  return dependencies ? dependencies->as_table() : nullptr;
}

std::string dependency_crate(std::string_view key, const toml::node& entry,
                             const toml::table* workspace_dependencies) {
  const toml::table* table = entry.as_table();
  if (!table) return std::string(key);
  if (const std::string* package = string_value(*table, "package")) return *package;
  const toml::node* inherited = table->get("workspace");
  if (!inherited || !inherited->value_or(false) || !workspace_dependencies) return std::string(key);
  const toml::node* shared = workspace_dependencies->get(key);
  const toml::table* shared_table = shared ? shared->as_table() : nullptr;
  const std::string* package = shared_table ? string_value(*shared_table, "package") : nullptr;
  return package ? *package : std::string(key);
}

std::vector<DependencyReference> parse_dependencies_section(
    const toml::node* value, const toml::table* workspace_dependencies) {
  std::vector<DependencyReference> references;
  const toml::table* table = value ? value->as_table() : nullptr;
  if (!table) return references;
  std::vector<std::pair<std::string, std::string>> entries;  // key, crate
  entries.reserve(table->size());
  for (const auto& [key, entry] : *table) {
    entries.emplace_back(key.str(), dependency_crate(key.str(), entry, workspace_dependencies));
  }
  std::ranges::sort(entries);
  for (const auto& [key, crate] : entries) {
    references.push_back(DependencyReference::external(crate, crate));
  }
  return references;
}

CrateRenames crate_renames(const toml::table& manifest, const toml::table* workspace_dependencies) {
  CrateRenames renames;
  for (std::string_view section : kDependencySections) {
    const toml::node* value = manifest.get(section);
    const toml::table* table = value ? value->as_table() : nullptr;
    if (!table) continue;
    for (const auto& [key, entry] : *table) {
      std::string crate = dependency_crate(key.str(), entry, workspace_dependencies);
      if (crate != key.str()) renames.insert_or_assign(code_name(key.str()), std::move(crate));
    }
  }
  return renames;
}

std::string through_renames(std::string_view path, const CrateRenames& renames) {
  if (renames.empty()) return std::string(path);
  const std::size_t end = path.find("::");
  const auto found = renames.find(path.substr(0, end));
  if (found == renames.end()) return std::string(path);
  std::string out = code_name(found->second);
  if (end != std::string_view::npos) out += path.substr(end);
  return out;
}

ScanResult<BuildingBlock> read_package_from_toml(const fs::path& directory,
                                                 const toml::table& manifest,
                                                 const toml::table* workspace_dependencies) {
  const toml::node* package = manifest.get("package");
  if (!package) return std::unexpected(error("No [package] section found in Cargo.toml"));
  const toml::table* package_table = package->as_table();
  const toml::node* name = package_table ? package_table->get("name") : nullptr;
  if (!name || !name->is_string()) {
    return std::unexpected(error("Package name not found or not a string"));
  }
  BuildingBlock block = BuildingBlock::with_path(name->as_string()->get(), shown(directory),
                                                 BuildingBlockKind::Package, Language::Rust);
  for (std::string_view section : kDependencySections) {
    if (!manifest.contains(section)) continue;
    std::ranges::move(parse_dependencies_section(manifest.get(section), workspace_dependencies),
                      std::back_inserter(block.dependencies));
  }
  return block;
}

ScanResult<BuildingBlock> read_package_from_path(const fs::path& directory,
                                                 const toml::table* workspace_dependencies) {
  const fs::path manifest_path = directory / "Cargo.toml";
  ScanResult<std::string> text = read_manifest_text(manifest_path);
  if (!text) return std::unexpected(std::move(text.error()));
  ScanResult<toml::table> manifest = parse_manifest(*text);
  if (!manifest) return std::unexpected(manifest_parse_error(manifest_path, manifest.error().message));
  return read_package_from_toml(directory, *manifest, workspace_dependencies);
}

ScanResult<std::vector<BuildingBlock>> resolve_workspace_member(
    const fs::path& root, std::string_view member, const ScanConfig& config,
    const toml::table* workspace_dependencies) {
  auto folders = member_folders(root, member, config);
  if (!folders) return std::unexpected(std::move(folders.error()));
  const std::optional<fs::path> boundary = link_guard::resolved_boundary(root, config);
  std::vector<BuildingBlock> packages;
  for (const MemberFolder& folder : *folders) {
    if (std::optional<Member> found = read_member(folder.directory, boundary, workspace_dependencies)) {
      packages.push_back(std::move(found->block));
    }
  }
  return packages;
}

ScanResult<std::vector<BuildingBlock>> read_rust_workspace(const fs::path& root,
                                                           const ScanConfig& config) {
  const fs::path manifest_path = root / "Cargo.toml";
  if (!Presence(config.directory_index.get()).exists(manifest_path)) return std::unexpected(error(fmt::format("Cargo.toml not found at {}", shown(manifest_path))));
  ScanResult<std::string> text = read_manifest_text(manifest_path);
  if (!text) return std::unexpected(std::move(text.error()));
  ScanResult<toml::table> manifest = parse_manifest(*text);
  if (!manifest) return std::unexpected(manifest_parse_error(manifest_path, manifest.error().message));

  if (is_workspace_manifest(*manifest)) {
    WorkspaceMembers members(root, config, *manifest);
    const toml::table* workspace = manifest->get("workspace")->as_table();
    const toml::node* entries_value = workspace ? workspace->get("members") : nullptr;
    if (const toml::array* entries = entries_value ? entries_value->as_array() : nullptr) {
      for (const toml::node& element : *entries) {
        const toml::value<std::string>* member = element.as_string();
        if (!member) continue;
        const fs::path joined = root / fs::path(member->get());
        if (should_exclude_path(joined, root, config.ignore_paths)) continue;
        auto folders = member_folders(root, member->get(), config);
        if (!folders) return std::unexpected(std::move(folders.error()));
        for (const MemberFolder& folder : *folders) members.add_member(folder);
      }
    }
    // The root package is a member too (usually the repository's main
    // crate, its members being its libraries): after the members, unless one
    // of them has its name.
    if (manifest->contains("package")) members.add_root_package(*manifest);
    members.add_path_dependencies();
    return members.take();
  }
  if (manifest->contains("package")) {
    ScanResult<BuildingBlock> own = read_package_from_toml(root, *manifest);
    if (!own) return std::unexpected(std::move(own.error()));
    return std::vector<BuildingBlock>{std::move(*own)};
  }
  return std::unexpected(error("Invalid Cargo.toml: no [workspace] or [package] section found"));
}

}  // namespace vireloom::scanner::rust::package_finder
