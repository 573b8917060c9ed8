#pragma once
// Re-exports: the public `use` items of every package, collected before any
// module is scanned, so that a path written against a re-exported name leads
// to the module that defines it.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scanner/contract.h"
#include "scanner/module_pass.h"
#include "scanner/rust/package_finder.h"

namespace vireloom::scanner::rust {

// Keyed by (module key, name): the module key is the package name, "::" and
// the file's module name ("net-util::lib", "net-util::codec" for
// src/codec/mod.rs); the value a module path starting with the package name.
class ReExportTable {
 public:
  // `origin`, when given, is the full module path of the file that made the
  // entry: files of the same name share a module key, and a chain of
  // re-exports must not take one file's entry for the other's.
  void set(std::string_view module_key, std::string_view name, std::string value,
           std::string origin = {});
  const std::string* find(std::string_view module_key, std::string_view name) const;
  const std::string* origin(std::string_view module_key, std::string_view name) const;
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  // Every entry of `other`, replacing equal keys.
  void merge(ReExportTable&& other);

 private:
  static std::string key(std::string_view module_key, std::string_view name);
  std::unordered_map<std::string, std::string> entries_;
  std::unordered_map<std::string, std::string> origins_;
};

struct ReExportTables {
  // Names made public by a top-level `pub use` → the module that holds them.
  ReExportTable workspace_re_exports;
  // Modules made public under another path (lower-case names of a `pub use`,
  // globs inside a public inline module) → the module they stand for.
  ReExportTable module_re_exports;
};

// One package's share of the tables: every ".rs" file below its source
// directory (ignore patterns applied), in walk order. A `pub use` whose path
// starts with a crate the package can name (a dependency of its manifest, a
// standard crate) keeps that crate's path (`pub use other::a::Item;` leads to
// other::a); any other source is read as a module of the package.
ReExportTables build_package_re_exports(std::string_view package_name,
                                        const std::filesystem::path& package_directory,
                                        const ScanConfig& config);

// The packages' shares merged in the order given, a later key replacing an
// earlier one. The files of every package are read and parsed together, as
// one wave of `pass` (they give no log lines). `renames`, by package name,
// are the packages' renamed dependencies: a re-export through one leads to
// the crate it stands for.
ReExportTables build_workspace_re_export_map(
    const std::vector<std::pair<std::string, std::filesystem::path>>& packages,
    const ScanConfig& config, module_pass::Pass& pass,
    const std::map<std::string, package_finder::CrateRenames, std::less<>>* renames = nullptr);

// The crate-rooted module a re-export's source path names, seen from the file
// with `module_key` whose module path inside the package is `file_module`
// ("" for the crate root, "net::tcp"). `crate`, `self` and `super` are read
// as the compiler reads them; none when a `super` climbs above the crate.
std::optional<std::string> resolve_source_module_path(std::string_view source,
                                                      std::string_view package_name,
                                                      std::string_view module_key,
                                                      std::string_view file_module);

// `path` with its first two segments replaced when they name a re-exported
// module; unchanged otherwise.
std::string resolve_module_re_exports(std::string_view path, std::string_view package_name,
                                      const ReExportTable& module_re_exports);

// `path` with its prefix replaced by the module that holds its last segment,
// when a re-export names it; unchanged when none does. None when the
// re-exports behind the path lead round in a loop. The package's own lib
// table is consulted only for paths into the package itself.
std::optional<std::string> resolve_re_export(std::string_view path, std::string_view package_name,
                                             std::string_view current_module,
                                             const ReExportTable& workspace_re_exports);

// Splits at every "::".
std::vector<std::string_view> split_path(std::string_view path);

}  // namespace vireloom::scanner::rust
