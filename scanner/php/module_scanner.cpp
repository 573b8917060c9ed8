#include "scanner/php/module_scanner.h"

#include <algorithm>
#include <map>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/file_read.h"
#include "core/log.h"
#include "core/text.h"
#include "scanner/performance/parallel.h"
#include "scanner/performance/link_guard.h"
#include "scanner/performance/path_probe.h"

namespace vireloom::scanner::php::module_scanner {

namespace {

namespace fs = std::filesystem;

std::string relative_text(const fs::path& path, const fs::path& root) {
  std::optional<fs::path> rest = strip_path_prefix(path, root);
  std::string out = text::lossy_utf8(rest ? rest->native() : path.native());
  std::ranges::replace(out, '\\', '/');
  return out;
}

// A manifest path that stays inside the root, with "." and "x/.." taken out
// ("src/../lib/" gives "lib", "./" gives "").
std::vector<std::string> lexical_components(std::string_view relative) {
  std::vector<std::string> parts;
  for (std::string_view part : os_path_components(relative)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.emplace_back(part);
  }
  return parts;
}

// The first `count` components, "/"-separated.
std::string joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

fs::path canonical_or_self(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  return ec ? path : resolved;
}

struct Member {
  const Psr4Directory* directory;
  std::vector<std::string> rest;  // the components after the group's
};

using EntryResult = std::optional<std::pair<BuildingBlock, std::uint64_t>>;

EntryResult scan_entry(const walk::DirEntry& entry, const fs::path& directory,
                       const WalkContext& context, const walk::DescentGuard& guard) {
  if (link_guard::skip_outside_link(entry.path, entry.is_symlink, context.canonical_root)) {
    return std::nullopt;
  }
  if (entry.type == walk::EntryType::File) {
    std::optional<file_scanner::FileModule> file =
        file_scanner::scan_php_file(entry.path, directory, context.files);
    if (!file) return std::nullopt;
    return std::pair{std::move(file->block), file->loc};
  }
  if (entry.type != walk::EntryType::Directory) return std::nullopt;
  auto inner = guard.try_enter(entry.path);
  if (!inner) {
    log::warn("{}", walk::refused_directory_warning(entry.path, inner.error()));
    return std::nullopt;
  }
  ScanResult<BuildingBlock> module = build_directory_module(entry.path, context, *inner);
  if (!module) return std::nullopt;
  if (module->children.empty() && module->loc.value_or(0) == 0) return std::nullopt;
  module->name = text::lossy_utf8(entry.name);
  log::debug("Created PHP directory module: {}", module->name);
  const std::uint64_t loc = module->loc.value_or(0);
  return std::pair{std::move(*module), loc};
}

walk::DescentGuard guard_at(const fs::path& directory) {
  walk::DescentGuard guard;
  if (std::optional<walk::DescentGuard> entered = guard.enter(directory)) return *entered;
  return guard;
}

// Whether the walk of `ancestor` reaches `parts` (a directory below it): no
// directory on the way down is one the walk leaves out.
bool walk_reaches(const fs::path& root, const std::vector<std::string>& parts,
                  std::size_t ancestor_depth, const ScanConfig& config) {
  fs::path parent = root / joined(parts, ancestor_depth);
  for (std::size_t depth = ancestor_depth + 1; depth <= parts.size(); ++depth) {
    fs::path directory = parent / parts[depth - 1];
    if (should_exclude_path(directory, parent, config.ignore_paths)) return false;
    parent = std::move(directory);
  }
  return true;
}

BuildingBlock group_module(const std::string& key, const std::vector<Member>& members,
                           const WalkContext& context, ScanResult<void>& failure) {
  BuildingBlock group =
      BuildingBlock::with_path(key, key, BuildingBlockKind::Module, Language::Php);
  std::uint64_t total = 0;
  for (const Member& member : members) {
    ScanResult<BuildingBlock> module =
        build_directory_module(member.directory->path, context, guard_at(member.directory->path));
    if (!module) {
      failure = std::unexpected(std::move(module.error()));
      return group;
    }
    total += module->loc.value_or(0);
    const std::vector<std::string>& rest = member.rest;
    if (rest.empty()) {
      std::ranges::move(module->children, std::back_inserter(group.children));
      std::ranges::move(module->dependencies, std::back_inserter(group.dependencies));
      continue;
    }
    module->name = rest.back();
    module->path = member.directory->relative;
    if (rest.size() == 1) {
      group.children.push_back(std::move(*module));
      continue;
    }
    BuildingBlock wrapped = std::move(*module);
    for (std::size_t j = rest.size() - 1; j >= 1; --j) {
      std::string path = key;
      for (std::size_t i = 0; i < j; ++i) path += "/" + rest[i];
      BuildingBlock intermediate = BuildingBlock::with_path(
          rest[j - 1], std::move(path), BuildingBlockKind::Module, Language::Php);
      intermediate.children.push_back(std::move(wrapped));
      wrapped = std::move(intermediate);
    }
    merge_nested_modules(group.children, std::move(wrapped));
  }
  group.loc = total;
  return group;
}

}  // namespace

Psr4Layout psr4_layout(const std::vector<package_finder::Psr4Mapping>& mappings,
                       const fs::path& root, const ScanConfig& config) {
  const std::optional<fs::path> boundary = link_guard::resolved_boundary(root, config);
  std::vector<std::vector<Psr4Directory>> by_mapping;
  std::vector<std::string> prefixes;
  std::unordered_map<std::string, std::size_t> index_of;
  for (const package_finder::Psr4Mapping& mapping : mappings) {
    std::vector<Psr4Directory> directories;
    for (const std::string& value : mapping.directories) {
      const std::optional<fs::path> resolved = resolve_within_root(root, value);
      const bool within = resolved.has_value();
      Psr4Directory directory{mapping.prefix, "", root};
      if (within) {
        // An absolute value replaces the root: only its part below it counts.
        const std::vector<std::string> parts = lexical_components(
            value.starts_with('/') ? strip_path_prefix(*resolved, root).value_or(fs::path()).native()
                                   : value);
        directory.relative = joined(parts, parts.size());
        if (!directory.relative.empty()) directory.path = root / directory.relative;
      }
      std::error_code ec;
      const bool exists = within && fs::exists(directory.path, ec);
      if (!within) {
        log::warn("Skipping PSR-4 directory {:?} of namespace {:?}: it leads outside the workspace",
                  value, mapping.prefix);
        continue;
      }
      if (exists && link_guard::skip_outside_link(directory.path, true, boundary)) continue;
      directories.push_back(std::move(directory));
    }
    if (auto [at, inserted] = index_of.try_emplace(mapping.prefix, by_mapping.size()); inserted) {
      by_mapping.push_back(std::move(directories));
      prefixes.push_back(mapping.prefix);
    } else {
      by_mapping[at->second] = std::move(directories);
    }
  }

  Psr4Layout layout;
  for (std::size_t i = 0; i < by_mapping.size(); ++i) {
    if (!by_mapping[i].empty()) {
      std::vector<std::string>& relatives = layout.prefixes[prefixes[i]];
      for (const Psr4Directory& directory : by_mapping[i]) relatives.push_back(directory.relative);
    }
    std::ranges::move(by_mapping[i], std::back_inserter(layout.directories));
  }
  return layout;
}

ScanResult<Psr4Layout> read_psr4_layout(const fs::path& root, const ScanConfig& config) {
  std::error_code ec;
  const fs::file_status status = fs::status(root / "composer.json", ec);
  if (ec || !fs::exists(status)) return Psr4Layout{};
  ScanResult<nlohmann::json> manifest = package_finder::read_composer_manifest(root);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  return psr4_layout(package_finder::psr4_mappings(*manifest), root, config);
}

std::vector<Psr4Directory> walked_directories(const Psr4Layout& layout, const fs::path& root,
                                              const ScanConfig& config) {
  struct Candidate {
    const Psr4Directory* directory;
    std::vector<std::string> parts;
  };
  std::vector<Candidate> candidates;
  for (const Psr4Directory& directory : layout.directories) {
    if (directory.relative.empty() || !directory_exists(directory.path)) continue;
    candidates.push_back({&directory, lexical_components(directory.relative)});
  }
  // Shallower directories first, so that an enclosing walk is known before
  // the directories it reaches; equal ones keep their prefix order.
  std::ranges::stable_sort(candidates, std::less<>(), &Candidate::parts);

  std::unordered_set<std::string> walkable;
  for (const Candidate& candidate : candidates) walkable.insert(candidate.directory->relative);
  std::unordered_set<std::string> kept_texts;
  std::vector<Psr4Directory> kept;
  for (const Candidate& candidate : candidates) {
    if (kept_texts.contains(candidate.directory->relative)) continue;
    bool reached = false;
    for (std::size_t depth = 1; depth < candidate.parts.size() && !reached; ++depth) {
      reached = walkable.contains(joined(candidate.parts, depth)) &&
                walk_reaches(root, candidate.parts, depth, config);
    }
    if (reached) continue;
    kept_texts.insert(candidate.directory->relative);
    kept.push_back(*candidate.directory);
  }
  return kept;
}

ScanResult<Workspace> scan_workspace_modules(std::vector<BuildingBlock> packages,
                                             const fs::path& root, const ScanConfig& config) {
  ScanResult<Psr4Layout> layout = read_psr4_layout(root, config);
  if (!layout) return std::unexpected(std::move(layout.error()));
  auto completed = parallel::try_map(packages, [&](const BuildingBlock& package) {
    return scan_package_with_psr4_mappings(package, root, *layout, config);
  });
  if (!completed) return std::unexpected(std::move(completed.error()));
  return Workspace{std::move(*completed)};
}

ScanResult<BuildingBlock> scan_package_with_psr4_mappings(BuildingBlock package,
                                                          const fs::path& root,
                                                          const Psr4Layout& layout,
                                                          const ScanConfig& config) {
  const fs::path boundary = canonical_or_self(config.link_boundary.value_or(root));
  const WalkContext context{
      file_scanner::FileContext{root, package.name, layout.prefixes, config.nested_scan, boundary,
                                config.directory_index.get()},
      boundary, config};

  const std::vector<Psr4Directory> walked = walked_directories(layout, root, config);
  std::map<std::string, std::vector<Member>> groups;
  for (const Psr4Directory& directory : walked) {
    std::vector<std::string> parts = lexical_components(directory.relative);
    std::string key = parts.front();
    parts.erase(parts.begin());
    groups[key].push_back(Member{&directory, std::move(parts)});
  }

  std::vector<BuildingBlock> modules;
  for (const auto& [key, members] : groups) {
    if (members.size() == 1 && members.front().rest.empty()) {
      const Psr4Directory& directory = *members.front().directory;
      ScanResult<BuildingBlock> module =
          build_directory_module(directory.path, context, guard_at(directory.path));
      if (!module) return std::unexpected(std::move(module.error()));
      module->name = key;
      module->path = directory.relative;
      modules.push_back(std::move(*module));
      continue;
    }
    ScanResult<void> failure;
    BuildingBlock group = group_module(key, members, context, failure);
    if (!failure) return std::unexpected(std::move(failure.error()));
    modules.push_back(std::move(group));
  }

  package.children = std::move(modules);
  std::uint64_t total = 0;
  for (const BuildingBlock& child : package.children) total += calculate_module_loc_recursive(child);
  package.loc = total == 0 ? std::nullopt : std::optional<std::uint64_t>(total);
  return package;
}

ScanResult<BuildingBlock> build_directory_module(const fs::path& directory,
                                                 const WalkContext& context,
                                                 const walk::DescentGuard& guard) {
  BuildingBlock module = BuildingBlock::with_path(
      "", relative_text(directory, context.files.root), BuildingBlockKind::Module, Language::Php);
  std::error_code ec;
  (void)fs::status(directory, ec);
  if (ec) return module;
  auto listing = walk::list_directory(directory, walk::Order::ByName,
                                      context.config.directory_index.get());
  if (!listing) return std::unexpected(ScanError{file_read::os_message(listing.error())});
  std::erase_if(*listing, [&](const walk::DirEntry& entry) {
    return should_exclude_path(entry.path, directory, context.config.ignore_paths);
  });

  std::vector<EntryResult> results = parallel::map(*listing, [&](const walk::DirEntry& entry) {
    return scan_entry(entry, directory, context, guard);
  });
  for (EntryResult& result : results) {
    if (!result) continue;
    module.loc = module.loc.value_or(0) + result->second;
    module.children.push_back(std::move(result->first));
  }
  return module;
}

void merge_nested_modules(std::vector<BuildingBlock>& siblings, BuildingBlock module) {
  auto sibling = std::ranges::find(siblings, module.name, &BuildingBlock::name);
  if (sibling == siblings.end()) {
    siblings.push_back(std::move(module));
    return;
  }
  for (BuildingBlock& child : module.children) merge_nested_modules(sibling->children, std::move(child));
  sibling->loc = sibling->loc.value_or(0) + module.loc.value_or(0);
}

std::uint64_t calculate_module_loc_recursive(const BuildingBlock& block) {
  if (block.children.empty()) return block.loc.value_or(0);
  std::uint64_t total = 0;
  for (const BuildingBlock& child : block.children) total += calculate_module_loc_recursive(child);
  return total;
}

}  // namespace vireloom::scanner::php::module_scanner
