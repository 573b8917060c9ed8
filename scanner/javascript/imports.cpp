#include "scanner/javascript/imports.h"

#include <algorithm>
#include <cctype>
#include <array>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "scanner/contract.h"
#include "scanner/javascript/entry_points.h"
#include "scanner/performance/presence.h"
#include "scanner/tree_sitter.h"

namespace vireloom::scanner::javascript::module_scanner {

namespace {

constexpr std::array<std::string_view, 10> kJsSuffixes = {
    ".svelte.ts", ".svelte.js", ".svelte", ".vue", ".tsx", ".jsx", ".mts", ".mjs", ".ts", ".js"};

// What a path without an extension loads when it names a folder, group by
// group as TypeScript tries its extensions: its own, then JavaScript's, then
// the component files. Within a group a file of the folder's name beside it
// ("foo.ts") comes before the folder's index file ("foo/index.ts"), as
// TypeScript and Node try file extensions before a folder.
struct ExtensionGroup {
  std::span<const std::string_view> file_suffixes;
  std::span<const std::string_view> index_names;
};

constexpr std::array<std::string_view, 3> kTypeScriptSuffixes = {".ts", ".tsx", ".d.ts"};
constexpr std::array<std::string_view, 2> kTypeScriptIndexNames = {"index.ts", "index.tsx"};
constexpr std::array<std::string_view, 3> kJavaScriptSuffixes = {".js", ".jsx", ".mjs"};
constexpr std::array<std::string_view, 3> kJavaScriptIndexNames = {"index.js", "index.jsx",
                                                                   "index.mjs"};
constexpr std::array<std::string_view, 2> kComponentSuffixes = {".svelte", ".vue"};
constexpr std::array<std::string_view, 2> kComponentIndexNames = {"index.svelte", "index.vue"};

constexpr std::array<ExtensionGroup, 3> kExtensionGroups = {{
    {kTypeScriptSuffixes, kTypeScriptIndexNames},
    {kJavaScriptSuffixes, kJavaScriptIndexNames},
    {kComponentSuffixes, kComponentIndexNames},
}};

constexpr std::string_view kDeclarationSuffix = ".d.ts";

// The node kinds and fields that imports are recognised by, looked up once
// per grammar. Telling them from the nodes directly, in a walk that enters
// only the parts of the tree whose text names "import", costs a fraction of
// running compiled queries over those parts, and nothing to compile.
struct ImportKinds {
  TSSymbol import_statement;
  TSSymbol export_statement;
  TSSymbol call_expression;
  TSSymbol import_callee;  // the named `import` node of `import(...)`
  TSSymbol member_expression;
  TSSymbol arguments;
  TSSymbol string;
  TSSymbol comment;
  TSFieldId function_field;
  TSFieldId arguments_field;
  TSFieldId source_field;  // the string after "from" of a re-export
};

TSSymbol named_symbol(const TSLanguage* language, std::string_view name) {
  return ts_language_symbol_for_name(language, name.data(),
                                     static_cast<std::uint32_t>(name.size()), true);
}

TSFieldId field_id(const TSLanguage* language, std::string_view name) {
  return ts_language_field_id_for_name(language, name.data(),
                                       static_cast<std::uint32_t>(name.size()));
}

ImportKinds import_kinds_of(const TSLanguage* language) {
  return ImportKinds{named_symbol(language, "import_statement"),
                     named_symbol(language, "export_statement"),
                     named_symbol(language, "call_expression"),
                     named_symbol(language, "import"),
                     named_symbol(language, "member_expression"),
                     named_symbol(language, "arguments"),
                     named_symbol(language, "string"),
                     named_symbol(language, "comment"),
                     field_id(language, "function"),
                     field_id(language, "arguments"),
                     field_id(language, "source")};
}

ts::Grammar grammar_of(Dialect dialect) {
  switch (dialect) {
    case Dialect::TypeScript: return ts::Grammar::TypeScript;
    case Dialect::Tsx: return ts::Grammar::Tsx;
    case Dialect::JavaScript: break;
  }
  return ts::Grammar::JavaScript;
}

const ImportKinds& import_kinds(Dialect dialect) {
  switch (dialect) {
    case Dialect::TypeScript: {
      static const ImportKinds kinds = import_kinds_of(ts::typescript());
      return kinds;
    }
    case Dialect::Tsx: {
      static const ImportKinds kinds = import_kinds_of(ts::tsx());
      return kinds;
    }
    case Dialect::JavaScript: break;
  }
  static const ImportKinds kinds = import_kinds_of(ts::javascript());
  return kinds;
}

std::vector<std::string_view> split_on(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  std::size_t pos = 0;
  while (true) {
    std::size_t found = text.find(separator, pos);
    if (found == std::string_view::npos) break;
    pieces.push_back(text.substr(pos, found - pos));
    pos = found + separator.size();
  }
  pieces.push_back(text.substr(pos));
  return pieces;
}

std::string join_segments(const std::vector<std::string_view>& segments) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out.append("::");
    out.append(segments[i]);
  }
  return out;
}

// The specifier of a string node: surrounding double quotes, then surrounding
// apostrophes, removed.
std::string_view specifier_of(std::string_view literal) {
  auto strip = [](std::string_view text, char quote) {
    while (!text.empty() && text.front() == quote) text.remove_prefix(1);
    while (!text.empty() && text.back() == quote) text.remove_suffix(1);
    return text;
  };
  return strip(strip(literal, '"'), '\'');
}

