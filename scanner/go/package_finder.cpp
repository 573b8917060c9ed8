/*
 * Finds the Go modules under a scanned root and makes a package block of each, with its "go.mod"
 * requirements as references. `read_go_workspace` picks the source: the members listed in
 * "go.work" when there is one, otherwise the root's own module and those found by walking the
 * folders below. Either way a module is read by `read_go_module_from_path`. `name_modules_apart`
 * runs last, since a clash of names shows only once the packages are all known. A root manifest
 * that cannot be used fails the scan, while a bad member or submodule is logged and skipped.
 */
#include "scanner/go/package_finder.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "core/file_read.h"
#include "core/log.h"
#include "core/text.h"
#include "scanner/line_count.h"
#include "scanner/manifest_error.h"
#include "scanner/performance/link_guard.h"
#include "scanner/source_paths.h"
#include "scanner/performance/walk.h"
#include "scanner/performance/presence.h"

namespace vireloom::scanner::go::package_finder {

namespace {

namespace fs = std::filesystem;

// For messages only: a path need not be valid UTF-8, so the text may differ from the real name and
// must not be used to open anything.
std::string displayed(const fs::path& path) { return text::lossy_utf8(path.native()); }

// A manifest is read only when it is a regular file or a directory (reading a
// directory fails with the system's own text); a FIFO or device named like a
// manifest would block or stream without end.
std::expected<std::string, file_read::FileError> read_manifest(const fs::path& path) {
  // The overload with an error code does not throw. When the status cannot be had, the check is
  // passed over and the read below reports the failure.
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (!ec && !fs::is_regular_file(status) && !fs::is_directory(status)) {
    return std::unexpected(file_read::FileError{"not a regular file"});
  }
  return file_read::read_utf8_file(path);
}

// `text` without every leading repetition of `word`.
std::string_view without_leading(std::string_view text, std::string_view word) {
  while (text.starts_with(word)) text.remove_prefix(word.size());
  return text;
}

// A trimmed line with its "//" comment cut off. Cutting before the directive
// tests lets "use ( // members" open its block and ") // end" close it.
std::string_view directive_line(std::string_view raw) {
  // The outer trim removes the blanks that stood before the comment: "  ) // end" becomes ")". A
  // line that is nothing but a comment becomes empty.
  return text::trim(strip_comment(text::trim(raw)));
}

// Counts characters and not bytes, so one multi-byte character qualifies too. Both line readers
// test this first, because ")" closes a block while another single character inside a block is an
// entry.
bool is_one_character(std::string_view line) {
  return !line.empty() && text::char_count(line) == 1;
}

// A text that starts with a blank gives an empty word, so callers trim first.
std::string_view first_word(std::string_view text) {
  const std::size_t end = text.find_first_of(" \t");
  return end == std::string_view::npos ? text : text.substr(0, end);
}

std::string_view last_segment(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "v" and a number of 2 or more, written without a leading zero, as Go's
// major-version suffixes are ("v1" and "v0" are never suffixes).
bool is_major_version_suffix(std::string_view segment) {
  // "v2" and "v10" pass; "v", "v1", "v02" and "v2x" do not. The size test keeps a bare "v" from
  // reaching `number[0]` with nothing in it.
  if (segment.size() < 2 || segment[0] != 'v') return false;
  const std::string_view number = segment.substr(1);
  if (!std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; })) return false;
  // With several digits, a first digit other than 0 already means 10 or more, so the value itself
  // is never computed and a long number cannot overflow.
  return number.size() > 1 ? number[0] != '0' : number[0] >= '2';
}

// Gets what follows "use" on a line with a parenthesis, already trimmed so that a closing one is
// the last character. "(./svc)" gives "./svc" and "(" alone gives "", which tells the caller that
// a block opens.
std::string go_work_member_text(std::string_view rest) {
  while (rest.starts_with('(')) rest.remove_prefix(1);
  while (rest.ends_with(')')) rest.remove_suffix(1);
  return std::string(text::trim(rest));
}

// The "go.mod" line grammar: `on_module` gets the path of every `module`
// line, `on_require` every required module path, in file order.
void read_go_mod_lines(std::string_view text,
                       const std::function<void(std::string_view)>& on_module,
                       const std::function<void(std::string_view)>& on_require) {
  // True between "require (" and its ")". Blocks of other directives never set it, so the entries
  // of a "replace (" block are not taken for requirements.
  bool block_open = false;
  const auto require = [&](std::string_view line) {
    // Keeps the path and drops the version: "example.com/x v1.2.0" gives "example.com/x".
    const std::string_view path = first_word(line);
    if (!path.empty()) on_require(path);
  };
  lines::for_each_line(text, [&](std::string_view raw, std::uint64_t) {
    const std::string_view line = directive_line(raw);
    if (is_one_character(line)) {
      // Outside a require block a lone character means nothing; this is where the ")" that ends a
      // "replace (" block goes.
      if (!block_open) return;
      if (line == ")") {
        block_open = false;
      } else {
        require(line);
      }
      return;
    }
    if (line.empty()) return;
    // The line is trimmed, so a bare "module" lacks the blank and does not match; whatever matches
    // has a path after it.
    if (line.size() >= 7 && line.starts_with("module ")) {
      on_module(text::trim(without_leading(line, "module")));
    } else if (line == "require (") {
      // Matches the whole line, which works for "require ( // direct" too because the comment and
      // the blank before it are already gone.
      block_open = true;
    } else if (block_open) {
      require(line);
    } else if (line.starts_with("require ") && !line.starts_with("require (")) {
      // The one-line form, such as "require example.com/x v1.2.0". Lines that begin with "require
      // (" are kept out, as their first word would start with the parenthesis.
      require(text::trim(without_leading(line, "require")));
    }
  });
}

// The segments of a module path that tell modules apart: its "/"-separated
// segments without major-version suffixes ("example.com/a/pkg/v3" gives
// example.com, a, pkg).
std::vector<std::string_view> naming_segments(std::string_view module_path) {
  // The segments are views into `module_path`, so the caller's string has to outlive them.
  std::vector<std::string_view> segments;
  // The "<=" lets the loop run once more after a final "/", and once for an empty path, giving an
  // empty segment. After the last segment `start` is size + 1, which ends it.
  for (std::size_t start = 0; start <= module_path.size();) {
    std::size_t end = module_path.find('/', start);
    if (end == std::string_view::npos) end = module_path.size();
    const std::string_view segment = module_path.substr(start, end - start);
    if (!is_major_version_suffix(segment)) segments.push_back(segment);
    start = end + 1;
  }
  return segments;
}

// The last `count` segments joined by "/".
std::string tail_of(const std::vector<std::string_view>& segments, std::size_t count) {
  std::string tail;
  // `count` must not exceed the number of segments, or the unsigned subtraction wraps around. For
  // example.com, a, pkg and a count of 2 the loop starts at index 1 and gives "a/pkg".
  for (std::size_t i = segments.size() - count; i < segments.size(); ++i) {
    if (!tail.empty()) tail += '/';
    tail += segments[i];
  }
  return tail;
}

// The directory of a discovered package.
fs::path module_directory(const BuildingBlock& package, const fs::path& root) {
  // An empty path is the root's own module. Joining an empty path to the root would leave a
  // separator at its end.
  return package.path.empty() ? root : root / fs::path(package.path);
}

}  // namespace

