#pragma once
// Dart package discovery: every "pubspec.yaml" below the scanned directory is a
// package of its own (an example application inside a package is a second
// package), read into a `Package` block with one reference per dependency.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/serde/record_reader.h"
#include "core/workspace.h"
#include "scanner/contract.h"

namespace vireloom::scanner::dart::package_finder {

// The part of a manifest that is read: `name` (any scalar, as its text; null
// is absent) and the keys of `dependencies` (their values are not read).
struct PubspecManifest {
  std::optional<std::string> name;
  std::optional<std::vector<std::string>> dependencies;

  bool operator==(const PubspecManifest&) const = default;
};

serde::Result read_value(serde::Source& source, PubspecManifest& out);

// Reads a manifest text; the error is the YAML reader's text. A text without
// any document (empty, or comments only) is an error.
ScanResult<PubspecManifest> parse_pubspec(std::string_view text);

// The package block of the manifest in `directory`, its path relative to
// `root`. Errors: "Failed to read {}: {}", "Failed to parse {}: {}" and
// "pubspec.yaml has no `name` field: {}".
ScanResult<BuildingBlock> read_dart_package_from_path(const std::filesystem::path& directory,
                                                      const std::filesystem::path& root);

// The packages below `root` in walk order (sorted names, pre-order, excluded
// directories and symbolic links not entered); a manifest that fails is
// skipped with a WARN line. None at all: "No Dart package (pubspec.yaml)
// found in: {}".
ScanResult<std::vector<BuildingBlock>> read_dart_workspace(const std::filesystem::path& root,
                                                           const DirectoryIndex* index = nullptr);

}  // namespace vireloom::scanner::dart::package_finder
