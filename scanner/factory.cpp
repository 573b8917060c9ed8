#include "scanner/factory.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "config_io/file_io.h"
#include "core/log.h"
#include "core/text.h"
#include "scanner/link_guard.h"
#include "scanner/csharp/scanner.h"
#include "scanner/dart/scanner.h"
#include "scanner/go/scanner.h"
#include "scanner/java/scanner.h"
#include "scanner/javascript/scanner.h"
#include "scanner/kotlin/scanner.h"
#include "scanner/php/scanner.h"
#include "scanner/python/scanner.h"
#include "scanner/rust/scanner.h"

namespace vireloom::scanner {

namespace fs = std::filesystem;

namespace {

std::string displayed(const fs::path& path) { return text::lossy_utf8(path.native()); }

// The listings and presence tests one detection reads, each listing read
// once: the tests of one directory look at the same listing and the same
// subdirectories several times over, and detection visits every directory of
// a repository. A link whose target lies outside the boundary (the scanned
// root) is absent here; the walks that enter directories report it.
class ListingCache {
 public:
  explicit ListingCache(std::optional<fs::path> resolved_boundary)
      : boundary_(std::move(resolved_boundary)) {}

  // An unreadable listing reads as empty: these tests count it as not found.
  const std::vector<walk::DirEntry>& entries(const fs::path& directory) {
    auto [it, inserted] = listings_.try_emplace(directory.native());
    if (inserted) {
      it->second = walk::list_directory(directory, walk::Order::ByName)
                       .value_or(std::vector<walk::DirEntry>{});
      std::erase_if(it->second, [&](const walk::DirEntry& entry) {
        return entry.is_symlink && !link_guard::resolves_within(entry.path, boundary_);
      });
    }
    return it->second;
  }

  std::vector<fs::path> subdirectories(const fs::path& directory) {
    std::vector<fs::path> out;
    for (const walk::DirEntry& entry : entries(directory)) {
      if (entry.type == walk::EntryType::Directory) out.push_back(entry.path);
    }
    return out;
  }

  // Exists, following links that stay inside the boundary; anything
  // unreadable counts as absent. `relative` may hold several components,
  // each of which may be a link.
  bool exists(const fs::path& directory, std::string_view relative) {
    const fs::path path = directory / relative;
    std::error_code ec;
    if (!fs::exists(path, ec)) return false;
    const bool single = relative.find('/') == std::string_view::npos;
    if (single && !fs::is_symlink(path, ec)) return true;
    return link_guard::resolves_within(path, boundary_);
  }

  bool any_exists(const fs::path& directory, std::initializer_list<std::string_view> names) {
    return std::ranges::any_of(names,
                               [&](std::string_view name) { return exists(directory, name); });
  }