// Brings a member's folder to the form block paths have: "./svc" becomes "svc", while "." and "./"
// become "", the root. Other texts stay as they are.
std::string normalize_dir(std::string_view dir) {
  if (dir.starts_with("./")) return std::string(dir.substr(2));
  if (dir == ".") return std::string();
  return std::string(dir);
}

// Cuts at the first "//" wherever it stands and leaves trailing blanks to the caller. The result
// is a view into `line`.
std::string_view strip_comment(std::string_view line) {
  const std::size_t comment = line.find("//");
  return comment == std::string_view::npos ? line : line.substr(0, comment);
}

// The last segment, or the one before it when the last is a major version: "example.com/shop/v2"
// gives "shop".
std::string_view module_name(std::string_view module_path) {
  const std::string_view last = last_segment(module_path);
  // A path that is nothing but "v2" has no segment before it, so it keeps that as its name; this
  // also keeps the subtraction below from wrapping.
  if (!is_major_version_suffix(last) || last.size() == module_path.size()) return last;
  return last_segment(module_path.substr(0, module_path.size() - last.size() - 1));
}

// Records a requirement by its short name, first come first kept. Paths that end alike share one
// entry: "a.com/log" and "b.com/log" give a single "log".
void push_dep(std::string_view module_path, std::unordered_set<std::string>& recorded,
              std::vector<std::string>& segments) {
  std::string segment(module_name(module_path));
  // `insert` copies the lvalue it is given, so the string can still be moved into the list.
  if (recorded.insert(segment).second) segments.push_back(std::move(segment));
}

