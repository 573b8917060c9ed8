#pragma once
// What a package's manifest says it exposes to importers: "main", the
// "exports" map (what `import 'pkg/sub'` loads) and the "imports" map (what
// `import '#sub'` loads inside the package). Only the texts are read here;
// which of the files they name the scan reads is the resolver's question.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vireloom::scanner::javascript {

struct EntryPoints {
  // The manifest had no "name" string: the package is named after its folder.
  bool named_by_folder = false;
  std::optional<std::string> main;
  nlohmann::json exports;  // null when absent
  nlohmann::json imports;  // null when absent
};

// The entry points of a parsed manifest (any JSON value).
EntryPoints entry_points_of(const nlohmann::json& manifest);

// The entry points of the "package.json" in `directory`; a manifest that
// cannot be read or parsed exposes nothing.
EntryPoints read_entry_points(const std::filesystem::path& directory);

// The targets "exports" gives for `subpath` ("." for the package itself, else
// "./" and the rest), in the order they are to be tried.
std::vector<std::string> export_targets(const nlohmann::json& exports, std::string_view subpath);

// The targets "imports" gives for a specifier starting with "#", in order.
std::vector<std::string> import_targets(const nlohmann::json& imports, std::string_view specifier);

}  // namespace vireloom::scanner::javascript