// Whether `relative` (a "/"-separated path below the package root) stays
// inside the scanned root once the package's own place below it is counted.
bool stays_inside_scanned_root(std::string_view relative, std::string_view package_path) {
  if (relative.starts_with('/') || relative.starts_with('\\')) return false;
  const std::string from_scanned_root =
      package_path.empty() ? std::string(relative) : fmt::format("{}/{}", package_path, relative);
  return join_within_root({}, from_scanned_root).has_value();
}

// The package a module path is resolved in: the importing one or another
// package of the layout.
struct PackageView {
  std::string_view name;
  const std::filesystem::path& root;
  std::string_view path;  // below the scanned root
  const EntryPoints* entry_points;  // none when the layout is not known
};

PackageView own_package(const ResolutionContext& context) {
  return {context.package_name, context.package_root, context.package_path,
          context.package != nullptr ? &context.package->entry_points : nullptr};
}

PackageView view_of(const LayoutPackage& package) {
  return {package.name, package.root, package.path, &package.entry_points};
}

// What a module path names on disk below its package's folder.
enum class PathProbe : std::uint8_t {
  NoFolder,         // no folder of that name (or one that may not be probed)
  Folder,           // a folder, and nothing it or a file beside it loads
  FileBeside,       // a source file beside the folder, such as "foo.ts"
  DeclarationFile,  // a declaration file beside the folder, "foo.d.ts"
  IndexFile,        // the folder's index file
};

// A path that would lead out of the scanned root is not probed, with a line
// for the log. Only a folder is looked into: a path naming none resolves
// as it reads.
PathProbe probe_path(const std::string& module_path, const PackageView& package,
                     const ResolutionContext& context, Warnings& warnings) {
  const std::string relative = replace_all(module_path, "::", "/");
  if (!stays_inside_scanned_root(relative, package.path)) {
    warnings.push_back(fmt::format("Not resolving import path {} of {}: it leads outside the "
                                   "scanned root",
                                   module_path, context.importing_module_path));
    return PathProbe::NoFolder;
  }
  // Joined component by component: a leading "/" must not turn the probe into
  // an absolute path.
  std::filesystem::path directory = package.root;
  std::string joined;
  for (std::string_view part : os_path_components(relative)) {
    directory /= std::string(part);
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  // Most probes name nothing: asked of the file system each would be a
  // failing stat, while the scan has usually listed the directory that would
  // hold it.
  const Presence presence(context.directory_index);
  const PathKind kind =
      joined.empty() ? presence.kind(directory) : presence.kind(package.root, joined);
  if (kind != PathKind::Directory) return PathProbe::NoFolder;
  for (const ExtensionGroup& group : kExtensionGroups) {
    // The package's own folder (the empty path) has no file beside it within the package.
    if (!joined.empty()) {
      for (std::string_view suffix : group.file_suffixes) {
        if (presence.kind(package.root, joined + std::string(suffix)) != PathKind::File) continue;
        return suffix == kDeclarationSuffix ? PathProbe::DeclarationFile : PathProbe::FileBeside;
      }
    }
    for (std::string_view index : group.index_names) {
      if (presence.kind(directory, index) == PathKind::File) return PathProbe::IndexFile;
    }
  }
  return PathProbe::Folder;
}

// The module of a manifest's target ("./src/index.js") when it names a source
// file that the scan reads. As Node loads "main", a target without its
// extension or naming a folder with an index file counts too.
std::optional<std::string> target_module(std::string_view target, const PackageView& package,
                                         const WorkspaceLayout& layout, bool as_main) {
  const std::vector<std::string_view> names = path_names(target);
  if (names.empty() || target.starts_with('/')) return std::nullopt;
  for (std::string_view name : names) {
    if (name == "..") return std::nullopt;
  }
  std::string relative;
  for (std::string_view name : names) relative = below(relative, name);
  const std::string path = below(package.path, relative);
  if (layout.reads_file(path)) {
    // A runes module beside its component keeps ".svelte", as its block does.
    const bool beside_component =
        is_runes_module_name(relative) && layout.reads_file(path.substr(0, path.size() - 3));
    const std::string name =
        beside_component ? relative.substr(0, relative.size() - 3) : strip_js_extensions(relative);
    return replace_all(name, "/", "::");
  }
  if (!as_main) return std::nullopt;
  if (layout.reads_module(path)) return replace_all(relative, "/", "::");
  if (layout.reads_module(path + "/index")) return replace_all(relative, "/", "::") + "::index";
  return std::nullopt;
}

// What loading the package's folder gives: the module "main" names when that
// is a source file the scan reads (built output is not), else its index.
std::string entry_module(const PackageView& package, const ResolutionContext& context) {
  if (context.layout != nullptr && package.entry_points != nullptr &&
      package.entry_points->main) {
    if (std::optional<std::string> main =
            target_module(*package.entry_points->main, package, *context.layout, true)) {
      return *main;
    }
  }
  return "index";
}

// The module path of the file a specifier names where the file's block name
// differs from what the specifier reads as, or none. "./x.cjs" names "x.cts"
// when only that is there: TypeScript sources are imported under the name of
// their output. "./counter.svelte.js" names the runes module "counter.svelte"
// when the component "counter.svelte" sits beside it (otherwise the runes
// module is "counter"). The folder is looked for where the module path says,
// then below "src", which module paths leave out.
std::optional<std::string> named_source_file(const std::string& module_path,
                                             std::string_view specifier,
                                             const PackageView& package,
                                             const ResolutionContext& context) {
  const bool output_name = module_path.ends_with(".cjs");
  const bool runes_module = is_runes_module_name(specifier);
  if (!output_name && !runes_module) return std::nullopt;
  const std::string relative = replace_all(module_path, "::", "/");
  if (relative.empty() || !stays_inside_scanned_root(relative, package.path)) {
    return std::nullopt;
  }
  const Presence presence(context.directory_index);
  auto is_file = [&](const std::string& path) {
    return presence.kind(package.root, path) == PathKind::File;
  };
  std::vector<std::string> places{relative};
  if (!relative.starts_with("src/")) places.push_back("src/" + relative);
  for (const std::string& place : places) {
    if (output_name) {
      if (is_file(place)) return std::nullopt;
      if (is_file(place.substr(0, place.size() - 3) + "cts")) {
        return module_path.substr(0, module_path.size() - 3) + "cts";
      }
      continue;
    }
    const std::string component = place + ".svelte";
    if (is_file(component) && (is_file(component + ".js") || is_file(component + ".ts"))) {
      return module_path + ".svelte";
    }
  }
  return std::nullopt;
}

// A module path below a package's folder as the file system answers it: the
// folder itself is the package's entry, a file whose block name differs from
// the specifier's reading is that block (`named_source_file`), a folder is
// what TypeScript loads for it (a file of its name beside it, else its index
// file, group by group: `probe_path`), and a path for which only a
// declaration file ("M.d.ts") exists is that file.
std::string module_of_path(std::string module_path, std::string_view specifier,
                           const PackageView& package, const ResolutionContext& context,
                           Warnings& warnings) {
  if (module_path.empty()) return entry_module(package, context);
  if (std::optional<std::string> named =
          named_source_file(module_path, specifier, package, context)) {
    return std::move(*named);
  }
  switch (probe_path(module_path, package, context, warnings)) {
    case PathProbe::IndexFile: return module_path + "::index";
    case PathProbe::DeclarationFile: return module_path + ".d";
    case PathProbe::Folder:
    case PathProbe::FileBeside: return module_path;
    case PathProbe::NoFolder: break;
  }
  if (context.layout == nullptr) return module_path;
  const std::string path = below(package.path, replace_all(module_path, "::", "/"));
  if (!context.layout->reads_module(path) && context.layout->reads_file(path + ".d.ts")) {
    return module_path + ".d";
  }
  return module_path;
}

// Package, module path and the item an import without names gets.
struct Resolution {
  std::string package;
  std::optional<std::string> module_path;
  std::string default_item;
};

Resolution own_module(const ResolutionContext& context, std::string module_path) {
  std::string item = extract_item_from_path(module_path);
  return {std::string(context.package_name), std::move(module_path), std::move(item)};
}

Resolution own_path(const ResolutionContext& context, std::string module_path,
                    std::string_view specifier, Warnings& warnings) {
  return own_module(context, module_of_path(std::move(module_path), specifier,
                                            own_package(context), context, warnings));
}

// The module path of the importing file's directory below its package root.
std::vector<std::string_view> importing_directory(std::string_view importing_module_path) {
  std::string_view rest;
  if (std::size_t first = importing_module_path.find("::"); first != std::string_view::npos) {
    rest = importing_module_path.substr(first + 2);
  }
  if (std::size_t last = rest.rfind("::"); last != std::string_view::npos && last != 0) {
    return split_on(rest.substr(0, last), "::");
  }
  return {};
}

// `specifier` read as a relative path from the folder `base` (a module path
// as segments): "." stays, ".." climbs and stops at the package root.
std::string resolve_path_pieces(std::vector<std::string_view> base, std::string_view specifier) {
  const std::string target = strip_js_extensions(specifier);
  for (std::string_view piece : split_on(target, "/")) {
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (!base.empty()) base.pop_back();
      continue;
    }
    base.push_back(piece);
  }
  return join_segments(base);
}

