#pragma once
// Where the packages of a JavaScript scan lie and which files the scan reads:
// what an import is resolved against when it names a file of another package
// (a relative path out of its own folder, a workspace package by name) or a
// file that a manifest names ("main", "exports", "imports").

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "scanner/javascript/entry_points.h"

namespace vireloom::scanner::javascript {

// One package of the scan.
struct LayoutPackage {
  std::string name;
  // Below the scanned root, "/"-separated; "" for the scanned root itself.
  std::string path;
  std::filesystem::path root;  // its directory
  EntryPoints entry_points;
};

// The "/"-separated names of a path below the scanned root, "." and empty
// names left out.
std::vector<std::string_view> path_names(std::string_view path);

// `rest` below the folder `path` ("" for the scanned root), "/"-separated.
std::string below(std::string_view path, std::string_view rest);

class WorkspaceLayout {
 public:
  WorkspaceLayout() = default;
  explicit WorkspaceLayout(std::vector<LayoutPackage> packages);

  const std::vector<LayoutPackage>& packages() const { return packages_; }

  // The first package of that name.
  const LayoutPackage* by_name(std::string_view name) const;

  // The package whose folder is the deepest that holds the path (its names
  // below the scanned root); none when no package folder holds it.
  const LayoutPackage* holding(std::span<const std::string_view> names) const;

  // Whether the folder of another package of the layout lies below this
  // package's folder (as every member's lies below the workspace root's).
  bool encloses_other_packages(const LayoutPackage& package) const;

  // Records a source file the scan reads, by its path below the scanned root.
  void add_source(std::string path);

  // Whether the scan reads the file at this path below the scanned root.
  bool reads_file(std::string_view path) const;
  // Whether the scan reads a source file whose path, without its last
  // extension, is this ("lib/app" for "lib/app.ts").
  bool reads_module(std::string_view path) const;

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

  std::vector<LayoutPackage> packages_;
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> by_name_;
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> by_path_;
  std::vector<bool> encloses_others_;  // by position in `packages_`
  TextSet files_;
  TextSet modules_;
};

}  // namespace vireloom::scanner::javascript
