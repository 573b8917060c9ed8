#include "scanner/csharp/module_scanner.h"

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/file_read.h"
#include "core/log.h"
#include "core/path_text.h"
#include "core/text.h"
#include "scanner/csharp/package_finder.h"
#include "scanner/csharp/usings.h"
#include "scanner/tree_sitter.h"
#include "scanner/line_count.h"
#include "scanner/performance/parallel.h"
#include "scanner/performance/walk.h"
#include "scanner/performance/link_guard.h"

namespace vireloom::scanner::csharp::module_scanner {

namespace {

namespace fs = std::filesystem;

// What one source file gives, whichever projects collect it.
struct SourceFacts {
  usings::ParsedFile parsed;
  std::uint64_t loc = 0;
};

std::optional<SourceFacts> read_source(const fs::path& file) {
  auto text = file_read::read_utf8_file(file);
  if (!text) return std::nullopt;
  usings::ParsedFile parsed = usings::parse_file(*text);
  if (parsed.too_complex) ts::warn_too_complex(file);
  return SourceFacts{std::move(parsed), calculate_file_loc(*text)};
}

std::string class_name(const fs::path& file) {
  const std::string stem = file.stem().native();
  if (stem.empty() || !text::is_valid_utf8(stem)) return "unknown";
  return stem;
}

// The source files of a scan, each read and parsed once even when several
// projects collect it (a project whose directory holds another's).
struct SourceTable {
  std::vector<std::vector<std::size_t>> files_of_project;  // slots, in walk order
  std::vector<fs::path> paths;                             // by slot
  std::vector<std::optional<SourceFacts>> facts;           // by slot
};

SourceTable read_sources(const std::vector<fs::path>& directories, const fs::path& root,
                         const ScanConfig& config) {
  const std::vector<std::vector<fs::path>> collected = parallel::map(
      directories, [&](const fs::path& directory) { return collect_csharp_files(directory, root, config); });
  SourceTable table;
  std::unordered_map<std::string, std::size_t> slot_of;
  for (const std::vector<fs::path>& files : collected) {
    std::vector<std::size_t>& slots = table.files_of_project.emplace_back();
    slots.reserve(files.size());
    for (const fs::path& file : files) {
      auto [found, added] = slot_of.try_emplace(file.native(), table.paths.size());
      if (added) table.paths.push_back(file);
      slots.push_back(found->second);
    }
  }
  // Largest files first: the scan takes as long as its slowest worker, and a
  // big file started last would run on alone.
  std::vector<std::uintmax_t> sizes(table.paths.size());
  parallel::for_each_index(table.paths.size(), [&](std::size_t i) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(table.paths[i], ec);
    sizes[i] = ec ? 0 : size;
  });
  std::vector<std::size_t> order(table.paths.size());
  std::iota(order.begin(), order.end(), 0);
  std::ranges::stable_sort(order, std::greater<>(), [&](std::size_t i) { return sizes[i]; });
  table.facts.resize(table.paths.size());
  parallel::for_each_index(order.size(), [&](std::size_t i) {
    table.facts[order[i]] = read_source(table.paths[order[i]]);
  });
  return table;
}

// Every file of every project counts, from the parse the scan has made
// already; the owner of a namespace does not depend on the order of the
// projects or of their files.
usings::NamespaceIndex build_namespace_index(const std::vector<BuildingBlock>& projects,
                                             const SourceTable& sources) {
  usings::NamespaceIndex index;
  for (std::size_t project = 0; project < projects.size(); ++project) {
    for (std::size_t slot : sources.files_of_project[project]) {
      if (const auto& facts = sources.facts[slot]) {
        index.add(facts->parsed.namespace_name, projects[project].name);
      }
    }
  }
  return index;
}

// The namespace tree of one project from its files' facts.
std::vector<BuildingBlock> namespace_tree(const std::vector<std::size_t>& slots,
                                          const SourceTable& sources,
                                          const usings::UsingResolver& resolver) {
  // Namespaces are placed in ascending text order.
  std::map<std::string_view, std::vector<BuildingBlock>> groups;
  for (std::size_t slot : slots) {
    const std::optional<SourceFacts>& facts = sources.facts[slot];
    if (!facts) continue;
    std::string name = class_name(sources.paths[slot]);
    BuildingBlock block = BuildingBlock::with_path(name, name, BuildingBlockKind::Class,
                                                   Language::CSharp);
    block.loc = facts->loc;
    block.dependencies = resolver.convert(facts->parsed.using_targets);
    groups[facts->parsed.namespace_name].push_back(std::move(block));
  }

  std::vector<BuildingBlock> tops;
  std::unordered_map<std::string_view, std::size_t> top_of;
  for (auto& [namespace_name, classes] : groups) {
    std::ranges::stable_sort(classes, {}, &BuildingBlock::name);
    const std::vector<std::string_view> segments = usings::split_segments(namespace_name);
    auto [found, added] = top_of.try_emplace(segments.front(), tops.size());
    if (added) {
      tops.push_back(BuildingBlock::with_path(std::string(segments.front()),
                                              std::string(segments.front()),
                                              BuildingBlockKind::Package, Language::CSharp));
    }
    BuildingBlock& top = tops[found->second];
    if (segments.size() == 1) {
      std::ranges::move(classes, std::back_inserter(top.children));
    } else {
      insert_into_hierarchy(top.children, std::span(segments).subspan(1), std::move(classes),
                            top.path);
    }
  }
  std::ranges::stable_sort(tops, {}, &BuildingBlock::name);
  return tops;
}

void scan_project(BuildingBlock& project, const std::vector<std::size_t>& slots,
                  const SourceTable& sources, const usings::UsingResolver& resolver) {
  std::vector<BuildingBlock> tops = namespace_tree(slots, sources, resolver);
  std::uint64_t loc = 0;
  for (BuildingBlock& top : tops) {
    bubble_up_loc(top);
    loc += top.loc.value_or(0);
  }
  project.loc = loc;
  project.children = std::move(tops);
  aggregate_package_dependencies(project);
  for (BuildingBlock& top : project.children) {
    top.path = top_level_path(top.path, project.path);
    fix_submodule_paths(top.children, top.path);
  }
}

// The walk filter of one project: build output below the project directory,
// the shared exclusion rules and the configured ignore patterns.
walk::Filter project_filter(const fs::path& project_directory, const ScanConfig& config) {
  return [&project_directory, &config](const walk::Item& item) {
    if (!item) return walk::Decision::Skip;
    if (is_build_output(item->path, project_directory)) return walk::Decision::Skip;
    if (should_exclude_path(item->path, project_directory, config.ignore_paths)) {
      return walk::Decision::Skip;
    }
    return walk::Decision::Yield;
  };
}

bool is_source_name(std::string_view name) {
  if (name_extension(name) != std::optional<std::string_view>("cs")) return false;
  return !text::is_valid_utf8(name) || !is_generated_source(name);
}

}  // namespace