// A relative specifier that climbs out of its package's folder, or reaches
// into the folder of a package below it (the workspace root's scripts into a
// member), names a file of the package whose folder is the deepest to hold
// the target: that package's module. None when it stays among the package's
// own files, leads above the scanned root or lands in no package's folder.
std::optional<Resolution> resolve_outside_package(std::string_view specifier,
                                                  const ResolutionContext& context,
                                                  Warnings& warnings) {
  const std::string target = strip_js_extensions(specifier);
  std::vector<std::string_view> names = path_names(context.package_path);
  const std::size_t package_depth = names.size();
  for (std::string_view name : importing_directory(context.importing_module_path)) {
    names.push_back(name);
  }
  bool left_package = false;
  for (std::string_view piece : split_on(target, "/")) {
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (names.empty()) return std::nullopt;
      names.pop_back();
      left_package = left_package || names.size() < package_depth;
      continue;
    }
    names.push_back(piece);
  }
  const bool encloses_others =
      context.package != nullptr && context.layout->encloses_other_packages(*context.package);
  if (!left_package && !encloses_others) return std::nullopt;
  const LayoutPackage* holder = context.layout->holding(names);
  if (holder == nullptr || (!left_package && holder == context.package)) return std::nullopt;
  const std::span<const std::string_view> inside =
      std::span<const std::string_view>(names).subspan(path_names(holder->path).size());
  std::string module_path =
      module_of_path(join_segments({inside.begin(), inside.end()}), specifier, view_of(*holder),
                     context, warnings);
  std::string item = extract_item_from_path(module_path);
  return Resolution{holder->name, std::move(module_path), std::move(item)};
}

