#pragma once
// The scan dispatcher: has the languages of a directory detected
// (scanner/detection.h), hands it (or the workspace roots found below it) to
// the language scanners through the `Scanner` contract, and assembles one
// `Workspace`. Each top-level scan reads the tree through one
// `DirectoryIndex`, made here unless the caller's configuration brings one.

#include <array>
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/language.h"
#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/detection.h"
#include "scanner/performance/walk.h"

namespace vireloom::scanner {

// One scanner per `Language`, indexed by the language's value.
using ScannerTable = std::array<const Scanner*, kAllLanguages.size()>;

// The program's own scanners.
const ScannerTable& default_scanner_table();

class ScannerFactory {
 public:
  ScannerFactory() = delete;

  // Every detected language; several become one `Workspace`-kind group per
  // language that scanned successfully.
  static ScanResult<Workspace> scan_workspace(const std::filesystem::path& root,
                                              const ScanConfig& config);
  static ScanResult<Workspace> scan_workspace(const std::filesystem::path& root,
                                              const ScanConfig& config, const ScannerTable& table);

  // One language: the directory itself when it is a root of that language,
  // else every root of the language found below it.
  static ScanResult<Workspace> scan_workspace_with_language(const std::filesystem::path& root,
                                                            Language language,
                                                            const ScanConfig& config);
  static ScanResult<Workspace> scan_workspace_with_language(const std::filesystem::path& root,
                                                            Language language,
                                                            const ScanConfig& config,
                                                            const ScannerTable& table);

  // Detection (see scanner/detection.h), each call reading the file system
  // afresh. The list is in `Language` order for one directory; nested
  // languages follow in the order a depth-first walk over sorted names first
  // meets them.
  static std::expected<std::vector<Language>, ScannerFactoryError> detect_root_languages(
      const std::filesystem::path& directory);
  static std::expected<void, ScannerFactoryError> detect_nested_languages(
      const std::filesystem::path& directory, const std::filesystem::path& root,
      std::vector<Language>& languages);
  static std::expected<std::vector<Language>, ScannerFactoryError> detect_available_languages(
      const std::filesystem::path& root);

  // Whether the language's scanner can take the directory as it is.
  static std::expected<bool, std::error_code> has_scannable_root(
      const std::filesystem::path& directory, Language language);

  static bool has_python_indicators(const std::filesystem::path& directory);
  static std::expected<bool, std::error_code> has_java_indicators(
      const std::filesystem::path& directory);
  static std::expected<bool, std::error_code> has_kotlin_indicators(
      const std::filesystem::path& directory);
  static bool has_go_indicators(const std::filesystem::path& directory);
  static bool has_csharp_indicators(const std::filesystem::path& directory);
  static bool has_dart_indicators(const std::filesystem::path& directory);

  // Appends the scannable roots of `language` below `directory` (not below a
  // root once found, not into excluded directories), depth first over sorted
  // names.
  static void walk_for_workspace_roots(const std::filesystem::path& directory,
                                       const std::filesystem::path& root, Language language,
                                       const std::optional<std::vector<std::string>>& patterns,
                                       std::vector<std::filesystem::path>& roots);
};

// The immediate subdirectories, links to directories included, sorted by name.
using walk::sorted_subdirectories;

// Puts `prefix` before every relative block path of the tree ("" becomes the
// prefix itself); absolute paths stay.
void prefix_block_paths(BuildingBlock& block, std::string_view prefix);

// For a workspace scanned from a nested root whose relative path is `prefix`:
// location files that the scanner recorded relative to the nested root (a
// relative file that does not lie under `nested_root`) get `prefix` put before
// them, so that files of different nested roots stay apart. Files recorded
// under the nested root's own path are left for `relativize_block`.
void prefix_location_files(BuildingBlock& block, std::string_view prefix,
                           const std::filesystem::path& nested_root);

// Takes `base` (the root's parent) off the front of every location file that
// lies below `root` itself and turns "\" into "/"; block paths are not touched.
// Files are tested against the root, not only its parent, because the
// JavaScript scanner records files relative to the root: with the root "a/b",
// its file "a/src/x.ts" lies below the parent "a" but must stay as it is.
void relativize_block(BuildingBlock& block, const std::filesystem::path& root,
                      const std::filesystem::path& base);

// Removes every reference that names no package of `package_names`; a package
// block names the current package for itself and its descendants, a
// `Workspace` block starts afresh.
void prune_external_references(BuildingBlock& block,
                               const std::optional<std::string>& current_package,
                               const PackageNameSet& package_names);

// The directory a scan's location files are made relative to: the root's
// parent by path components ("" for "." or a one-component relative root, the
// root itself when it has no parent, as "/").
std::filesystem::path location_base(const std::filesystem::path& root);

// A duration as "1.50s", "12.35ms", "950.00µs" or "100.00ns".
std::string format_elapsed(std::chrono::nanoseconds elapsed);

}  // namespace vireloom::scanner
