#include "scanner/csharp/module_scanner.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/file_read.h"
#include "core/path_text.h"
#include "core/text.h"
#include "scanner/csharp/usings.h"
#include "scanner/line_count.h"
#include "scanner/module_pass.h"
#include "scanner/performance/parallel.h"
#include "scanner/performance/walk.h"
#include "scanner/tree_sitter.h"

namespace vireloom::scanner::csharp::module_scanner {

namespace {

namespace fs = std::filesystem;

// What one source file gives, whichever projects list it.
struct SourceFacts {
  usings::ParsedFile parsed;
  std::uint64_t loc = 0;
};

// The facts of a file (bytes that are not UTF-8 read as U+FFFD), none when it
// cannot be read (then it is left out without a word). A file too complex to parse declares nothing.
std::optional<SourceFacts> read_source(const fs::path& file, module_pass::Warnings& warnings) {
  auto text = file_read::read_source_file(file);
  if (!text) return std::nullopt;
  auto parsed = usings::parse_file(*text);
  if (!parsed) warnings.push_back(ts::too_complex_warning(file));
  return SourceFacts{std::move(parsed).value_or(usings::ParsedFile{}), calculate_file_loc(*text)};
}

std::string class_name(const fs::path& file) {
  const std::string stem = file.stem().native();
  if (stem.empty() || !text::is_valid_utf8(stem)) return "unknown";
  return stem;
}

bool is_source_name(std::string_view name) {
  if (name_extension(name) != std::optional<std::string_view>("cs")) return false;
  return !text::is_valid_utf8(name) || !is_generated_source(name);
}

// The ignore patterns also apply to the project directory itself: an
// excluded one has no sources.
bool is_excluded_project(const fs::path& project_directory, const ScanConfig& config) {
  return should_exclude_path(project_directory, project_directory, config.ignore_paths);
}

// Which entries below a project directory are its sources: build output and
// excluded entries are left out, and so are links to directories, which the
// project walk has never entered. The steps come in name order, the order
// the project's log lines have always had.
module_pass::ListingRules source_rules(const fs::path& project_directory, const ScanConfig& config) {
  module_pass::ListingRules rules;
  rules.skip_entry = [&project_directory, &config](const walk::DirEntry& entry) {
    if (entry.is_symlink && entry.type == walk::EntryType::Directory) return true;
    return is_build_output(entry.path, project_directory) ||
           should_exclude_path(entry.path, project_directory, config.ignore_paths);
  };
  rules.is_source_file = [](const walk::DirEntry& entry) { return is_source_name(entry.name); };
  rules.subdirectories_in_place = true;
  return rules;
}

// Writes the log lines of the tree below `directory` in walk order and hands
// each source file to `on_file` in that order. A directory that cannot be
// listed is passed over without a word, as the project walk always has.
void replay_tree(module_pass::Pass& pass, std::size_t directory,
                 const std::function<void(std::size_t file)>& on_file) {
  if (pass.directory(directory).listing_error) return;
  pass.replay(directory, module_pass::Replay{
                             [&](std::size_t file, std::optional<BuildingBlock>&) { on_file(file); },
                             [&](std::size_t child) { replay_tree(pass, child, on_file); }});
}

// The source files of a scan, each read and parsed once even when several
// projects list it (a project whose directory holds another's): the first
// project, in order, that lists a file reads it and gives its warnings, so
// they are written once, where the file first comes in walk order.
class SourceTable {
 public:
  // Takes the files a project's listing found; every project's, in project
  // order, before any file is scanned.
  void add_listed(std::size_t project, const module_pass::Pass& pass, std::size_t directory) {
    std::vector<std::size_t> pending{directory};
    while (!pending.empty()) {
      const module_pass::Directory& listed = pass.directory(pending.back());
      pending.pop_back();
      pending.insert(pending.end(), listed.subdirectories.begin(), listed.subdirectories.end());
      for (std::size_t file : listed.files) {
        const fs::path& path = pass.file(file).path;
        if (slot_of_.try_emplace(path.native(), paths_.size()).second) {
          paths_.push_back(path);
          reader_.push_back(project);
        }
      }
    }
    facts_.resize(paths_.size());
  }

  // The scan of one file listed for `project`; runs on the work pool, each
  // file written by one project's scan only.
  module_pass::FileOutcome scan(std::size_t project, const fs::path& file) {
    const std::size_t slot = slot_of_.at(file.native());
    module_pass::FileOutcome outcome;
    if (reader_[slot] == project) facts_[slot] = read_source(file, outcome.warnings);
    return outcome;
  }

  std::size_t slot(const fs::path& file) const { return slot_of_.at(file.native()); }
  const fs::path& path(std::size_t slot) const { return paths_[slot]; }
  const std::optional<SourceFacts>& facts(std::size_t slot) const { return facts_[slot]; }

