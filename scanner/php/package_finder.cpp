/*
 * Turns the root's composer.json into one package block and offers read-only queries on the parsed
 * manifest. The manifest is checked on disk, read as UTF-8 and parsed by the JavaScript scanner's
 * manifest parser before its name and PSR-4 section are examined. The section queries share one
 * lookup that tolerates missing members and wrong JSON types, so a malformed section looks the
 * same as an absent one. Failures on the way to the block travel as error values.
 */
#include "scanner/php/package_finder.h"

#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/file_read.h"
#include "scanner/manifest_error.h"
#include "core/text.h"
#include "scanner/javascript/package_finder.h"

namespace vireloom::scanner::php::package_finder {

namespace {

namespace fs = std::filesystem;

// An empty prefix, or one made only of backslashes, ends as the empty string: ends_with is false
// there, which stops the loop before pop_back.
std::string without_trailing_backslashes(std::string prefix) {
  while (prefix.ends_with('\\')) prefix.pop_back();
  return prefix;
}

// The member `key` of the manifest's `section` ("autoload", "autoload-dev"),
// when both are there and the section is an object.
const nlohmann::json* section_member(const nlohmann::json& manifest, std::string_view section,
                                     std::string_view key) {
  if (!manifest.is_object()) return nullptr;
  const auto found = manifest.find(section);
  if (found == manifest.end() || !found->is_object()) return nullptr;
  const auto member = found->find(key);
  if (member == found->end()) return nullptr;
  // The pointer refers into the caller's manifest, so it is valid only while that value lives
  // unchanged.
  return &*member;
}

// An array or a string under "psr-4" is answered like a missing member, so callers need just one
// null test.
const nlohmann::json* psr4_object(const nlohmann::json& manifest,
                                  std::string_view section = "autoload") {
  const nlohmann::json* psr4 = section_member(manifest, section, "psr-4");
  return psr4 != nullptr && psr4->is_object() ? psr4 : nullptr;
}

// The PSR-4 entries of one section, in ascending byte order of their keys.
std::vector<Psr4Mapping> section_mappings(const nlohmann::json& manifest,
                                          std::string_view section) {
  std::vector<Psr4Mapping> mappings;
  const nlohmann::json* psr4 = psr4_object(manifest, section);
  if (psr4 == nullptr) return mappings;
  // nlohmann keeps object keys sorted by their bytes.
  for (const auto& [key, value] : psr4->items()) {
    // The order follows the untrimmed keys, and keys that differ only in trailing backslashes stay
    // separate mappings with equal prefixes.
    Psr4Mapping mapping{without_trailing_backslashes(key), {}};
    if (value.is_string()) {
      mapping.directories.push_back(value.get<std::string>());
    } else if (value.is_array()) {
      for (const nlohmann::json& member : value) {
        if (member.is_string()) mapping.directories.push_back(member.get<std::string>());
      }
    }
    // Pushed even when no directory was found: an entry whose value is a number still gives a
    // mapping with its prefix and an empty list.
    mappings.push_back(std::move(mapping));
  }
  return mappings;
}

}  // namespace

ScanResult<nlohmann::json> read_composer_manifest(const fs::path& root) {
  const fs::path manifest_path = root / "composer.json";
  std::error_code ec;
  const fs::file_status status = fs::status(manifest_path, ec);
  // The status lookup follows symbolic links, so a dangling link ends here too, as does any other
  // failure to query the path.
  if (ec || !fs::exists(status)) {
    return std::unexpected(ScanError{
        fmt::format("composer.json not found at {}", text::lossy_utf8(manifest_path.native()))});
  }
  // Opening a FIFO or a device would wait for a writer or read without end:
  // the scanned repository is untrusted, so only a regular file is read.
  if (fs::is_directory(status)) {
    // No open is tried; EISDIR is supplied by hand so that the text reads like the system's own
    // error.
    return std::unexpected(manifest_read_error(manifest_path, file_read::os_message(EISDIR)));
  }
  if (!fs::is_regular_file(status)) {
    return std::unexpected(ScanError{fmt::format("composer.json at {} is not a regular file",
                                                 text::lossy_utf8(manifest_path.native()))});
  }
  auto text = file_read::read_utf8_file(manifest_path);
  if (!text) return std::unexpected(manifest_read_error(manifest_path, text.error().message));
  auto manifest = javascript::package_finder::parse_manifest(*text);
  if (!manifest) return std::unexpected(manifest_parse_error(manifest_path, manifest.error().message));
  return manifest;
}

std::string package_name(const nlohmann::json& manifest) {
  if (!manifest.is_object()) return "unknown";
  const auto name = manifest.find("name");
  if (name == manifest.end() || !name->is_string()) return "unknown";
  const std::string& full = name->get_ref<const std::string&>();
  const std::size_t slash = full.rfind('/');
  // With a final slash, as in "acme/", slash + 1 equals the length, which substr accepts, and the
  // result is empty rather than "unknown".
  return slash == std::string::npos ? full : full.substr(slash + 1);
}

bool has_psr4_mappings(const nlohmann::json& manifest) {
  // The default section is "autoload", so mappings found just under "autoload-dev" do not count.
  const nlohmann::json* psr4 = psr4_object(manifest);
  return psr4 != nullptr && !psr4->empty();
}

std::vector<Psr4Mapping> psr4_mappings(const nlohmann::json& manifest) {
  return section_mappings(manifest, "autoload");
}

std::vector<Psr4Mapping> dev_psr4_mappings(const nlohmann::json& manifest) {
  return section_mappings(manifest, "autoload-dev");
}

std::vector<std::string> classmap_exclusions(const nlohmann::json& manifest) {
  std::vector<std::string> entries;
  const nlohmann::json* list = section_member(manifest, "autoload", "exclude-from-classmap");
  if (list == nullptr || !list->is_array()) return entries;
  for (const nlohmann::json& entry : *list) {
    if (entry.is_string()) entries.push_back(entry.get<std::string>());
  }
  return entries;
}

ScanResult<std::vector<BuildingBlock>> read_php_workspace(const fs::path& root) {
  ScanResult<nlohmann::json> manifest = read_composer_manifest(root);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  if (!has_psr4_mappings(*manifest)) {
    return std::unexpected(ScanError{"No PSR-4 autoload mappings found in composer.json"});
  }
  std::vector<BuildingBlock> packages;
  packages.push_back(BuildingBlock::with_path(package_name(*manifest), "",
                                              BuildingBlockKind::Package, Language::Php));
  return packages;
}

}  // namespace vireloom::scanner::php::package_finder
