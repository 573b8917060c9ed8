#include "scanner/detection.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/file_read.h"
#include "core/log.h"
#include "core/text.h"
#include "scanner/performance/link_guard.h"
#include "scanner/performance/presence.h"
#include "scanner/python/module_scanner.h"

namespace vireloom::scanner {

namespace fs = std::filesystem;

namespace {

using Entry = DirectoryIndex::Entry;

std::string displayed(const fs::path& path) { return text::lossy_utf8(path.native()); }

// The tests of one detection over the scan's listings. A link whose target
// lies outside the boundary is absent here; the walks that enter directories
// report it.
class Probe {
 public:
  Probe(const DirectoryIndex& index, const std::optional<fs::path>& boundary)
      : index_(index), boundary_(boundary) {}

  // The listing without the links that lead out; an unreadable listing reads
  // as empty: these tests count it as not found.
  const std::vector<const Entry*>& entries(const fs::path& directory) {
    auto [it, inserted] = kept_.try_emplace(directory.native());
    if (inserted) {
      const DirectoryIndex::Result& listing = index_.listing(directory);
      if (listing) {
        for (const Entry& entry : listing->entries) {
          if (entry.is_symlink &&
              !link_guard::resolves_within(directory / entry.name, boundary_)) {
            continue;
          }
          it->second.push_back(&entry);
        }
      }
    }
    return it->second;
  }

  // The tests of one directory ask for its subdirectories several times.
  const std::vector<fs::path>& subdirectories(const fs::path& directory) {
    auto [it, inserted] = subdirectories_.try_emplace(directory.native());
    if (inserted) {
      for (const Entry* entry : entries(directory)) {
        if (entry->type == walk::EntryType::Directory) {
          it->second.push_back(directory / entry->name);
        }
      }
    }
    return it->second;
  }

  // Exists, following links that stay inside the boundary; anything
  // unreadable counts as absent. `relative` may hold several components,
  // each of which may be a link. Answered from the listings read so far when
  // they hold every component as a plain entry; otherwise from the file
  // system.
  bool exists(const fs::path& directory, std::string_view relative) {
    if (!boundary_) return exists_on_disk(directory, relative);
    const std::optional<PathKind> listed = Presence(&index_).listed(directory, relative);
    if (!listed) return exists_on_disk(directory, relative);
    return *listed != PathKind::Absent;
  }

  bool any_exists(const fs::path& directory, std::initializer_list<std::string_view> names) {
    return std::ranges::any_of(names,
                               [&](std::string_view name) { return exists(directory, name); });
  }

  bool exists_on_disk(const fs::path& directory, std::string_view relative) const {
    const fs::path path = directory / relative;
    std::error_code ec;
    if (!fs::exists(path, ec)) return false;
    const bool single = relative.find('/') == std::string_view::npos;
    if (single && !fs::is_symlink(path, ec)) return true;
    return link_guard::resolves_within(path, boundary_);
  }

  const DirectoryIndex& index() const { return index_; }

