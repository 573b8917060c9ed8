#include "scanner/rust/re_exports.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <unordered_set>
#include <utility>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "core/file_read.h"
#include "core/text.h"
#include "core/workspace.h"
#include "scanner/performance/parallel.h"
#include "scanner/rust/item_outline.h"
#include "scanner/rust/package_finder.h"
#include "scanner/rust/source_layout.h"
#include "scanner/rust/syntax.h"
#include "scanner/performance/walk.h"

namespace vireloom::scanner::rust {

namespace fs = std::filesystem;

namespace {

std::string join_segments(const std::vector<std::string_view>& segments, std::size_t from,
                          std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += "::";
    out += segments[i];
  }
  return out;
}

std::string replaced(std::string_view text, char from, char to) {
  std::string out(text);
  std::ranges::replace(out, from, to);
  return out;
}

std::string replace_all(std::string_view text, std::string_view needle, std::string_view with) {
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t found = text.find(needle, at);
    if (found == std::string_view::npos) break;
    out.append(text.substr(at, found - at));
    out.append(with);
    at = found + needle.size();
  }
  out.append(text.substr(at));
  return out;
}

// Whether the first character of `name` is a lower-case letter: ASCII
// directly, anything else through the Unicode class (PCRE2, UTF + UCP).
bool starts_lowercase(std::string_view name) {
  if (name.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(name.front());
  if (first < 0x80) return first >= 'a' && first <= 'z';
  static pcre2_code* const pattern = [] {
    int code = 0;
    PCRE2_SIZE offset = 0;
    return pcre2_compile(reinterpret_cast<PCRE2_SPTR>("^\\p{Ll}"), PCRE2_ZERO_TERMINATED,
                         PCRE2_UTF | PCRE2_UCP, &code, &offset, nullptr);
  }();
  if (!pattern) return false;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(pattern, nullptr);
  const int matched = pcre2_match(pattern, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(),
                                  0, 0, data, nullptr);
  pcre2_match_data_free(data);
  return matched > 0;
}

// One entry a file gives: the exported name and the path it comes from.
struct Export {
  std::string name;
  std::string source;
  // The source starts with another crate: it stays as written, leading to
  // that crate rather than to a module of the re-exporting one.
  bool other_crate = false;
};

struct FileShare {
  std::vector<Export> names;    // → workspace_re_exports
  std::vector<Export> modules;  // → module_re_exports
};

// Whether a `pub use` path starting with `first` names another crate: one
// the package can name (`crates`, dashes and underscores alike), other than
// its own. A module in scope cannot share such a name unless written
// `self::` (the compiler rejects the ambiguity).
bool names_other_crate(std::string_view first, std::string_view package_name,
                       const std::unordered_set<std::string>& crates) {
  if (first == "crate" || first == "self" || first == "super" || first.empty()) return false;
  if (names_match(first, package_name)) return false;
  return crates.contains(std::string(first)) || crates.contains(replaced(first, '_', '-'));
}

FileShare collect_file(TSNode root, std::string_view source, std::string_view package_name,
                       const std::unordered_set<std::string>& crates,
                       const package_finder::CrateRenames& renames) {
  FileShare share;
  for (TSNode item : syntax::named_children(root)) {
    const std::string_view k = syntax::kind(item);
    if (k == "mod_item") {
      if (!syntax::is_plain_public(item, source)) continue;
      TSNode body = ts_node_child_by_field_name(item, "body", 4);
      TSNode name = ts_node_child_by_field_name(item, "name", 4);
      if (ts_node_is_null(body) || ts_node_is_null(name)) continue;
      for (TSNode inner : syntax::named_children(body)) {
        if (syntax::kind(inner) != "use_declaration" || !syntax::is_plain_public(inner, source)) {
          continue;
        }
        TSNode tree = ts_node_child_by_field_name(inner, "argument", 8);
        if (ts_node_is_null(tree)) continue;
        if (std::optional<std::string> glob = syntax::extract_glob_source_path(tree, source)) {
          glob = package_finder::through_renames(*glob, renames);
          const bool other = names_other_crate(split_path(*glob).front(), package_name, crates);
          share.modules.push_back(
              Export{std::string(syntax::identifier_text(name, source)), std::move(*glob), other});
        }
      }
    } else if (k == "use_declaration") {
      if (!syntax::is_plain_public(item, source)) continue;
      TSNode tree = ts_node_child_by_field_name(item, "argument", 8);
      if (ts_node_is_null(tree)) continue;
      std::vector<std::string> paths;
      syntax::extract_use_paths_from_tree(tree, source, "", paths);
      for (std::string_view written : paths) {
        while (written.starts_with("::")) written.remove_prefix(2);
        if (written.empty()) continue;
        // The exported name is the one written, also for a renamed crate
        // re-exported whole (`pub use tui;`).
        const std::string name(split_path(written).back());
        const std::string renamed = package_finder::through_renames(written, renames);
        const std::string_view path = renamed;
        const std::vector<std::string_view> segments = split_path(path);
        const bool other = names_other_crate(segments.front(), package_name, crates);
        if (segments.size() == 1) {
          // Another crate re-exported whole: a path through the name leads
          // into that crate.
          if (other) {
            share.modules.push_back(Export{name, std::string(path), true});
          } else {
            share.names.push_back(Export{name, name});
          }
          continue;
        }
        const bool lowercase = starts_lowercase(name);
        if (lowercase) share.modules.push_back(Export{name, std::string(path), other});
        // `pub use crate::codec;` names the module itself, as `pub use codec;`
        // does: both must lead to the same place.
        const bool names_module = lowercase && segments.size() == 2 &&
                                  (segments.front() == "crate" || segments.front() == "self");
        share.names.push_back(Export{
            name, names_module ? std::string(path) : join_segments(segments, 0, segments.size() - 1),
            other});
      }
    }
  }
  return share;
}

// The module path of a file inside its package: "" for the crate roots.
std::string file_module_of(const fs::path& relative) {
  std::string full = path_to_full_module_path(relative);
  if (full == "lib" || full == "main" || full == "mod") return {};
  return full;
}

}  // namespace

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t at = 0;
  while (true) {
    const std::size_t found = path.find("::", at);
    if (found == std::string_view::npos) {
      segments.push_back(path.substr(at));
      return segments;
    }
    segments.push_back(path.substr(at, found - at));
    at = found + 2;
  }
}

