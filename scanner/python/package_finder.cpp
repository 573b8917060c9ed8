/*
 * Turns a directory into Python package blocks by trying one source after another: pyproject.toml,
 * setup.py, setup.cfg, sibling package directories, requirements.txt, Pipfile, and last the mere
 * presence of Python files. The first source that yields packages or a failure ends the search, so
 * later ones are not merged in. The manifest steps share one resolved root, which keeps links from
 * leading outside it, and one presence lookup. The parsers below them take text or TOML tables and
 * touch no files, so they can be called by themselves.
 */
#include "scanner/python/package_finder.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/file_read.h"
#include "scanner/manifest_error.h"
#include "core/log.h"
#include "core/text.h"
#include "scanner/line_count.h"
#include "scanner/performance/link_guard.h"
#include "scanner/performance/presence.h"
#include "scanner/performance/walk.h"
#include "scanner/python/module_scanner.h"

namespace vireloom::scanner::python::package_finder {

namespace {

namespace fs = std::filesystem;

// Native paths need not hold valid UTF-8, so the result is for names and messages and may not lead
// back to the same file.
std::string path_text(const fs::path& path) { return text::lossy_utf8(path.native()); }

BuildingBlock package_block(std::string name, const fs::path& directory) {
  return BuildingBlock::with_path(std::move(name), path_text(directory), BuildingBlockKind::Package,
                                  Language::Python);
}

// A manifest gives just the distribution name, so the same string fills both arguments.
DependencyReference distribution(const std::string& name) {
  return DependencyReference::external(name, name);
}

// The text between the first quote of `piece` and the next quote of the same
// kind, if both are there.
std::optional<std::string_view> first_quoted(std::string_view piece) {
  const std::size_t open = piece.find_first_of("\"'");
  if (open == std::string_view::npos) return std::nullopt;
  // Searching for the same character that opened the text lets the other kind of quote sit inside:
  // 'a"b' gives a"b.
  const std::size_t close = piece.find(piece[open], open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  return piece.substr(open + 1, close - open - 1);
}

// "name", then optional blanks, then "=": the keyword argument itself, never
// a longer identifier such as `namespace_packages`.
bool assigns_name(std::string_view line) {
  if (!line.starts_with("name")) return false;
  std::string_view rest = line.substr(4);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  // A second "=" means a comparison, so `name == "x"` is refused while `name = "x"` passes. For
  // `namespace_packages=` the rest starts with "space", not "=", and fails here.
  return rest.starts_with('=') && !rest.starts_with("==");
}

std::optional<std::string> table_text(const toml::table& document, std::string_view table,
                                      std::string_view key) {
  // as_table gives null both for a missing key and for a value of another type, so a malformed
  // manifest reads like one without the entry.
  const toml::table* inner = document[table].as_table();
  if (!inner) return std::nullopt;
  if (const auto* value = (*inner)[key].as_string()) return value->get();
  return std::nullopt;
}

// The TOML header [tool.poetry] means a table "poetry" nested in a table "tool", hence two lookups
// rather than one dotted key.
std::optional<std::string> poetry_text(const toml::table& document, std::string_view key) {
  const toml::table* tool = document["tool"].as_table();
  if (!tool) return std::nullopt;
  return table_text(*tool, "poetry", key);
}

// Sorting makes the order of the resulting dependencies depend on the names alone, so repeated
// scans of the same manifest agree.
std::vector<std::string> sorted_keys(const toml::table& table) {
  std::vector<std::string> keys;
  keys.reserve(table.size());
  for (const auto& [key, value] : table) keys.emplace_back(key.str());
  std::ranges::sort(keys);
  return keys;
}

void append(std::vector<DependencyReference>& out, std::vector<DependencyReference> more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Reads a manifest that exists, or none when it is a link that leads outside
// the scanned root (the repository is untrusted; such a file is not ours).
std::optional<ScanResult<std::string>> read_if_ours(
    const fs::path& path, const std::optional<fs::path>& resolved_root) {
  // The result has two layers: an empty optional means "not ours, go on", while an error inside it
  // means the read failed. Callers must test the outer layer before they dereference it to test
  // the inner one.
  if (link_guard::skip_outside_link(path, resolved_root)) return std::nullopt;
  return read_manifest(path);
}

// Unlike the other manifest steps, this one returns a plain optional: an unreadable file, bad TOML
// or a missing name all count as "no package here", and the search goes on to setup.py.
std::optional<BuildingBlock> from_pyproject(const fs::path& root,
                                            const std::optional<fs::path>& resolved_root,
                                            const Presence& presence) {
  const fs::path manifest = root / "pyproject.toml";
  if (!presence.exists(manifest)) return std::nullopt;
  auto text = read_if_ours(manifest, resolved_root);
  if (!text || !*text) return std::nullopt;
  ScanResult<toml::table> document = parse_toml(**text);
  if (!document) return std::nullopt;
  return package_from_pyproject(*document, root);
}

// The outcome of one manifest step: a failure, the packages, or "go on".
using Step = std::optional<ScanResult<std::vector<BuildingBlock>>>;

// Wraps one block as a successful step, which ends the search in read_python_workspace.
Step single(BuildingBlock block) { return std::vector<BuildingBlock>{std::move(block)}; }

Step from_setup_py(const fs::path& root, const std::optional<fs::path>& resolved_root,
                   const Presence& presence) {
  const fs::path manifest = root / "setup.py";
  if (!presence.exists(manifest)) return std::nullopt;
  auto text = read_if_ours(manifest, resolved_root);
  if (!text) return std::nullopt;
  // A setup.py that exists but can't be read stops the whole search with its error, whereas one
  // without a recognisable name lets the next step run.
  if (!*text) return std::unexpected(std::move(text->error()));
  std::optional<std::string> name = extract_name_from_setup_py(**text);
  if (!name) return std::nullopt;
  BuildingBlock block = package_block(std::move(*name), root);
  block.dependencies = extract_setup_py_requirements(**text);
  return single(std::move(block));
}

Step from_setup_cfg(const fs::path& root, const std::optional<fs::path>& resolved_root,
                    const Presence& presence) {
  const fs::path manifest = root / "setup.cfg";
  if (!presence.exists(manifest)) return std::nullopt;
  auto text = read_if_ours(manifest, resolved_root);
  if (!text) return std::nullopt;
  if (!*text) return std::unexpected(std::move(text->error()));
  std::optional<std::string> name = extract_name_from_setup_cfg(**text);
  if (!name) return std::nullopt;
  // The block leaves here without dependencies, since setup.cfg is searched for its name alone.
  return single(package_block(std::move(*name), root));
}

Step from_siblings(const fs::path& root, const ScanConfig& config, const Presence& presence) {
  // An __init__.py in the root makes the root itself a package, so its subdirectories are not
  // treated as separate siblings.
  if (presence.exists(root / "__init__.py")) return std::nullopt;
  std::vector<BuildingBlock> siblings = read_sibling_packages(root, config);
  // One package directory is not enough to call the root a set of siblings. With a single one the
  // search goes on, and requirements.txt or Pipfile may then describe the root as one block.
  if (siblings.size() < 2) return std::nullopt;
  return siblings;
}

Step from_requirements(const fs::path& root, const std::optional<fs::path>& resolved_root,
                       const Presence& presence) {
  const fs::path manifest = root / "requirements.txt";
  if (!presence.exists(manifest)) return std::nullopt;
  auto text = read_if_ours(manifest, resolved_root);
  if (!text) return std::nullopt;
  if (!*text) return std::unexpected(std::move(text->error()));
  // requirements.txt carries no project name, so the directory's own name stands in for it. No
  // name check is needed, and an existing, readable file gives a block even when it lists nothing.
  BuildingBlock block = read_package_from_directory(root);
  block.dependencies = parse_requirements(**text);
  return single(std::move(block));
}

Step from_pipfile(const fs::path& root, const std::optional<fs::path>& resolved_root,
                  const Presence& presence) {
  const fs::path manifest = root / "Pipfile";
  if (!presence.exists(manifest)) return std::nullopt;
  auto text = read_if_ours(manifest, resolved_root);
  if (!text) return std::nullopt;
  if (!*text) return std::unexpected(std::move(text->error()));
  ScanResult<toml::table> document = parse_toml(**text);
  // Broken TOML is reported here together with the manifest path, in contrast to pyproject.toml,
  // where it makes the search move on.
  if (!document) return std::unexpected(manifest_parse_error(manifest, document.error().message));
  BuildingBlock block = read_package_from_directory(root);
  block.dependencies = parse_pipfile(*document);
  return single(std::move(block));
}

}  // namespace

// The order of the calls is the precedence of the sources, so moving one changes which manifest
// wins. With both setup.py and requirements.txt present, a name found in setup.py means
// requirements.txt is never opened.
ScanResult<std::vector<BuildingBlock>> read_python_workspace(const fs::path& root,
                                                             const ScanConfig& config) {
  const std::optional<fs::path> resolved_root = link_guard::resolved_boundary(root, config);
  const Presence presence(config.directory_index.get());
  if (std::optional<BuildingBlock> package = from_pyproject(root, resolved_root, presence)) {
    return std::vector<BuildingBlock>{std::move(*package)};
  }
  // A step that holds a value is final, whether that value is a list of packages or an error. The
  // explicit move is needed because *step is part of a local, which a return would otherwise copy.
  if (Step step = from_setup_py(root, resolved_root, presence)) return std::move(*step);
  if (Step step = from_setup_cfg(root, resolved_root, presence)) return std::move(*step);
  if (Step step = from_siblings(root, config, presence)) return std::move(*step);
  if (Step step = from_requirements(root, resolved_root, presence)) return std::move(*step);
  if (Step step = from_pipfile(root, resolved_root, presence)) return std::move(*step);
  if (module_scanner::dir_contains_python(root, config.directory_index.get())) {
    return std::vector<BuildingBlock>{read_package_from_directory(root)};
  }
  return std::unexpected(ScanError{fmt::format(
      "No Python package found at {}. Expected pyproject.toml, setup.py, setup.cfg, "
      "requirements.txt, Pipfile, or Python source files",
      path_text(root))});
}

std::string get_directory_name(const fs::path& path) {
  std::vector<std::string_view> parts = os_path_components(path.native());
  // A usable last component is taken as written, without resolving links, so a linked directory
  // keeps the name of the link: "/work/app" gives "app" wherever app points.
  if (!parts.empty() && parts.back() != "." && parts.back() != ".." && parts.back() != "/") {
    return text::lossy_utf8(parts.back());
  }
  // "." or ".." names no directory by itself: the directory it stands for does.
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  // canonical fails when the path doesn't exist. The fallback works on the text of the path alone,
  // so "." and ".." can still be folded away.
  if (ec) resolved = fs::absolute(path, ec).lexically_normal();
  // The parts are views, so `resolved` has to stay alive until the name has been copied out below.
  parts = os_path_components(resolved.native());
  if (parts.empty() || parts.back() == "/" || parts.back() == "." || parts.back() == "..") {
    // The filesystem root has no name, so callers must be ready for an empty string.
    return "";
  }
  return text::lossy_utf8(parts.back());
}

BuildingBlock read_package_from_directory(const fs::path& directory) {
  return package_block(get_directory_name(directory), directory);
}

// Each block gets a name and a path but no dependencies. The link boundary is worked out again
// here, so the function can be called without read_python_workspace.
std::vector<BuildingBlock> read_sibling_packages(const fs::path& root, const ScanConfig& config) {
  std::vector<BuildingBlock> packages;
  for (const auto& [name, path] :
       module_scanner::sibling_package_dirs(root, link_guard::resolved_boundary(root, config),
                                            config.directory_index.get())) {
    packages.push_back(package_block(name, path));
  }
  return packages;
}

std::optional<std::string> extract_name_from_setup_py(std::string_view text) {
  std::optional<std::string> name;
  lines::for_each_line(text, [&](std::string_view line, std::uint64_t) {
    // The first match wins. A `name=` line without a quoted value, such as `name=NAME,`, leaves
    // this unset, so later lines still get their turn.
    if (name) return;
    const std::string_view trimmed = text::trim(line);
    if (!assigns_name(trimmed)) return;
    if (std::optional<std::string_view> value = first_quoted(trimmed)) name = std::string(*value);
  });
  return name;
}

// Works line by line rather than parsing Python. A region opens at a line that mentions
// install_requires and closes when its brackets balance; inside it, each comma-separated piece may
// give one quoted spec. For `install_requires=["requests>=2", "flask"],` the pieces give requests
// and flask, and the region closes on the same line.
std::vector<DependencyReference> extract_setup_py_requirements(std::string_view text) {
  std::vector<DependencyReference> references;
  bool in_region = false;
  long depth = 0;
  lines::for_each_line(text, [&](std::string_view line, std::uint64_t) {
    const std::string_view trimmed = text::trim(line);
    if (!in_region && trimmed.find("install_requires") == std::string_view::npos) return;
    // Brackets inside specs are counted too, but an extra such as "uvicorn[standard]" adds one and
    // takes one away, so the depth of the outer list stays at 1.
    depth += static_cast<long>(std::ranges::count(trimmed, '['));
    depth -= static_cast<long>(std::ranges::count(trimmed, ']'));
    std::size_t start = 0;
    // The bound includes the size itself: after a trailing comma, start equals the size and the
    // last piece is empty. The loop ends because a piece without a comma sets end to the size, and
    // start then passes it.
    while (start <= trimmed.size()) {
      std::size_t end = trimmed.find(',', start);
      if (end == std::string_view::npos) end = trimmed.size();
      if (std::optional<std::string_view> quoted = first_quoted(trimmed.substr(start, end - start))) {
        std::string name = extract_package_name_from_spec(*quoted);
        // Git specs come back under a placeholder name, which names no distribution and is dropped
        // here.
        if (!name.empty() && name != "git-dependency") references.push_back(distribution(name));
      }
      start = end + 1;
    }
    in_region = true;
    // Depth 0 alone doesn't close the region, because the depth is also 0 when the keyword stands
    // on one line and its "[" on the next. A "]" on the current line shows that the list was
    // really opened.
    if (depth == 0 && trimmed.find(']') != std::string_view::npos) in_region = false;
  });
  return references;
}

std::optional<std::string> extract_name_from_setup_cfg(std::string_view text) {
  std::optional<std::string> name;
  bool in_metadata = false;
  lines::for_each_line(text, [&](std::string_view line, std::uint64_t) {
    if (name) return;
    const std::string_view trimmed = text::trim(line);
    if (trimmed.empty()) return;
    // This test must come before the general one for "[", which would otherwise take the
    // [metadata] header for the start of some other section.
    if (trimmed == "[metadata]") {
      in_metadata = true;
      return;
    }
    // Any other section header ends the metadata section, so a `name` key in a later section is
    // not picked up.
    if (!in_metadata || trimmed.starts_with('[')) {
      in_metadata = false;
      return;
    }
    if (!trimmed.starts_with("name")) return;
    const std::size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos) return;
    name = std::string(text::trim(trimmed.substr(equals + 1)));
  });
  return name;
}

// Accepts null and values that are not arrays, and returns an empty list for them. Elements that
// are not strings are passed over, while a git spec is kept under its placeholder name.
std::vector<DependencyReference> parse_dependencies_list(const toml::node* value) {
  std::vector<DependencyReference> references;
  const toml::array* array = value ? value->as_array() : nullptr;
  if (!array) return references;
  for (const toml::node& element : *array) {
    if (const auto* spec = element.as_string()) {
      references.push_back(distribution(extract_package_name_from_spec(spec->get())));
    }
  }
  return references;
}

std::vector<DependencyReference> parse_poetry_dependencies(const toml::table& table) {
  std::vector<DependencyReference> references;
  for (const std::string& key : sorted_keys(table)) {
    // Poetry lists the required interpreter version among the dependencies under the key "python",
    // and that is not a distribution.
    if (key != "python") references.push_back(distribution(key));
  }
  return references;
}

// The [project] table comes first, and Poetry's tables are consulted only if it gives no name.
// Without a name from either, the gathered dependencies are discarded. A dependency listed in
// several groups appears once for each, as nothing removes duplicates.
std::optional<BuildingBlock> package_from_pyproject(const toml::table& document,
                                                    const fs::path& directory) {
  std::optional<std::string> name;
  std::vector<DependencyReference> references;
  if (const toml::table* project = document["project"].as_table()) {
    if (const auto* value = (*project)["name"].as_string()) name = value->get();
    if (const toml::node* dependencies = project->get("dependencies")) {
      append(references, parse_dependencies_list(dependencies));
    }
    if (const toml::table* optional = (*project)["optional-dependencies"].as_table()) {
      for (const std::string& group : sorted_keys(*optional)) {
        append(references, parse_dependencies_list(optional->get(group)));
      }
    }
  }
  // When [project] exists without a name, the dependencies already read from it stay in the list
  // and Poetry's are added after them.
  if (!name) {
    name = poetry_text(document, "name");
    if (const toml::table* tool = document["tool"].as_table()) {
      if (const toml::table* poetry = (*tool)["poetry"].as_table()) {
        if (const toml::table* main = (*poetry)["dependencies"].as_table()) {
          append(references, parse_poetry_dependencies(*main));
        }
        if (const toml::table* dev = (*poetry)["dev-dependencies"].as_table()) {
          append(references, parse_poetry_dependencies(*dev));
        }
      }
    }
  }
  if (!name) return std::nullopt;
  BuildingBlock block = package_block(std::move(*name), directory);
  block.dependencies = std::move(references);
  return block;
}

std::vector<DependencyReference> parse_requirements(std::string_view text) {
  std::vector<DependencyReference> references;
  lines::for_each_line(text, [&](std::string_view line, std::uint64_t) {
    const std::string_view trimmed = text::trim(line);
    // Lines that start with "-" are pip options, such as `-r base.txt` or `-e .`, and not
    // requirements.
    if (trimmed.empty() || trimmed.starts_with('#') || trimmed.starts_with('-')) return;
    if (trimmed.find('/') != std::string_view::npos) return;
    // URLs only: `httpx` and `httplib2` are distributions like any other.
    if (trimmed.starts_with("git+") || trimmed.starts_with("http://") ||
        trimmed.starts_with("https://")) {
      return;
    }
    std::string name = extract_package_name_from_spec(trimmed);
    if (!name.empty()) references.push_back(distribution(name));
  });
  return references;
}

std::vector<DependencyReference> parse_pipfile(const toml::table& document) {
  std::vector<DependencyReference> references;
  // The fixed order puts runtime packages before development ones; sorting applies within each
  // section. Versions are ignored, as the keys are already the names.
  for (std::string_view section : {"packages", "dev-packages"}) {
    if (const toml::table* table = document[section].as_table()) {
      for (const std::string& key : sorted_keys(*table)) references.push_back(distribution(key));
    }
  }
  return references;
}

std::string extract_package_name_from_spec(std::string_view spec) {
  // Trimming has to come first, because a blank is one of the characters that end a name: a
  // leading one would cut the spec at position 0 and leave nothing.
  spec = text::trim(spec);
  if (spec.starts_with("git+")) return "git-dependency";
  // An environment marker (`; python_version < "3.8"`) is no part of the name,
  // with or without blanks around its ";".
  const std::size_t cut = spec.find_first_of("<>!=[~ ;");
  // The earliest of these characters wins, so `uvicorn[standard]>=0.20` is cut at "[" and gives
  // uvicorn. A spec that starts with one, such as `>=1.0`, gives an empty string, which callers
  // have to expect.
  if (cut != std::string_view::npos) spec = spec.substr(0, cut);
  return std::string(text::trim(spec));
}

// Turns the parser's exception into an error value, so callers handle bad TOML in the same way as
// a failed read.
ScanResult<toml::table> parse_toml(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    const toml::source_position begin = error.source().begin;
    return std::unexpected(ScanError{fmt::format("TOML parse error at line {}, column {}: {}",
                                                 begin.line, begin.column, error.description())});
  }
}

ScanResult<std::string> read_manifest(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // Opening a named pipe can block and a device may never end, so these are refused before the
  // read. Missing paths, directories and failed status calls pass through, leaving the reader to
  // produce the error. The status call follows links, so a link is judged by its target.
  if (!ec && fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status)) {
    return std::unexpected(ScanError{fmt::format("{} is not a regular file", path_text(path))});
  }
  auto text = file_read::read_utf8_file(path);
  if (!text) return std::unexpected(manifest_read_error(path, text.error().message));
  return std::move(*text);
}

}  // namespace vireloom::scanner::python::package_finder
