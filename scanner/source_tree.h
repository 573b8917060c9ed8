#pragma once
// A package directory as a tree of `Module` blocks (one per directory that
// holds sources somewhere below it) with `File` blocks for its source files,
// for scanners whose trees are plain directories (Go, Dart).
//
// The listing, the scanning of the files and the order of the log lines are
// the module pass's (scanner/module_pass.h); this adds the blocks' shape.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/language.h"
#include "core/workspace.h"
#include "scanner/module_pass.h"
#include "scanner/performance/walk.h"

namespace vireloom::scanner::source_tree {

using module_pass::FileOutcome;
using module_pass::Warnings;

struct TreeRules {
  Language language = Language::Go;
  // The scanned root: block paths are relative to it.
  std::filesystem::path root;
  // Step one, for every listed entry: leave it out (and, for a directory, do
  // not enter it).
  std::function<bool(const walk::DirEntry&)> skip_entry;
  // Whether a regular file that was not left out is a source file to scan.
  std::function<bool(const walk::DirEntry&)> is_source_file;
  // Step two, for each kept subdirectory in name order: do not enter it.
  std::function<bool(const walk::DirEntry&)> skip_subdirectory;
  // Scans one source file; runs on the work pool, so it must only read
  // shared state.
  std::function<FileOutcome(const std::filesystem::path&)> scan_file;
};

// Several trees built together (the packages of one scan): the trees are
// listed side by side, then the files of all of them are scanned on the pool
// at once, largest first, so that no package waits for the slowest file of
// another. The rules' functions run on the pool, so they must only read
// shared state, and must stay valid until the last tree is assembled.
class TreeBatch {
 public:
  explicit TreeBatch(module_pass::Scope scope);
  ~TreeBatch();
  TreeBatch(const TreeBatch&) = delete;
  TreeBatch& operator=(const TreeBatch&) = delete;

  // Adds the tree below `directory`; answers its index for `assemble`.
  std::size_t add(const std::filesystem::path& directory, TreeRules rules);
  // Lists every tree added so far and scans their files.
  void scan();
  // The block of the tree (see `build_tree`), writing its log lines. Once
  // per tree, after `scan`.
  BuildingBlock assemble(std::size_t tree);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The block of `directory`: kind `Module`, named by its last component ("root"
// when it has none or it is not valid UTF-8), with the path relative to the
// root; its children are its file blocks sorted by name, then its
// subdirectories that hold a source file somewhere below, in name order; its
// count is the sum of theirs. A directory that cannot be listed logs "Cannot
// read directory {}: {}" and gives a block without count or children.
BuildingBlock build_tree(const std::filesystem::path& directory, const TreeRules& rules,
                         module_pass::Scope scope);

// Finds the references of one source text; `path` is the file's location
// path. May add log lines to `warnings`.
using ReferenceFinder = std::function<std::vector<DependencyReference>(
    std::string_view text, const std::string& path, Warnings& warnings)>;

// The `File` block of one source file, named `name`, with the path relative to
// `root`, its code-line count and the references `find` gives. A file that
// cannot be read logs "Failed to read {}: {}" and gives no block.
FileOutcome scan_source_file(const std::filesystem::path& file, const std::filesystem::path& root,
                             std::string name, Language language, const ReferenceFinder& find);

// Completes a package from its directory's tree: the files of the directory
// itself grouped in one `Module` block named and placed like the package, then
// the subdirectories; the package's count is the sum over them; then one
// package-level reference per other package of `package_names` that the
// blocks use (see `collect_cross_package_deps`).
void complete_package(BuildingBlock& package, BuildingBlock tree, Language language,
                      const std::unordered_set<std::string>& package_names);

// Appends one package-level reference per package of `package_names` that the
// blocks' references name (other than `package_name`) and `recorded` does not
// hold yet, in order of first use.
void collect_cross_package_deps(const std::vector<BuildingBlock>& blocks,
                                std::string_view package_name,
                                const std::unordered_set<std::string>& package_names,
                                std::unordered_set<std::string>& recorded,
                                std::vector<DependencyReference>& references);

// The children's counts summed, or the block's own count when it has none.
std::uint64_t loc_recursive(const BuildingBlock& block);

}  // namespace vireloom::scanner::source_tree