std::string ReExportTable::key(std::string_view module_key, std::string_view name) {
  std::string out;
  out.reserve(module_key.size() + 1 + name.size());
  out += module_key;
  out += '\0';
  out += name;
  return out;
}

void ReExportTable::set(std::string_view module_key, std::string_view name, std::string value,
                        std::string origin) {
  std::string k = key(module_key, name);
  if (origin.empty()) {
    origins_.erase(k);
  } else {
    origins_.insert_or_assign(k, std::move(origin));
  }
  entries_.insert_or_assign(std::move(k), std::move(value));
}

const std::string* ReExportTable::origin(std::string_view module_key, std::string_view name) const {
  if (origins_.empty()) return nullptr;
  auto it = origins_.find(key(module_key, name));
  return it == origins_.end() ? nullptr : &it->second;
}

const std::string* ReExportTable::find(std::string_view module_key, std::string_view name) const {
  if (entries_.empty()) return nullptr;
  auto it = entries_.find(key(module_key, name));
  return it == entries_.end() ? nullptr : &it->second;
}

void ReExportTable::merge(ReExportTable&& other) {
  for (auto& [k, v] : other.entries_) {
    auto from = other.origins_.find(k);
    if (from == other.origins_.end()) {
      origins_.erase(k);
    } else {
      origins_.insert_or_assign(k, std::move(from->second));
    }
    entries_.insert_or_assign(k, std::move(v));
  }
}

