#include "scanner/source_tree.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>

#include "core/file_read.h"
#include "core/log.h"
#include "core/text.h"
#include "scanner/line_count.h"
#include "scanner/performance/parallel.h"
#include "scanner/performance/link_guard.h"
#include "scanner/source_paths.h"

namespace vireloom::scanner::source_tree {

namespace {

namespace fs = std::filesystem;

std::string displayed(const fs::path& path) { return text::lossy_utf8(path.native()); }

// One step of a directory's walk, replayed in order during assembly.
struct Step {
  enum class Kind { Warning, File, Subdirectory };
  Kind kind = Kind::Warning;
  std::string warning;    // for `Warning`
  std::size_t index = 0;  // into the files or the directories of the plan
};

struct PlannedDirectory {
  fs::path path;
  std::string name;
  std::optional<std::string> listing_error;
  std::vector<Step> steps;
};

struct PlannedFile {
  fs::path path;
  std::size_t tree = 0;
  std::uintmax_t size = 0;
};

struct Plan {
  std::vector<PlannedDirectory> directories;
  std::vector<PlannedFile> files;
};

class Planner {
 public:
  Planner(const TreeRules& rules, std::size_t tree, Plan& plan)
      : rules_(rules), tree_(tree), plan_(plan), resolved_root_(link_guard::resolved_root(rules.link_boundary.value_or(rules.root))) {}

  std::size_t plan_directory(const fs::path& directory, std::string name,
                             const walk::DescentGuard& guard) {
    const std::size_t index = plan_.directories.size();
    plan_.directories.push_back(PlannedDirectory{directory, std::move(name), std::nullopt, {}});
    auto listing = walk::list_directory(directory, walk::Order::ByName, rules_.directory_index);
    if (!listing) {
      plan_.directories[index].listing_error = file_read::os_message(listing.error());
      return index;
    }
    std::vector<Step> steps;
    std::vector<const walk::DirEntry*> subdirectories;
    for (const walk::DirEntry& entry : *listing) {
      if (rules_.skip_entry(entry)) continue;
      if (entry.type == walk::EntryType::Directory) {
        subdirectories.push_back(&entry);
      } else if (entry.type == walk::EntryType::File && rules_.is_source_file(entry)) {
        if (leads_out(entry, steps)) continue;
        steps.push_back(Step{Step::Kind::File, {}, plan_.files.size()});
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(entry.path, ec);
        plan_.files.push_back(PlannedFile{entry.path, tree_, ec ? 0 : size});
      }
    }
    for (const walk::DirEntry* entry : subdirectories) {
      if (rules_.skip_subdirectory(*entry) || leads_out(*entry, steps)) continue;
      auto inner = guard.try_enter(entry->path);
      if (!inner) {
        steps.push_back(warning(walk::refused_directory_warning(entry->path, inner.error())));
        continue;
      }
      const std::size_t child = plan_directory(entry->path, directory_name(entry->name), *inner);
      steps.push_back(Step{Step::Kind::Subdirectory, {}, child});
    }
    plan_.directories[index].steps = std::move(steps);
    return index;
  }

  static std::string directory_name(std::string_view name) {
    if (name.empty() || !text::is_valid_utf8(name)) return "root";
    return std::string(name);
  }

 private:
  static Step warning(std::string text) { return Step{Step::Kind::Warning, std::move(text), 0}; }

  bool leads_out(const walk::DirEntry& entry, std::vector<Step>& steps) const {
    if (!entry.is_symlink || link_guard::resolves_within(entry.path, resolved_root_)) return false;
    steps.push_back(warning(link_guard::outside_link_warning(entry.path)));
    return true;
  }

  const TreeRules& rules_;
  std::size_t tree_;
  Plan& plan_;
  std::optional<fs::path> resolved_root_;
};

class Assembler {
 public:
  Assembler(const TreeRules& rules, const Plan& plan, std::vector<FileOutcome>& outcomes)
      : rules_(rules), plan_(plan), outcomes_(outcomes) {}

  BuildingBlock assemble(std::size_t index) const {
    const PlannedDirectory& directory = plan_.directories[index];
    BuildingBlock block =
        BuildingBlock::with_path(directory.name, relative_path_text(directory.path, rules_.root),
                                 BuildingBlockKind::Module, rules_.language);
    if (directory.listing_error) {
      log::warn("Cannot read directory {}: {}", displayed(directory.path), *directory.listing_error);
      return block;
    }
    std::uint64_t total = 0;
    std::vector<BuildingBlock> files;
    std::vector<BuildingBlock> subdirectories;
    for (const Step& step : directory.steps) {
      switch (step.kind) {
        case Step::Kind::Warning:
          log::warn("{}", step.warning);
          break;
        case Step::Kind::File: {
          FileOutcome& outcome = outcomes_[step.index];
          for (const std::string& line : outcome.warnings) log::warn("{}", line);
          if (!outcome.block) break;
          total += outcome.block->loc.value_or(0);
          files.push_back(std::move(*outcome.block));
          break;
        }
        case Step::Kind::Subdirectory: {
          BuildingBlock child = assemble(step.index);
          if (child.children.empty()) break;
          total += child.loc.value_or(0);
          subdirectories.push_back(std::move(child));
          break;
        }
      }
    }
    std::ranges::stable_sort(files, {}, &BuildingBlock::name);
    block.children = std::move(files);
    std::ranges::move(subdirectories, std::back_inserter(block.children));
    block.loc = total;
    return block;
  }