// Lists the member folders of a "go.work" in file order, normalized, with "" for the root. Reads
// both `use` forms; lines of other directives outside a block are passed over.
std::vector<std::string> parse_go_work_uses(std::string_view text) {
  std::vector<std::string> uses;
  bool block_open = false;
  lines::for_each_line(text, [&](std::string_view raw, std::uint64_t) {
    const std::string_view line = directive_line(raw);
    if (is_one_character(line)) {
      if (!block_open) return;
      if (line == ")") {
        block_open = false;
      } else {
        // Inside a block "." is a full entry, the root, and so becomes "". Folders with one-letter
        // names arrive here as well.
        uses.push_back(normalize_dir(line));
      }
      return;
    }
    if (line.empty()) return;
    if (line.starts_with("use (")) {
      const std::string member = go_work_member_text(text::trim(without_leading(line, "use")));
      // "use (" leaves no member and opens a block; "use (./svc)" names its member on the spot and
      // opens none.
      block_open = member.empty();
      if (!member.empty()) uses.push_back(normalize_dir(member));
      return;
    }
    if (block_open) {
      uses.push_back(normalize_dir(line));
      return;
    }
    if (line.starts_with("use ")) {
      const std::string_view member = text::trim(without_leading(line, "use"));
      if (!member.empty()) uses.push_back(normalize_dir(member));
    }
  });
  return uses;
}

// Collects the module path, "" when no `module` line has one, and the requirements by short name
// without duplicates. It reports no errors; `read_go_module_from_path` decides that an empty path
// is one.
GoMod parse_go_mod(std::string_view text) {
  GoMod mod;
  std::unordered_set<std::string> recorded;
  read_go_mod_lines(
      text, [&](std::string_view path) { mod.module_path = std::string(path); },
      [&](std::string_view path) { push_dep(path, recorded, mod.requirements); });
  return mod;
}

// Gives the full paths where `parse_go_mod` gives short names. `name_modules_apart` needs them,
// since two requirements that share a short name can be told apart only by their paths.
std::vector<std::string> required_module_paths(std::string_view text) {
  std::vector<std::string> paths;
  std::unordered_set<std::string> recorded;
  read_go_mod_lines(text, [](std::string_view) {}, [&](std::string_view path) {
    if (recorded.insert(std::string(path)).second) paths.emplace_back(path);
  });
  return paths;
}