std::optional<std::string> resolve_source_module_path(std::string_view source,
                                                      std::string_view package_name,
                                                      std::string_view module_key,
                                                      std::string_view file_module) {
  const std::string package(package_name);
  const std::vector<std::string_view> segments = split_path(source);
  const std::string_view first = segments.front();
  if (first == "crate") {
    if (segments.size() == 1) return package;
    return replace_all(source, "crate::", package + "::");
  }
  if (first == "self" || first == "super") {
    std::vector<std::string_view> module =
        file_module.empty() ? std::vector<std::string_view>{} : split_path(file_module);
    std::size_t i = first == "self" ? 1 : 0;
    for (; i < segments.size() && segments[i] == "super"; ++i) {
      if (module.empty()) return std::nullopt;
      module.pop_back();
    }
    std::string out = package;
    for (std::string_view segment : module) (out += "::") += segment;
    for (; i < segments.size(); ++i) (out += "::") += segments[i];
    return out;
  }
  if (segments.size() > 1) {
    if (source.starts_with(package + "::")) return std::string(source);
    return package + "::" + std::string(source);
  }
  const std::vector<std::string_view> key = split_path(module_key);
  if (key.size() < 2 || (key.size() == 2 && key[1] == "lib")) return package + "::" + std::string(source);
  if (key.size() == 2) return std::string(module_key) + "::" + std::string(source);
  return join_segments(key, 0, key.size() - 1) + "::" + std::string(source);
}

namespace {

// One ".rs" file of a package's source directory with its module key.
struct ReExportFile {
  std::string package_name;
  std::string module_key;
  std::string file_module;
  fs::path path;
  // The crates its package can name, shared by the package's files.
  std::shared_ptr<const std::unordered_set<std::string>> crates;
  const package_finder::CrateRenames* renames = nullptr;  // null: none
};

// The crates a package's paths may start from besides its own: the keys of
// its manifest's dependency tables (the names its code uses) and the
// standard crates.
std::shared_ptr<const std::unordered_set<std::string>> nameable_crates(
    const fs::path& package_directory, const package_finder::CrateRenames* renames) {
  auto crates = std::make_shared<std::unordered_set<std::string>>(
      std::initializer_list<std::string>{"std", "core", "alloc", "proc_macro"});
  if (ScanResult<BuildingBlock> manifest = package_finder::read_package_from_path(package_directory)) {
    for (const DependencyReference& dependency : manifest->dependencies) {
      crates->insert(dependency.package);
    }
  }
  if (renames) {
    for (const auto& [name, crate] : *renames) crates->insert(crate);
  }
  return crates;
}

// The entries one file contributes, already resolved.
struct ResolvedShare {
  std::vector<std::pair<std::string, std::string>> names;
  std::vector<std::pair<std::string, std::string>> modules;
};

std::vector<ReExportFile> re_export_files(std::string_view package_name,
                                          const fs::path& package_directory,
                                          const ScanConfig& config,
                                          const package_finder::CrateRenames* renames) {
  std::vector<ReExportFile> files;
  const std::optional<fs::path> source_directory =
      find_source_directory(package_directory, config.directory_index.get());
  if (!source_directory) return files;
  const auto crates = nameable_crates(package_directory, renames);
  walk::Options options;
  options.order = walk::Order::ByName;
  options.follow_links = false;
  options.index = config.directory_index.get();
  walk::walk(*source_directory, options, configured_exclusion_filter(*source_directory, config),
             [&](walk::Item item) {
               if (!item || item->type != walk::EntryType::File) return walk::Control::Continue;
               if (item->path.extension() != ".rs") return walk::Control::Continue;
               const fs::path within =
                   strip_path_prefix(item->path, *source_directory).value_or(item->path);
               files.push_back(ReExportFile{
                   std::string(package_name),
                   std::string(package_name) + "::" + path_to_module_name(within),
                   file_module_of(within), item->path, crates, renames});
               return walk::Control::Continue;
             });
  return files;
}

ResolvedShare read_re_export_file(const ReExportFile& file) {
  ResolvedShare resolved;
  auto text = file_read::read_source_file(file.path);
  if (!text) return resolved;
  // Only the public use items at the top count: they are cut out of the text
  // and parsed alone, so a file is never parsed twice in one scan.
  const std::optional<std::string> outline = public_use_outline(*text);
  if (!outline) return resolved;
  std::optional<ts::Tree> tree = syntax::parse_file(*outline);
  if (!tree) return resolved;
  static const package_finder::CrateRenames no_renames;
  FileShare share = collect_file(tree->root(), *outline, file.package_name, *file.crates,
                                 file.renames ? *file.renames : no_renames);
  auto resolve_into = [&](std::vector<Export>& from,
                          std::vector<std::pair<std::string, std::string>>& into) {
    for (auto& [name, source, other_crate] : from) {
      if (other_crate) {
        into.emplace_back(std::move(name), std::move(source));
      } else if (auto value = resolve_source_module_path(source, file.package_name,
                                                         file.module_key, file.file_module)) {
        into.emplace_back(std::move(name), std::move(*value));
      }
    }
  };
  resolve_into(share.names, resolved.names);
  resolve_into(share.modules, resolved.modules);
  return resolved;
}

// The files' entries in file order, a later key replacing an earlier one;
// the files are read and parsed on the module pass.
ReExportTables tables_of(const std::vector<ReExportFile>& files, module_pass::Pass& pass) {
  std::vector<ResolvedShare> shares(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Each scan fills its own share; the tables are not blocks.
    pass.add_file(files[i].path, [&shares, &files, i](const fs::path&) {
      shares[i] = read_re_export_file(files[i]);
      return module_pass::FileOutcome{};
    });
  }
  pass.scan_files();
  ReExportTables tables;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string full_path = files[i].file_module.empty()
                                      ? files[i].package_name
                                      : files[i].package_name + "::" + files[i].file_module;
    for (auto& [name, value] : shares[i].names) {
      tables.workspace_re_exports.set(files[i].module_key, name, std::move(value), full_path);
    }
    for (auto& [name, value] : shares[i].modules) {
      tables.module_re_exports.set(files[i].module_key, name, std::move(value));
    }
  }
  return tables;
}

}  // namespace

