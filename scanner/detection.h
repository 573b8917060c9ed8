#pragma once
// Language detection and the search for workspace roots below a directory,
// read through one scan's `DirectoryIndex`: the marker tests of a directory
// look at its listing and its subdirectories' listings, and the nested walks
// visit the same directories again, so each listing is read once per scan.
// A presence test answers from a listing already read and otherwise asks the
// file system for that one path, never listing a directory only to test it.
//
// Links: a link whose target lies outside the boundary (the scanned root,
// resolved) counts as absent for the marker tests; the nested-root search
// reports it with a WARN line. Each walk keeps its own link-cycle guard.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/language.h"
#include "scanner/contract.h"
#include "scanner/performance/directory_index.h"

namespace vireloom::scanner {

// The dispatcher's own failures, each with one fixed message.
struct ScannerFactoryError {
  enum class Kind { UnsupportedWorkspace, IoError };

  Kind kind = Kind::UnsupportedWorkspace;
  // The scanned directory as displayed, or the operating system's error text.
  std::string detail;
  // The I/O error behind an `IoError`.
  std::error_code cause;

  static ScannerFactoryError unsupported_workspace(const std::filesystem::path& root);
  static ScannerFactoryError io_error(std::error_code cause);

  // "No supported language detected in workspace: {}" or
  // "I/O error during detection: {}".
  std::string message() const;
  // The case name with its value in parentheses, e.g. UnsupportedWorkspace("x").
  std::string debug() const;
  ScanError to_scan_error() const { return ScanError{message()}; }

  bool operator==(const ScannerFactoryError&) const = default;
};

namespace detection {

// The languages whose markers `directory` holds, in `Language` order.
std::expected<std::vector<Language>, ScannerFactoryError> detect_root_languages(
    const std::filesystem::path& directory, const DirectoryIndex& index);

// Appends the languages found below `directory` (not below a directory that
// has languages of its own, not into excluded directories), in the order a
// depth-first walk over sorted names first meets them.
std::expected<void, ScannerFactoryError> detect_nested_languages(
    const std::filesystem::path& directory, const std::filesystem::path& root,
    std::vector<Language>& languages, const DirectoryIndex& index);

// The root's own languages, then the nested ones; logs the result.
std::expected<std::vector<Language>, ScannerFactoryError> detect_available_languages(
    const std::filesystem::path& root, const DirectoryIndex& index);

// Whether the language's scanner can take the directory as it is.
std::expected<bool, std::error_code> has_scannable_root(const std::filesystem::path& directory,
                                                        Language language,
                                                        const DirectoryIndex& index);

// Whether a module folder's "src/main/java" holds Kotlin files and no Java
// file: the Kotlin Gradle plugin compiles Kotlin there too, and such a
// folder holds no Java module's sources. Links leading out of `boundary` are
// not followed.
bool holds_kotlin_only_java_folder(const std::filesystem::path& module,
                                   const DirectoryIndex& index,
                                   const std::optional<std::filesystem::path>& boundary);

// Whether a module folder is no Java project: its "src/main/java" holds
// Kotlin files and no Java file, and its "src/test/java" no Java file either.
// Java tests alone make a Java project: Gradle compiles them with javac
// against the Kotlin main sources.
bool holds_no_java_beside_kotlin(const std::filesystem::path& module, const DirectoryIndex& index,
                                 const std::optional<std::filesystem::path>& boundary);

bool has_python_indicators(const std::filesystem::path& directory, const DirectoryIndex& index);
std::expected<bool, std::error_code> has_java_indicators(const std::filesystem::path& directory,
                                                         const DirectoryIndex& index);
std::expected<bool, std::error_code> has_kotlin_indicators(const std::filesystem::path& directory,
                                                           const DirectoryIndex& index);
bool has_go_indicators(const std::filesystem::path& directory, const DirectoryIndex& index);
bool has_csharp_indicators(const std::filesystem::path& directory, const DirectoryIndex& index);
bool has_dart_indicators(const std::filesystem::path& directory, const DirectoryIndex& index);

// Appends the scannable roots of `language` below `directory` (not below a
// root once found, not into excluded directories), depth first over sorted
// names.
void walk_for_workspace_roots(const std::filesystem::path& directory,
                              const std::filesystem::path& root, Language language,
                              const std::optional<std::vector<std::string>>& patterns,
                              std::vector<std::filesystem::path>& roots,
                              const DirectoryIndex& index);

}  // namespace detection
}  // namespace vireloom::scanner