Resolution resolve_relative(std::string_view specifier, const ResolutionContext& context,
                            Warnings& warnings) {
  if (context.layout != nullptr) {
    if (std::optional<Resolution> other = resolve_outside_package(specifier, context, warnings)) {
      return std::move(*other);
    }
  }
  return own_path(context, normalize_relative_path(specifier, context.importing_module_path),
                  specifier, warnings);
}

// Whether a module path below a package's folder names a folder or a source
// file that the scan reads (a declaration file included). A path leading out
// of the scanned root counts as named: it is left to the probe that refuses it.
bool names_file_or_folder(const std::string& module_path, const PackageView& package,
                          const ResolutionContext& context) {
  const std::string relative = replace_all(module_path, "::", "/");
  if (!stays_inside_scanned_root(relative, package.path)) return true;
  const std::string path = below(package.path, relative);
  if (context.layout->reads_module(path) || context.layout->reads_file(path + ".d.ts")) {
    return true;
  }
  return Presence(context.directory_index).kind(package.root, relative) == PathKind::Directory;
}

// A subpath of a workspace package that no "exports" target maps to a scanned
// source: a path below the package's folder. Packages whose "exports" name
// their built output ("./obs" → "./dist/obs/index.js") keep the sources in
// "src", so a subpath naming nothing below the folder is read as a relative
// import from "src", where the package's own "./obs" lands too.
std::string subpath_module(std::string_view rest, const PackageView& package,
                           const ResolutionContext& context, Warnings& warnings) {
  std::string module_path = replace_all(strip_js_extensions(rest), "/", "::");
  if (!module_path.empty() && !names_file_or_folder(module_path, package, context)) {
    std::string in_source = resolve_path_pieces({"src"}, rest);
    if (names_file_or_folder(in_source, package, context) ||
        named_source_file(in_source, rest, package, context)) {
      return module_of_path(std::move(in_source), rest, package, context, warnings);
    }
  }
  return module_of_path(std::move(module_path), rest, package, context, warnings);
}

// The module an import of workspace package `package` loads, `rest` being the
// text after its name and "/" (none for the bare name): what "exports" maps
// it to, else for the bare name "main", when that names a source file the
// scan reads; otherwise a subpath is a path below the package's folder and
// the bare name its index.
std::string workspace_module(std::string_view package, std::optional<std::string_view> rest,
                             const ResolutionContext& context, Warnings& warnings) {
  const LayoutPackage* found =
      context.layout != nullptr ? context.layout->by_name(package) : nullptr;
  if (found == nullptr) {
    return rest ? replace_all(strip_js_extensions(*rest), "/", "::") : std::string("index");
  }
  const PackageView view = view_of(*found);
  const EntryPoints& entry = found->entry_points;
  if (!entry.exports.is_null()) {
    const std::string subpath = rest ? "./" + std::string(*rest) : std::string(".");
    for (const std::string& target : export_targets(entry.exports, subpath)) {
      if (!target.starts_with("./")) continue;
      if (auto module = target_module(target, view, *context.layout, false)) return *module;
    }
  } else if (!rest && entry.main) {
    if (auto module = target_module(*entry.main, view, *context.layout, true)) return *module;
  }
  if (!rest) return "index";
  return subpath_module(*rest, view, context, warnings);
}

Resolution workspace_import(std::string package, std::optional<std::string_view> rest,
                            const ResolutionContext& context, Warnings& warnings) {
  std::string module_path = workspace_module(package, rest, context, warnings);
  std::string item = rest ? extract_item_from_path(module_path) : std::string("default");
  return {std::move(package), std::move(module_path), std::move(item)};
}

Resolution resolve_scoped(std::string_view specifier, const ResolutionContext& context,
                          Warnings& warnings) {
  std::size_t first_slash = specifier.find('/');
  if (first_slash == std::string_view::npos) {
    return {std::string(specifier), std::nullopt, "default"};
  }
  std::size_t second_slash = specifier.find('/', first_slash + 1);
  std::string package(specifier.substr(0, second_slash));
  std::optional<std::string_view> rest;
  if (second_slash != std::string_view::npos) rest = specifier.substr(second_slash + 1);
  if (context.workspace_packages.contains(package)) {
    return workspace_import(std::move(package), rest, context, warnings);
  }
  return {std::move(package), std::nullopt, rest ? std::string(*rest) : "default"};
}

Resolution resolve_bare_with_path(std::string_view specifier, std::size_t slash,
                                  const ResolutionContext& context, Warnings& warnings) {
  std::string package(specifier.substr(0, slash));
  std::string_view rest = specifier.substr(slash + 1);
  if (context.workspace_packages.contains(package)) {
    return workspace_import(std::move(package), rest, context, warnings);
  }
  std::string item = context.declared_packages.contains(package) ? std::string(rest) : "default";
  return {std::move(package), std::nullopt, std::move(item)};
}

Resolution resolve_specifier(std::string_view specifier, const ResolutionContext& context,
                             Warnings& warnings);

// A "#" specifier through the importing package's "imports": the first
// target that names a source file the scan reads, from the package root, or
// the first that names another package. None when it maps to neither.
std::optional<Resolution> resolve_subpath_import(std::string_view specifier,
                                                 const ResolutionContext& context,
                                                 Warnings& warnings) {
  if (context.layout == nullptr || context.package == nullptr) return std::nullopt;
  for (const std::string& target :
       import_targets(context.package->entry_points.imports, specifier)) {
    if (target.starts_with("./")) {
      if (auto module = target_module(target, own_package(context), *context.layout, false)) {
        return own_module(context, std::move(*module));
      }
      continue;
    }
    // A target is a relative path or another package's name; "#" again
    // would only loop.
    if (target.empty() || target.starts_with('.') || target.starts_with('/') ||
        target.starts_with('#')) {
      continue;
    }
    return resolve_specifier(target, context, warnings);
  }
  return std::nullopt;
}