ReExportTables build_package_re_exports(std::string_view package_name,
                                        const fs::path& package_directory,
                                        const ScanConfig& config) {
  module_pass::Pass pass(module_pass::Scope::of(package_directory, config));
  return tables_of(re_export_files(package_name, package_directory, config, nullptr), pass);
}

ReExportTables build_workspace_re_export_map(
    const std::vector<std::pair<std::string, fs::path>>& packages, const ScanConfig& config,
    module_pass::Pass& pass,
    const std::map<std::string, package_finder::CrateRenames, std::less<>>* renames) {
  // Listing is cheap and per package; reading and parsing is spread over
  // every file of every package, so one large crate does not hold the rest.
  std::vector<std::vector<ReExportFile>> listed =
      parallel::map(packages, [&](const std::pair<std::string, fs::path>& package) {
        const package_finder::CrateRenames* own = nullptr;
        if (renames) {
          if (auto found = renames->find(package.first); found != renames->end()) own = &found->second;
        }
        return re_export_files(package.first, package.second, config, own);
      });
  std::vector<ReExportFile> files;
  for (std::vector<ReExportFile>& package_files : listed) {
    std::ranges::move(package_files, std::back_inserter(files));
  }
  return tables_of(files, pass);
}

std::string resolve_module_re_exports(std::string_view path, std::string_view package_name,
                                      const ReExportTable& module_re_exports) {
  if (module_re_exports.empty()) return std::string(path);
  const std::vector<std::string_view> segments = split_path(path);
  if (segments.size() < 2) return std::string(path);
  const std::string first(segments[0]);
  const std::string_view second = segments[1];
  const std::string* hit = module_re_exports.find(first + "::lib", second);
  if (!hit) hit = module_re_exports.find(first, second);
  if (!hit && first != package_name) {
    if (first.find('_') != std::string::npos) {
      hit = module_re_exports.find(replaced(first, '_', '-') + "::lib", second);
    }
    if (!hit && first.find('-') != std::string::npos) {
      hit = module_re_exports.find(replaced(first, '-', '_') + "::lib", second);
    }
  }
  if (!hit) return std::string(path);
  if (segments.size() == 2) return *hit;
  return *hit + "::" + join_segments(segments, 2, segments.size());
}

