/*
 * Turns a root directory into one `Workspace` by detecting its languages and running the matching
 * scanner from a table indexed by `Language`. When a language has no scannable root at the top,
 * nested roots are searched for, scanned, and merged after their block paths and location files
 * are prefixed with the nested root's relative path. Several scanned languages become one group
 * block per language. One `DirectoryIndex` travels in the configuration through detection, search
 * and scanning, so these steps share listings. The later part holds the block rewriting helpers,
 * where order matters: paths are prefixed before blocks are wrapped, and references are pruned
 * after all nested roots are combined.
 */
#include "scanner/factory.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/file_read.h"
#include "core/log.h"
#include "core/text.h"
#include "scanner/csharp/scanner.h"
#include "scanner/dart/scanner.h"
#include "scanner/go/scanner.h"
#include "scanner/java/scanner.h"
#include "scanner/javascript/scanner.h"
#include "scanner/kotlin/scanner.h"
#include "scanner/php/scanner.h"
#include "scanner/python/scanner.h"
#include "scanner/performance/parallel.h"
#include "scanner/rust/scanner.h"

namespace vireloom::scanner {

namespace fs = std::filesystem;

namespace {

std::string displayed(const fs::path& path) { return text::lossy_utf8(path.native()); }

// The configuration with the listings of this scan: the caller's, or a new
// index that lives as long as the scan's copies of the configuration.
ScanConfig with_directory_index(const ScanConfig& config) {
  // Works on a copy, so the caller's configuration stays as it was. Calling this again on the
  // result keeps the index already set, which is how `scan_workspace` and
  // `scan_workspace_with_language` end up on the same listings.
  ScanConfig scan = config;
  if (!scan.directory_index) scan.directory_index = std::make_shared<const DirectoryIndex>();
  return scan;
}

// The nested root's path below the scanned root, as model text.
std::string relative_text(const fs::path& nested_root, const fs::path& root) {
  // If `root` does not lead the nested path, the whole nested path is used instead of failing.
  std::optional<fs::path> rest = strip_path_prefix(nested_root, root);
  std::string relative = text::lossy_utf8(rest ? rest->native() : nested_root.native());
  std::ranges::replace(relative, '\\', '/');
  return relative;
}

// "libs/core" gives "core"; a text without a slash is returned whole.
std::string last_segment(std::string_view relative) {
  const std::size_t slash = relative.rfind('/');
  return std::string(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
}

BuildingBlock nested_workspace_block(const std::string& relative, Language language,
                                     std::vector<BuildingBlock> children) {
  BuildingBlock block =
      BuildingBlock::make(last_segment(relative), BuildingBlockKind::Workspace, language);
  block.path = relative;
  // The sum covers the direct children, and a child without a line count adds zero. It has to be
  // taken before `children` is moved into the block.
  std::uint64_t total = 0;
  for (const BuildingBlock& child : children) total += child.loc.value_or(0);
  block.loc = total;
  block.children = std::move(children);
  return block;
}

// Finds the roots of one language below `root`, scans them with a shared configuration and merges
// the results into one workspace. Failing roots are logged and left out; the call fails when no
// root is found or none can be scanned.
ScanResult<Workspace> scan_nested_workspaces(const fs::path& root, Language language,
                                             const ScanConfig& config, const Scanner& scanner) {
  std::vector<fs::path> nested_roots;
  detection::walk_for_workspace_roots(root, root, language, config.ignore_paths, nested_roots,
                                      *config.directory_index);
  if (nested_roots.empty()) {
    return std::unexpected(ScannerFactoryError::unsupported_workspace(root).to_scan_error());
  }
  log::info("Found {} nested {} workspaces under {}", nested_roots.size(),
            display_name(language), displayed(root));

  // The copy also shares the directory index, so the scans of the nested roots can use listings
  // the search has already read.
  ScanConfig nested_config = config;
  nested_config.nested_scan = true;
  // A nested root may link to a sibling inside the scanned root.
  if (!nested_config.link_boundary) nested_config.link_boundary = root;
  Workspace combined;
  // One root that fails (a test fixture's deliberately broken manifest, say)
  // is skipped, as a failing language is in a mixed-language scan; only when
  // every root fails does the first failure end the scan.
  std::optional<ScanError> first_error;
  // Kept apart from `combined.roots`, because a scan can succeed and still contribute no blocks;
  // that must not be taken for a failure.
  bool any_scanned = false;
  // C# roots are scanned together, before the loop: a using in one project
  // folder names namespaces of the projects in others.
  std::vector<ScanResult<Workspace>> scanned_together;
  // The cast tests the scanner object and not `language`, so a table with some other scanner in
  // the C# place falls through to the scan of one root at a time.
  if (const auto* csharp = dynamic_cast<const CSharpScanner*>(&scanner)) {
    scanned_together = csharp->scan_nested_workspaces(nested_roots, nested_config);
  }
  // The index ties both lists together: `scanned_together[i]` is taken as the result for
  // `nested_roots[i]`, so a joint scan must return one result per root in the same order.
  for (std::size_t i = 0; i < nested_roots.size(); ++i) {
    const fs::path& nested_root = nested_roots[i];
    ScanResult<Workspace> nested = scanned_together.empty()
                                       ? scanner.scan_workspace(nested_root, nested_config)
                                       : std::move(scanned_together[i]);
    if (!nested) {
      log::warn("Skipping {} in nested {} scan of {}: {}", displayed(nested_root),
                display_name(language), displayed(root), nested.error().message);
      // The error is moved out here, so the warning above has to read its message first.
      if (!first_error) first_error = std::move(nested.error());
      continue;
    }
    any_scanned = true;
    const std::string relative = relative_text(nested_root, root);
    // Paths are prefixed before any wrapping. The wrapper block already carries `relative` as its
    // path, so prefixing it afterwards would turn "libs/core" into "libs/core/libs/core".
    for (BuildingBlock& block : nested->roots) {
      prefix_block_paths(block, relative);
      prefix_location_files(block, relative, nested_root);
    }
    // A nested root that the scanner regards as a workspace keeps a level of its own in the tree,
    // named after its last path segment. The blocks of other roots join the combined list
    // directly.
    if (scanner.is_workspace_root(nested_root, nested_config)) {
      combined.roots.push_back(nested_workspace_block(relative, language, std::move(nested->roots)));
    } else {
      std::ranges::move(nested->roots, std::back_inserter(combined.roots));
    }
  }
  // There is at least one nested root here, so if none was scanned, each one failed and
  // `first_error` is set.
  if (!any_scanned) return std::unexpected(std::move(*first_error));
  // Names are collected once all roots are merged, so that a reference from one nested root to a
  // package in another is classified with that package known. Pruning inside the loop would miss
  // packages of later roots.
  const PackageNameSet names = combined.package_names();
  for (BuildingBlock& block : combined.roots) prune_external_references(block, std::nullopt, names);
  return combined;
}

// Joins the first `count` components with slashes. No slash is added after a part that ends in
// one, so "/" and "ws" give "/ws" and not "//ws".
std::string joined_components(const std::vector<std::string_view>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (!out.empty() && out.back() != '/') out += '/';
    out += parts[i];
  }
  return out;
}

// Makes files recorded relative to the nested root relative to the scanned root: with the prefix
// "libs/core", "src/lib.rs" becomes "libs/core/src/lib.rs". Empty and absolute files stay as they
// are.
void prefix_location_files_of(std::vector<DependencyReference>& references,
                              std::string_view prefix, const fs::path& nested_root) {
  for (DependencyReference& reference : references) {
    if (!reference.location) continue;
    std::string& file = reference.location->file;
    if (file.empty() || file.starts_with('/')) continue;
    // A file that already starts with the nested root's own path was not recorded relative to it,
    // and a prefix would repeat those components.
    if (strip_path_prefix(fs::path(file), nested_root)) continue;
    file = fmt::format("{}/{}", prefix, file);
  }
}

// A leading path taken apart once, for testing many paths against it
// component by component as `strip_path_prefix` does.
class ComponentPrefix {
 public:
  // The components are copied into strings because the views point into `prefix`, which may be a
  // temporary such as the result of `location_base`.
  explicit ComponentPrefix(const fs::path& prefix) {
    for (std::string_view part : os_path_components(prefix.native())) parts_.emplace_back(part);
  }