Resolution resolve_specifier(std::string_view specifier, const ResolutionContext& context,
                             Warnings& warnings) {
  if (specifier.starts_with('.')) return resolve_relative(specifier, context, warnings);
  if (specifier == "$lib") return {std::string(context.package_name), "lib::index", "default"};
  if (specifier.starts_with("$lib/")) {
    return own_path(context, normalize_sveltekit_lib_path(specifier.substr(5)), specifier,
                    warnings);
  }
  if (specifier.starts_with("~/") || specifier.starts_with("@/")) {
    return own_path(context, replace_all(strip_js_extensions(specifier.substr(2)), "/", "::"),
                    specifier, warnings);
  }
  if (specifier.starts_with('#')) {
    if (std::optional<Resolution> mapped = resolve_subpath_import(specifier, context, warnings)) {
      return std::move(*mapped);
    }
  }
  if (specifier.starts_with('@')) return resolve_scoped(specifier, context, warnings);
  if (std::size_t slash = specifier.find('/'); slash != std::string_view::npos) {
    return resolve_bare_with_path(specifier, slash, context, warnings);
  }
  std::string package(specifier);
  if (context.workspace_packages.contains(package)) {
    return workspace_import(std::move(package), std::nullopt, context, warnings);
  }
  return {std::move(package), std::nullopt, "default"};
}

DependencyReference make_reference(Resolution resolution, std::string item) {
  if (resolution.module_path) {
    return DependencyReference::make(std::move(resolution.package),
                                     std::move(resolution.module_path), std::move(item));
  }
  return DependencyReference::external(std::move(resolution.package), std::move(item));
}

// The lines of a source, split on first use: most files import nothing
// dynamically and every static import needs them.
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  // Rows `first` to `last` joined with "\n"; "" when `last` lies beyond the text.
  std::string span(std::uint32_t first, std::uint32_t last) {
    const auto& lines = get();
    if (last >= lines.size() || first > last) return {};
    std::string out;
    for (std::uint32_t row = first; row <= last; ++row) {
      if (row > first) out.push_back('\n');
      out.append(lines[row]);
    }
    return out;
  }

 private:
  const std::vector<std::string_view>& get() {
    if (!lines_) lines_ = split_lines(text_);
    return *lines_;
  }

  std::string_view text_;
  std::optional<std::vector<std::string_view>> lines_;
};

std::string_view node_type(TSNode node) { return ts_node_type(node); }

struct StaticImport {
  std::optional<std::string_view> specifier;
  bool has_default = false;
  bool has_namespace = false;
  std::vector<std::string> names;
};

std::string imported_name(TSNode specifier_node, std::string_view source) {
  TSNode name = ts_node_child_by_field_name(specifier_node, "name", 4);
  if (!ts_node_is_null(name)) return std::string(ts::node_text(name, source));
  const std::uint32_t count = ts_node_child_count(specifier_node);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(specifier_node, i);
    if (node_type(child) == "identifier") return std::string(ts::node_text(child, source));
  }
  return {};
}

void read_import_clause(TSNode clause, std::string_view source, StaticImport& out) {
  const std::uint32_t count = ts_node_child_count(clause);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(clause, i);
    std::string_view type = node_type(child);
    if (type == "identifier") {
      out.has_default = true;
    } else if (type == "namespace_import") {
      out.has_namespace = true;
    } else if (type == "named_imports") {
      const std::uint32_t names = ts_node_child_count(child);
      for (std::uint32_t j = 0; j < names; ++j) {
        TSNode specifier = ts_node_child(child, j);
        if (node_type(specifier) == "import_specifier") {
          out.names.push_back(imported_name(specifier, source));
        }
      }
    }
  }
}

StaticImport read_static_import(TSNode statement, std::string_view source) {
  StaticImport out;
  const std::uint32_t count = ts_node_child_count(statement);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(statement, i);
    std::string_view type = node_type(child);
    if (type == "string") {
      out.specifier = specifier_of(ts::node_text(child, source));
    } else if (type == "import_clause") {
      read_import_clause(child, source, out);
    } else if (type == "import_require_clause") {
      // TypeScript's `import fs = require('fs')` binds the whole module, as a
      // namespace import does.
      TSNode required = ts_node_child_by_field_name(child, "source", 6);
      if (!ts_node_is_null(required)) {
        out.specifier = specifier_of(ts::node_text(required, source));
        out.has_namespace = true;
      }
    }
  }
  return out;
}

// An `export ... from` statement names what it passes on as an import names
// what it takes: `export * from` and `export * as ns from` the whole module,
// `export { a, b as c } from` the names a and b (type-only forms alike). Only
// the string after "from" is a specifier: `export default 'text'` names none.
StaticImport read_re_export(TSNode statement, std::string_view source, const ImportKinds& kinds) {
  StaticImport out;
  TSNode from = ts_node_child_by_field_id(statement, kinds.source_field);
  if (ts_node_is_null(from)) return out;
  out.specifier = specifier_of(ts::node_text(from, source));
  for (TSNode child : ts::children(statement)) {
    std::string_view type = node_type(child);
    if (type == "namespace_export") {
      out.has_namespace = true;
    } else if (type == "export_clause") {
      for (TSNode specifier : ts::children(child)) {
        if (node_type(specifier) == "export_specifier") {
          out.names.push_back(imported_name(specifier, source));
        }
      }
    }
  }
  return out;
}