namespace {

// The module key under which the file of a module path keeps its re-exports:
// the package and the path's last segment, the lib file for the crate root.
std::string module_key_of(std::string_view module_path) {
  const std::vector<std::string_view> segments = split_path(module_path);
  if (segments.size() == 1) return std::string(module_path) + "::lib";
  return std::string(segments.front()) + "::" + std::string(segments.back());
}

// The module path a table key stands for: the crate root for a lib key.
std::string module_path_of_key(std::string_view key) {
  if (key.ends_with("::lib")) key.remove_suffix(5);
  return std::string(key);
}

// Whether following the re-exports from `start` for `item` comes back to a
// module already passed: a loop of re-exports names no real definition.
// Modules are told apart by their full path, as files of the same name in
// different directories share a table key. An entry that names its own file
// (`pub use self::Thing;` in the lib file) ends the chain there.
bool leads_round(std::string_view first_key, const std::string& start, std::string_view item,
                 const ReExportTable& table) {
  std::string previous = module_path_of_key(first_key);
  std::unordered_set<std::string> passed{previous};
  std::string path = start;
  for (std::size_t steps = 0; steps <= table.size(); ++steps) {
    if (path == previous) return false;
    if (!passed.insert(path).second) return true;
    const std::string key = module_key_of(path);
    const std::string* next = table.find(key, item);
    if (!next) return false;
    // The entry of another file with the same name is not this module's.
    const std::string* origin = table.origin(key, item);
    if (origin && *origin != path) return false;
    previous = std::exchange(path, *next);
  }
  return true;
}

}  // namespace

std::optional<std::string> resolve_re_export(std::string_view path, std::string_view package_name,
                                             std::string_view current_module,
                                             const ReExportTable& workspace_re_exports) {
  const std::size_t last = path.rfind("::");
  if (last == std::string_view::npos || workspace_re_exports.empty()) return std::string(path);
  const std::string prefix(path.substr(0, last));
  const std::string_view item = path.substr(last + 2);
  const std::string package(package_name);

  std::vector<std::string> candidates{prefix, prefix + "::lib"};
  const std::size_t first_end = prefix.find("::");
  const std::string_view first_segment =
      first_end == std::string::npos ? std::string_view(prefix) : std::string_view(prefix).substr(0, first_end);
  const bool into_own_package = names_match(first_segment, package_name);
  if (into_own_package && (current_module == package + "::lib" ||
                           current_module == package + "::main" || prefix == package)) {
    candidates.push_back(package + "::lib");
  }
  if (first_end != std::string::npos) {
    const std::string_view rest = std::string_view(prefix).substr(first_end + 2);
    for (auto [from, to] : {std::pair{'_', '-'}, std::pair{'-', '_'}}) {
      if (first_segment.find(from) == std::string_view::npos) continue;
      const std::string g = replaced(first_segment, from, to);
      candidates.push_back(g + "::" + std::string(rest));
      candidates.push_back(g + "::" + std::string(rest) + "::lib");
    }
  }
  for (const std::string& candidate : candidates) {
    const std::string* hit = workspace_re_exports.find(candidate, item);
    if (!hit) continue;
    if (leads_round(candidate, *hit, item, workspace_re_exports)) return std::nullopt;
    return *hit + "::" + std::string(item);
  }
  return std::string(path);
}

}  // namespace vireloom::scanner::rust