// Gives packages that share a name the shortest tail of their module path that no other package
// has. Both lists are parallel, one entry per package. Two packages "db" from example.com/a/db and
// example.com/b/db become "a/db" and "b/db": the tail "db" is counted twice, the longer ones once.
std::vector<std::string> names_apart(const std::vector<std::string>& names,
                                     const std::vector<std::string>& module_paths) {
  // The keys are views into `names`, which stays unchanged here; the new names go into a copy.
  std::unordered_map<std::string_view, std::size_t> name_counts;
  for (const std::string& name : names) ++name_counts[name];
  std::vector<std::string> result = names;
  if (std::ranges::all_of(names, [&](const std::string& name) { return name_counts[name] == 1; })) {
    return result;
  }
  // How many packages' paths end in each tail of segments.
  std::vector<std::vector<std::string_view>> segments;
  segments.reserve(names.size());
  std::unordered_map<std::string, std::size_t> tail_counts;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Without a module path the name itself is the single segment, so it still counts against the
    // tails of the others.
    std::vector<std::string_view>& own = segments.emplace_back(
        module_paths[i].empty() ? std::vector<std::string_view>{names[i]}
                                : naming_segments(module_paths[i]));
    // Counts the tails of packages with a unique name too, so a new name cannot equal the tail of
    // a package that keeps its own.
    for (std::size_t count = 1; count <= own.size(); ++count) ++tail_counts[tail_of(own, count)];
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (name_counts[names[i]] == 1) continue;
    for (std::size_t count = 1; count <= segments[i].size(); ++count) {
      std::string tail = tail_of(segments[i], count);
      // When no tail is unique the name stays shared, as for example.com/db and example.com/db/v2,
      // whose segments are equal once the version is dropped.
      if (tail_counts[tail] != 1) continue;
      result[i] = std::move(tail);
      break;
    }
  }
  return result;
}

// Renames packages in place when names clash, then rewrites the requirements so that they use the
// new names. Without a clash it returns before reading a manifest again.
void name_modules_apart(std::vector<BuildingBlock>& packages, const fs::path& root) {
  std::unordered_set<std::string_view> seen;
  const bool shared = std::ranges::any_of(
      packages, [&](const BuildingBlock& package) { return !seen.insert(package.name).second; });
  if (!shared) return;

  std::vector<std::optional<std::string>> texts;
  std::vector<std::string> names;
  std::vector<std::string> module_paths;
  for (const BuildingBlock& package : packages) {
    // The blocks keep only short names, so the full paths have to come from the "go.mod" files
    // once more.
    auto text = read_manifest(module_directory(package, root) / "go.mod");
    // A manifest that can no longer be read still takes a slot here and in the lists below, which
    // keeps their indexes in step with `packages`.
    texts.push_back(text ? std::optional(std::move(*text)) : std::nullopt);
    names.push_back(package.name);
    module_paths.push_back(texts.back() ? parse_go_mod(*texts.back()).module_path : std::string());
  }
  const std::vector<std::string> distinct = names_apart(names, module_paths);
  // Both sides are views into `module_paths` and `distinct`, which must not change while the map
  // is in use.
  std::unordered_map<std::string_view, std::string_view> renamed;  // module path -> new name
  for (std::size_t i = 0; i < packages.size(); ++i) {
    if (distinct[i] == names[i]) continue;
    packages[i].name = distinct[i];
    renamed.emplace(module_paths[i], distinct[i]);
  }
  if (renamed.empty()) return;
  // A requirement of a renamed module names it as the workspace does.
  for (std::size_t i = 0; i < packages.size(); ++i) {
    // Without the text there is nothing to rebuild from, so the references read earlier stay.
    if (!texts[i]) continue;
    std::vector<DependencyReference> references;
    std::unordered_set<std::string> recorded;
    // Starts again from the full paths. Requirements on example.com/a/db and example.com/b/db had
    // merged into one "db" and now become two references if those modules were renamed.
    for (const std::string& path : required_module_paths(*texts[i])) {
      const auto found = renamed.find(path);
      std::string name(found == renamed.end() ? module_name(path) : found->second);
      // Duplicates are judged by the final name, so paths outside the renamed modules still merge
      // when they end alike.
      if (recorded.insert(name).second) references.push_back(DependencyReference::external(name, name));
    }
    packages[i].dependencies = std::move(references);
  }
}