void append_static_imports(TSNode node, std::string_view source, const ImportKinds& kinds,
                           Lines& lines, const ResolutionContext& context,
                           const LocationContext& location,
                           std::vector<DependencyReference>& out, Warnings& warnings) {
  StaticImport statement = ts_node_symbol(node) == kinds.export_statement
                               ? read_re_export(node, source, kinds)
                               : read_static_import(node, source);
  if (!statement.specifier) return;
  const std::uint32_t first_row = ts_node_start_point(node).row;
  SourceLocation where{std::string(location.file), first_row + 1 + location.line_offset,
                       lines.span(first_row, ts_node_end_point(node).row)};
  auto add = [&](DependencyReference reference) {
    out.push_back(DependencyReference::with_location(std::move(reference), where));
  };
  if (statement.has_namespace ||
      (!statement.has_default && statement.names.empty())) {
    add(parse_import_path(*statement.specifier, context, warnings));
    return;
  }
  if (statement.has_default) {
    add(parse_import_with_item(*statement.specifier, "default", context, warnings));
  }
  for (std::string& name : statement.names) {
    add(parse_import_with_item(*statement.specifier, std::move(name), context, warnings));
  }
}

// The directory a glob pattern searches, when it names one other than "."
// and "..".
std::optional<std::string_view> glob_directory(std::string_view pattern) {
  std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return std::nullopt;
  std::size_t slash = pattern.substr(0, star).rfind('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  std::string_view directory = pattern.substr(0, slash);
  if (directory == "." || directory == "..") return std::nullopt;
  return directory;
}

SourceLocation line_location(std::uint32_t row, Lines& lines, const LocationContext& location) {
  return SourceLocation{std::string(location.file), row + 1 + location.line_offset,
                        lines.span(row, row)};
}

bool is_word_byte(char c) {
  const unsigned char byte = static_cast<unsigned char>(c);
  return std::isalnum(byte) != 0 || c == '_' || c == '$' || byte >= 0x80;
}

// Whether `word` occurs at `at` as a word of its own: neither a name nor a
// member access runs into it ("exports", "requireFoo", "x.require").
bool whole_word_at(std::string_view source, std::size_t at, std::string_view word) {
  if (at > 0 && (is_word_byte(source[at - 1]) || source[at - 1] == '.')) return false;
  const std::size_t end = at + word.size();
  return end >= source.size() || !is_word_byte(source[end]);
}

// A keyword, and whether only its occurrences as a word of their own count.
struct Keyword {
  std::string_view text;
  bool whole_word = false;
};

// The offsets at which a keyword occurs in a text.
template <typename Visit>
void for_each_occurrence(std::string_view source, const Keyword& keyword, Visit visit) {
  if (keyword.text.empty()) return;
  for (std::size_t at = source.find(keyword.text); at != std::string_view::npos;
       at = source.find(keyword.text, at + 1)) {
    if (!keyword.whole_word || whole_word_at(source, at, keyword.text)) {
      if (!visit(at)) return;
    }
  }
}

bool occurs(std::string_view source, const Keyword& keyword) {
  bool found = false;
  for_each_occurrence(source, keyword, [&](std::size_t) {
    found = true;
    return false;
  });
  return found;
}

// Where some keywords occur in a text. A node whose span holds none of them
// cannot be, or hold, a node that begins with one.
class KeywordOffsets {
 public:
  KeywordOffsets(std::string_view source, const std::vector<Keyword>& keywords) {
    std::vector<std::pair<std::size_t, std::size_t>> occurrences;  // start, end
    for (const Keyword& keyword : keywords) {
      for_each_occurrence(source, keyword, [&](std::size_t at) {
        occurrences.emplace_back(at, at + keyword.text.size());
        return true;
      });
    }
    std::ranges::sort(occurrences);
    starts_.reserve(occurrences.size());
    earliest_end_.resize(occurrences.size());
    for (const auto& [start, end] : occurrences) starts_.push_back(start);
    for (std::size_t i = occurrences.size(); i-- > 0;) {
      earliest_end_[i] = i + 1 < occurrences.size()
                             ? std::min(occurrences[i].second, earliest_end_[i + 1])
                             : occurrences[i].second;
    }
  }

  bool empty() const { return starts_.empty(); }

  // Whether a whole occurrence lies in the bytes [start, end).
  bool within(std::size_t start, std::size_t end) const {
    auto first = std::ranges::lower_bound(starts_, start);
    return first != starts_.end() &&
           earliest_end_[static_cast<std::size_t>(first - starts_.begin())] <= end;
  }

  bool within(TSNode node) const {
    return within(ts_node_start_byte(node), ts_node_end_byte(node));
  }

  // Whether no occurrence starts at or after `offset`.
  bool none_from(std::size_t offset) const { return starts_.empty() || starts_.back() < offset; }

 private:
  std::vector<std::size_t> starts_;  // ascending
  // The least end among the occurrences from each index on.
  std::vector<std::size_t> earliest_end_;
};

// The nodes that references are read from, each list in document order.
struct ImportNodes {
  // every `import_statement`, and every `export_statement` with a "from"
  std::vector<TSNode> statements;
  std::vector<TSNode> require_sources;  // the one string argument of a `require(...)` call
  std::vector<TSNode> dynamic_sources;  // each string argument of an `import(...)` call
  std::vector<TSNode> glob_patterns;    // a string first among the arguments of `import.meta.glob`
};

constexpr Keyword kExportKeyword{"export", true};
constexpr Keyword kRequireKeyword{"require", true};

// What a walk looks for besides import statements.
struct ImportSearch {
  bool re_exports = false;
  bool require = false;
  bool dynamic = false;
  bool glob = false;

  // The words the nodes looked for begin with. Large bundles hold thousands
  // of names such as "exportName" or "requireModule": each would lead the
  // walk down to it, so only whole words count for the statements and calls
  // that were not always looked for.
  std::vector<Keyword> keywords() const {
    std::vector<Keyword> words = {{"import"}};
    if (re_exports) words.push_back(kExportKeyword);
    if (require) words.push_back(kRequireKeyword);
    return words;
  }
};

// The argument of `call` when it calls `require` with one string, comments
// aside: `require('./a' + b)` and `require.resolve('./a')` name no module.
void append_require_source(TSNode call, std::string_view source, const ImportKinds& kinds,
                           std::vector<TSNode>& out) {
  TSNode callee = ts_node_child_by_field_id(call, kinds.function_field);
  if (ts_node_is_null(callee) || ts::node_text(callee, source) != "require") return;
  TSNode arguments = ts_node_child_by_field_id(call, kinds.arguments_field);
  if (ts_node_is_null(arguments) || ts_node_symbol(arguments) != kinds.arguments) return;
  std::optional<TSNode> only;
  const std::uint32_t count = ts_node_named_child_count(arguments);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode argument = ts_node_named_child(arguments, i);
    if (ts_node_symbol(argument) == kinds.comment) continue;
    if (only) return;
    only = argument;
  }
  if (only && ts_node_symbol(*only) == kinds.string) out.push_back(*only);
}

