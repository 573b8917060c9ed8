#include "scanner/php/module_scanner.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/log.h"
#include "core/text.h"
#include "scanner/module_pass.h"
#include "scanner/path_glob.h"
#include "scanner/performance/link_guard.h"
#include "scanner/performance/presence.h"

namespace vireloom::scanner::php::module_scanner {

namespace {

namespace fs = std::filesystem;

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

// A manifest's directory value relative to the root, "/"-separated and
// lexically normal ("" for the root itself); none when it leads outside. An
// absolute value replaces the root: only its part below it counts.
std::optional<std::string> relative_within_root(const fs::path& root, const std::string& value) {
  const std::optional<fs::path> resolved = resolve_within_root(root, value);
  if (!resolved) return std::nullopt;
  const std::vector<std::string> parts = lexical_components(
      value.starts_with('/') ? strip_path_prefix(*resolved, root).value_or(fs::path()).native()
                             : value);
  return joined(parts, parts.size());
}

// What the walk of the root leaves out: the folders of every other PSR-4
// value, and the "exclude-from-classmap" entries, read as Composer reads them
// (relative to the package folder whatever their leading "/", each wildcard
// standing for at least one character or folder; one that climbs out of the
// package folder names nothing in it).
RootWalkExclusions root_walk_exclusions(const nlohmann::json& manifest, const Psr4Layout& layout,
                                        const fs::path& root) {
  RootWalkExclusions exclusions;
  for (const Psr4Directory& directory : layout.directories) {
    if (!directory.relative.empty()) exclusions.mapped_folders.insert(directory.relative);
  }
  for (const package_finder::Psr4Mapping& mapping : package_finder::dev_psr4_mappings(manifest)) {
    for (const std::string& value : mapping.directories) {
      std::optional<std::string> relative = relative_within_root(root, value);
      if (relative && !relative->empty()) exclusions.mapped_folders.insert(std::move(*relative));
    }
  }
  for (const std::string& entry : package_finder::classmap_exclusions(manifest)) {
    std::string_view text = entry;
    while (text.starts_with('/')) text.remove_prefix(1);
    if (!join_within_root(root, text)) continue;
    std::vector<std::string> pattern;
    for (std::string_view segment : path_glob::segments(text)) pattern.emplace_back(segment);
    if (!pattern.empty()) exclusions.classmap_patterns.push_back(std::move(pattern));
  }
  return exclusions;
}

// The "exclude-from-classmap" patterns as the glob matcher takes them:
// views into `exclusions`, split once rather than for every walked entry.
using PatternViews = std::vector<std::vector<std::string_view>>;

PatternViews pattern_views(const RootWalkExclusions& exclusions) {
  PatternViews views;
  for (const std::vector<std::string>& pattern : exclusions.classmap_patterns) {
    views.emplace_back(pattern.begin(), pattern.end());
  }
  return views;
}

// Whether the walk of the root leaves `entry` out: a folder another mapping
// names, a folder holding a manifest of its own (another package), or what
// an "exclude-from-classmap" entry names, with everything below it.
bool left_out_of_root_walk(const walk::DirEntry& entry, const fs::path& root,
                           const RootWalkExclusions& exclusions, const PatternViews& patterns,
                           const Presence& presence) {
  const std::optional<fs::path> below = strip_path_prefix(entry.path, root);
  if (!below) return false;
  const std::vector<std::string_view> names = os_path_components(below->native());
  if (entry.type == walk::EntryType::Directory) {
    std::string relative;
    for (std::string_view name : names) {
      if (!relative.empty()) relative += '/';
      relative += name;
    }
    if (exclusions.mapped_folders.contains(relative)) return true;
    if (presence.exists(entry.path / "composer.json")) return true;
  }
  return std::ranges::any_of(patterns, [&](const std::vector<std::string_view>& pattern) {
    return path_glob::path_matches(pattern, names, {.wildcards_take_one = true});
  });
}

// A walked directory and where its module goes: below the group of its
// first component, through the components after it (`rest`).
struct Member {
  const Psr4Directory* directory;
  std::vector<std::string> rest;
  // Its listing in the pass; none when it vanished since the layout was read.
  std::optional<std::size_t> listed;
};

// The members of each group, by first component.
using Groups = std::map<std::string, std::vector<Member>>;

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

// Which entries a walk keeps and scans. Every link leading out of the
// boundary is named in a warning, whatever it leads to.
module_pass::ListingRules listing_rules(const ScanConfig& config) {
  return module_pass::ListingRules{
      .skip_entry =
          [&config](const walk::DirEntry& entry) {
            return should_exclude_path(entry.path, entry.path.parent_path(), config.ignore_paths);
          },
      .is_source_file =
          [](const walk::DirEntry& entry) { return file_scanner::is_php_file(entry.path); },
      .skip_subdirectory = {},
      .refuse_every_outside_link = true,
  };
}

// The rules of the walk of the root: those of every walk, and what that walk
// alone leaves out.
module_pass::ListingRules root_listing_rules(const ScanConfig& config, const fs::path& root,
                                             const RootWalkExclusions& exclusions) {
  module_pass::ListingRules rules = listing_rules(config);
  rules.skip_entry = [&config, root, &exclusions,
                      patterns = pattern_views(exclusions)](const walk::DirEntry& entry) {
    return should_exclude_path(entry.path, entry.path.parent_path(), config.ignore_paths) ||
           left_out_of_root_walk(entry, root, exclusions, patterns,
                                 Presence(config.directory_index.get()));
  };
  return rules;
}

BuildingBlock unnamed_module(const fs::path& directory, const fs::path& root) {
  return BuildingBlock::with_path("", file_scanner::relative_text(directory, root),
                                  BuildingBlockKind::Module, Language::Php);
}

// The unnamed module of listed directory `id`: its PHP files and, recursively,
// its subdirectories that hold PHP code, in name order, with the line counts
// summed. Fails with the reason when the directory could not be listed.
ScanResult<BuildingBlock> directory_module(module_pass::Pass& pass, std::size_t id,
                                           const fs::path& root) {
  const module_pass::Directory& directory = pass.directory(id);
  if (directory.listing_error) return std::unexpected(ScanError{*directory.listing_error});
  BuildingBlock module = unnamed_module(directory.path, root);
  // The pass hands over files before subdirectories; a module keeps both in
  // the order of their names, as the directory lists them.
  std::vector<std::pair<std::string, BuildingBlock>> entries;
  pass.replay(id, module_pass::Replay{
                      .file =
                          [&](std::size_t file, std::optional<BuildingBlock>& block) {
                            if (!block) return;
                            entries.emplace_back(pass.file(file).path.filename().native(),
                                                 std::move(*block));
                          },
                      .subdirectory =
                          [&](std::size_t child) {
                            // One that cannot be listed or holds no PHP code is left out.
                            ScanResult<BuildingBlock> inner = directory_module(pass, child, root);
                            if (!inner || inner->children.empty()) return;
                            std::string name = pass.directory(child).path.filename().native();
                            inner->name = text::lossy_utf8(name);
                            entries.emplace_back(std::move(name), std::move(*inner));
                          },
                  });
  std::ranges::sort(entries, {}, &std::pair<std::string, BuildingBlock>::first);
  for (auto& [name, block] : entries) {
    module.loc = module.loc.value_or(0) + block.loc.value_or(0);
    module.children.push_back(std::move(block));
  }
  return module;
}

// The module of a walked directory: empty when it vanished.
ScanResult<BuildingBlock> member_module(module_pass::Pass& pass, const Member& member,
                                        const fs::path& root) {
  if (!member.listed) return unnamed_module(member.directory->path, root);
  return directory_module(pass, *member.listed, root);
}

ScanResult<BuildingBlock> group_module(module_pass::Pass& pass, const std::string& key,
                                       const std::vector<Member>& members, const fs::path& root) {
  BuildingBlock group =
      BuildingBlock::with_path(key, key, BuildingBlockKind::Module, Language::Php);
  std::uint64_t total = 0;
  for (const Member& member : members) {
    ScanResult<BuildingBlock> module = member_module(pass, member, root);
    if (!module) return std::unexpected(std::move(module.error()));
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

// One package of the pass: what its file scans share (read from the workers,
// so it stays put until the pass is done) and its walked directories.
struct PackageScan {
  file_scanner::FileContext files;
  Groups groups;
  // The listing of the root, when a mapping names it.
  std::optional<std::size_t> root_listing = std::nullopt;
};

// Lists the root when a mapping names it, and every walked directory of the
// package; its files are scanned with the package's context. A directory
// that vanished since the layout was read is not listed.
void list_package(module_pass::Pass& pass, PackageScan& package, const Psr4Layout& layout,
                  const std::vector<Psr4Directory>& walked, const fs::path& root,
                  const ScanConfig& config) {
  const module_pass::FileScan scan = [&files = package.files](const fs::path& file) {
    return file_scanner::scan_php_file(file, files);
  };
  if (layout.root_walk) {
    package.root_listing =
        pass.list_tree(root, root_listing_rules(config, root, *layout.root_walk), scan);
  }
  const Presence presence(config.directory_index.get());
  for (const Psr4Directory& directory : walked) {
    std::vector<std::string> parts = lexical_components(directory.relative);
    std::string key = parts.front();
    parts.erase(parts.begin());
    std::optional<std::size_t> listed;
    if (presence.exists(directory.path)) {
      listed = pass.list_tree(directory.path, listing_rules(config), scan);
    }
    package.groups[key].push_back(Member{&directory, std::move(parts), listed});
  }
}

// Adds the module of another mapping to the modules of the root's walk; a
// folder both reach (the group or an intermediate of a deeper mapping, whose
// own folder that walk left out) gives one module, counting the lines of
// both. Matched by path: a folder and the file beside it share a name.
void add_to_root_modules(std::vector<BuildingBlock>& modules, BuildingBlock module) {
  auto same = std::ranges::find(modules, module.path, &BuildingBlock::path);
  if (same == modules.end()) {
    modules.push_back(std::move(module));
    return;
  }
  same->loc = same->loc.value_or(0) + loc_recursive(module);
  for (BuildingBlock& child : module.children) {
    add_to_root_modules(same->children, std::move(child));
  }
}

// The package with its module tree, once its files are scanned: the modules
// of the root's own walk, when a mapping names the root, then those of the
// other mappings (a folder both reach, as an intermediate of a deeper
// mapping, gives one module).
ScanResult<BuildingBlock> assemble_package(module_pass::Pass& pass, BuildingBlock package,
                                           const PackageScan& scan, const fs::path& root) {
  std::vector<BuildingBlock> modules;
  if (scan.root_listing) {
    ScanResult<BuildingBlock> own = directory_module(pass, *scan.root_listing, root);
    if (!own) return std::unexpected(std::move(own.error()));
    modules = std::move(own->children);
  }
  for (const auto& [key, members] : scan.groups) {
    ScanResult<BuildingBlock> module;
    if (members.size() == 1 && members.front().rest.empty()) {
      module = member_module(pass, members.front(), root);
      if (module) {
        module->name = key;
        module->path = members.front().directory->relative;
      }
    } else {
      module = group_module(pass, key, members, root);
    }
    if (!module) return std::unexpected(std::move(module.error()));
    add_to_root_modules(modules, std::move(*module));
  }

  package.children = std::move(modules);
  std::uint64_t total = 0;
  for (const BuildingBlock& child : package.children) total += loc_recursive(child);
  package.loc = total == 0 ? std::nullopt : std::optional<std::uint64_t>(total);
  return package;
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
      const std::optional<std::string> relative = relative_within_root(root, value);
      const bool within = relative.has_value();
      Psr4Directory directory{mapping.prefix, "", root};
      if (within) {
        directory.relative = *relative;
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
  Psr4Layout layout = psr4_layout(package_finder::psr4_mappings(*manifest), root, config);
  const bool maps_root = std::ranges::any_of(layout.directories, [](const Psr4Directory& directory) {
    return directory.relative.empty();
  });
  if (maps_root) layout.root_walk = root_walk_exclusions(*manifest, layout, root);
  return layout;
}

std::vector<Psr4Directory> walked_directories(const Psr4Layout& layout, const fs::path& root,
                                              const ScanConfig& config) {
  struct Candidate {
    const Psr4Directory* directory;
    std::vector<std::string> parts;
  };
  const Presence presence(config.directory_index.get());
  std::vector<Candidate> candidates;
  for (const Psr4Directory& directory : layout.directories) {
    if (directory.relative.empty() || !presence.is_directory(directory.path)) continue;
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
  const std::vector<Psr4Directory> walked = walked_directories(*layout, root, config);
  const module_pass::Scope scope = module_pass::Scope::of(root, config);

  // Every package is listed first, then the files of all of them are scanned
  // together, then each is put together in order, writing its log lines.
  module_pass::Pass pass(scope);
  std::vector<std::unique_ptr<PackageScan>> scans;
  for (const BuildingBlock& package : packages) {
    scans.push_back(std::make_unique<PackageScan>(PackageScan{
        file_scanner::FileContext{root, package.name, layout->prefixes, scope.resolved_boundary,
                                  config.directory_index.get()},
        {}}));
    list_package(pass, *scans.back(), *layout, walked, root, config);
  }
  pass.scan_files();
  for (std::size_t i = 0; i < packages.size(); ++i) {
    ScanResult<BuildingBlock> package =
        assemble_package(pass, std::move(packages[i]), *scans[i], root);
    if (!package) return std::unexpected(std::move(package.error()));
    packages[i] = std::move(*package);
  }
  return Workspace{std::move(packages)};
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

}  // namespace vireloom::scanner::php::module_scanner
