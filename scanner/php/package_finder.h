#pragma once
// PHP package discovery: the one package of a Composer workspace, read from the
// root's "composer.json", and the PSR-4 mappings that locate its classes.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/workspace.h"
#include "scanner/contract.h"

namespace vireloom::scanner::php::package_finder {

// One "autoload" → "psr-4" entry: the namespace prefix with its trailing
// backslashes removed ("App\\" gives "App") and the directories it names, as
// written in the manifest. Composer takes a single directory or an array of
// them; both forms give every directory here, in the order written.
struct Psr4Mapping {
  std::string prefix;
  std::vector<std::string> directories;

  bool operator==(const Psr4Mapping&) const = default;
};

// The root's manifest as a JSON value. Failures, in the order checked:
// "composer.json not found at {}" (no metadata), the I/O error's text (also for
// a manifest that is not a regular file, which is never opened, and for bytes
// that are not UTF-8), the JSON reader's text.
ScanResult<nlohmann::json> read_composer_manifest(const std::filesystem::path& root);

// The part of the top-level "name" after its last "/", or "unknown" when the
// manifest has no string "name".
std::string package_name(const nlohmann::json& manifest);

// Whether "autoload" holds a "psr-4" object with at least one entry.
bool has_psr4_mappings(const nlohmann::json& manifest);

// The PSR-4 entries in ascending byte order of their keys. Array members that
// are not strings are left out; an entry of any other kind names nothing.
std::vector<Psr4Mapping> psr4_mappings(const nlohmann::json& manifest);

// The same for "autoload-dev": mappings the package's own classes never come
// from, read only to know which folders they name.
std::vector<Psr4Mapping> dev_psr4_mappings(const nlohmann::json& manifest);

// The "autoload" → "exclude-from-classmap" entries as written (members that
// are not strings left out): what Composer leaves out of its class map.
std::vector<std::string> classmap_exclusions(const nlohmann::json& manifest);

// The package of the workspace at `root`: always exactly one block on success
// (kind `Package`, empty path), or the failure of reading the manifest, or
// "No PSR-4 autoload mappings found in composer.json".
ScanResult<std::vector<BuildingBlock>> read_php_workspace(const std::filesystem::path& root);

}  // namespace vireloom::scanner::php::package_finder
