#include "scanner/javascript/entry_points.h"

#include <array>
#include <utility>

#include "scanner/javascript/package_finder.h"

namespace vireloom::scanner::javascript {

namespace {

// The conditions a scan stands for, in the order they are tried: whatever
// way the package is loaded, these are the ones Node itself answers to.
constexpr std::array<std::string_view, 4> kConditions = {"import", "require", "node", "default"};

std::string with_substitution(std::string_view target, std::optional<std::string_view> match) {
  std::string out;
  for (char c : target) {
    if (c == '*' && match) {
      out.append(*match);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The strings of a target in order: a string, an array of targets, or a
// conditions object read in the fixed order of the conditions; anything else
// (null included, which closes a path off) gives none. A matched pattern's
// text stands in for every "*".
void collect_targets(const nlohmann::json& target, std::optional<std::string_view> match,
                     std::vector<std::string>& out) {
  if (target.is_string()) {
    out.push_back(with_substitution(target.get_ref<const std::string&>(), match));
  } else if (target.is_array()) {
    for (const nlohmann::json& element : target) collect_targets(element, match, out);
  } else if (target.is_object()) {
    for (std::string_view condition : kConditions) {
      auto found = target.find(std::string(condition));
      if (found != target.end()) collect_targets(*found, match, out);
    }
  }
}

// The targets of `key` in a map of keys to targets: its own entry, else the
// entry of the one pattern key (a single "*") that matches it with the
// longest text before the "*".
std::vector<std::string> mapped_targets(const nlohmann::json& map, std::string_view key) {
  std::vector<std::string> targets;
  if (auto exact = map.find(std::string(key)); exact != map.end()) {
    collect_targets(*exact, std::nullopt, targets);
    return targets;
  }
  const nlohmann::json* best = nullptr;
  std::size_t best_prefix = 0;
  std::string_view best_match;
  for (const auto& [pattern, target] : map.items()) {
    const std::size_t star = pattern.find('*');
    if (star == std::string::npos || pattern.find('*', star + 1) != std::string::npos) continue;
    const std::string_view prefix = std::string_view(pattern).substr(0, star);
    const std::string_view suffix = std::string_view(pattern).substr(star + 1);
    if (key.size() < prefix.size() + suffix.size() || !key.starts_with(prefix) ||
        !key.ends_with(suffix)) {
      continue;
    }
    if (best != nullptr && prefix.size() <= best_prefix) continue;
    best = &target;
    best_prefix = prefix.size();
    best_match = key.substr(prefix.size(), key.size() - prefix.size() - suffix.size());
  }
  if (best != nullptr) collect_targets(*best, best_match, targets);
  return targets;
}

// An "exports" object is a map of subpaths when its keys start with ".";
// otherwise it is the conditions of the package itself.
bool maps_subpaths(const nlohmann::json& exports) {
  for (const auto& [key, ignored] : exports.items()) {
    if (key.starts_with('.')) return true;
  }
  return false;
}

}  // namespace

EntryPoints entry_points_of(const nlohmann::json& manifest) {
  EntryPoints entry;
  if (!manifest.is_object()) {
    entry.named_by_folder = true;
    return entry;
  }
  auto name = manifest.find("name");
  entry.named_by_folder = name == manifest.end() || !name->is_string();
  if (auto main = manifest.find("main"); main != manifest.end() && main->is_string()) {
    entry.main = main->get<std::string>();
  }
  if (auto exports = manifest.find("exports"); exports != manifest.end()) entry.exports = *exports;
  if (auto imports = manifest.find("imports"); imports != manifest.end()) entry.imports = *imports;
  return entry;
}

EntryPoints read_entry_points(const std::filesystem::path& directory) {
  auto manifest = package_finder::read_manifest(directory / "package.json");
  if (!manifest) return {};
  return entry_points_of(*manifest);
}

std::vector<std::string> export_targets(const nlohmann::json& exports, std::string_view subpath) {
  std::vector<std::string> targets;
  if (exports.is_object() && maps_subpaths(exports)) return mapped_targets(exports, subpath);
  if (subpath == ".") collect_targets(exports, std::nullopt, targets);
  return targets;
}

std::vector<std::string> import_targets(const nlohmann::json& imports, std::string_view specifier) {
  if (!imports.is_object()) return {};
  return mapped_targets(imports, specifier);
}

}  // namespace vireloom::scanner::javascript