ScanResult<Workspace> scan_workspace_modules(std::vector<BuildingBlock> projects, const fs::path& root,
                                             const ScanConfig& config) {
  std::vector<fs::path> directories;
  directories.reserve(projects.size());
  for (const BuildingBlock& project : projects) {
    directories.push_back(project.path.empty() ? root : root / project.path);
  }
  const SourceTable sources = read_sources(directories, root, config);
  const usings::NamespaceIndex index = build_namespace_index(projects, sources);
  const usings::UsingResolver resolver(index, config.nested_scan);
  parallel::for_each_index(projects.size(), [&](std::size_t i) {
    scan_project(projects[i], sources.files_of_project[i], sources, resolver);
  });
  return Workspace{std::move(projects)};
}

std::vector<fs::path> collect_csharp_files(const fs::path& project_directory, const fs::path& root,
                                           const ScanConfig& config) {
  std::vector<fs::path> files;
  walk::Options options;
  options.order = walk::Order::ByName;
  options.follow_links = false;
  options.index = config.directory_index.get();
  const std::optional<fs::path> resolved_root = link_guard::resolved_boundary(root, config);
  walk::walk(project_directory, options, project_filter(project_directory, config),
             [&](walk::Item item) {
               if (!item || item->depth == 0) return walk::Control::Continue;
               if (!is_source_name(item->path.filename().native())) return walk::Control::Continue;
               if (item->type == walk::EntryType::File) {
                 files.push_back(std::move(item->path));
               } else if (item->type == walk::EntryType::Symlink &&
                          package_finder::is_regular_file(item->path)) {
                 if (!link_guard::skip_outside_link(item->path, true, resolved_root)) {
                   files.push_back(std::move(item->path));
                 }
               }
               return walk::Control::Continue;
             });
  return files;
}

