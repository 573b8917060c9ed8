#pragma once
// The workspace model: the tree of building blocks that a scan produces and
// every analysis reads.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/language.h"
#include "core/serde/record_reader.h"

namespace vireloom {

enum class BuildingBlockKind : std::uint8_t {
  Workspace = 0,
  Package = 1,
  Module = 2,
  Directory = 3,
  Class = 4,
  File = 5,
};

std::string_view kind_name(BuildingBlockKind kind);

struct SourceLocation {
  std::string file;
  std::uint64_t line = 0;
  std::string statement;

  bool operator==(const SourceLocation&) const = default;
};

enum class ReferenceScope { SamePackage, CrossPackage, ExternalPackage };

using PackageNameSet = std::unordered_set<std::string>;

struct DependencyReference {
  std::string package;
  std::optional<std::string> module_path;
  std::string item;
  std::optional<SourceLocation> location;

  static DependencyReference make(std::string package,
                                  std::optional<std::string> module_path,
                                  std::string item);
  static DependencyReference external(std::string package, std::string item);
  // Returns the reference with `location` set, replacing any it had.
  static DependencyReference with_location(DependencyReference reference,
                                           SourceLocation location);

  // Package, module path and item; the location is not compared.
  bool operator==(const DependencyReference& other) const;

  ReferenceScope classify(std::string_view current_package,
                          const PackageNameSet& package_names) const;
};

// Hashes what reference equality compares (package, module path, item), so a
// scanner can keep the references it has seen in an unordered set.
struct DependencyReferenceHash {
  std::size_t operator()(const DependencyReference& reference) const;
};

// Whether `references` already holds a reference equal to `reference`.
bool contains_reference(const std::vector<DependencyReference>& references,
                        const DependencyReference& reference);

// Every "-" replaced by "_".
std::string normalized_name(std::string_view name);
// Equal, or equal once both are normalised.
bool names_match(std::string_view a, std::string_view b);

struct BuildingBlock {
  std::string name;
  std::string path;
  std::optional<std::uint64_t> loc;
  BuildingBlockKind kind = BuildingBlockKind::Module;
  Language language = Language::Rust;
  std::vector<DependencyReference> dependencies;
  std::vector<BuildingBlock> children;

  static BuildingBlock make(std::string name, BuildingBlockKind kind, Language language);
  static BuildingBlock with_path(std::string name, std::string path,
                                 BuildingBlockKind kind, Language language);

  bool operator==(const BuildingBlock&) const = default;
};

struct Workspace {
  std::vector<BuildingBlock> roots;

  // The first non-`Workspace` block on each path down from a root, depth first.
  std::vector<std::reference_wrapper<const BuildingBlock>> packages() const;
  // Each package name and its normalised form.
  PackageNameSet package_names() const;
  // The roots, when there are at least two and all are `Workspace` blocks with
  // an empty path (one group per language of a multi-language scan).
  std::optional<std::reference_wrapper<const std::vector<BuildingBlock>>> groups() const;

  bool operator==(const Workspace&) const = default;
};

// ---- the workspace document (written only) ----

enum class JsonStyle { Compact, Pretty };

// The JSON document of a workspace: {"roots": [...]}; every block with all
// seven keys, "loc" and "module_path" null when absent, "location" left out
// when absent. Compact has no white space; pretty indents by two spaces and
// ends without a newline. Text that is not valid UTF-8 is written with U+FFFD
// in place of each invalid sequence.
std::string workspace_document(const Workspace& workspace, JsonStyle style);

// The same records as JSON values in document key order, for documents that
// embed them (with the same replacement of invalid UTF-8).
nlohmann::ordered_json to_json(const Workspace& workspace);
nlohmann::ordered_json to_json(const BuildingBlock& block);
nlohmann::ordered_json to_json(const DependencyReference& reference);
nlohmann::ordered_json to_json(const SourceLocation& location);

// ---- reading a source location back (validation output) ----

// Object {"file", "line", "statement"} (all required) or the array
// [file, line, statement]; errors are the record reader's
// ("invalid length 2, expected struct SourceLocation with 3 elements").
serde::Result read_value(serde::Source& source, SourceLocation& out);

// A whole JSON text holding one source location.
std::expected<SourceLocation, serde::ReadError> read_source_location(std::string_view json);

}  // namespace vireloom
