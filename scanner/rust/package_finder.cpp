#include "scanner/rust/package_finder.h"

#include <algorithm>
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
                                                const std::optional<fs::path>& boundary) {
  if (!manifest_within_boundary(directory, boundary)) return {};
  ScanResult<BuildingBlock> package = read_package_from_path(directory);
  if (!package) return {};
  return {std::move(*package)};
}

ScanResult<std::vector<BuildingBlock>> resolve_pattern_member(const fs::path& root,
                                                              const fs::path& joined,
                                                              const ScanConfig& config,
                                                              const std::optional<fs::path>& boundary) {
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
               if (ScanResult<BuildingBlock> package = read_package_from_path(item->path)) {
                 found.push_back(std::move(*package));
               }
               return walk::Control::Continue;
             });
  if (failure) return std::unexpected(std::move(*failure));
  return found;
}

bool is_workspace_manifest(const toml::table& manifest) { return manifest.contains("workspace"); }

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

std::vector<DependencyReference> parse_dependencies_section(const toml::node* value) {
  std::vector<DependencyReference> references;
  const toml::table* table = value ? value->as_table() : nullptr;
  if (!table) return references;
  std::vector<std::string> keys;
  keys.reserve(table->size());
  for (const auto& [key, entry] : *table) keys.emplace_back(key.str());
  std::ranges::sort(keys);
  for (const std::string& key : keys) references.push_back(DependencyReference::external(key, key));
  return references;
}

ScanResult<BuildingBlock> read_package_from_toml(const fs::path& directory,
                                                 const toml::table& manifest) {
  const toml::node* package = manifest.get("package");
  if (!package) return std::unexpected(error("No [package] section found in Cargo.toml"));
  const toml::table* package_table = package->as_table();
  const toml::node* name = package_table ? package_table->get("name") : nullptr;
  if (!name || !name->is_string()) {
    return std::unexpected(error("Package name not found or not a string"));
  }
  BuildingBlock block = BuildingBlock::with_path(name->as_string()->get(), shown(directory),
                                                 BuildingBlockKind::Package, Language::Rust);
  for (std::string_view section : {"dependencies", "dev-dependencies", "build-dependencies"}) {
    if (!manifest.contains(section)) continue;
    std::ranges::move(parse_dependencies_section(manifest.get(section)),
                      std::back_inserter(block.dependencies));
  }
  return block;
}

ScanResult<BuildingBlock> read_package_from_path(const fs::path& directory) {
  const fs::path manifest_path = directory / "Cargo.toml";
  ScanResult<std::string> text = read_manifest_text(manifest_path);
  if (!text) return std::unexpected(std::move(text.error()));
  ScanResult<toml::table> manifest = parse_manifest(*text);
  if (!manifest) return std::unexpected(manifest_parse_error(manifest_path, manifest.error().message));
  return read_package_from_toml(directory, *manifest);
}

ScanResult<std::vector<BuildingBlock>> resolve_workspace_member(const fs::path& root,
                                                                std::string_view member,
                                                                const ScanConfig& config) {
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
    return resolve_plain_member(*joined, boundary);
  }
  fs::path parent = joined->parent_path();
  if (!presence.exists(parent.empty() ? root : parent)) return std::vector<BuildingBlock>{};
  if (!parent.empty() && !stays_within_boundary(parent, boundary)) {
    return std::vector<BuildingBlock>{};
  }
  return resolve_pattern_member(root, *joined, config, boundary);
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
        auto resolved = resolve_workspace_member(root, member->get(), config);
        if (!resolved) return std::unexpected(std::move(resolved.error()));
        for (BuildingBlock& block : *resolved) add(std::move(block));
      }
    }
    // The root package is a member too (usually the repository's main
    // crate, its members being its libraries): after the members, unless one
    // of them has its name.
    if (manifest->contains("package")) {
      if (ScanResult<BuildingBlock> own = read_package_from_toml(root, *manifest)) {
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