 private:
  const DirectoryIndex& index_;
  const std::optional<fs::path>& boundary_;
  std::unordered_map<std::string, std::vector<const Entry*>> kept_;
  std::unordered_map<std::string, std::vector<fs::path>> subdirectories_;
};

bool any_subdirectory_holds(Probe& probe, const fs::path& directory, std::string_view relative) {
  return std::ranges::any_of(probe.subdirectories(directory),
                             [&](const fs::path& sub) { return probe.exists(sub, relative); });
}

bool lists_extension(Probe& probe, const fs::path& directory,
                     std::initializer_list<std::string_view> wanted) {
  return std::ranges::any_of(probe.entries(directory), [&](const Entry* entry) {
    std::optional<std::string_view> extension = name_extension(entry->name);
    return extension && std::ranges::find(wanted, *extension) != wanted.end();
  });
}

// "requirements.txt" and "Pipfile" also list the tools of projects in other
// languages (a documentation builder, say): they mark Python only where
// Python sources lie at or below them.
bool python_indicators(Probe& probe, const fs::path& directory) {
  return probe.any_exists(directory, {"pyproject.toml", "setup.py", "setup.cfg"}) ||
         any_subdirectory_holds(probe, directory, "__init__.py") ||
         (probe.any_exists(directory, {"requirements.txt", "Pipfile"}) &&
          python::module_scanner::dir_contains_python(directory, &probe.index()));
}

bool go_indicators(Probe& probe, const fs::path& directory) {
  return probe.any_exists(directory, {"go.mod", "go.work"}) ||
         any_subdirectory_holds(probe, directory, "go.mod");
}

bool csharp_indicators(Probe& probe, const fs::path& directory) {
  if (lists_extension(probe, directory, {"sln", "slnx", "csproj"})) return true;
  return std::ranges::any_of(probe.subdirectories(directory), [&](const fs::path& sub) {
    return lists_extension(probe, sub, {"csproj"});
  });
}

bool dart_indicators(Probe& probe, const fs::path& directory) {
  if (probe.exists(directory, "pubspec.yaml")) return true;
  return std::ranges::any_of(probe.subdirectories(directory), [&](const fs::path& sub) {
    return probe.exists(sub, "pubspec.yaml") || any_subdirectory_holds(probe, sub, "pubspec.yaml");
  });
}

// Whether a file with the extension lies at or below `folder`, links to
// folders not entered; the first one found ends the search.
bool holds_file_with_extension(Probe& probe, const fs::path& folder, std::string_view wanted) {
  for (const Entry* entry : probe.entries(folder)) {
    if (entry->type == walk::EntryType::Directory) {
      if (!entry->is_symlink && holds_file_with_extension(probe, folder / entry->name, wanted)) {
        return true;
      }
    } else if (name_extension(entry->name) == wanted) {
      return true;
    }
  }
  return false;
}

// Whether a "src/main/java" folder holds Kotlin files and no Java file.
bool kotlin_only(Probe& probe, const fs::path& java_folder) {
  return !holds_file_with_extension(probe, java_folder, "java") &&
         holds_file_with_extension(probe, java_folder, "kt");
}

// Whether a module folder holds the language's sources. Kotlin files may
// stand in "src/main/java" too, where the Kotlin Gradle plugin compiles them;
// such a folder with no Java file in it holds no Java sources.
bool holds_jvm_sources(Probe& probe, const fs::path& module, Language language, bool through_link) {
  const auto exists = [&](std::string_view relative) {
    // Through a link, every component is resolved, the link's own included.
    return through_link ? probe.exists_on_disk(module, relative) : probe.exists(module, relative);
  };
  const fs::path java_folder = module / "src/main/java";
  if (language == Language::Kotlin) {
    return exists("src/main/kotlin") ||
           (exists("src/main/java") && holds_file_with_extension(probe, java_folder, "kt"));
  }
  if (!exists("src/main/java")) return false;
  return !kotlin_only(probe, java_folder);
}

// Java and Kotlin: a build marker, and the sources in D or in one of its
// immediate subdirectories. Unlike the other tests, an unreadable listing of
// D is an error here.
std::expected<bool, std::error_code> jvm_indicators(Probe& probe, const fs::path& directory,
                                                    Language language) {
  if (!probe.any_exists(directory, {"settings.gradle.kts", "settings.gradle", "build.gradle.kts",
                                    "build.gradle", "gradlew", "pom.xml"})) {
    return false;
  }
  if (holds_jvm_sources(probe, directory, language, false)) return true;
  const DirectoryIndex::Result& listing = probe.index().listing(directory);
  if (!listing) return std::unexpected(listing.error());
  // An entry whose type cannot be read (a broken link) is no subdirectory.
  // Checked in the operating system's order: the first hit ends the test.
  for (std::uint32_t at : listing->listing_order) {
    const Entry& entry = listing->entries[at];
    if (entry.type != walk::EntryType::Directory) continue;
    if (holds_jvm_sources(probe, directory / entry.name, language, entry.is_symlink)) return true;
  }
  return false;
}

constexpr std::array<std::string_view, kAllLanguages.size()> kDetectedTexts = {
    "Rust language detected",   "JavaScript/TypeScript language detected",
    "PHP language detected",    "Python language detected",
    "Kotlin language detected", "Java language detected",
    "Go language detected",     "C# language detected",
    "Dart language detected"};

std::expected<bool, std::error_code> detected_in(const fs::path& directory, Language language,
                                                 Probe& probe) {
  switch (language) {
    case Language::Rust: return probe.any_exists(directory, {"Cargo.toml", "Cargo.lock"});
    case Language::JavaScript:
      return probe.any_exists(directory,
                              {"package.json", "yarn.lock", "package-lock.json", "pnpm-lock.yaml"});
    case Language::Php: return probe.any_exists(directory, {"composer.json", "composer.lock"});
    case Language::Python: return python_indicators(probe, directory);
    case Language::Kotlin: return jvm_indicators(probe, directory, Language::Kotlin);
    case Language::Java: return jvm_indicators(probe, directory, Language::Java);
    case Language::Go: return go_indicators(probe, directory);
    case Language::CSharp: return csharp_indicators(probe, directory);
    case Language::Dart: return dart_indicators(probe, directory);
  }
  return false;
}

std::expected<bool, std::error_code> scannable_within(const fs::path& directory, Language language,
                                                      const DirectoryIndex& index,
                                                      const std::optional<fs::path>& boundary) {
  Probe probe(index, boundary);
  switch (language) {
    case Language::Rust: return probe.exists(directory, "Cargo.toml");
    case Language::JavaScript: return probe.exists(directory, "package.json");
    case Language::Php: return probe.exists(directory, "composer.json");
    default: return detected_in(directory, language, probe);
  }
}

std::expected<std::vector<Language>, ScannerFactoryError> root_languages_within(
    const fs::path& directory, const DirectoryIndex& index,
    const std::optional<fs::path>& boundary) {
  log::debug("Detecting languages in workspace: {}", displayed(directory));
  Probe probe(index, boundary);
  // The C# test reads the directory's listing and, unless a solution or
  // project file shows up there, every subdirectory's: read them first, so
  // the presence tests of the other languages answer from them.
  if (!lists_extension(probe, directory, {"sln", "slnx", "csproj"})) {
    for (const fs::path& sub : probe.subdirectories(directory)) probe.entries(sub);
  }
  std::vector<Language> languages;
  for (Language language : kAllLanguages) {
    auto detected = detected_in(directory, language, probe);
    if (!detected) return std::unexpected(ScannerFactoryError::io_error(detected.error()));
    if (*detected) {
      log::debug("{}", kDetectedTexts[static_cast<std::size_t>(language)]);
      languages.push_back(language);
    }
  }
  return languages;
}

std::string language_list(const std::vector<Language>& languages) {
  std::vector<std::string_view> names;
  names.reserve(languages.size());
  for (Language language : languages) names.push_back(diagnostic_name(language));
  return fmt::format("[{}]", fmt::join(names, ", "));
}

// The subdirectories a search below the root enters, in name order: links to
// directories outside the boundary are skipped with a WARN.
std::vector<fs::path> subdirectories_within(const fs::path& directory, const DirectoryIndex& index,
                                            const std::optional<fs::path>& boundary) {
  std::vector<fs::path> subdirectories;
  const DirectoryIndex::Result& listing = index.listing(directory);
  if (!listing) return subdirectories;
  for (const Entry& entry : listing->entries) {
    if (entry.type != walk::EntryType::Directory) continue;
    fs::path path = directory / entry.name;
    if (link_guard::skip_outside_link(path, entry.is_symlink, boundary)) continue;
    subdirectories.push_back(std::move(path));
  }
  return subdirectories;
}

// The nested-language walk with its own link-cycle guard: a link back to an
// ancestor is not entered again. Links that lead out of the root are left to
// the nested-root search to report.
std::expected<void, ScannerFactoryError> detect_nested(const fs::path& directory,
                                                       const fs::path& root,
                                                       std::vector<Language>& languages,
                                                       const walk::DescentGuard& guard,
                                                       const DirectoryIndex& index,
                                                       const std::optional<fs::path>& boundary) {
  Probe probe(index, boundary);
  for (const fs::path& sub : probe.subdirectories(directory)) {
    if (should_exclude_path(sub, root, std::nullopt)) continue;
    std::optional<walk::DescentGuard> inner = guard.enter(sub);
    if (!inner) continue;
    auto found = root_languages_within(sub, index, boundary);
    if (!found) return std::unexpected(found.error());
    if (!found->empty()) {
      for (Language language : *found) {
        if (std::ranges::find(languages, language) == languages.end()) {
          languages.push_back(language);
        }
      }
      continue;
    }
    auto deeper = detect_nested(sub, root, languages, *inner, index, boundary);
    if (!deeper) return deeper;
  }
  return {};
}

void walk_for_roots(const fs::path& directory, const fs::path& root, Language language,
                    const std::optional<std::vector<std::string>>& patterns,
                    std::vector<fs::path>& roots, const walk::DescentGuard& guard,
                    const DirectoryIndex& index, const std::optional<fs::path>& boundary) {
  for (const fs::path& sub : subdirectories_within(directory, index, boundary)) {
    if (should_exclude_path(sub, root, patterns)) continue;
    std::optional<walk::DescentGuard> inner = guard.enter(sub);
    if (!inner) continue;
    auto scannable = scannable_within(sub, language, index, boundary);
    if (scannable && *scannable) {
      roots.push_back(sub);
      continue;
    }
    walk_for_roots(sub, root, language, patterns, roots, *inner, index, boundary);
  }
}

walk::DescentGuard guard_at(const fs::path& directory) {
  walk::DescentGuard guard;
  if (auto entered = guard.enter(directory)) return *entered;
  return guard;
}

}  // namespace

// ---------------------------------------------------------------------------
// Errors.

ScannerFactoryError ScannerFactoryError::unsupported_workspace(const fs::path& root) {
  return {Kind::UnsupportedWorkspace, displayed(root), {}};
}

ScannerFactoryError ScannerFactoryError::io_error(std::error_code cause) {
  return {Kind::IoError, file_read::os_message(cause), cause};
}

std::string ScannerFactoryError::message() const {
  if (kind == Kind::IoError) return fmt::format("I/O error during detection: {}", detail);
  return fmt::format("No supported language detected in workspace: {}", detail);
}

std::string ScannerFactoryError::debug() const {
  if (kind == Kind::IoError) return fmt::format("IoError({})", detail);
  return fmt::format("UnsupportedWorkspace(\"{}\")", detail);
}

// ---------------------------------------------------------------------------
// Detection.

namespace detection {

bool holds_kotlin_only_java_folder(const fs::path& module, const DirectoryIndex& index,
                                   const std::optional<fs::path>& boundary) {
  Probe probe(index, boundary);
  return probe.exists(module, "src/main/java") && kotlin_only(probe, module / "src/main/java");
}

bool holds_no_java_beside_kotlin(const fs::path& module, const DirectoryIndex& index,
                                 const std::optional<fs::path>& boundary) {
  if (!holds_kotlin_only_java_folder(module, index, boundary)) return false;
  Probe probe(index, boundary);
  return !holds_file_with_extension(probe, module / "src/test/java", "java");
}

bool has_python_indicators(const fs::path& directory, const DirectoryIndex& index) {
  const std::optional<fs::path> boundary = link_guard::resolved_root(directory);
  Probe probe(index, boundary);
  return python_indicators(probe, directory);
}

std::expected<bool, std::error_code> has_java_indicators(const fs::path& directory,
                                                         const DirectoryIndex& index) {
  const std::optional<fs::path> boundary = link_guard::resolved_root(directory);
  Probe probe(index, boundary);
  return jvm_indicators(probe, directory, Language::Java);
}

std::expected<bool, std::error_code> has_kotlin_indicators(const fs::path& directory,
                                                           const DirectoryIndex& index) {
  const std::optional<fs::path> boundary = link_guard::resolved_root(directory);
  Probe probe(index, boundary);
  return jvm_indicators(probe, directory, Language::Kotlin);
}

bool has_go_indicators(const fs::path& directory, const DirectoryIndex& index) {
  const std::optional<fs::path> boundary = link_guard::resolved_root(directory);
  Probe probe(index, boundary);
  return go_indicators(probe, directory);
}

bool has_csharp_indicators(const fs::path& directory, const DirectoryIndex& index) {
  const std::optional<fs::path> boundary = link_guard::resolved_root(directory);
  Probe probe(index, boundary);
  return csharp_indicators(probe, directory);
}

bool has_dart_indicators(const fs::path& directory, const DirectoryIndex& index) {
  const std::optional<fs::path> boundary = link_guard::resolved_root(directory);
  Probe probe(index, boundary);
  return dart_indicators(probe, directory);
}

std::expected<bool, std::error_code> has_scannable_root(const fs::path& directory,
                                                        Language language,
                                                        const DirectoryIndex& index) {
  return scannable_within(directory, language, index, link_guard::resolved_root(directory));
}

std::expected<std::vector<Language>, ScannerFactoryError> detect_root_languages(
    const fs::path& directory, const DirectoryIndex& index) {
  return root_languages_within(directory, index, link_guard::resolved_root(directory));
}

std::expected<void, ScannerFactoryError> detect_nested_languages(const fs::path& directory,
                                                                 const fs::path& root,
                                                                 std::vector<Language>& languages,
                                                                 const DirectoryIndex& index) {
  return detect_nested(directory, root, languages, guard_at(directory), index,
                       link_guard::resolved_root(root));
}

std::expected<std::vector<Language>, ScannerFactoryError> detect_available_languages(
    const fs::path& root, const DirectoryIndex& index) {
  auto languages = detect_root_languages(root, index);
  if (!languages) return languages;
  auto nested = detect_nested_languages(root, root, *languages, index);
  if (!nested) return std::unexpected(nested.error());
  if (languages->empty()) {
    log::debug("No supported languages detected");
  } else {
    log::info("Detected languages: {}", language_list(*languages));
  }
  return languages;
}

void walk_for_workspace_roots(const fs::path& directory, const fs::path& root, Language language,
                              const std::optional<std::vector<std::string>>& patterns,
                              std::vector<fs::path>& roots, const DirectoryIndex& index) {
  walk_for_roots(directory, root, language, patterns, roots, guard_at(directory), index,
                 link_guard::resolved_root(root));
}

}  // namespace detection
}  // namespace vireloom::scanner
