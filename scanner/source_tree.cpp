#include "scanner/source_tree.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "config_io/file_io.h"
#include "core/log.h"
#include "core/text.h"
#include "scanner/parallel.h"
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

struct Plan {
  std::vector<PlannedDirectory> directories;
  std::vector<fs::path> files;
};

class Planner {
 public:
  Planner(const TreeRules& rules, Plan& plan)
      : rules_(rules), plan_(plan), resolved_root_(resolved_root(rules.root)) {}

  std::size_t plan_directory(const fs::path& directory, std::string name,
                             const walk::DescentGuard& guard) {
    const std::size_t index = plan_.directories.size();
    plan_.directories.push_back(PlannedDirectory{directory, std::move(name), std::nullopt, {}});
    auto listing = walk::list_directory(directory, walk::Order::ByName);
    if (!listing) {
      plan_.directories[index].listing_error = config_io::file_io::os_message(listing.error());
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
        plan_.files.push_back(entry.path);
      }
    }
    for (const walk::DirEntry* entry : subdirectories) {
      if (rules_.skip_subdirectory(*entry) || leads_out(*entry, steps)) continue;
      std::optional<walk::DescentGuard> inner = guard.enter(entry->path);
      if (!inner) {
        steps.push_back(warning(fmt::format(
            "Skipping directory {:?}: it leads back to a directory that encloses it",
            displayed(entry->path))));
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
    if (!entry.is_symlink || leads_within(entry.path, resolved_root_)) return false;
    steps.push_back(warning(fmt::format("Skipping {:?}: the link leads outside the scanned root",
                                        displayed(entry.path))));
    return true;
  }

  const TreeRules& rules_;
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

BuildingBlock build_tree(const fs::path& directory, const TreeRules& rules) {
  Plan plan;
  walk::DescentGuard guard;
  if (std::optional<walk::DescentGuard> entered = guard.enter(directory)) guard = *entered;
  Planner planner(rules, plan);
  planner.plan_directory(directory, Planner::directory_name(directory.filename().native()), guard);

  std::vector<FileOutcome> outcomes =
      parallel::map(plan.files, [&](const fs::path& file) { return rules.scan_file(file); });
  return Assembler(rules, plan, outcomes).assemble(0);
}

}  // namespace vireloom::scanner::source_tree