 private:
  std::optional<fs::path> boundary_;
  std::unordered_map<std::string, std::vector<walk::DirEntry>> listings_;
};

bool any_subdirectory_holds(ListingCache& cache, const fs::path& directory,
                            std::string_view relative) {
  return std::ranges::any_of(cache.subdirectories(directory),
                             [&](const fs::path& sub) { return cache.exists(sub, relative); });
}

bool lists_extension(ListingCache& cache, const fs::path& directory,
                     std::initializer_list<std::string_view> wanted) {
  return std::ranges::any_of(cache.entries(directory), [&](const walk::DirEntry& entry) {
    std::optional<std::string_view> extension = name_extension(entry.name);
    return extension && std::ranges::find(wanted, *extension) != wanted.end();
  });
}

bool python_indicators(ListingCache& cache, const fs::path& directory) {
  return cache.any_exists(directory, {"pyproject.toml", "setup.py", "setup.cfg",
                                      "requirements.txt", "Pipfile"}) ||
         any_subdirectory_holds(cache, directory, "__init__.py");
}

bool go_indicators(ListingCache& cache, const fs::path& directory) {
  return cache.any_exists(directory, {"go.mod", "go.work"}) ||
         any_subdirectory_holds(cache, directory, "go.mod");
}

bool csharp_indicators(ListingCache& cache, const fs::path& directory) {
  if (lists_extension(cache, directory, {"sln", "slnx", "csproj"})) return true;
  return std::ranges::any_of(cache.subdirectories(directory), [&](const fs::path& sub) {
    return lists_extension(cache, sub, {"csproj"});
  });
}

bool dart_indicators(ListingCache& cache, const fs::path& directory) {
  if (cache.exists(directory, "pubspec.yaml")) return true;
  return std::ranges::any_of(cache.subdirectories(directory), [&](const fs::path& sub) {
    return cache.exists(sub, "pubspec.yaml") || any_subdirectory_holds(cache, sub, "pubspec.yaml");
  });
}

// Java and Kotlin: a build marker, and the source directory in D or in one of
// its immediate subdirectories. Unlike the other tests, an unreadable listing
// is an error here.
std::expected<bool, std::error_code> jvm_indicators(ListingCache& cache, const fs::path& directory,
                                                    std::string_view source_directory) {
  if (!cache.any_exists(directory, {"settings.gradle.kts", "settings.gradle", "build.gradle.kts",
                                    "build.gradle", "gradlew", "pom.xml"})) {
    return false;
  }
  if (cache.exists(directory, source_directory)) return true;
  std::error_code ec;
  fs::directory_iterator it(directory, ec);
  if (ec) return std::unexpected(ec);
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(ec);
    // An entry whose type cannot be read (a broken link) is no subdirectory.
    std::error_code type_ec;
    const bool is_directory = it->is_directory(type_ec);
    // `exists` resolves every component, the subdirectory's own link included.
    if (!type_ec && is_directory && cache.exists(it->path(), source_directory)) return true;
  }
  if (ec) return std::unexpected(ec);
  return false;
}

constexpr std::array<std::string_view, kAllLanguages.size()> kDetectedTexts = {
    "Rust language detected",   "JavaScript/TypeScript language detected",
    "PHP language detected",    "Python language detected",
    "Kotlin language detected", "Java language detected",
    "Go language detected",     "C# language detected",
    "Dart language detected"};

std::expected<bool, std::error_code> detected_in(const fs::path& directory, Language language,
                                                 ListingCache& cache) {
  switch (language) {
    case Language::Rust: return cache.any_exists(directory, {"Cargo.toml", "Cargo.lock"});
    case Language::JavaScript:
      return cache.any_exists(directory,
                              {"package.json", "yarn.lock", "package-lock.json", "pnpm-lock.yaml"});
    case Language::Php: return cache.any_exists(directory, {"composer.json", "composer.lock"});
    case Language::Python: return python_indicators(cache, directory);
    case Language::Kotlin: return jvm_indicators(cache, directory, "src/main/kotlin");
    case Language::Java: return jvm_indicators(cache, directory, "src/main/java");
    case Language::Go: return go_indicators(cache, directory);
    case Language::CSharp: return csharp_indicators(cache, directory);
    case Language::Dart: return dart_indicators(cache, directory);
  }
  return false;
}

std::expected<bool, std::error_code> scannable_within(const fs::path& directory, Language language,
                                                      const std::optional<fs::path>& boundary) {
  ListingCache cache(boundary);
  switch (language) {
    case Language::Rust: return cache.exists(directory, "Cargo.toml");
    case Language::JavaScript: return cache.exists(directory, "package.json");
    case Language::Php: return cache.exists(directory, "composer.json");
    default: return detected_in(directory, language, cache);
  }
}

std::expected<std::vector<Language>, ScannerFactoryError> root_languages_within(
    const fs::path& directory, const std::optional<fs::path>& boundary) {
  log::debug("Detecting languages in workspace: {}", displayed(directory));
  std::vector<Language> languages;
  ListingCache cache(boundary);
  for (Language language : kAllLanguages) {
    auto detected = detected_in(directory, language, cache);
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
std::vector<fs::path> subdirectories_within(const fs::path& directory,
                                            const std::optional<fs::path>& boundary) {
  std::vector<fs::path> subdirectories;
  auto listing = walk::list_directory(directory, walk::Order::ByName);
  if (!listing) return subdirectories;
  for (walk::DirEntry& entry : *listing) {
    if (entry.type != walk::EntryType::Directory) continue;
    if (link_guard::skip_outside_link(entry.path, entry.is_symlink, boundary)) continue;
    subdirectories.push_back(std::move(entry.path));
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
                                                       const std::optional<fs::path>& boundary) {
  ListingCache listing(boundary);
  for (const fs::path& sub : listing.subdirectories(directory)) {
    if (should_exclude_path(sub, root, std::nullopt)) continue;
    std::optional<walk::DescentGuard> inner = guard.enter(sub);
    if (!inner) continue;
    auto found = root_languages_within(sub, boundary);
    if (!found) return std::unexpected(found.error());
    if (!found->empty()) {
      for (Language language : *found) {
        if (std::ranges::find(languages, language) == languages.end()) {
          languages.push_back(language);
        }
      }
      continue;
    }
    auto deeper = detect_nested(sub, root, languages, *inner, boundary);
    if (!deeper) return deeper;
  }
  return {};
}

void walk_for_roots(const fs::path& directory, const fs::path& root, Language language,
                    const std::optional<std::vector<std::string>>& patterns,
                    std::vector<fs::path>& roots, const walk::DescentGuard& guard,
                    const std::optional<fs::path>& boundary) {
  for (const fs::path& sub : subdirectories_within(directory, boundary)) {
    if (should_exclude_path(sub, root, patterns)) continue;
    std::optional<walk::DescentGuard> inner = guard.enter(sub);
    if (!inner) continue;
    auto scannable = scannable_within(sub, language, boundary);
    if (scannable && *scannable) {
      roots.push_back(sub);
      continue;
    }
    walk_for_roots(sub, root, language, patterns, roots, *inner, boundary);
  }
}

walk::DescentGuard guard_at(const fs::path& directory) {
  walk::DescentGuard guard;
  if (auto entered = guard.enter(directory)) return *entered;
  return guard;
}

// The nested root's path below the scanned root, as model text.
std::string relative_text(const fs::path& nested_root, const fs::path& root) {
  std::optional<fs::path> rest = strip_path_prefix(nested_root, root);
  std::string relative = text::lossy_utf8(rest ? rest->native() : nested_root.native());
  std::ranges::replace(relative, '\\', '/');
  return relative;
}

std::string last_segment(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  return std::string(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
}

BuildingBlock nested_workspace_block(const std::string& relative, Language language,
                                     std::vector<BuildingBlock> children) {
  BuildingBlock block =
      BuildingBlock::make(last_segment(relative), BuildingBlockKind::Workspace, language);
  block.path = relative;
  std::uint64_t total = 0;
  for (const BuildingBlock& child : children) total += child.loc.value_or(0);
  block.loc = total;
  block.children = std::move(children);
  return block;
}

ScanResult<Workspace> scan_nested_workspaces(const fs::path& root, Language language,
                                             const ScanConfig& config, const Scanner& scanner) {
  std::vector<fs::path> nested_roots;
  ScannerFactory::walk_for_workspace_roots(root, root, language, config.ignore_paths,
                                           nested_roots);
  if (nested_roots.empty()) {
    return std::unexpected(ScannerFactoryError::unsupported_workspace(root).to_scan_error());
  }
  log::info("Found {} nested {} workspaces under {}", nested_roots.size(),
            display_name(language), displayed(root));

  ScanConfig nested_config = config;
  nested_config.nested_scan = true;
  // A nested root may link to a sibling inside the scanned root.
  if (!nested_config.link_boundary) nested_config.link_boundary = root;
  Workspace combined;
  for (const fs::path& nested_root : nested_roots) {
    ScanResult<Workspace> nested = scanner.scan_workspace(nested_root, nested_config);
    if (!nested) return std::unexpected(std::move(nested.error()));
    const std::string relative = relative_text(nested_root, root);
    for (BuildingBlock& block : nested->roots) {
      prefix_block_paths(block, relative);
      prefix_location_files(block, relative, nested_root);
    }
    if (scanner.is_workspace_root(nested_root)) {
      combined.roots.push_back(nested_workspace_block(relative, language, std::move(nested->roots)));
    } else {
      std::ranges::move(nested->roots, std::back_inserter(combined.roots));
    }
  }
  const PackageNameSet names = combined.package_names();
  for (BuildingBlock& block : combined.roots) prune_external_references(block, std::nullopt, names);
  return combined;
}

std::string joined_components(const std::vector<std::string_view>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (!out.empty() && out.back() != '/') out += '/';
    out += parts[i];
  }
  return out;
}

void prefix_location_files_of(std::vector<DependencyReference>& references,
                              std::string_view prefix, const fs::path& nested_root) {
  for (DependencyReference& reference : references) {
    if (!reference.location) continue;
    std::string& file = reference.location->file;
    if (file.empty() || file.starts_with('/')) continue;
    if (strip_path_prefix(fs::path(file), nested_root)) continue;
    file = fmt::format("{}/{}", prefix, file);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Errors.

ScannerFactoryError ScannerFactoryError::unsupported_workspace(const fs::path& root) {
  return {Kind::UnsupportedWorkspace, displayed(root), {}};
}

ScannerFactoryError ScannerFactoryError::io_error(std::error_code cause) {
  return {Kind::IoError, config_io::file_io::os_message(cause), cause};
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
// The table.

const ScannerTable& default_scanner_table() {
  static const RustScanner rust_scanner;
  static const JavaScriptScanner javascript_scanner;
  static const PhpScanner php_scanner;
  static const PythonScanner python_scanner;
  static const KotlinScanner kotlin_scanner;
  static const JavaScanner java_scanner;
  static const GoScanner go_scanner;
  static const CSharpScanner csharp_scanner;
  static const DartScanner dart_scanner;
  static const ScannerTable table = {&rust_scanner,   &javascript_scanner, &php_scanner,
                                     &python_scanner, &kotlin_scanner,     &java_scanner,
                                     &go_scanner,     &csharp_scanner,     &dart_scanner};
  return table;
}

// ---------------------------------------------------------------------------
// Detection.

bool ScannerFactory::has_python_indicators(const fs::path& directory) {
  ListingCache cache(link_guard::resolved_root(directory));
  return python_indicators(cache, directory);
}

std::expected<bool, std::error_code> ScannerFactory::has_java_indicators(
    const fs::path& directory) {
  ListingCache cache(link_guard::resolved_root(directory));
  return jvm_indicators(cache, directory, "src/main/java");
}

std::expected<bool, std::error_code> ScannerFactory::has_kotlin_indicators(
    const fs::path& directory) {
  ListingCache cache(link_guard::resolved_root(directory));
  return jvm_indicators(cache, directory, "src/main/kotlin");
}

bool ScannerFactory::has_go_indicators(const fs::path& directory) {
  ListingCache cache(link_guard::resolved_root(directory));
  return go_indicators(cache, directory);
}

bool ScannerFactory::has_csharp_indicators(const fs::path& directory) {
  ListingCache cache(link_guard::resolved_root(directory));
  return csharp_indicators(cache, directory);
}

bool ScannerFactory::has_dart_indicators(const fs::path& directory) {
  ListingCache cache(link_guard::resolved_root(directory));
  return dart_indicators(cache, directory);
}

std::expected<bool, std::error_code> ScannerFactory::has_scannable_root(const fs::path& directory,
                                                                        Language language) {
  return scannable_within(directory, language, link_guard::resolved_root(directory));
}

std::expected<std::vector<Language>, ScannerFactoryError> ScannerFactory::detect_root_languages(
    const fs::path& directory) {
  return root_languages_within(directory, link_guard::resolved_root(directory));
}

std::expected<void, ScannerFactoryError> ScannerFactory::detect_nested_languages(
    const fs::path& directory, const fs::path& root, std::vector<Language>& languages) {
  return detect_nested(directory, root, languages, guard_at(directory),
                       link_guard::resolved_root(root));
}

std::expected<std::vector<Language>, ScannerFactoryError>
ScannerFactory::detect_available_languages(const fs::path& root) {
  auto languages = detect_root_languages(root);
  if (!languages) return languages;
  auto nested = detect_nested_languages(root, root, *languages);
  if (!nested) return std::unexpected(nested.error());
  if (languages->empty()) {
    log::debug("No supported languages detected");
  } else {
    log::info("Detected languages: {}", language_list(*languages));
  }
  return languages;
}

void ScannerFactory::walk_for_workspace_roots(
    const fs::path& directory, const fs::path& root, Language language,
    const std::optional<std::vector<std::string>>& patterns, std::vector<fs::path>& roots) {
  walk_for_roots(directory, root, language, patterns, roots, guard_at(directory),
                 link_guard::resolved_root(root));
}

// ---------------------------------------------------------------------------
// Scanning.

ScanResult<Workspace> ScannerFactory::scan_workspace(const fs::path& root,
                                                     const ScanConfig& config) {
  return scan_workspace(root, config, default_scanner_table());
}

ScanResult<Workspace> ScannerFactory::scan_workspace(const fs::path& root,
                                                     const ScanConfig& config,
                                                     const ScannerTable& table) {
  auto languages = detect_available_languages(root);
  if (!languages) return std::unexpected(languages.error().to_scan_error());
  if (languages->empty()) {
    return std::unexpected(ScannerFactoryError::unsupported_workspace(root).to_scan_error());
  }
  if (languages->size() == 1) {
    return scan_workspace_with_language(root, languages->front(), config, table);
  }

  std::optional<ScanError> first_error;
  std::vector<std::pair<Language, Workspace>> scanned;
  for (Language language : *languages) {
    ScanResult<Workspace> result = scan_workspace_with_language(root, language, config, table);
    if (!result) {
      log::warn("Skipping {} in mixed-language scan of {}: {}", display_name(language),
                displayed(root), result.error().message);
      if (!first_error) first_error = std::move(result.error());
      continue;
    }
    scanned.emplace_back(language, std::move(*result));
  }
  if (scanned.empty()) return std::unexpected(std::move(*first_error));
  if (scanned.size() == 1) return std::move(scanned.front().second);

  Workspace grouped;
  for (auto& [language, workspace] : scanned) {
    BuildingBlock group = BuildingBlock::make(std::string(identifier(language)),
                                              BuildingBlockKind::Workspace, language);
    group.children = std::move(workspace.roots);
    grouped.roots.push_back(std::move(group));
  }
  return grouped;
}

ScanResult<Workspace> ScannerFactory::scan_workspace_with_language(const fs::path& root,
                                                                   Language language,
                                                                   const ScanConfig& config) {
  return scan_workspace_with_language(root, language, config, default_scanner_table());
}

ScanResult<Workspace> ScannerFactory::scan_workspace_with_language(const fs::path& root,
                                                                   Language language,
                                                                   const ScanConfig& config,
                                                                   const ScannerTable& table) {
  const auto started = std::chrono::steady_clock::now();
  auto scannable = has_scannable_root(root, language);
  if (!scannable) {
    return std::unexpected(ScanError{config_io::file_io::os_message(scannable.error())});
  }

  const Scanner& scanner = *table[static_cast<std::size_t>(language)];
  ScanResult<Workspace> result = *scannable ? scanner.scan_workspace(root, config)
                                            : scan_nested_workspaces(root, language, config, scanner);
  log::info("Workspace scan completed in {} total",
            format_elapsed(std::chrono::steady_clock::now() - started));

  // The Go and Dart scanners record location files relative to the root
  // itself, so a file "a/x/y.go" below the root "a/x" is no path as read.
  if (result && language != Language::Go && language != Language::Dart) {
    const fs::path base = location_base(root);
    for (BuildingBlock& block : result->roots) relativize_block(block, root, base);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Block rewriting.

void prefix_block_paths(BuildingBlock& block, std::string_view prefix) {
  if (block.path.empty()) {
    block.path = std::string(prefix);
  } else if (!block.path.starts_with('/')) {
    block.path = fmt::format("{}/{}", prefix, block.path);
  }
  for (BuildingBlock& child : block.children) prefix_block_paths(child, prefix);
}

void prefix_location_files(BuildingBlock& block, std::string_view prefix,
                           const fs::path& nested_root) {
  prefix_location_files_of(block.dependencies, prefix, nested_root);
  for (BuildingBlock& child : block.children) prefix_location_files(child, prefix, nested_root);
}

void relativize_block(BuildingBlock& block, const fs::path& root, const fs::path& base) {
  for (DependencyReference& reference : block.dependencies) {
    if (!reference.location) continue;
    std::string& file = reference.location->file;
    if (!strip_path_prefix(fs::path(file), root)) continue;
    if (std::optional<fs::path> rest = strip_path_prefix(fs::path(file), base)) {
      file = text::lossy_utf8(rest->native());
      std::ranges::replace(file, '\\', '/');
    }
  }
  for (BuildingBlock& child : block.children) relativize_block(child, root, base);
}

void prune_external_references(BuildingBlock& block,
                               const std::optional<std::string>& current_package,
                               const PackageNameSet& package_names) {
  if (block.kind == BuildingBlockKind::Workspace) {
    for (BuildingBlock& child : block.children) {
      prune_external_references(child, std::nullopt, package_names);
    }
    return;
  }
  const std::string package = current_package.value_or(block.name);
  std::erase_if(block.dependencies, [&](const DependencyReference& reference) {
    return reference.classify(package, package_names) == ReferenceScope::ExternalPackage;
  });
  const std::optional<std::string> inherited = package;
  for (BuildingBlock& child : block.children) {
    prune_external_references(child, inherited, package_names);
  }
}

fs::path location_base(const fs::path& root) {
  const std::vector<std::string_view> parts = os_path_components(root.native());
  if (parts.empty()) return root;
  if (parts.size() == 1 && parts.front() == "/") return root;
  return fs::path(joined_components(parts, parts.size() - 1));
}

std::string format_elapsed(std::chrono::nanoseconds elapsed) {
  const std::uint64_t nanos = static_cast<std::uint64_t>(std::max<std::int64_t>(0, elapsed.count()));
  std::uint64_t divisor = 1;
  std::string_view unit = "ns";
  if (nanos >= 1'000'000'000) {
    divisor = 1'000'000'000;
    unit = "s";
  } else if (nanos >= 1'000'000) {
    divisor = 1'000'000;
    unit = "ms";
  } else if (nanos >= 1'000) {
    divisor = 1'000;
    unit = "\u00b5s";
  }
  std::uint64_t whole = nanos / divisor;
  // Two decimals, rounded half up, carrying into the whole part.
  std::uint64_t hundredths = ((nanos % divisor) * 100 + divisor / 2) / divisor;
  if (divisor == 1) hundredths = 0;
  if (hundredths == 100) {
    ++whole;
    hundredths = 0;
  }
  return fmt::format("{}.{:02}{}", whole, hundredths, unit);
}

}  // namespace vireloom::scanner
