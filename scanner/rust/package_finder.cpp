#include "scanner/rust/package_finder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/file_read.h"
#include "scanner/manifest_error.h"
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

std::vector<BuildingBlock> resolve_plain_member(const fs::path& directory,
                                                const std::optional<fs::path>& boundary,
                                                const toml::table* workspace_dependencies) {
  if (!manifest_within_boundary(directory, boundary)) return {};
  ScanResult<BuildingBlock> package = read_package_from_path(directory, workspace_dependencies);
  if (!package) return {};
  return {std::move(*package)};
}

ScanResult<std::vector<BuildingBlock>> resolve_pattern_member(const fs::path& root,
                                                              const fs::path& joined,
                                                              const ScanConfig& config,
                                                              const std::optional<fs::path>& boundary,
                                                              const toml::table* workspace_dependencies) {
  fs::path parent = joined.parent_path();
  if (parent.empty()) parent = root;

  std::vector<BuildingBlock> found;
  std::optional<ScanError> failure;
  const Presence presence(config.directory_index.get());
  walk::Options options;
  options.order = walk::Order::ByName;
  options.follow_links = false;
  options.max_depth = 2;
  options.index = config.directory_index.get();
  walk::walk(parent, options, configured_exclusion_filter(parent, config),
             [&](walk::Item item) {
               if (!item) {
                 failure = error(item.error().message());
                 return walk::Control::Stop;
               }
               // Links are not followed by the walk, so a member that is a
               // link shows up as such; it counts when it leads to a
               // directory inside the boundary.
               const bool link = item->type == walk::EntryType::Symlink;
               if (item->type != walk::EntryType::Directory && !link) return walk::Control::Continue;
               if (link && !presence.is_directory(item->path)) return walk::Control::Continue;
               if (!presence.exists(item->path / "Cargo.toml")) return walk::Control::Continue;
               if (strip_path_prefix(item->path, root) == fs::path()) {
                 return walk::Control::Continue;
               }
               if (link && !stays_within_boundary(item->path, boundary)) return walk::Control::Continue;
               if (!manifest_within_boundary(item->path, boundary)) return walk::Control::Continue;
               if (ScanResult<BuildingBlock> package =
                       read_package_from_path(item->path, workspace_dependencies)) {
                 found.push_back(std::move(*package));
               }
               return walk::Control::Continue;
             });
  if (failure) return std::unexpected(std::move(*failure));
  return found;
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
  const std::optional<fs::path> joined = join_within_root(root, member);
  if (!joined) {
    log::warn("Skipping workspace member {:?} of {:?}: it leads outside the workspace",
              std::string(member), shown(root));
    return std::vector<BuildingBlock>{};
  }
  // A member that names nothing yields nothing, without a message: only a
  // path that exists can be a link leading out of the workspace.
  const std::optional<fs::path> boundary = link_guard::resolved_boundary(root, config);
  const Presence presence(config.directory_index.get());
  if (member.find('*') == std::string_view::npos) {
    if (!presence.exists(*joined) || !stays_within_boundary(*joined, boundary)) {
      return std::vector<BuildingBlock>{};
    }
    return resolve_plain_member(*joined, boundary, workspace_dependencies);
  }
  fs::path parent = joined->parent_path();
  if (!presence.exists(parent.empty() ? root : parent)) return std::vector<BuildingBlock>{};
  if (!parent.empty() && !stays_within_boundary(parent, boundary)) {
    return std::vector<BuildingBlock>{};
  }
  return resolve_pattern_member(root, *joined, config, boundary, workspace_dependencies);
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
    std::vector<BuildingBlock> packages;
    std::unordered_set<std::string> seen;
    auto add = [&](BuildingBlock block) {
      if (seen.insert(block.name).second) packages.push_back(std::move(block));
    };
    const toml::table* workspace = manifest->get("workspace")->as_table();
    const toml::array* members =
        workspace && workspace->get("members") ? workspace->get("members")->as_array() : nullptr;
    if (members) {
      for (const toml::node& element : *members) {
        const toml::value<std::string>* member = element.as_string();
        if (!member) continue;
        const fs::path joined = root / fs::path(member->get());
        if (should_exclude_path(joined, root, config.ignore_paths)) continue;
        auto resolved =
            resolve_workspace_member(root, member->get(), config, workspace_dependencies(*manifest));
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        for (BuildingBlock& block : *resolved) add(std::move(block));
      }
    }
    // The root package is a member too (usually the repository's main
    // crate, its members being its libraries): after the members, unless one
    // of them has its name.
    if (manifest->contains("package")) {
      if (ScanResult<BuildingBlock> own =
              read_package_from_toml(root, *manifest, workspace_dependencies(*manifest))) {
        add(std::move(*own));
      }
    }
    return packages;
  }
  if (manifest->contains("package")) {
    ScanResult<BuildingBlock> own = read_package_from_toml(root, *manifest);
    if (!own) return std::unexpected(std::move(own.error()));
    return std::vector<BuildingBlock>{std::move(*own)};
  }
  return std::unexpected(error("Invalid Cargo.toml: no [workspace] or [package] section found"));
}

}  // namespace vireloom::scanner::rust::package_finder
