/*
 * Turns Kotlin source text into per-file facts and then into trees of package and file blocks with
 * resolved imports. One parse feeds package_of, imports_of and declarations_of, whose results fill
 * a KotlinFile. build_package_hierarchy groups such files by package, hangs them below their
 * segments, and has import_reference resolve what they import through the ResolveContext and the
 * importer passed in. No state is kept between calls. The helpers at the end change or read
 * finished trees: line counts are summed first, and package paths keep "::" between segments until
 * fix_module_paths_recursive rewrites them.
 */
#include "scanner/kotlin/package_hierarchy.h"

#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <utility>

#include "core/file_read.h"
#include "core/text.h"
#include "scanner/line_count.h"
#include "scanner/tree_sitter.h"

namespace vireloom::scanner::kotlin::module_scanner {

namespace {

namespace fs = std::filesystem;

// Returned by extract_package_name; analyse_kotlin_source reports the same stop as a warning that
// names the file instead.
constexpr std::string_view kTooComplex = "Kotlin content too complex to parse";

// A qualified name as written, with the line breaks and blanks a header or
// import may be split by taken out, and the backticks that quote a segment
// (`jdbc-template`): they belong to no name.
std::string squeeze(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\n' && c != ' ' && c != '`') out.push_back(c);
  }
  return out;
}

// The nodes a header or import can stand in: the file's top-level children
// of those kinds, and the error nodes a broken file wraps them in. Running the
// queries on these alone spares a walk of every declaration body.
std::vector<TSNode> header_nodes(const ts::Tree& tree, std::string_view kind) {
  // The nodes point into `tree`, so they must not be used after it is destroyed.
  std::vector<TSNode> nodes;
  const TSNode root = tree.root();
  for (const TSNode child : ts::children(root)) {
    const std::string_view type = ts_node_type(child);
    if (type == kind || ts_node_is_error(child)) nodes.push_back(child);
  }
  return nodes;
}

// The qualified names directly below each `kind` node at or below `top`, in
// document order. A hand walk, not a query: compiling a query with the Kotlin
// grammar takes tens of milliseconds, more than a whole small scan.
std::vector<TSNode> qualified_names_below(TSNode top, std::string_view kind) {
  std::vector<TSNode> names;
  ts::walk(top, [&](std::span<const TSNode> path) {
    // The path runs from `top` to the current node, so a path of one is `top` itself, with no
    // parent to check.
    if (path.size() < 2) return;
    if (std::string_view(ts_node_type(path.back())) != "qualified_identifier") return;
    // Testing the direct parent keeps names of another kind out: an error node may wrap an import
    // as well as a package header.
    if (std::string_view(ts_node_type(path[path.size() - 2])) == kind) names.push_back(path.back());
  });
  return names;
}

// The declared package, "default" without one: the first name a package
// header holds decides.
std::string package_of(const ts::Tree& tree, std::string_view text) {
  for (const TSNode node : header_nodes(tree, "package_header")) {
    const std::vector<TSNode> names = qualified_names_below(node, "package_header");
    // An error node that wraps no package header, or a header without a name, does not settle the
    // package; the next node may.
    if (names.empty()) continue;
    const std::string_view name = ts::node_text(names.front(), text);
    // The first name decides even when it is unusable: a later header is not tried.
    if (!text::is_valid_utf8(name)) return "default";
    std::string squeezed = squeeze(name);
    return squeezed.empty() ? "default" : squeezed;
  }
  return "default";
}

// The imported names, copied out of `text`. An alias is no part of the qualified name, so "import
// org.acme.Thing as Other" gives "org.acme.Thing".
std::vector<std::string> imports_of(const ts::Tree& tree, std::string_view text) {
  std::vector<std::string> imports;
  for (const TSNode node : header_nodes(tree, "import")) {
    for (const TSNode path : qualified_names_below(node, "import")) {
      const std::string_view name = ts::node_text(path, text);
      if (!text::is_valid_utf8(name)) continue;
      std::string import = squeeze(name);
      // A star import comes down to its package: "com.example.util.*" and "com.example.util" give
      // the same entry.
      if (import.ends_with(".*")) import.resize(import.size() - 2);
      if (import.empty()) continue;
      // Searching the vector keeps the first occurrence at its place in document order, which a
      // sorted set would lose.
      if (std::ranges::find(imports, import) == imports.end()) imports.push_back(std::move(import));
    }
  }
  return imports;
}

// The name a top-level declaration introduces, or a null node.
TSNode declared_name(TSNode declaration) {
  const std::string_view type = ts_node_type(declaration);
  const auto field = [&](std::string_view name) {
    return ts_node_child_by_field_name(declaration, name.data(),
                                       static_cast<std::uint32_t>(name.size()));
  };
  if (type == "class_declaration" || type == "object_declaration" ||
      type == "function_declaration") {
    // Interfaces and enum classes arrive as class declarations. For an extension function such as
    // String.words() the field holds "words", not the receiver.
    return field("name");
  }
  if (type == "type_alias") return field("type");
  if (type == "property_declaration") {
    // A property's name sits two levels down, in the identifier of its variable_declaration child.
    for (const TSNode child : ts::children(declaration)) {
      if (std::string_view(ts_node_type(child)) != "variable_declaration") continue;
      for (const TSNode part : ts::children(child)) {
        if (std::string_view(ts_node_type(part)) == "identifier") return part;
      }
    }
  }
  // A zeroed node has a null id, which is what ts_node_is_null tests; a missing field gives such a
  // node too, so the caller needs one check for both.
  return TSNode{};
}

// Looks at the root's direct children, so members and locals stay out, and so does what an error
// node wraps, since declared_name gives a null node for it. Overloads share one entry.
std::vector<std::string> declarations_of(const ts::Tree& tree, std::string_view text) {
  std::vector<std::string> names;
  for (const TSNode child : ts::children(tree.root())) {
    const TSNode name = declared_name(child);
    if (ts_node_is_null(name)) continue;
    const std::string_view written = ts::node_text(name, text);
    if (!text::is_valid_utf8(written)) continue;
    std::string declared = squeeze(written);
    if (declared.empty() || std::ranges::find(names, declared) != names.end()) continue;
    names.push_back(std::move(declared));
  }
  return names;
}

// Never returns an empty vector: "" gives one empty segment, so the tree builder has a segment to
// start from. The segments are views into `text`, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    // At the last segment `dot` is npos and the length far too large; substr cuts it to what is
    // left. For "com.example" the calls are substr(0, 3) and substr(4, huge).
    segments.push_back(text.substr(start, dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return segments;
}


// Joins the first `count` segments, so com, example, app with a count of 2 and "::" give
// "com::example". `count` must not exceed the number of segments.
std::string join(const std::vector<std::string_view>& segments, std::size_t count,
                 std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += separator;
    out += segments[i];
  }
  return out;
}

// Whether the importer sees a file declaring the top-level name `type`
// ("package.Name"), or, for a declaration the grammar could not read, a file
// named after it.
bool declares_type(std::string_view type, const Declarations* declarations,
                   const jvm_modules::Importer& importer) {
  // Without declarations no type is confirmed, so com.acme.shared.Util does not resolve through
  // com.acme.
  if (declarations == nullptr) return false;
  const std::string key(type);
  // An entry whose files the importer cannot see does not end the search; the second index is
  // still tried.
  for (const auto* index : {&declarations->by_name, &declarations->by_file_name}) {
    if (auto found = index->find(key);
        found != index->end() && jvm_modules::chosen_declarer(found->second, importer)) {
      return true;
    }
  }
  return false;
}

// Where an import of a declared package leads: the module holding what it
// names, and the path of that block below the module.
struct Target {
  std::string module;
  std::string path;
};

// A package may be split over modules (an API module and its
// implementation): the file that declares the imported top-level name, else
// the file named after it, decides the module. An import of what exactly one
// file the importer sees declares names that file's block. Test sources lie
// below their source set's block.
Target locate(std::string_view import, const jvm_modules::PackageMatch& package,
              const Declarations* declarations, const jvm_modules::Importer& importer) {
  // The fallback when no file settles it: the module chosen for the package, and the import's own
  // path. An undeclared com.acme.store.Unknown ends here as com::acme::store::Unknown.
  Target target{package.declarer->module, jvm_modules::dotted_module_path(import)};
  std::string_view source_set = package.declarer->source_set;
  // An import as long as the package is the package itself, as from a star import, and has no name
  // to look up. Otherwise the + 1 below skips the dot after the package.
  if (declarations != nullptr && import.size() > package.package.size()) {
    const std::string_view rest = import.substr(package.package.size() + 1);
    // Only the top-level name is looked up: for Store.Companion in com.acme.store, `rest` is
    // "Store.Companion", `name` is "Store" and the key "com.acme.store.Store".
    const std::string_view name = rest.substr(0, rest.find('.'));
    const std::string key = std::string(package.package) + "." + std::string(name);
    const DeclaringFile* file = nullptr;
    if (auto found = declarations->by_name.find(key); found != declarations->by_name.end()) {
      file = jvm_modules::chosen_declarer(found->second, importer);
      const auto seen = [&](const DeclaringFile& other) {
        return jvm_modules::sees(importer, other.source_set);
      };
      // A nested name (`rest` longer than `name`) or one that several visible files declare, such
      // as an overloaded function, takes the module from the chosen file but keeps the import's
      // path.
      if (file && rest == name && std::ranges::count_if(found->second, seen) == 1) {
        // block_path already starts with the source set, so this returns before the prefix is
        // added below.
        return Target{file->module, file->block_path};
      }
    }
    // Also reached when by_name has the key but the importer sees none of its files.
    if (file == nullptr) {
      if (auto named = declarations->by_file_name.find(key);
          named != declarations->by_file_name.end()) {
        file = jvm_modules::chosen_declarer(named->second, importer);
      }
    }
    if (file != nullptr) {
      target.module = file->module;
      // The source set must follow the module: the file may lie in another set than the package's
      // declarer.
      source_set = file->source_set;
    }
  }
  if (!source_set.empty()) target.path = std::string(source_set) + "::" + target.path;
  return target;
}

// File paths are joined with "/" (com/example/app/Main) while package paths use "::". An import
// that resolves to nothing adds no dependency.
BuildingBlock file_block(const KotlinFile& file, const std::vector<std::string_view>& segments,
                         const ResolveContext& context, const jvm_modules::Importer& importer) {
  const std::string stem = file_block_name(file.path);
  BuildingBlock block =
      BuildingBlock::with_path(stem, join(segments, segments.size(), "/") + "/" + stem,
                               BuildingBlockKind::File, Language::Kotlin);
  block.loc = file.loc;
  for (const std::string& import : file.imports) {
    if (std::optional<DependencyReference> reference = import_reference(import, context, importer)) {
      block.dependencies.push_back(std::move(*reference));
    }
  }
  return block;
}

// Finds or creates the package block for segments[depth] and goes one level down; the files are
// attached at the last segment. Packages sharing a prefix, such as com.example and
// com.example.app, thus share the blocks of that prefix.
void build_package_hierarchy_recursive(std::vector<BuildingBlock>& children,
                                       const std::vector<std::string_view>& segments,
                                       std::size_t depth,
                                       const std::vector<const KotlinFile*>& files,
                                       const ResolveContext& context,
                                       const jvm_modules::Importer& importer) {
  if (depth >= segments.size()) return;
  const std::string_view segment = segments[depth];
  auto existing = std::ranges::find_if(children, [&](const BuildingBlock& block) {
    return block.kind == BuildingBlockKind::Package && block.name == segment;
  });
  if (existing == children.end()) {
    BuildingBlock package =
        BuildingBlock::with_path(std::string(segment), join(segments, depth + 1, "::"),
                                 BuildingBlockKind::Package, Language::Kotlin);
    package.loc = 0;
    children.push_back(std::move(package));
    // push_back may move the vector's storage, so the iterator is taken anew.
    existing = children.end() - 1;
  }
  // This reference stays valid through the recursion, which grows package.children and not the
  // vector that holds `package`.
  BuildingBlock& package = *existing;
  if (depth + 1 < segments.size()) {
    build_package_hierarchy_recursive(package.children, segments, depth + 1, files, context,
                                      importer);
    return;
  }
  // The package's own count stays 0, so bubble_up_loc later gives it exactly the sum of its
  // children.
  for (const KotlinFile* file : files)
    package.children.push_back(file_block(*file, segments, context, importer));
  package.loc = 0;
}

}  // namespace

std::expected<std::string, std::string> extract_package_name(std::string_view text) {
  auto tree = ts::parse(ts::Grammar::Kotlin, text);
  // The message is all that tells a caller a budget stop from any other parse failure.
  if (!tree && tree.error() == ts::ParseStop::TooComplex) {
    return std::unexpected(std::string(kTooComplex));
  }
  if (!tree) return std::unexpected(std::string("Failed to parse Kotlin content"));
  return package_of(*tree, text);
}

std::uint64_t count_code_lines(std::string_view text) {
  // "//" is the one marker passed, so lines inside a block comment count as code.
  return lines::count_code_lines(text, {"//"});
}

KotlinFile analyse_kotlin_source(fs::path path, std::string_view text,
                                 std::vector<std::string>& warnings) {
  // Lines are counted before the parse, so the early return below still carries a correct count
  // together with "default" and the empty lists.
  KotlinFile file{std::move(path), "default", {}, count_code_lines(text), {}};
  auto tree = ts::parse(ts::Grammar::Kotlin, text);
  if (!tree) {
    if (tree.error() == ts::ParseStop::TooComplex) {
      // `path` has been moved from by now, so the warning reads file.path. Other parse failures
      // return without a warning.
      warnings.push_back(ts::too_complex_warning(file.path));
    }
    return file;
  }
  file.package = package_of(*tree, text);
  file.imports = imports_of(*tree, text);
  file.declarations = declarations_of(*tree, text);
  return file;
}

std::optional<KotlinFile> read_kotlin_file(const fs::path& path,
                                           std::vector<std::string>& warnings) {
  auto text = file_read::read_source_file(path);
  if (!text) return std::nullopt;
  return analyse_kotlin_source(path, *text, warnings);
}

std::string file_block_name(const fs::path& path) {
  // stem() drops just the last extension: "build.gradle.kts" gives "build.gradle".
  const std::string stem = path.stem().string();
  if (stem.empty() || !text::is_valid_utf8(stem)) return "unknown";
  return stem;
}

bool starts_with_upper_case(std::string_view text) {
  if (text.empty()) return false;
  const text::Utf8Step step = text::decode_utf8_at(text, 0);
  // Bytes that do not decode to a character count as not upper case.
  if (!step.code_point) return false;
  const char32_t c = *step.code_point;
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  // Title-case letters change when lower-cased but are not upper case.
  constexpr std::array<std::pair<char32_t, char32_t>, 8> kTitleCase = {{
      {0x01C5, 0x01C5},
      {0x01C8, 0x01C8},
      {0x01CB, 0x01CB},
      {0x01F2, 0x01F2},
      {0x1F88, 0x1F8F},
      {0x1F98, 0x1F9F},
      {0x1FA8, 0x1FAF},
      {0x1FBC, 0x1FBC},
  }};
  // U+1FCC and U+1FFC are title-case letters as well, tested apart from the table.
  if (c == 0x1FCC || c == 0x1FFC) return false;
  for (auto [first, last] : kTitleCase) {
    if (c >= first && c <= last) return false;
  }
  const std::string_view first = text.substr(0, step.length);
  // Upper case here means that lower-casing changes the character: "Ä" becomes "ä", while a
  // character without case stays the same.
  return text::to_lower(first) != first;
}

std::optional<DependencyReference> import_reference(std::string_view import,
                                                    const ResolveContext& context,
                                                    const jvm_modules::Importer& importer) {
  // The closing dot makes these whole segments, so "kotlinx.coroutines" is not taken for
  // "kotlin.". The test comes first, so a platform import gives none even in a nested scan.
  for (std::string_view platform : {"kotlin.", "java.", "javax.", "android."}) {
    if (import.starts_with(platform)) return std::nullopt;
  }
  // The item is the last segment if it looks like a type: "Repo" of com.example.core.Repo, but
  // nothing for com.example.core.format. An import without a dot has no item.
  std::string item;
  if (const std::size_t dot = import.rfind('.'); dot != std::string_view::npos) {
    const std::string_view last = import.substr(dot + 1);
    if (starts_with_upper_case(last)) item = std::string(last);
  }
  const std::optional<jvm_modules::PackageMatch> package = jvm_modules::declared_package(
      import, context.package_index, importer, [&](std::string_view type) {
        return declares_type(type, context.declarations, importer);
      });
  if (package) {
    Target target = locate(import, *package, context.declarations, importer);
    return DependencyReference::make(std::move(target.module), std::move(target.path),
                                     std::move(item));
  }
  if (!context.nested_scan) return std::nullopt;
  for (const std::string& external : context.external_names) {
    std::string dotted = external;
    // Coordinates are made to look like a package: "org.jetbrains:annotations" becomes
    // "org.jetbrains.annotations", which occurs in org.jetbrains.annotations.NotNull.
    std::ranges::replace(dotted, ':', '.');
    std::ranges::replace(dotted, '-', '.');
    if (import.find(dotted) != std::string_view::npos) {
      // An empty module and no path mark a library outside the workspace;
      // collect_module_dependencies skips such references. The external name is not carried over,
      // so it does not matter which one matched.
      return DependencyReference::make("", std::nullopt, std::move(item));
    }
  }
  return std::nullopt;
}

void build_package_hierarchy(const std::vector<KotlinFile>& files, const ResolveContext& context,
                             const jvm_modules::Importer& importer,
                             std::vector<BuildingBlock>& children) {
  // The keys are views into the files' package strings and the values point at the files; both
  // hold because `files` outlives this map. The map's order puts a package before its
  // sub-packages, so its files come before theirs.
  std::map<std::string_view, std::vector<const KotlinFile*>> groups;
  for (const KotlinFile& file : files) groups[file.package].push_back(&file);
  for (const auto& [package, members] : groups) {
    build_package_hierarchy_recursive(children, split_dots(package), 0, members, context,
                                      importer);
  }
  // Totals every block in `children`, including those present before the call, so the vector must
  // not hold trees that are already summed.
  bubble_up_loc(children);
}

// Run this once per tree: a block's total replaces its own count, and a second run would add the
// children again.
void bubble_up_loc(std::vector<BuildingBlock>& blocks) {
  for (BuildingBlock& block : blocks) {
    // A block without children keeps its count as it is, even an absent one, which adds 0 to its
    // parent.
    if (block.children.empty()) continue;
    bubble_up_loc(block.children);
    std::uint64_t total = block.loc.value_or(0);
    for (const BuildingBlock& child : block.children) total += child.loc.value_or(0);
    block.loc = total;
  }
}

// Run this once per tree, since a second run would put the module path in front again.
void fix_module_paths_recursive(std::vector<BuildingBlock>& blocks, std::string_view module_path) {
  for (BuildingBlock& block : blocks) {
    if (block.path.empty()) {
      block.path = std::string(module_path);
    } else {
      std::string own;
      own.reserve(block.path.size());
      for (std::size_t i = 0; i < block.path.size(); ++i) {
        if (block.path.compare(i, 2, "::") == 0) {
          own.push_back('/');
          // Together with the loop's own step this passes both colons: "com::example" becomes
          // "com/example".
          ++i;
        } else {
          own.push_back(block.path[i]);
        }
      }
      // With an empty module path the slash is left out too, so a module at the root gets no
      // leading "/".
      block.path = module_path.empty() ? own : std::string(module_path) + "/" + own;
    }
    // Children get the bare module path, not their parent's new one, because their paths already
    // spell out every package segment.
    fix_module_paths_recursive(block.children, module_path);
  }
}

void collect_module_dependencies(const std::vector<BuildingBlock>& blocks,
                                 std::string_view module_name, std::set<std::string>& names) {
  for (const BuildingBlock& block : blocks) {
    for (const DependencyReference& reference : block.dependencies) {
      // An empty package stands for an outside library, and a module does not depend on itself.
      if (!reference.package.empty() && reference.package != module_name) {
        names.insert(reference.package);
      }
    }
    collect_module_dependencies(block.children, module_name, names);
  }
}

}  // namespace vireloom::scanner::kotlin::module_scanner
