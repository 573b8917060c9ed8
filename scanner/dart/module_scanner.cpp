/*
 * Turns Dart packages into block trees and the URIs their sources mention into dependency
 * references. A package context supplies the tree rules, which decide what the walk enters and how
 * a source file is scanned. Scanning a file first extracts its URIs, from the syntax tree or by
 * lines, then resolves them against the file's place in the package. The rules and contexts borrow
 * the package names and configuration by reference, so those must outlive the walk. For a whole
 * workspace, all names and contexts are gathered first, then one batch scans, then packages are
 * completed in the order they were added.
 */
#include "scanner/dart/module_scanner.h"

#include <array>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "core/text.h"
#include "scanner/line_count.h"
#include "scanner/source_paths.h"
#include "scanner/source_tree.h"
#include "scanner/tree_sitter.h"
#include "scanner/performance/presence.h"

namespace vireloom::scanner::dart::module_scanner {

namespace {

namespace fs = std::filesystem;

// Matched against the end of both walked paths and directive URIs, so a file left out of the tree
// is not referenced either.
constexpr std::array<std::string_view, 9> kGeneratedSuffixes = {
    ".g.dart",  ".freezed.dart", ".gr.dart",     ".mocks.dart",   ".pb.dart",
    ".pbenum.dart", ".pbjson.dart", ".pbserver.dart", ".pbgrpc.dart"};

// The grammar names no fields on these nodes. An import's URI sits in the one
// child of the import that holds its URI and combinators; a deferred import
// holds it directly, without the configurable wrapper.
constexpr std::string_view kUriQueryText =
    "(library_import (_ (configurable_uri (uri (string_literal) @uri))))\n"
    "(library_import (_ (uri (string_literal) @uri)))\n"
    "(library_export (configurable_uri (uri (string_literal) @uri)))\n"
    "(configuration_uri (uri (string_literal) @uri))\n"
    "(part_directive (uri (string_literal) @uri))\n";

// The function-local static compiles the query once, on first use; C++ makes that initialization
// thread-safe, which matters because files are scanned on the work pool.
const ts::Query& uri_query() {
  static const ts::Query query =
      ts::Query::compile_or_abort(ts::dart(), kUriQueryText, "the Dart URI query compiles");
  return query;
}


// Removes the suffix repeatedly: "a.dart.dart" gives "a". Module paths and file stems both pass
// through here, so they agree on the last component.
std::string_view without_dart_suffixes(std::string_view text) {
  while (text.ends_with(".dart")) text.remove_suffix(5);
  return text;
}

// "lib/src/a.dart" → "lib::src::a".
std::string module_path_of(std::string_view path) {
  const std::string_view stem = without_dart_suffixes(path);
  std::string out;
  // Each "/" grows by one character when it becomes "::", so the spare 8 covers eight separators
  // without reallocating.
  out.reserve(stem.size() + 8);
  for (char c : stem) {
    if (c == '/') {
      out += "::";
    } else {
      out += c;
    }
  }
  return out;
}

// Loops so that triple-quoted literals are unwrapped too. The result is a view into the caller's
// text, and an empty literal yields an empty view.
std::string_view strip_quotes(std::string_view text) {
  while (text.starts_with('"') || text.starts_with('\'')) text.remove_prefix(1);
  while (text.ends_with('"') || text.ends_with('\'')) text.remove_suffix(1);
  return text;
}

// The file name without its last extension; "unknown" when it is not text.
std::string file_block_name(std::string_view file_name) {
  if (!text::is_valid_utf8(file_name)) return "unknown";
  const std::size_t dot = file_name.rfind('.');
  // A leading dot does not count as an extension: ".dart" stays whole, while "a.b.dart" becomes
  // "a.b".
  if (dot == std::string_view::npos || dot == 0) return std::string(file_name);
  return std::string(file_name.substr(0, dot));
}

// Compares the whole argument, so given a full relative path it accepts "test" but not "lib/test".
bool is_test_directory_name(std::string_view relative) {
  return relative == "test" || relative == "integration_test";
}

// A stem ending in "_test" marks a test wherever the file lies; otherwise the first path component
// under the package decides.
bool is_test_file(const fs::path& file, const PackageContext& package) {
  if (file_block_name(file.filename().native()).ends_with("_test")) return true;
  const std::string in_package = relative_path_text(file, package.directory);
  // With no "/" the find returns npos and substr keeps the whole text, so a file directly in the
  // package is judged by its own name.
  const std::string_view first = std::string_view(in_package).substr(0, in_package.find('/'));
  return is_test_directory_name(first);
}

fs::path relative_or_whole(const fs::path& path, const fs::path& base) {
  std::optional<fs::path> rest = strip_path_prefix(path, base);
  return rest ? *rest : path;
}

source_tree::FileOutcome scan_dart_file(const fs::path& file, const PackageContext& package) {
  return source_tree::scan_source_file(
      file, package.root, file_block_name(file.filename().native()), Language::Dart,
      [&](std::string_view text, const std::string& path, Warnings& warnings) {
        // When the work budget runs out, the file yields a warning and an empty reference list
        // instead of a partial one.
        const auto uris = extract_uris(text, warnings);
        if (!uris) {
          warnings.push_back(ts::too_complex_warning(file));
          return std::vector<DependencyReference>{};
        }
        return convert_uris_to_dependencies(*uris, package.name, package.workspace_packages,
                                            relative_path_text(file, package.directory),
                                            package.config.nested_scan, path, warnings);
      });
}

// The lambdas capture `package` by reference, so the context must stay alive and at the same
// address for as long as the rules are used.
source_tree::TreeRules package_tree_rules(const PackageContext& package) {
  source_tree::TreeRules rules;
  rules.language = Language::Dart;
  rules.root = package.root;
  // Ignore patterns are tested against the path relative to the scanned root, not to the package;
  // a path outside the root is tested whole.
  rules.skip_entry = [&package](const walk::DirEntry& entry) {
    return should_exclude_path(relative_or_whole(entry.path, package.root), fs::path(),
                               package.config.ignore_paths);
  };
  rules.is_source_file = [&package](const walk::DirEntry& entry) {
    if (name_extension(entry.name) != "dart") return false;
    if (is_generated(text::lossy_utf8(entry.path.native()))) return false;
    return package.config.include_tests || !is_test_file(entry.path, package);
  };
  rules.skip_subdirectory = [&package](const walk::DirEntry& entry) {
    // A nested pubspec.yaml marks another package, which is left to its own walk. This is checked
    // before the test setting, so it holds even when tests are included.
    if (Presence(package.config.directory_index.get()).exists(entry.path / "pubspec.yaml")) {
      return true;
    }
    return !package.config.include_tests &&
           is_test_directory_name(relative_path_text(entry.path, package.directory));
  };
  rules.scan_file = [&package](const fs::path& file) { return scan_dart_file(file, package); };
  return rules;
}

}  // namespace

std::vector<BuildingBlock> scan_workspace_modules(std::vector<BuildingBlock> packages,
                                                  const fs::path& root, const ScanConfig& config) {
  // Names are collected before any scanning because a package may import one that comes later in
  // the list.
  PackageNames names;
  for (const BuildingBlock& package : packages) names.insert(package.name);
  // Every package is listed first and their files are scanned together; the
  // packages are then completed one after another, in order.
  std::vector<PackageContext> contexts;
  // Required for correctness, not just speed: the batch's rules keep references to elements of
  // `contexts`, and a reallocation would leave them dangling.
  contexts.reserve(packages.size());
  source_tree::TreeBatch batch(module_pass::Scope::of(root, config));
  for (const BuildingBlock& package : packages) {
    // An empty package path means the scanned root is itself the package directory.
    const PackageContext& context = contexts.emplace_back(PackageContext{
        package.path.empty() ? root : root / fs::path(package.path), root, package.name, names,
        config});
    batch.add(context.directory, package_tree_rules(context));
  }
  batch.scan();
  // Index `i` matches the order of the add calls above, so both loops must walk `packages` in the
  // same order.
  for (std::size_t i = 0; i < packages.size(); ++i) {
    source_tree::complete_package(packages[i], batch.assemble(i), Language::Dart, names);
  }
  return packages;
}

BuildingBlock build_module_tree(const fs::path& directory, const PackageContext& package) {
  return source_tree::build_tree(directory, package_tree_rules(package),
                                 module_pass::Scope::of(package.root, package.config));
}

std::expected<ImportOccurrences, ts::TooComplex> extract_uris(std::string_view source,
                                                              Warnings& warnings) {
  auto tree = ts::parse(ts::Grammar::Dart, source);
  // Running out of budget is reported to the caller and does not lead to the line scan; only other
  // parse failures do.
  if (!tree && tree.error() == ts::ParseStop::TooComplex) return std::unexpected(ts::TooComplex{});
  if (!tree) {
    warnings.push_back("tree-sitter failed to parse Dart file — using fallback");
    return fallback_extract_uris(source);
  }
  // Directives are top-level: the query runs only over those (and over
  // top-level error nodes that may hold one), not over declarations' bodies.
  ImportOccurrences uris;
  const TSNode root = tree->root();
  for (const TSNode child : ts::children(root)) {
    const std::string_view type = ts_node_type(child);
    if (type != "import_or_export" && type != "part_directive" && !ts_node_is_error(child)) {
      continue;
    }
    auto captures = ts::captures_named_bounded(uri_query(), child, source, "uri");
    // One directive over budget discards the URIs gathered so far, so callers never get a partial
    // set from this path.
    if (!captures) return std::unexpected(captures.error());
    for (const ts::Capture& capture : *captures) {
      const std::string_view uri = strip_quotes(capture.text);
      // An empty URI would otherwise resolve to the importing file's own directory.
      if (uri.empty()) continue;
      // Rows count from zero, reported lines from one. The statement is the source line where the
      // URI literal starts, which in a directive spread over lines may not be its first.
      uris.add(uri, ImportOccurrence{capture.start.row + 1ULL,
                                     std::string(line_text_at(source, capture.start_byte))});
    }
  }
  return uris;
}

ImportOccurrences fallback_extract_uris(std::string_view source) {
  ImportOccurrences uris;
  lines::for_each_line(source, [&](std::string_view raw, std::uint64_t row) {
    const std::string_view line = text::trim(raw);
    // "part of" has seven characters, so its exclusion is needed only for lines longer than six.
    const bool directive =
        (line.size() > 6 && (line.starts_with("import ") || line.starts_with("export ") ||
                             (line.starts_with("part ") && !line.starts_with("part of")))) ||
        ((line.size() == 5 || line.size() == 6) && line.starts_with("part "));
    if (!directive) return;
    const std::size_t open = line.find_first_of("'\"");
    if (open == std::string_view::npos) return;
    // The closing quote must be of the same kind as the opening one, so "it's.dart" in double
    // quotes is read whole. Later URIs on the line, such as conditional alternatives, are not
    // read.
    const std::size_t close = line.find(line[open], open + 1);
    if (close == std::string_view::npos || close == open + 1) return;
    uris.add(line.substr(open + 1, close - open - 1), ImportOccurrence{row + 1, std::string(line)});
  });
  return uris;
}

std::vector<DependencyReference> convert_uris_to_dependencies(
    const ImportOccurrences& uris, std::string_view package_name,
    const PackageNames& workspace_packages, std::string_view file_in_package, bool nested_scan,
    std::string_view file_path, Warnings& warnings) {
  std::vector<DependencyReference> references;
  // Keeps the first reference per key. In a file under lib, "a.dart" and "./a.dart" both give
  // "local:lib::a", so the second is dropped.
  std::unordered_set<std::string> keys;
  const std::string own_package(package_name);
  const auto add = [&](std::string key, DependencyReference reference,
                       const ImportOccurrence& first) {
    if (!keys.insert(std::move(key)).second) return;
    references.push_back(DependencyReference::with_location(
        std::move(reference), SourceLocation{std::string(file_path), first.line, first.statement}));
  };

  // For "lib/src/a.dart" the stack is {"lib", "src"}; a file at the package root starts with an
  // empty stack.
  const std::size_t slash = file_in_package.rfind('/');
  const std::vector<std::string> directory_stack = resolve_relative(
      slash == std::string_view::npos ? std::string_view() : file_in_package.substr(0, slash));

  for (const ImportEntry& entry : uris.entries()) {
    const std::string_view uri = entry.target;
    const ImportOccurrence& first = entry.occurrences.front();
    // SDK libraries are no packages of the scan, and generated files are left out of the tree, so
    // neither gets a reference.
    if (uri.starts_with("dart:") || is_generated(uri)) continue;

    if (uri.size() >= 8 && uri.starts_with("package:")) {
      const std::string_view rest = uri.substr(8);
      const std::size_t separator = rest.find('/');
      if (separator == std::string_view::npos) continue;
      const std::string package(rest.substr(0, separator));
      const std::string_view path_part = rest.substr(separator + 1);
      if (package == own_package || workspace_packages.contains(package)) {
        // Package URIs omit the lib directory: "package:foo/src/a.dart" becomes "lib::src::a" in
        // package foo.
        std::string module_path = "lib::" + module_path_of(path_part);
        std::string key = fmt::format("pkg:{}:{}", package, module_path);
        add(std::move(key), DependencyReference::make(package, module_path, file_stem_of(path_part)),
            first);
      } else if (nested_scan) {
        // Keyed by package alone, so several imports from one outside package give a single
        // reference, carrying the stem of the first.
        add(fmt::format("ext:{}", package),
            DependencyReference::external(package, file_stem_of(path_part)), first);
      }
      // Package URIs end here, even those that added nothing; falling through would resolve them
      // as relative paths.
      continue;
    }

    // Works on a copy, since each relative URI starts again from the file's directory. From
    // lib/src, "../b.dart" pops "src" and pushes "b.dart", giving "lib::b".
    std::vector<std::string> stack = directory_stack;
    bool escapes = false;
    std::size_t start = 0;
    // The bound is inclusive so that the last segment is handled; `start` then becomes size + 1
    // and ends the loop.
    while (start <= uri.size()) {
      std::size_t end = uri.find('/', start);
      if (end == std::string_view::npos) end = uri.size();
      const std::string_view segment = uri.substr(start, end - start);
      start = end + 1;
      if (segment.empty() || segment == ".") continue;
      if (segment == "..") {
        // Only climbing above the package root counts as an escape: from lib, "../test/a.dart" is
        // fine, while "../../a.dart" finds the stack empty at its second "..".
        if (stack.empty()) {
          escapes = true;
          break;
        }
        stack.pop_back();
        continue;
      }
      stack.emplace_back(segment);
    }
    if (escapes) {
      warnings.push_back(
          fmt::format("Relative import escapes package root, skipping: {} in {}", uri, file_path));
      continue;
    }
    std::string joined;
    for (const std::string& part : stack) {
      if (!joined.empty()) joined += '/';
      joined += part;
    }
    std::string module_path = module_path_of(joined);
    std::string key = fmt::format("local:{}", module_path);
    add(std::move(key), DependencyReference::make(own_package, module_path, file_stem_of(joined)),
        first);
  }
  return references;
}

bool is_generated(std::string_view path) {
  for (std::string_view suffix : kGeneratedSuffixes) {
    if (path.ends_with(suffix)) return true;
  }
  return false;
}

std::string file_stem_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return std::string(without_dart_suffixes(name));
}

// ".." is dropped here, not applied: "a/../b" gives {"a", "b"}. An empty path gives an empty list.
std::vector<std::string> resolve_relative(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != "." && part != "..") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

}  // namespace vireloom::scanner::dart::module_scanner