 private:
  std::unordered_map<std::string, std::size_t> slot_of_;  // by path
  std::vector<fs::path> paths_;                           // by slot
  std::vector<std::size_t> reader_;                       // by slot: the project that reads it
  std::vector<std::optional<SourceFacts>> facts_;         // by slot
};

// The namespace tree of one project from its files' facts.
std::vector<BuildingBlock> namespace_tree(const std::vector<std::size_t>& slots,
                                          const SourceTable& sources,
                                          const usings::UsingResolver& resolver,
                                          std::string_view project) {
  // Namespaces are placed in ascending text order.
  std::map<std::string_view, std::vector<BuildingBlock>> groups;
  for (std::size_t slot : slots) {
    const std::optional<SourceFacts>& facts = sources.facts(slot);
    if (!facts) continue;
    std::string name = class_name(sources.path(slot));
    BuildingBlock block = BuildingBlock::with_path(name, name, BuildingBlockKind::Class,
                                                   Language::CSharp);
    block.loc = facts->loc;
    block.dependencies = resolver.convert(facts->parsed, project);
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
  std::vector<BuildingBlock> tops = namespace_tree(slots, sources, resolver, project.name);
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

}  // namespace

// The projects of one root while they are scanned: every project's files are
// listed and read first; their namespace trees are made once the namespaces
// of every root scanned together are known.
class RootSources {
 public:
  // `config` must outlive the scan: the listing rules keep it.
  RootSources(std::vector<DiscoveredProject> projects, fs::path root, const ScanConfig& config)
      : root_(std::move(root)), pass_(module_pass::Scope::of(root_, config)) {
    projects_.reserve(projects.size());
    declared_.reserve(projects.size());
    directories_.reserve(projects.size());
    for (DiscoveredProject& project : projects) {
      directories_.push_back(project.block.path.empty() ? root_ : root_ / project.block.path);
      projects_.push_back(std::move(project.block));
      declared_.push_back(std::move(project.project_references));
    }
    read(config);
  }
  RootSources(const RootSources&) = delete;
  RootSources& operator=(const RootSources&) = delete;

  // Each project with the references it declares, for the visibility of
  // every root scanned together.
  void add_links(std::vector<usings::ProjectLinks>& links) const {
    for (std::size_t i = 0; i < projects_.size(); ++i) links.push_back({&projects_[i], declared_[i]});
  }

  // Every file of every project counts, from the parse made already, each
  // namespace it declares once; the owner of a namespace does not depend on
  // the order of the projects or of their files.
  void add_to_index(usings::NamespaceIndex& index) const {
    for (std::size_t project = 0; project < projects_.size(); ++project) {
      for (std::size_t slot : files_of_project_[project]) {
        const auto& facts = sources_.facts(slot);
        if (!facts) continue;
        for (const std::string& name : facts->parsed.declared_namespaces) {
          index.add(name, projects_[project].name);
        }
      }
    }
  }

  Workspace finish(const usings::UsingResolver& resolver) {
    parallel::for_each_index(projects_.size(), [&](std::size_t i) {
      scan_project(projects_[i], files_of_project_[i], sources_, resolver);
    });
    return Workspace{std::move(projects_)};
  }

 private:
  // Every project is listed first (side by side), then the files of all of
  // them are read together, largest first.
  void read(const ScanConfig& config) {
    std::vector<module_pass::Tree> listed;
    std::vector<std::size_t> listed_projects;
    for (std::size_t i = 0; i < projects_.size(); ++i) {
      if (is_excluded_project(directories_[i], config)) continue;
      listed.push_back({directories_[i], source_rules(directories_[i], config),
                        [this, i](const fs::path& file) { return sources_.scan(i, file); }});
      listed_projects.push_back(i);
    }
    const std::vector<std::size_t> tops = pass_.list_trees(std::move(listed));
    std::vector<std::optional<std::size_t>> trees(projects_.size());
    for (std::size_t k = 0; k < tops.size(); ++k) {
      const std::size_t i = listed_projects[k];
      trees[i] = tops[k];
      sources_.add_listed(i, pass_, tops[k]);
    }
    pass_.scan_files();
    // The log lines come out project by project, each in walk order.
    files_of_project_.resize(projects_.size());
    for (std::size_t i = 0; i < projects_.size(); ++i) {
      if (!trees[i]) continue;
      replay_tree(pass_, *trees[i], [&](std::size_t file) {
        files_of_project_[i].push_back(sources_.slot(pass_.file(file).path));
      });
    }
  }

  std::vector<BuildingBlock> projects_;
  std::vector<std::vector<std::string>> declared_;  // by project: its ProjectReference stems
  fs::path root_;
  std::vector<fs::path> directories_;  // by project
  SourceTable sources_;
  module_pass::Pass pass_;
  std::vector<std::vector<std::size_t>> files_of_project_;  // slots, by project
};

JointScan::JointScan(const ScanConfig& config) : config_(config) {}
JointScan::~JointScan() = default;

void JointScan::add_root(std::vector<DiscoveredProject> projects, const fs::path& root) {
  roots_.push_back(std::make_unique<RootSources>(std::move(projects), root, config_));
}

std::vector<Workspace> JointScan::finish() {
  usings::NamespaceIndex index;
  std::vector<usings::ProjectLinks> links;
  for (const auto& root : roots_) {
    root->add_to_index(index);
    root->add_links(links);
  }
  const usings::Visibility visibility = usings::project_visibility(links);
  const usings::UsingResolver resolver(index, config_.nested_scan, &visibility);
  std::vector<Workspace> workspaces;
  workspaces.reserve(roots_.size());
  for (const auto& root : roots_) workspaces.push_back(root->finish(resolver));
  roots_.clear();
  return workspaces;
}

ScanResult<Workspace> scan_workspace_modules(std::vector<DiscoveredProject> projects, const fs::path& root,
                                             const ScanConfig& config) {
  JointScan scan(config);
  scan.add_root(std::move(projects), root);
  return std::move(scan.finish().front());
}

std::vector<fs::path> collect_csharp_files(const fs::path& project_directory, const fs::path& root,
                                           const ScanConfig& config) {
  std::vector<fs::path> files;
  if (is_excluded_project(project_directory, config)) return files;
  module_pass::Pass pass(module_pass::Scope::of(root, config));
  const std::size_t tree = pass.list_tree(project_directory, source_rules(project_directory, config),
                                          [](const fs::path&) { return module_pass::FileOutcome{}; });
  pass.scan_files();
  replay_tree(pass, tree, [&](std::size_t file) { files.push_back(pass.file(file).path); });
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