// The string children of the arguments of `call` when it calls `import`.
void append_dynamic_sources(TSNode call, const ImportKinds& kinds, std::vector<TSNode>& out) {
  TSNode callee = ts_node_child_by_field_id(call, kinds.function_field);
  if (ts_node_is_null(callee) || ts_node_symbol(callee) != kinds.import_callee) return;
  TSNode arguments = ts_node_child_by_field_id(call, kinds.arguments_field);
  if (ts_node_is_null(arguments) || ts_node_symbol(arguments) != kinds.arguments) return;
  for (TSNode child : ts::children(arguments)) {
    if (ts_node_symbol(child) == kinds.string) out.push_back(child);
  }
}

// The pattern of `call` when it calls a callee written exactly
// "import.meta.glob" and its first named argument is a string (a comment
// before it counts as one).
void append_glob_pattern(TSNode call, std::string_view source, const ImportKinds& kinds,
                         std::vector<TSNode>& out) {
  TSNode callee = ts_node_child_by_field_id(call, kinds.function_field);
  if (ts_node_is_null(callee) || ts_node_symbol(callee) != kinds.member_expression ||
      ts::node_text(callee, source) != "import.meta.glob") {
    return;
  }
  TSNode arguments = ts_node_child_by_field_id(call, kinds.arguments_field);
  if (ts_node_is_null(arguments) || ts_node_symbol(arguments) != kinds.arguments) return;
  TSNode first = ts_node_named_child(arguments, 0);
  if (!ts_node_is_null(first) && ts_node_symbol(first) == kinds.string) out.push_back(first);
}

// A call is seen before the calls inside its arguments, whose strings come
// earlier in the text than its own later ones: document order is restored.
void sort_by_position(std::vector<TSNode>& nodes) {
  std::ranges::stable_sort(nodes, std::less<>(),
                           [](TSNode node) { return ts_node_start_byte(node); });
}

// One walk over the parts of the tree whose text names a keyword that the
// nodes looked for begin with: a node that holds none is passed over with all
// below it, and the walk ends at the first node that starts after the last
// keyword (most imports sit at the top of a file, before the bulk of it).
ImportNodes find_import_nodes(TSNode root, std::string_view source, const ImportKinds& kinds,
                              const ImportSearch& search) {
  ImportNodes found;
  const KeywordOffsets keywords(source, search.keywords());
  if (keywords.empty()) return found;
  ts::walk(root, [&](std::span<const TSNode> path) {
    const TSNode node = path.back();
    if (!keywords.within(node)) {
      return keywords.none_from(ts_node_start_byte(node)) ? ts::Step::Stop : ts::Step::Over;
    }
    const TSSymbol symbol = ts_node_symbol(node);
    if (symbol == kinds.import_statement) {
      found.statements.push_back(node);
    } else if (symbol == kinds.export_statement) {
      if (search.re_exports &&
          !ts_node_is_null(ts_node_child_by_field_id(node, kinds.source_field))) {
        found.statements.push_back(node);
      }
    } else if (symbol == kinds.call_expression) {
      if (search.require) append_require_source(node, source, kinds, found.require_sources);
      if (search.dynamic) append_dynamic_sources(node, kinds, found.dynamic_sources);
      if (search.glob) append_glob_pattern(node, source, kinds, found.glob_patterns);
    }
    return ts::Step::Into;
  });
  sort_by_position(found.require_sources);
  sort_by_position(found.dynamic_sources);
  sort_by_position(found.glob_patterns);
  return found;
}

// Every kind of import begins with the keyword.
bool may_hold_import(std::string_view source) {
  return source.find("import") != std::string_view::npos;
}