// Reads one module into a package named by its path's last telling segment, placed relative to
// `root`. Fails when the "go.mod" cannot be read or declares no module path. Children and line
// count are left for the module scan to fill.
ScanResult<BuildingBlock> read_go_module_from_path(const fs::path& directory, const fs::path& root) {
  const fs::path manifest = directory / "go.mod";
  auto text = read_manifest(manifest);
  if (!text) return std::unexpected(manifest_read_error(manifest, text.error().message));
  GoMod mod = parse_go_mod(*text);
  if (mod.module_path.empty()) {
    return std::unexpected(
        ScanError{fmt::format("Could not extract module path from {}", displayed(manifest))});
  }
  BuildingBlock package =
      BuildingBlock::with_path(std::string(module_name(mod.module_path)),
                               relative_path_text(directory, root), BuildingBlockKind::Package,
                               Language::Go);
  package.dependencies.reserve(mod.requirements.size());
  for (const std::string& segment : mod.requirements) {
    package.dependencies.push_back(DependencyReference::external(segment, segment));
  }
  return package;
}

// Reads the members that "go.work" lists, in its order. An unreadable "go.work" is an error, one
// without members gives an empty list and a warning, and a member that cannot be used is skipped
// with a warning.
ScanResult<std::vector<BuildingBlock>> read_go_work_workspace(const fs::path& root,
                                                              const ScanConfig& config) {
  const fs::path work_file = root / "go.work";
  auto text = read_manifest(work_file);
  if (!text) return std::unexpected(manifest_read_error(work_file, text.error().message));

  std::vector<BuildingBlock> packages;
  const std::vector<std::string> uses = parse_go_work_uses(*text);
  if (uses.empty()) {
    log::warn("go.work file at {} has no `use` directives", displayed(work_file));
    return packages;
  }
  const std::optional<fs::path> resolved = link_guard::resolved_boundary(root, config);
  const Presence presence(config.directory_index.get());
  for (const std::string& dir : uses) {
    // "" stands for the root, which needs no resolving. Other entries must stay within the root,
    // so one like "../other" is refused here.
    std::optional<fs::path> member = dir.empty() ? std::optional<fs::path>(root)
                                                 : resolve_within_root(root, dir);
    if (!member) {
      log::warn("Skipping go.work member {:?} of {:?}: it leads outside the workspace", dir,
                displayed(root));
      continue;
    }
    // Asked before the link check, so that a missing folder is reported as missing and not as a
    // link leading outside.
    if (!presence.exists(*member)) {
      log::warn("go.work references directory that does not exist: {}", displayed(*member));
      continue;
    }
    // A path that lies within the root by its text can still be a link to somewhere else.
    if (!link_guard::resolves_within(*member, resolved)) {
      log::warn("{}", link_guard::outside_link_warning(*member));
      continue;
    }
    ScanResult<BuildingBlock> package = read_go_module_from_path(*member, root);
    if (!package) {
      log::warn("Failed to read Go module at {}: {}", displayed(*member), package.error().message);
      continue;
    }
    packages.push_back(std::move(*package));
  }
  return packages;
}

// The names Go's own tools pass over, plus "node_modules". A leading "." or "_" counts for files
// and folders alike, the three fixed names for folders only: a file called "vendor" is kept.
bool go_leaves_out(std::string_view name, bool is_directory) {
  if (name.starts_with('.') || name.starts_with('_')) return true;
  return is_directory && (name == "testdata" || name == "vendor" || name == "node_modules");
}

bool leaves_out_of_module(const walk::DirEntry& entry, const fs::path& root,
                          const ScanConfig& config) {
  if (go_leaves_out(entry.name, entry.type == walk::EntryType::Directory)) return true;
  // Ignore patterns are matched against paths relative to the root; an entry that does not lie
  // below it is matched by its whole path.
  const std::optional<fs::path> relative = strip_path_prefix(entry.path, root);
  return matches_ignore_patterns(relative ? *relative : entry.path, config.ignore_paths);
}

