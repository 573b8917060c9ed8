/*
 * Builds block trees from directories and folds them into packages. A batch collects trees with
 * their rules, lists and scans them together in one module pass, then assembles each tree
 * recursively by replaying what the pass holds. `complete_package` reshapes such a tree into a
 * package and lifts the references of its blocks to package level. The order is add, scan,
 * assemble, because assembling starts from the directory ids that scanning stores.
 */
#include "scanner/source_tree.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <utility>

#include "core/file_read.h"
#include "core/log.h"
#include "core/text.h"
#include "scanner/line_count.h"
#include "scanner/module_pass.h"
#include "scanner/source_paths.h"

namespace vireloom::scanner::source_tree {

namespace {

namespace fs = std::filesystem;

std::string displayed(const fs::path& path) { return text::lossy_utf8(path.native()); }

}  // namespace

struct TreeBatch::State {
  explicit State(module_pass::Scope scope) : pass(std::move(scope)) {}
  module_pass::Pass pass;
  // Indexed by the number `add` returns, as is `tops`; both only grow, so an index stays valid
  // across later scans.
  std::vector<TreeRules> rules;
  std::vector<module_pass::Tree> unlisted;  // added since the last scan
  std::vector<std::size_t> tops;  // the id of each listed tree's top directory

  // The block of directory `id` of tree `tree` (see `build_tree`).
  BuildingBlock assemble(std::size_t tree, std::size_t id) {
    const TreeRules& rules = this->rules[tree];
    const module_pass::Directory& directory = pass.directory(id);
    BuildingBlock block =
        BuildingBlock::with_path(directory.name, relative_path_text(directory.path, rules.root),
                                 BuildingBlockKind::Module, rules.language);
    std::uint64_t total = 0;
    std::vector<BuildingBlock> files;
    std::vector<BuildingBlock> subdirectories;
    pass.replay(id, module_pass::Replay{
                         .file =
                             [&](std::size_t, std::optional<BuildingBlock>& file) {
                               // A file without a block, such as one that could not be read, adds
                               // neither a child nor lines.
                               if (!file) return;
                               total += file->loc.value_or(0);
                               // Moves the block out of the pass, which is why a tree can be
                               // assembled only once.
                               files.push_back(std::move(*file));
                             },
                         .subdirectory =
                             [&](std::size_t child) {
                               BuildingBlock inner = assemble(tree, child);
                               // Drops a directory that gave no blocks. As the recursion has
                               // already finished below it, a whole chain of such directories
                               // vanishes; only the top one is kept regardless.
                               if (inner.children.empty()) return;
                               total += inner.loc.value_or(0);
                               subdirectories.push_back(std::move(inner));
                             },
                     });
    // Leaves the count unset instead of 0, which tells an unlisted directory from an empty one.
    if (directory.listing_error) return block;
    // Only the files are sorted here; the subdirectories keep the order of the replay.
    std::ranges::stable_sort(files, {}, &BuildingBlock::name);
    block.children = std::move(files);
    std::ranges::move(subdirectories, std::back_inserter(block.children));
    block.loc = total;
    return block;
  }
};

TreeBatch::TreeBatch(module_pass::Scope scope)
    : state_(std::make_unique<State>(std::move(scope))) {}
// Defined here because destroying the `unique_ptr` needs the complete `State`.
TreeBatch::~TreeBatch() = default;

std::size_t TreeBatch::add(const fs::path& directory, TreeRules rules) {
  State& state = *state_;
  // Taken before the push below, so it is the index these rules are about to get: 0 for the first
  // tree.
  const std::size_t tree = state.rules.size();
  module_pass::ListingRules listing{rules.skip_entry, rules.is_source_file,
                                    rules.skip_subdirectory};
  // Copied, like the listing functions above, before `rules` is moved away.
  module_pass::FileScan scan = rules.scan_file;
  state.rules.push_back(std::move(rules));
  state.unlisted.push_back(module_pass::Tree{directory, std::move(listing), std::move(scan)});
  return tree;
}

void TreeBatch::scan() {
  State& state = *state_;
  // Relies on the ids coming back in the order the trees were added, so that `tops` lines up with
  // `rules`.
  std::ranges::move(state.pass.list_trees(std::move(state.unlisted)),
                    std::back_inserter(state.tops));
  // The move alone does not promise an empty vector, and a leftover tree would be listed again by
  // the next scan.
  state.unlisted.clear();
  state.pass.scan_files();
}

BuildingBlock TreeBatch::assemble(std::size_t tree) {
  return state_->assemble(tree, state_->tops[tree]);
}

BuildingBlock build_tree(const fs::path& directory, const TreeRules& rules,
                         module_pass::Scope scope) {
  TreeBatch batch(std::move(scope));
  const std::size_t tree = batch.add(directory, rules);
  batch.scan();
  return batch.assemble(tree);
}

FileOutcome scan_source_file(const fs::path& file, const fs::path& root, std::string name,
                             Language language, const ReferenceFinder& find) {
  FileOutcome outcome;
  auto text = file_read::read_source_file(file);
  if (!text) {
    // Handed back with the outcome instead of logged here, since the scan runs on pool workers.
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
  // Files of 10 and 5 lines beside a subdirectory of 20 give a group of 15, then the subdirectory,
  // and a package count of 35. Without direct files there is no group.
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

  // Seeded with the references the package already has, so that the walk below does not add them
  // again.
  std::unordered_set<std::string> recorded;
  for (const DependencyReference& reference : package.dependencies) recorded.insert(reference.package);
  // Must follow the move of `children` into the package, because it walks them there. Appending to
  // the package's own references meanwhile does not disturb the walk, which reads only those of
  // the blocks below.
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
      // `insert` reports whether the name is new: uses of b, a, b append b, then a.
      if (recorded.insert(reference.package).second) {
        references.push_back(DependencyReference::external(reference.package, reference.package));
      }
    }
    collect_cross_package_deps(block.children, package_name, package_names, recorded, references);
  }
}

// A block's own count is ignored once it has children: a stored 99 over children of 3 and 4 gives
// 7. A missing count is taken as 0.
std::uint64_t loc_recursive(const BuildingBlock& block) {
  if (block.children.empty()) return block.loc.value_or(0);
  std::uint64_t total = 0;
  for (const BuildingBlock& child : block.children) total += loc_recursive(child);
  return total;
}

}  // namespace vireloom::scanner::source_tree