bool is_build_output(const fs::path& path, const fs::path& project_directory) {
  const std::optional<fs::path> below = strip_path_prefix(path, project_directory);
  const std::vector<std::string_view> parts = os_path_components(below ? below->native() : path.native());
  return std::ranges::any_of(parts, [](std::string_view part) { return part == "bin" || part == "obj"; });
}

bool is_generated_source(std::string_view file_name) {
  return file_name.ends_with(".g.cs") || file_name.ends_with(".Designer.cs") ||
         file_name.ends_with(".AssemblyInfo.cs");
}

std::uint64_t calculate_file_loc(std::string_view text) {
  std::uint64_t count = 0;
  bool in_block_comment = false;
  lines::for_each_line(text, [&](std::string_view raw, std::uint64_t) {
    const std::string_view line = text::trim(raw);
    if (in_block_comment) {
      if (line.find("*/") != std::string_view::npos) in_block_comment = false;
      return;
    }
    if (line.starts_with("/*")) {
      if (line.find("*/") == std::string_view::npos) in_block_comment = true;
      return;
    }
    if (line.empty() || line.starts_with("//")) return;
    ++count;
  });
  return count;
}

void insert_into_hierarchy(std::vector<BuildingBlock>& children,
                           std::span<const std::string_view> segments,
                           std::vector<BuildingBlock> classes, std::string_view parent_path) {
  // A loop, not a recursion: a namespace from the scanned text may have any
  // number of segments.
  std::vector<BuildingBlock>* level = &children;
  std::string path(parent_path);
  for (std::string_view segment : segments) {
    path = fmt::format("{}/{}", path, segment);
    auto target = std::ranges::find(*level, segment, &BuildingBlock::name);
    if (target == level->end()) {
      level->push_back(BuildingBlock::with_path(std::string(segment), path,
                                                BuildingBlockKind::Package, Language::CSharp));
      target = std::prev(level->end());
    }
    level = &target->children;
  }
  std::ranges::move(classes, std::back_inserter(*level));
}

void bubble_up_loc(BuildingBlock& block) {
  // Post-order without recursion: a block is summed once all its children are.
  std::vector<std::pair<BuildingBlock*, bool>> stack{{&block, false}};
  while (!stack.empty()) {
    auto [current, children_done] = stack.back();
    if (children_done) {
      stack.pop_back();
      std::uint64_t total = current->loc.value_or(0);
      for (const BuildingBlock& child : current->children) total += child.loc.value_or(0);
      current->loc = total;
      continue;
    }
    stack.back().second = true;
    for (BuildingBlock& child : current->children) stack.emplace_back(&child, false);
  }
}

void aggregate_package_dependencies(BuildingBlock& project) {
  std::unordered_set<std::string> present;
  for (const DependencyReference& reference : project.dependencies) present.insert(reference.package);
  // Depth first, a block's own references before its children's, children in order.
  std::vector<const BuildingBlock*> stack;
  for (auto it = project.children.rbegin(); it != project.children.rend(); ++it) stack.push_back(&*it);
  std::vector<DependencyReference> lifted;
  while (!stack.empty()) {
    const BuildingBlock* block = stack.back();
    stack.pop_back();
    for (const DependencyReference& reference : block->dependencies) {
      if (reference.package.empty() || reference.package == project.name) continue;
      if (present.insert(reference.package).second) {
        lifted.push_back(DependencyReference::external(reference.package, reference.package));
      }
    }
    for (auto it = block->children.rbegin(); it != block->children.rend(); ++it) stack.push_back(&*it);
  }
  std::ranges::move(lifted, std::back_inserter(project.dependencies));
}

void fix_submodule_paths(std::vector<BuildingBlock>& children, std::string_view parent_path) {
  std::vector<std::pair<std::vector<BuildingBlock>*, std::string>> stack{
      {&children, std::string(parent_path)}};
  while (!stack.empty()) {
    auto [level, path] = std::move(stack.back());
    stack.pop_back();
    for (BuildingBlock& child : *level) {
      child.path = fmt::format("{}/{}", path, child.name);
      if (!child.children.empty()) stack.emplace_back(&child.children, child.path);
    }
  }
}

std::string top_level_path(std::string_view block_path, std::string_view project_path) {
  if (block_path.empty()) return std::string(project_path);
  if (project_path.empty() || path_text::strip_prefix(block_path, project_path)) {
    return std::string(block_path);
  }
  return fmt::format("{}/{}", project_path, block_path);
}

}  // namespace vireloom::scanner::csharp::module_scanner