// Walks the folders below `root` and reads a package wherever a "go.mod" lies. The root is left to
// the caller, which treats a failure there differently.
std::vector<BuildingBlock> discover_go_modules_in_subdirs(const fs::path& root,
                                                          const ScanConfig& config) {
  std::vector<BuildingBlock> packages;
  const std::optional<fs::path> resolved = link_guard::resolved_boundary(root, config);
  const Presence presence(config.directory_index.get());
  walk::Options options;
  // Makes the order of the packages independent of the order in which the system lists a folder.
  options.order = walk::Order::ByName;
  options.follow_links = true;
  options.index = config.directory_index.get();
  const auto folders_go_builds = [&](const walk::Item& item) {
    // Errors and the root pass the filter and are dropped by the visitor below; skipping the root
    // would end the walk at once.
    if (!item || item->depth == 0) return walk::Decision::Yield;
    // Files need no visit, as each folder is asked directly whether it has a "go.mod".
    if (!item->is_directory()) return walk::Decision::Skip;
    const walk::DirEntry entry{item->path, item->file_name(), item->is_symlink, item->type};
    if (leaves_out_of_module(entry, root, config)) return walk::Decision::Skip;
    // Links are followed, so one is resolved before it is entered; real folders are spared that
    // work.
    if (!item->is_symlink || link_guard::resolves_within(item->path, resolved)) {
      return walk::Decision::Yield;
    }
    // The module walks tell of the links inside modules; the search tells of
    // a module it leaves out.
    if (presence.exists(item->path / "go.mod")) {
      log::warn("{}", link_guard::outside_link_warning(item->path));
    }
    return walk::Decision::Skip;
  };
  walk::walk(root, options, folders_go_builds, [&](walk::Item item) {
    if (!item || item->depth == 0) return walk::Control::Continue;
    if (!presence.exists(item->path / "go.mod")) return walk::Control::Continue;
    ScanResult<BuildingBlock> package = read_go_module_from_path(item->path, root);
    if (!package) {
      log::warn("Failed to read Go module at {}: {}", displayed(item->path),
                package.error().message);
    } else {
      packages.push_back(std::move(*package));
    }
    // The walk goes on below a module it has found, because modules may nest, and also below one
    // whose "go.mod" could not be read.
    return walk::Control::Continue;
  });
  return packages;
}

// Entry point for a root. A "go.work" settles the members alone and the folders are then not
// searched; a "go.work" without members therefore gives an empty list and not the error for
// finding nothing.
ScanResult<std::vector<BuildingBlock>> read_go_workspace(const fs::path& root,
                                                         const ScanConfig& config) {
  const Presence presence(config.directory_index.get());
  std::vector<BuildingBlock> packages;
  if (presence.exists(root / "go.work")) {
    auto members = read_go_work_workspace(root, config);
    if (!members) return members;
    packages = std::move(*members);
  } else {
    // A "go.mod" starts a module and ends the one around it: the root's
    // module (if any) and every module below it are packages of their own.
    if (presence.exists(root / "go.mod")) {
      // A broken "go.mod" at the root fails the scan, unlike one further down, which costs only
      // its own package.
      ScanResult<BuildingBlock> package = read_go_module_from_path(root, root);
      if (!package) return std::unexpected(std::move(package.error()));
      packages.push_back(std::move(*package));
    }
    // Appended after the root's module, so that one comes first when it exists.
    std::ranges::move(discover_go_modules_in_subdirs(root, config), std::back_inserter(packages));
    if (packages.empty()) {
      return std::unexpected(ScanError{fmt::format(
          "No Go workspace (go.work) or module (go.mod) found in: {}", displayed(root))});
    }
  }
  name_modules_apart(packages, root);
  return packages;
}

}  // namespace vireloom::scanner::go::package_finder