 private:
  const TreeRules& rules_;
  const Plan& plan_;
  std::vector<FileOutcome>& outcomes_;
};

}  // namespace

struct TreeBatch::State {
  Plan plan;
  std::vector<TreeRules> rules;
  std::vector<std::size_t> tops;  // the index of each tree's top directory
  std::vector<FileOutcome> outcomes;
};

TreeBatch::TreeBatch() : state_(std::make_unique<State>()) {}
TreeBatch::~TreeBatch() = default;

std::size_t TreeBatch::add(const fs::path& directory, TreeRules rules) {
  const std::size_t tree = state_->rules.size();
  state_->rules.push_back(std::move(rules));
  walk::DescentGuard guard;
  if (std::optional<walk::DescentGuard> entered = guard.enter(directory)) guard = *entered;
  Planner planner(state_->rules.back(), tree, state_->plan);
  state_->tops.push_back(planner.plan_directory(
      directory, Planner::directory_name(directory.filename().native()), guard));
  return tree;
}

void TreeBatch::scan() {
  const std::vector<PlannedFile>& files = state_->plan.files;
  std::vector<std::uintmax_t> sizes;
  sizes.reserve(files.size());
  for (const PlannedFile& file : files) sizes.push_back(file.size);
  state_->outcomes.assign(files.size(), FileOutcome{});
  // Largest first: a big file started last would leave the other workers idle.
  parallel::for_each_index_heaviest_first(sizes, [&](std::size_t i) {
    state_->outcomes[i] = state_->rules[files[i].tree].scan_file(files[i].path);
  });
}

BuildingBlock TreeBatch::assemble(std::size_t tree) {
  return Assembler(state_->rules[tree], state_->plan, state_->outcomes).assemble(state_->tops[tree]);
}

BuildingBlock build_tree(const fs::path& directory, const TreeRules& rules) {
  TreeBatch batch;
  const std::size_t tree = batch.add(directory, rules);
  batch.scan();
  return batch.assemble(tree);
}

FileOutcome scan_source_file(const fs::path& file, const fs::path& root, std::string name,
                             Language language, const ReferenceFinder& find) {
  FileOutcome outcome;
  auto text = file_read::read_utf8_file(file);
  if (!text) {
    outcome.warnings.push_back(
        fmt::format("Failed to read {}: {}", displayed(file), text.error().message));
    return outcome;
  }
  const std::string path = relative_path_text(file, root);
  BuildingBlock block =
      BuildingBlock::with_path(std::move(name), path, BuildingBlockKind::File, language);
  block.loc = lines::count_code_lines(*text, {});
  block.dependencies = find(*text, path, outcome.warnings);
  outcome.block = std::move(block);
  return outcome;
}

void complete_package(BuildingBlock& package, BuildingBlock tree, Language language,
                      const std::unordered_set<std::string>& package_names) {
  std::vector<BuildingBlock> files;
  std::vector<BuildingBlock> subdirectories;
  for (BuildingBlock& child : tree.children) {
    (child.kind == BuildingBlockKind::File ? files : subdirectories).push_back(std::move(child));
  }
  std::vector<BuildingBlock> children;
  if (!files.empty()) {
    BuildingBlock group =
        BuildingBlock::with_path(package.name, package.path, BuildingBlockKind::Module, language);
    std::uint64_t total = 0;
    for (const BuildingBlock& file : files) total += file.loc.value_or(0);
    group.loc = total;
    group.children = std::move(files);
    children.push_back(std::move(group));
  }
  std::ranges::move(subdirectories, std::back_inserter(children));

  std::uint64_t total = 0;
  for (const BuildingBlock& child : children) total += loc_recursive(child);
  package.loc = total;
  package.children = std::move(children);

  std::unordered_set<std::string> recorded;
  for (const DependencyReference& reference : package.dependencies) recorded.insert(reference.package);
  collect_cross_package_deps(package.children, package.name, package_names, recorded,
                             package.dependencies);
}

void collect_cross_package_deps(const std::vector<BuildingBlock>& blocks,
                                std::string_view package_name,
                                const std::unordered_set<std::string>& package_names,
                                std::unordered_set<std::string>& recorded,
                                std::vector<DependencyReference>& references) {
  if (package_names.empty()) return;
  for (const BuildingBlock& block : blocks) {
    for (const DependencyReference& reference : block.dependencies) {
      if (reference.package == package_name || !package_names.contains(reference.package)) {
        continue;
      }
      if (recorded.insert(reference.package).second) {
        references.push_back(DependencyReference::external(reference.package, reference.package));
      }
    }
    collect_cross_package_deps(block.children, package_name, package_names, recorded, references);
  }
}

std::uint64_t loc_recursive(const BuildingBlock& block) {
  if (block.children.empty()) return block.loc.value_or(0);
  std::uint64_t total = 0;
  for (const BuildingBlock& child : block.children) total += loc_recursive(child);
  return total;
}

}  // namespace vireloom::scanner::source_tree