// A dynamic import is the keyword followed, past white space and comments, by
// "(": an "import" followed by anything else at every occurrence rules it out.
bool may_hold_dynamic_import(std::string_view source) {
  constexpr std::string_view kKeyword = "import";
  for (std::size_t at = source.find(kKeyword); at != std::string_view::npos;
       at = source.find(kKeyword, at + 1)) {
    std::size_t next = at + kKeyword.size();
    while (next < source.size() && (source[next] == ' ' || source[next] == '\t' ||
                                    source[next] == '\n' || source[next] == '\r' ||
                                    source[next] == '\v' || source[next] == '\f')) {
      ++next;
    }
    if (next == source.size()) return false;
    const unsigned char c = static_cast<unsigned char>(source[next]);
    if (c == '(' || c == '/' || c >= 0x80) return true;
  }
  return false;
}

// Only a callee written exactly "import.meta.glob" counts.
bool may_hold_glob_import(std::string_view source) {
  return source.find("import.meta.glob") != std::string_view::npos;
}

bool may_hold_re_export(std::string_view source) {
  return source.find("from") != std::string_view::npos && occurs(source, kExportKeyword);
}

bool may_hold_require(std::string_view source) { return occurs(source, kRequireKeyword); }

// Import and re-export statements, then `require` calls, then dynamic
// imports, then glob imports, each group in document order.
std::vector<DependencyReference> imports_of_tree(TSNode root, std::string_view source,
                                                 const ImportKinds& kinds,
                                                 const ImportSearch& search,
                                                 const ResolutionContext& context,
                                                 const LocationContext& location,
                                                 Warnings& warnings) {
  const ImportNodes nodes = find_import_nodes(root, source, kinds, search);
  Lines lines(source);
  std::vector<DependencyReference> references;
  for (TSNode statement : nodes.statements) {
    append_static_imports(statement, source, kinds, lines, context, location, references,
                          warnings);
  }
  for (TSNode string : nodes.require_sources) {
    references.push_back(DependencyReference::with_location(
        parse_import_path(specifier_of(ts::node_text(string, source)), context, warnings),
        line_location(ts_node_start_point(string).row, lines, location)));
  }
  for (TSNode string : nodes.dynamic_sources) {
    references.push_back(DependencyReference::with_location(
        parse_import_path(specifier_of(ts::node_text(string, source)), context, warnings),
        line_location(ts_node_start_point(string).row, lines, location)));
  }
  for (TSNode pattern : nodes.glob_patterns) {
    std::optional<std::string_view> directory =
        glob_directory(specifier_of(ts::node_text(pattern, source)));
    if (!directory) continue;
    references.push_back(DependencyReference::with_location(
        parse_import_path(*directory, context, warnings),
        line_location(ts_node_start_point(pattern).row, lines, location)));
  }
  return references;
}

}  // namespace

std::string strip_js_extensions(std::string_view name) {
  for (std::string_view suffix : kJsSuffixes) {
    if (name.ends_with(suffix)) return std::string(name.substr(0, name.size() - suffix.size()));
  }
  return std::string(name);
}

bool is_runes_module_name(std::string_view name) {
  return name.ends_with(".svelte.js") || name.ends_with(".svelte.ts");
}

std::string extract_item_from_path(std::string_view module_path) {
  std::size_t last = module_path.rfind("::");
  if (last == std::string_view::npos) return std::string(module_path);
  return std::string(module_path.substr(last + 2));
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t found = text.find(from, pos);
    if (found == std::string_view::npos) break;
    out.append(text.substr(pos, found - pos));
    out.append(to);
    pos = found + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

std::string normalize_relative_path(std::string_view specifier,
                                    std::string_view importing_module_path) {
  return resolve_path_pieces(importing_directory(importing_module_path), specifier);
}

std::string normalize_sveltekit_lib_path(std::string_view rest) {
  return "lib::" + replace_all(strip_js_extensions(rest), "/", "::");
}

DependencyReference parse_import_path(std::string_view specifier,
                                      const ResolutionContext& context, Warnings& warnings) {
  Resolution resolution = resolve_specifier(specifier, context, warnings);
  std::string item = resolution.default_item;
  return make_reference(std::move(resolution), std::move(item));
}

DependencyReference parse_import_with_item(std::string_view specifier, std::string item,
                                           const ResolutionContext& context, Warnings& warnings) {
  return make_reference(resolve_specifier(specifier, context, warnings), std::move(item));
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t newline = text.find('\n', pos);
    if (newline == std::string_view::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    std::string_view line = text.substr(pos, newline - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    pos = newline + 1;
  }
  return lines;
}

std::vector<DependencyReference> extract_imports_from_js_content(
    std::string_view source, Dialect dialect, const ResolutionContext& context,
    const LocationContext& location, Warnings& warnings) {
  auto tree = ts::parse(grammar_of(dialect), source);
  if (!tree) {
    warnings.push_back(tree.error() == ts::ParseStop::TooComplex
                           ? ts::too_complex_warning(std::filesystem::path(location.file))
                           : std::string("Failed to parse JS/TS content"));
    return {};
  }

  // The walk is skipped when the text cannot hold a reference, and each kind
  // of statement or call is looked for only when the text can hold one.
  const ImportSearch search{may_hold_re_export(source), may_hold_require(source),
                            may_hold_dynamic_import(source), may_hold_glob_import(source)};
  if (!may_hold_import(source) && !search.re_exports && !search.require) return {};
  return imports_of_tree(tree->root(), source, import_kinds(dialect), search, context,
                         location, warnings);
}

}  // namespace vireloom::scanner::javascript::module_scanner
