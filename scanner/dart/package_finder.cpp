/*
 * Turns each readable pubspec.yaml below a root into a package block. The walk finds a manifest,
 * its text is parsed into a name and a sorted list of dependency keys, and these become the
 * block's name and external references. A manifest that fails is logged and passed over, so the
 * search itself fails only when no package is left. The blocks have no children yet; the module
 * scan adds them later.
 */
#include "scanner/dart/package_finder.h"

#include <set>
#include <utility>

#include "core/file_read.h"
#include "core/log.h"
#include "core/text.h"
#include "scanner/manifest_error.h"
#include "scanner/source_paths.h"
#include "scanner/performance/walk.h"
#include "scanner/yaml_document.h"

namespace vireloom::scanner::dart::package_finder {

namespace {

namespace fs = std::filesystem;

std::string displayed(const fs::path& path) { return text::lossy_utf8(path.native()); }

// The keys of a mapping in ascending byte order; the values are skipped.
serde::Result read_dependency_keys(serde::Source& source,
                                   std::optional<std::vector<std::string>>& out) {
  // `dependencies:` with nothing after it is a YAML null and has to be taken before begin_map,
  // which expects a mapping; it then reads as absent.
  auto null = source.take_null();
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) {
    out.reset();
    return {};
  }
  if (auto begun = source.begin_map(); !begun) return begun;
  std::set<std::string> keys;
  std::string key;
  while (true) {
    auto more = source.next_key(key);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    // The value must be consumed whatever its shape, for example the nested `sdk: flutter`, before
    // the next key can be read.
    if (auto skipped = source.skip_value(); !skipped) return skipped;
    keys.insert(key);
  }
  if (auto ended = source.end_map(); !ended) return ended;
  out = std::vector<std::string>(keys.begin(), keys.end());
  return {};
}

}  // namespace

serde::Result read_value(serde::Source& source, PubspecManifest& out) {
  // Built on the first call and shared by later ones. A missing `name` is accepted here;
  // read_dart_package_from_path rejects it.
  static const serde::RecordSpec<PubspecManifest> kFields{
      "struct PubspecManifest",
      "struct PubspecManifest with 2 elements",
      {serde::field("name", &PubspecManifest::name, serde::Presence::AbsentWhenMissing),
       serde::field("dependencies", &PubspecManifest::dependencies, serde::Presence::AbsentWhenMissing,
                    read_dependency_keys)}};
  return serde::read_record(source, out, kFields);
}

ScanResult<PubspecManifest> parse_pubspec(std::string_view text) {
  // Checked first because a text of comments holds nothing to deserialize, whereas a bare "---" is
  // a document and gives an empty manifest.
  if (!yaml_has_document(text)) return std::unexpected(ScanError{"EOF while parsing a value"});
  auto pubspec = serde::from_yaml<PubspecManifest>(text);
  if (!pubspec) return std::unexpected(ScanError{pubspec.error().message()});
  return std::move(*pubspec);
}

ScanResult<BuildingBlock> read_dart_package_from_path(const fs::path& directory,
                                                      const fs::path& root) {
  const fs::path manifest = directory / "pubspec.yaml";
  auto text = file_read::read_utf8_file(manifest);
  if (!text) {
    return std::unexpected(manifest_read_error(manifest, text.error().message));
  }
  auto pubspec = parse_pubspec(*text);
  if (!pubspec) {
    return std::unexpected(manifest_parse_error(manifest, pubspec.error().message));
  }
  // `name: ''` parses as a present but empty name, so both cases are tested.
  if (!pubspec->name || pubspec->name->empty()) {
    return std::unexpected(
        ScanError{fmt::format("pubspec.yaml has no `name` field: {}", displayed(manifest))});
  }
  BuildingBlock package =
      BuildingBlock::with_path(std::move(*pubspec->name), relative_path_text(directory, root),
                               BuildingBlockKind::Package, Language::Dart);
  if (pubspec->dependencies) {
    package.dependencies.reserve(pubspec->dependencies->size());
    for (const std::string& key : *pubspec->dependencies) {
      package.dependencies.push_back(DependencyReference::external(key, key));
    }
  }
  return package;
}

ScanResult<std::vector<BuildingBlock>> read_dart_workspace(const fs::path& root,
                                                           const DirectoryIndex* index) {
  std::vector<BuildingBlock> packages;
  const walk::Options options{.index = index};
  // Only the default exclusions apply. The walk goes on below a directory with a manifest, which
  // is how an example package inside another one is found.
  walk::walk(root, options, default_exclusion_filter(root), [&](walk::Item item) {
    if (!item) return walk::Control::Continue;
    // Depth 0 is the root itself. A linked manifest is passed over even when its target lies below
    // the root.
    if (item->depth == 0 || !item->is_file() || item->is_symlink) return walk::Control::Continue;
    if (item->path.filename() != "pubspec.yaml") return walk::Control::Continue;
    const fs::path directory = item->path.parent_path();
    ScanResult<BuildingBlock> package = read_dart_package_from_path(directory, root);
    if (!package) {
      log::warn("Failed to read Dart package at {}: {}", displayed(directory),
                package.error().message);
    } else {
      packages.push_back(std::move(*package));
    }
    return walk::Control::Continue;
  });
  // Also reached when manifests exist but each of them failed.
  if (packages.empty()) {
    return std::unexpected(
        ScanError{fmt::format("No Dart package (pubspec.yaml) found in: {}", displayed(root))});
  }
  return packages;
}

}  // namespace vireloom::scanner::dart::package_finder