  // Where the rest of the path after the prefix starts in `text` (its size
  // when nothing is left), or none when the prefix does not lead it;
  // `parts` are the components of `text`.
  std::optional<std::size_t> rest_offset(std::string_view text,
                                         const std::vector<std::string_view>& parts) const {
    // Comparing whole components keeps "a/x" from matching "a/xy/z.go". The size test comes first
    // so that `std::equal` does not read past the end of `parts`.
    if (parts_.size() > parts.size() || !std::equal(parts_.begin(), parts_.end(), parts.begin())) {
      return std::nullopt;
    }
    if (parts_.size() == parts.size()) return text.size();
    // The pointer difference is valid only while `parts` are views into this same `text`. For
    // "a/x/y.go" and the prefix "a", the next component "x" starts at offset 2.
    return static_cast<std::size_t>(parts[parts_.size()].data() - text.data());
  }

 private:
  std::vector<std::string> parts_;
};

// Rewrites location files below `root` so that they start at `base`, through the whole subtree.
// With root "a/x" and base "a", "a/x/y.go" becomes "x/y.go".
void relativize_files(BuildingBlock& block, const ComponentPrefix& root,
                      const ComponentPrefix& base) {
  for (DependencyReference& reference : block.dependencies) {
    if (!reference.location) continue;
    std::string& file = reference.location->file;
    const std::vector<std::string_view> parts = os_path_components(file);
    // `base` may be an ancestor of `root` and would then also match files in sibling directories,
    // so a file must lie below `root` before it is touched.
    if (!root.rest_offset(file, parts)) continue;
    if (std::optional<std::size_t> rest = base.rest_offset(file, parts)) {
      // The rest is copied out before `file` is assigned, since it is a view into `file`. The
      // views in `parts` must not be used after that assignment either.
      std::string relative = text::lossy_utf8(std::string_view(file).substr(*rest));
      std::ranges::replace(relative, '\\', '/');
      file = std::move(relative);
    }
  }
  for (BuildingBlock& child : block.children) relativize_files(child, root, base);
}

// Analyses tell packages apart by name: a name that two packages of one
// language share is worth a word, with the paths that tell them apart.
void warn_of_shared_package_names(const Workspace& workspace, Language language) {
  // The ordered map makes the warnings come out sorted by package name. A package with an empty
  // path is shown as ".".
  std::map<std::string_view, std::vector<std::string_view>> paths_by_name;
  for (const BuildingBlock& package : workspace.packages()) {
    paths_by_name[package.name].push_back(package.path.empty() ? std::string_view(".") : package.path);
  }
  for (const auto& [name, paths] : paths_by_name) {
    if (paths.size() < 2) continue;
    log::warn("{} {} packages share the name {:?}: {}", paths.size(), display_name(language), name,
              fmt::join(paths, ", "));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The table.

const ScannerTable& default_scanner_table() {
  // The scanners are function-local statics: they are built on the first call and last until the
  // program ends, so the pointers in the table stay valid for callers.
  static const RustScanner rust_scanner;
  static const JavaScriptScanner javascript_scanner;
  static const PhpScanner php_scanner;
  static const PythonScanner python_scanner;
  static const KotlinScanner kotlin_scanner;
  static const JavaScanner java_scanner;
  static const GoScanner go_scanner;
  static const CSharpScanner csharp_scanner;
  static const DartScanner dart_scanner;
  // The position is the key: `scan_workspace_with_language` indexes the table with the numeric
  // value of `Language`. A new or moved enumerator needs the same change here, or a language is
  // handed to the wrong scanner.
  static const ScannerTable table = {&rust_scanner,   &javascript_scanner, &php_scanner,
                                     &python_scanner, &kotlin_scanner,     &java_scanner,
                                     &go_scanner,     &csharp_scanner,     &dart_scanner};
  return table;
}

// ---------------------------------------------------------------------------
// Detection, each call on listings of its own.

bool ScannerFactory::has_python_indicators(const fs::path& directory) {
  // The temporary index lives until the call returns, and nothing it read is kept for the next
  // call. Code that asks several questions about one tree does better to call the `detection`
  // functions with one shared index.
  return detection::has_python_indicators(directory, DirectoryIndex{});
}

std::expected<bool, std::error_code> ScannerFactory::has_java_indicators(
    const fs::path& directory) {
  return detection::has_java_indicators(directory, DirectoryIndex{});
}

std::expected<bool, std::error_code> ScannerFactory::has_kotlin_indicators(
    const fs::path& directory) {
  return detection::has_kotlin_indicators(directory, DirectoryIndex{});
}

bool ScannerFactory::has_go_indicators(const fs::path& directory) {
  return detection::has_go_indicators(directory, DirectoryIndex{});
}

bool ScannerFactory::has_csharp_indicators(const fs::path& directory) {
  return detection::has_csharp_indicators(directory, DirectoryIndex{});
}

bool ScannerFactory::has_dart_indicators(const fs::path& directory) {
  return detection::has_dart_indicators(directory, DirectoryIndex{});
}

std::expected<bool, std::error_code> ScannerFactory::has_scannable_root(const fs::path& directory,
                                                                        Language language) {
  return detection::has_scannable_root(directory, language, DirectoryIndex{});
}

std::expected<std::vector<Language>, ScannerFactoryError> ScannerFactory::detect_root_languages(
    const fs::path& directory) {
  return detection::detect_root_languages(directory, DirectoryIndex{});
}

std::expected<void, ScannerFactoryError> ScannerFactory::detect_nested_languages(
    const fs::path& directory, const fs::path& root, std::vector<Language>& languages) {
  return detection::detect_nested_languages(directory, root, languages, DirectoryIndex{});
}

std::expected<std::vector<Language>, ScannerFactoryError>
ScannerFactory::detect_available_languages(const fs::path& root) {
  return detection::detect_available_languages(root, DirectoryIndex{});
}

void ScannerFactory::walk_for_workspace_roots(
    const fs::path& directory, const fs::path& root, Language language,
    const std::optional<std::vector<std::string>>& patterns, std::vector<fs::path>& roots) {
  detection::walk_for_workspace_roots(directory, root, language, patterns, roots,
                                      DirectoryIndex{});
}

// ---------------------------------------------------------------------------
// Scanning.

ScanResult<Workspace> ScannerFactory::scan_workspace(const fs::path& root,
                                                     const ScanConfig& config) {
  return scan_workspace(root, config, default_scanner_table());
}

// Detects the languages, scans them one after another and shapes the result by how many succeed.
// Detection errors and an empty detection end the scan before any scanner runs.
ScanResult<Workspace> ScannerFactory::scan_workspace(const fs::path& root,
                                                     const ScanConfig& given,
                                                     const ScannerTable& table) {
  const ScanConfig config = with_directory_index(given);
  auto languages = detection::detect_available_languages(root, *config.directory_index);
  if (!languages) return std::unexpected(languages.error().to_scan_error());
  if (languages->empty()) {
    return std::unexpected(ScannerFactoryError::unsupported_workspace(root).to_scan_error());
  }
  // With a single language its result is returned directly, failure included, and no group block
  // is added.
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
  // At least two languages were tried, so an empty list means they all failed and `first_error`
  // holds the first failure.
  if (scanned.empty()) return std::unexpected(std::move(*first_error));
  // Grouping depends on the languages scanned, not on those detected: if JavaScript fails and Rust
  // succeeds, the Rust blocks are returned without a group around them.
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

// Scans `root` for one language, either directly or through its nested roots, then warns of shared
// package names and rewrites location files. Both public entry points end up here.
ScanResult<Workspace> ScannerFactory::scan_workspace_with_language(const fs::path& root,
                                                                   Language language,
                                                                   const ScanConfig& given,
                                                                   const ScannerTable& table) {
  const auto started = std::chrono::steady_clock::now();
  const ScanConfig config = with_directory_index(given);
  // An error here is an I/O failure and ends the scan with the system's message. A plain false is
  // no failure: it sends the scan to the search for nested roots.
  auto scannable = detection::has_scannable_root(root, language, *config.directory_index);
  if (!scannable) {
    return std::unexpected(ScanError{file_read::os_message(scannable.error())});
  }

  const Scanner& scanner = *table[static_cast<std::size_t>(language)];
  ScanResult<Workspace> result = *scannable ? scanner.scan_workspace(root, config)
                                            : scan_nested_workspaces(root, language, config, scanner);
  log::info("Workspace scan completed in {} total",
            format_elapsed(std::chrono::steady_clock::now() - started));
  if (result) warn_of_shared_package_names(*result, language);

  // The Go and Dart scanners record location files relative to the root
  // itself, so a file "a/x/y.go" below the root "a/x" is no path as read.
  if (result && language != Language::Go && language != Language::Dart) {
    // A monorepo's packages are the roots here: each is rewritten apart.
    const ComponentPrefix root_prefix(root);
    const ComponentPrefix base_prefix(location_base(root));
    // Each task changes its own block and that block's children, while the two prefixes are only
    // read, so the tasks need no lock.
    parallel::for_each(result->roots, [&](BuildingBlock& block) {
      relativize_files(block, root_prefix, base_prefix);
    });
  }
  return result;
}

// ---------------------------------------------------------------------------
// Block rewriting.

void prefix_block_paths(BuildingBlock& block, std::string_view prefix) {
  // With the prefix "libs/core", an empty path becomes "libs/core", "src" becomes "libs/core/src"
  // and "/abs" stays. A second call would add the prefix again, so a tree must pass through here
  // once per level of nesting.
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
  relativize_files(block, ComponentPrefix(root), ComponentPrefix(base));
}

// Removes references classified as `ExternalPackage` from the block and its descendants. The
// outermost block that is not a workspace gives the package name, and blocks inside it inherit
// that name: a module "util" in the package "core" is judged as part of "core".
void prune_external_references(BuildingBlock& block,
                               const std::optional<std::string>& current_package,
                               const PackageNameSet& package_names) {
  if (block.kind == BuildingBlockKind::Workspace) {
    // A workspace is not a package, so each child starts without an inherited name and supplies
    // its own. The workspace block's own dependencies are left alone.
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

// Gives the parent of `root`, so that rewritten files keep the root's own folder name: "/ws/app"
// gives "/ws", and "app" gives an empty path. "/" and a path without components have no parent and
// are returned as they are.
fs::path location_base(const fs::path& root) {
  const std::vector<std::string_view> parts = os_path_components(root.native());
  if (parts.empty()) return root;
  if (parts.size() == 1 && parts.front() == "/") return root;
  return fs::path(joined_components(parts, parts.size() - 1));
}

std::string format_elapsed(std::chrono::nanoseconds elapsed) {
  // A negative duration counts as zero and is printed as "0.00ns".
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
  // For 1,999,999 ns the remainder rounds up to 100 hundredths, which carries to "2.00ms" instead
  // of printing three decimals. The unit is already chosen by then, so 999,999 ns prints as
  // 1000.00 microseconds and not as 1.00ms.
  if (hundredths == 100) {
    ++whole;
    hundredths = 0;
  }
  return fmt::format("{}.{:02}{}", whole, hundredths, unit);
}

}  // namespace vireloom::scanner
