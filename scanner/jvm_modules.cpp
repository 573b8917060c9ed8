/*
 * Finds the modules of a Gradle or Maven project by reading its build files as text, without
 * running a build. `read_workspace` chooses one layout, and its reader returns a flat list of
 * modules with paths relative to the root. Dependencies are read along the way, or Gradle scripts
 * are set aside in PendingScripts: then `pending_dependencies` reads them later and
 * `write_discovery_warnings` logs all warnings in discovery order. The listing functions serve the
 * next stage, choosing the source files below a module's folders and collecting them from a
 * finished pass.
 */
#include "scanner/jvm_modules.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/file_read.h"
#include "scanner/manifest_error.h"
#include "core/log.h"
#include "core/path_text.h"
#include "core/text.h"
#include "scanner/regex.h"
#include "scanner/performance/link_guard.h"
#include "scanner/performance/parallel.h"
#include "scanner/performance/presence.h"

namespace vireloom::scanner::jvm_modules {

namespace {

namespace fs = std::filesystem;

ScanError scan_error(std::string message) { return ScanError{std::move(message)}; }

// A build file's text. Only regular files are opened (a FIFO would hang the
// scan); a directory fails with the system's own read error.
ScanResult<std::string> read_build_file(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // If the status cannot be had, the code goes on to the read, whose error then names the cause.
  if (!ec && !fs::is_regular_file(status) && !fs::is_directory(status)) {
    return std::unexpected(scan_error(fmt::format("{} is not a regular file", path.string())));
  }
  auto text = file_read::read_utf8_file(path);
  if (!text) return std::unexpected(manifest_read_error(path, text.error().message));
  return std::move(*text);
}

// Each pattern is compiled on its first use and kept. A text that does not compile leaves the
// optional empty, so callers test it before matching.
#define VIRELOOM_PATTERN(name, text)                                         \
  const std::optional<regex::Pattern>& name() {                              \
    static const std::optional<regex::Pattern> compiled = regex::Pattern::compile(text); \
    return compiled;                                                         \
  }

// In these XML patterns a group runs up to the next "<" and so takes trailing blanks and line
// breaks with it; the functions that read the groups trim them.
VIRELOOM_PATTERN(module_entry_pattern, R"re(<module>\s*([^<]+)\s*</module>)re")
VIRELOOM_PATTERN(parent_pattern, R"re(<parent>[\s\S]*?</parent>)re")
VIRELOOM_PATTERN(artifact_id_pattern, R"re(<artifactId>\s*([^<]+)\s*</artifactId>)re")
VIRELOOM_PATTERN(
    dependency_pattern,
    R"re(<dependency>[\s\S]*?<groupId>\s*([^<]+)\s*</groupId>[\s\S]*?<artifactId>\s*([^<]+)\s*</artifactId>[\s\S]*?</dependency>)re")
VIRELOOM_PATTERN(root_project_name_pattern, R"re(rootProject\.name\s*=\s*["']([^"']+)["'])re")

#undef VIRELOOM_PATTERN

std::string without_first_parent(std::string_view pom) {
  // A parent block has an artifactId of its own, usually ahead of the module's, and a search for
  // the first one would take it. Without a compiled pattern the text is used whole.
  const auto& parent = parent_pattern();
  return parent ? parent->without_first_match(pom) : std::string(pom);
}

// Gives nothing for a root such as "." or "/", or for a name that is not valid UTF-8. The callers
// then fall back to "root" or to their next candidate.
std::optional<std::string> root_directory_name(const fs::path& root) {
  const std::vector<std::string_view> parts = os_path_components(root.native());
  if (parts.empty()) return std::nullopt;
  const std::string_view last = parts.back();
  if (last == "." || last == ".." || last == "/" || !text::is_valid_utf8(last)) return std::nullopt;
  return std::string(last);
}

// The empty module path is the mark of the root throughout; `has_root_module` relies on it as
// well.
bool is_root(const fs::path& module_dir, const fs::path& root) {
  return module_path(module_dir, root).empty();
}

bool has_name(const std::vector<BuildingBlock>& modules, std::string_view name) {
  return std::ranges::any_of(modules, [&](const BuildingBlock& m) { return m.name == name; });
}

bool has_root_module(const std::vector<BuildingBlock>& modules) {
  return std::ranges::any_of(modules, [](const BuildingBlock& m) { return m.path.empty(); });
}

// The root module's name beside other modules: its own name unless another
// module already carries it; then the root directory's name, then "root".
// Two modules of one name would merge in every analysis, and the root's
// sources would be lost to the other one.
std::string free_root_name(const std::vector<BuildingBlock>& modules, std::string preferred,
                           const fs::path& root) {
  // With a project called app beside a listed module app, in a directory called shop, the root
  // becomes shop. If shop is taken too, it becomes root.
  std::vector<std::string> candidates{std::move(preferred)};
  if (auto directory = root_directory_name(root)) candidates.push_back(std::move(*directory));
  candidates.emplace_back("root");
  for (std::string& candidate : candidates) {
    if (!has_name(modules, candidate)) return std::move(candidate);
  }
  // Reached only when the preferred name, the directory's name and "root" all belong to other
  // modules.
  return ":root";
}

// Appends the root's own module beside the listed ones, unless one of them
// is the root already.
void append_root_module(std::vector<BuildingBlock>& modules, ScanResult<BuildingBlock> root_module,
                        std::optional<std::string> preferred_name, const fs::path& root) {
  // A root module that could not be read is dropped here, and the listed modules still stand.
  if (!root_module || has_root_module(modules)) return;
  // Only the name changes; the path stays empty, so the module is still recognised as the root.
  root_module->name =
      free_root_name(modules, preferred_name.value_or(root_module->name), root);
  modules.push_back(std::move(*root_module));
}

// Decides whether the root can be a Gradle module at all; a settings file alone does not make it
// one.
bool has_root_build_script(const fs::path& root, const Presence& presence) {
  return presence.exists(root / "build.gradle.kts") || presence.exists(root / "build.gradle");
}

// The references of the dependencies a build script declares, each once;
// with `warnings`, the reading's warnings go there when it can keep them.
std::vector<DependencyReference> declared_references(std::string_view script,
                                                     const GradleReading& reading,
                                                     std::vector<std::string>* warnings = nullptr) {
  std::vector<DependencyReference> references;
  std::unordered_set<std::string> seen;
  // Warnings are collected only if the caller gives a list and the reading offers a quiet variant;
  // otherwise the ordinary variant runs.
  std::vector<std::string> declared = warnings && reading.declared_dependencies_quietly
                                          ? reading.declared_dependencies_quietly(script, *warnings)
                                          : reading.declared_dependencies(script);
  for (std::string& dependency : declared) {
    // The first mention of a dependency keeps its place and repeats are passed over, so the order
    // follows the reading.
    if (!seen.insert(dependency).second) continue;
    references.push_back(DependencyReference::external(dependency, dependency));
  }
  return references;
}

// Whether discovery keeps its WARN lines in `pending` instead of writing them:
// when scripts are left for later and their reading has warnings to place
// among those lines.
bool keeps_lines(const PendingScripts* pending, const GradleReading& reading) {
  return pending != nullptr && static_cast<bool>(reading.declared_dependencies_quietly);
}

// One Gradle module from its directory's build script; with `pending`, the
// script's text is kept there instead of being read for dependencies.
ScanResult<BuildingBlock> read_gradle_module(const fs::path& module_dir, const fs::path& root,
                                             const GradleReading& reading,
                                             PendingScripts* pending) {
  const std::optional<fs::path> build_file = reading.find_build_file(module_dir);
  // The message comes from the reading at run time, so it has to be a format string that takes the
  // directory as its argument.
  if (!build_file) {
    return std::unexpected(scan_error(
        fmt::format(fmt::runtime(reading.missing_build_file_message), module_dir.string())));
  }
  auto text = read_build_file(*build_file);
  if (!text) return std::unexpected(std::move(text.error()));

  BuildingBlock module = BuildingBlock::with_path(
      module_name(module_dir, root), module_path(module_dir, root), BuildingBlockKind::Module,
      reading.language);
  // With `pending` the module leaves here without dependencies; they come from
  // `pending_dependencies`, which returns them by the module's position.
  if (pending) {
    // An entry without a warning text marks the place of this script among the discovery's
    // warnings. `write_discovery_warnings` replaces it with whatever the later reading reports.
    if (keeps_lines(pending, reading)) pending->lines.push_back({{}, module.path});
    // The module's path is the key by which the script is matched to its module again.
    pending->scripts.emplace(module.path, std::move(*text));
  } else {
    module.dependencies = declared_references(*text, reading);
  }
  return module;
}

ScanResult<std::vector<BuildingBlock>> read_gradle_settings(const fs::path& root,
                                                            const fs::path& settings_file,
                                                            SettingsScript script,
                                                            const GradleReading& reading,
                                                            const std::optional<fs::path>& boundary,
                                                            PendingScripts* pending,
                                                            const Presence& presence) {
  auto text = read_build_file(settings_file);
  if (!text) return std::unexpected(std::move(text.error()));
  const std::vector<std::string> included = reading.included_projects(*text, script);

  // A build without included projects is at most one module. An unreadable script is an error
  // here, since no other module would be left to report; without a root script the answer is an
  // empty list.
  if (included.empty()) {
    if (!has_root_build_script(root, presence)) return std::vector<BuildingBlock>{};
    auto module = read_gradle_module(root, root, reading, pending);
    if (!module) return std::unexpected(std::move(module.error()));
    return std::vector<BuildingBlock>{std::move(*module)};
  }

  std::vector<BuildingBlock> modules;
  for (const std::string& project : included) {
    std::string relative = project;
    // Leading colons only say that the path starts at the root: ":app:core" becomes "app:core" and
    // then "app/core". For a lone ":" the search finds nothing and the erase empties the text,
    // which the next line passes over.
    relative.erase(0, relative.find_first_not_of(':'));
    if (relative.empty()) continue;  // the root itself: the root-module rule decides
    std::ranges::replace(relative, ':', '/');
    std::optional<fs::path> directory;
    // Held-back warnings go into the same list as the script marks, so that both can be written
    // later in the order in which they arose.
    if (keeps_lines(pending, reading)) {
      std::vector<std::string> warnings;
      directory = module_directory(root, relative, "included project", boundary, warnings);
      for (std::string& warning : warnings) pending->lines.push_back({std::move(warning), {}});
    } else {
      directory = module_directory(root, relative, "included project", boundary);
    }
    // An included project without a folder is passed over in silence; a path out of the workspace
    // has already given its warning.
    if (!directory || !presence.is_directory(*directory)) continue;
    // Gradle needs no build script of a project's own: the root script may
    // configure it (`subprojects { … }`, `project(':api') { … }`). Such a
    // project declares nothing we can read.
    if (!reading.find_build_file(*directory)) {
      modules.push_back(BuildingBlock::with_path(module_name(*directory, root),
                                                 module_path(*directory, root),
                                                 BuildingBlockKind::Module, reading.language));
      continue;
    }
    // One unreadable script costs only its own module, unlike in the build of a single project
    // above.
    if (auto module = read_gradle_module(*directory, root, reading, pending)) {
      modules.push_back(std::move(*module));
    }
  }

  // Some readings take the root as a module only when it has source folders, so that a root script
  // which merely configures the others adds nothing.
  const bool sources_ok =
      !reading.root_module_needs_sources || has_source_code(root, reading, presence);
  if (sources_ok && has_root_build_script(root, presence)) {
    // The name is sought in the settings first, then taken from the directory, and is "root" at
    // last. `append_root_module` may still change it if a listed module has it already.
    std::optional<std::string> name = root_project_name(*text);
    if (!name) name = root_directory_name(root).value_or("root");
    // The root script is read before `append_root_module` decides whether to keep the module. Its
    // text and mark therefore stay in `pending` even when the module is dropped, and the mark
    // comes after those of the included projects.
    append_root_module(modules, read_gradle_module(root, root, reading, pending), std::move(name),
                       root);
  }
  return modules;
}

// Appends the modules a pom's "<module>" entries list, each listed module
// before those its own pom lists (an aggregator below the root), depth first
// in entry order. `pom_dir` is relative to the root ("" for the root itself);
// `visited` holds the folders read already, so that each is read once even
// when entries lead back up.
void append_listed_maven_modules(const fs::path& root, const std::string& pom_dir,
                                 std::string_view pom, const GradleReading& reading,
                                 const std::optional<fs::path>& boundary, const Presence& presence,
                                 std::unordered_set<std::string>& visited,
                                 std::vector<BuildingBlock>& modules) {
  for (const std::string& entry : maven_module_entries(pom)) {
    // Below the root an entry is read from the listing module's folder, and
    // may step up from it ("../shared").
    const std::string relative =
        pom_dir.empty() ? entry
                        : fs::path(pom_dir + "/" + entry).lexically_normal().generic_string();
    // With `pom_dir` "services" and the entry "../shared", `relative` is "shared" by now. An entry
    // that climbs above the root gets no directory here, only a warning.
    const std::optional<fs::path> directory =
        module_directory(root, relative, "Maven module", boundary);
    // An entry whose folder or pom.xml is missing is passed over without a message.
    if (!directory || !presence.is_directory(*directory) ||
        !presence.exists(*directory / "pom.xml")) {
      continue;
    }
    const std::string path = module_path(*directory, root);
    // The key is the path from the root, so "shared" listed by two poms is read once. This also
    // ends the recursion when poms list each other in a circle.
    if (!visited.insert(path).second) continue;
    // An aggregator without source folders gives no module of its own, but its entries are still
    // followed below.
    if (has_source_code(*directory, reading, presence)) {
      if (auto module =
              read_maven_module_from_path(*directory, root, reading.language, presence)) {
        modules.push_back(std::move(*module));
      }
    }
    // The root's own pom is being read already.
    if (path.empty()) continue;
    // If this pom cannot be read, only the modules it would list are lost.
    if (auto text = read_build_file(*directory / "pom.xml")) {
      append_listed_maven_modules(root, path, *text, reading, boundary, presence, visited,
                                  modules);
    }
  }
}

// Reads the root's pom itself, because its entries decide between a single module and a tree of
// them. An unreadable root pom fails the whole layout, while an unreadable pom further down is
// passed over.
ScanResult<std::vector<BuildingBlock>> read_maven_layout(const fs::path& root,
                                                         const GradleReading& reading,
                                                         const std::optional<fs::path>& boundary,
                                                         const Presence& presence) {
  auto text = read_build_file(root / "pom.xml");
  if (!text) return std::unexpected(std::move(text.error()));
  const std::vector<std::string> entries = maven_module_entries(*text);

  // Without entries the project is at most one module. With no source folder it gives an empty
  // list, which is a success; a failed read of the module is an error.
  if (entries.empty()) {
    if (!has_source_code(root, reading, presence)) return std::vector<BuildingBlock>{};
    auto module = read_maven_module_from_path(root, root, reading.language, presence);
    if (!module) return std::unexpected(std::move(module.error()));
    return std::vector<BuildingBlock>{std::move(*module)};
  }

  std::vector<BuildingBlock> modules;
  std::unordered_set<std::string> visited;
  // `visited` starts empty, without the root, so an entry that leads back to the root can still
  // add it as a module in its place.
  append_listed_maven_modules(root, "", *text, reading, boundary, presence, visited, modules);
  // No preferred name is given, so the root keeps the artifactId or directory name that its
  // reading found, unless another module has that name. If an entry led to the root before,
  // nothing is added.
  if (has_source_code(root, reading, presence)) {
    append_root_module(modules, read_maven_module_from_path(root, root, reading.language, presence),
                       std::nullopt, root);
  }
  return modules;
}

}  // namespace

module_pass::ListingRules source_listing_rules(const SourceFolder& folder,
                                               const ScanConfig& config,
                                               const std::string& extension) {
  module_pass::ListingRules rules;
  rules.subdirectories_in_place = true;
  // The folder, the skip list and the patterns are captured by copy, so the rules stay valid after
  // `folder` and `config` are gone.
  rules.skip_entry = [start = folder.directory, skip = folder.skip,
                      patterns = config.ignore_paths](const walk::DirEntry& entry) {
    // A linked directory could lead out of the tree or back into it, which would list files twice
    // or without end.
    if (entry.is_symlink && entry.type == walk::EntryType::Directory) return true;
    if (std::ranges::find(skip, entry.path) != skip.end()) return true;
    // Below a source folder a folder is a package whatever its name
    // ("com/acme/buildpack/build").
    return should_exclude_source_path(entry.path, start, patterns);
  };
  // `listed_already` is captured as a pointer, so that set must outlive the rules. It keeps a file
  // out that was listed before, which matters where source folders overlap.
  rules.is_source_file = [extension, listed_already = folder.listed_already](
                             const walk::DirEntry& entry) {
    // The cheap test of the extension comes first, so paths are normalised only for files of the
    // right kind.
    if (name_extension(entry.name) != extension) return false;
    // Paths are looked up in normalised form and have to be stored in the set the same way, or the
    // same file would not be recognised.
    return listed_already == nullptr ||
           !listed_already->contains(entry.path.lexically_normal().string());
  };
  return rules;
}

// Tests the source folder itself against the skip list and the ignore patterns, which
// `source_listing_rules` applies to the entries found below such a folder.
bool leaves_out_folder(const SourceFolder& folder, const ScanConfig& config) {
  return std::ranges::find(folder.skip, folder.directory) != folder.skip.end() ||
         matches_ignore_patterns(folder.directory, config.ignore_paths);
}

// Walks the directories with a stack of its own instead of recursion. A directory's files come
// before those below it, but the subdirectory pushed last is taken first, so the order differs
// from the listing. Directories that failed to list are not reported; `replay_listing` does that.
std::vector<std::size_t> files_below(const module_pass::Pass& pass, std::size_t id) {
  std::vector<std::size_t> files;
  std::vector<std::size_t> pending{id};
  while (!pending.empty()) {
    const module_pass::Directory& directory = pass.directory(pending.back());
    pending.pop_back();
    files.insert(files.end(), directory.files.begin(), directory.files.end());
    pending.insert(pending.end(), directory.subdirectories.begin(),
                   directory.subdirectories.end());
  }
  return files;
}

namespace {

// The error a walk gives for a directory it cannot list, if `id` is one.
std::optional<ScanError> listing_failure(const module_pass::Pass& pass, std::size_t id) {
  const module_pass::Directory& directory = pass.directory(id);
  if (!directory.listing_error) return std::nullopt;
  // The path is converted with loss because a file name need not be valid UTF-8, and the message
  // has to be.
  return scan_error(fmt::format("IO error for operation on {}: {}",
                                text::lossy_utf8(directory.path.native()),
                                *directory.listing_error));
}

}  // namespace

ScanResult<std::vector<std::size_t>> replay_listing(module_pass::Pass& pass, std::size_t id) {
  // The start directory is checked by itself, since the callbacks below check only the
  // subdirectories they are given.
  if (std::optional<ScanError> failure = listing_failure(pass, id)) {
    return std::unexpected(std::move(*failure));
  }
  std::vector<std::size_t> files;
  std::optional<ScanError> failure;
  // Declared as a std::function so that the lambda can call itself by name for each subdirectory.
  // The files come out in the order in which the pass replays them.
  std::function<void(std::size_t)> replay = [&](std::size_t directory) {
    pass.replay(directory,
                module_pass::Replay{
                    .file = [&](std::size_t file,
                                std::optional<BuildingBlock>&) {
                      if (!failure) files.push_back(file);
                    },
                    .subdirectory = [&](std::size_t subdirectory) {
                      if (failure) return;
                      // The first failure is kept. Every later callback then does nothing, and the
                      // files gathered so far are given up in favour of the error.
                      failure = listing_failure(pass, subdirectory);
                      if (!failure) replay(subdirectory);
                    },
                });
  };
  replay(id);
  if (failure) return std::unexpected(std::move(*failure));
  return files;
}

// One existing source folder is enough, even an empty one; no file is looked for.
bool has_source_code(const fs::path& directory, const GradleReading& reading,
                     const Presence& presence) {
  return std::ranges::any_of(reading.source_directories, [&](const std::string& folder) {
    return presence.is_directory(directory / folder);
  });
}

std::string dotted_module_path(std::string_view dotted) {
  std::string path;
  // Each dot adds one character, as in "com.acme.app" to "com::acme::app", so there is room for
  // eight dots before the text may have to grow.
  path.reserve(dotted.size() + 8);
  for (char c : dotted) {
    if (c == '.') {
      path += "::";
    } else {
      path.push_back(c);
    }
  }
  return path;
}

// Empty for the root itself. A directory that does not lie below the root keeps its whole path.
std::string module_path(const fs::path& module_dir, const fs::path& root) {
  const std::optional<fs::path> relative = strip_path_prefix(module_dir, root);
  const std::string text = text::lossy_utf8(relative ? relative->native() : module_dir.native());
  return path_text::normalize(text);
}

// Modules below the root are named by their path, such as "app/core", which keeps two modules
// called core in different folders apart. `root_name` applies to the root alone, which otherwise
// takes its directory's name.
std::string module_name(const fs::path& module_dir, const fs::path& root,
                        const std::optional<std::string>& root_name) {
  std::string path = module_path(module_dir, root);
  if (!path.empty()) return path;
  if (root_name) return *root_name;
  return root_directory_name(root).value_or("root");
}

// Writes the warnings at once. The variant with a list leaves that to the caller, which lets
// discovery put them in order later.
std::optional<fs::path> module_directory(const fs::path& root, std::string_view relative,
                                         std::string_view what,
                                         const std::optional<fs::path>& boundary) {
  std::vector<std::string> warnings;
  std::optional<fs::path> directory = module_directory(root, relative, what, boundary, warnings);
  for (const std::string& warning : warnings) log::warn("{}", warning);
  return directory;
}

std::optional<fs::path> module_directory(const fs::path& root, std::string_view relative,
                                         std::string_view what,
                                         const std::optional<fs::path>& boundary,
                                         std::vector<std::string>& warnings) {
  // Two checks follow one another: the join looks at the path as it is written, and the link check
  // looks at where it really ends. A folder that does not exist passes both, so callers still have
  // to test for a directory.
  std::optional<fs::path> joined = join_within_root(root, relative);
  std::error_code ec;
  // A symbolic link inside the tree may still lead out of it.
  if (joined && fs::exists(*joined, ec) && !link_guard::resolves_within(*joined, boundary)) {
    warnings.push_back(link_guard::outside_link_warning(*joined));
    return std::nullopt;
  }
  if (!joined) {
    // `{:?}` prints the texts quoted and escaped, so a line break in a build file's entry cannot
    // split the log line.
    warnings.push_back(fmt::format("Skipping {} {:?} of {:?}: it leads outside the workspace",
                                   what, std::string(relative), root.string()));
  }
  return joined;
}

std::optional<fs::path> reachable_module_directory(const BuildingBlock& module,
                                                   const fs::path& root,
                                                   const Presence& presence) {
  // The limit counts the names in the path: "a/b/c/d/e" still passes, a sixth name does not. The
  // root has none and passes.
  constexpr std::size_t kMaxModuleDepth = 5;
  if (path_text::components(module.path).size() > kMaxModuleDepth) return std::nullopt;
  // The path is joined and tested afresh, because the module's path may no longer match a
  // directory on disk.
  const std::optional<fs::path> directory = join_within_root(root, module.path);
  if (!directory || !presence.is_directory(*directory)) return std::nullopt;
  if (should_exclude_path(*directory, root, std::nullopt)) return std::nullopt;
  return directory;
}

// Takes the first assignment of a quoted text: `rootProject.name = "shop"` gives shop. Without one
// the caller chooses a name of its own.
std::optional<std::string> root_project_name(std::string_view settings_text) {
  const auto& pattern = root_project_name_pattern();
  if (!pattern) return std::nullopt;
  auto match = pattern->first_match(settings_text);
  if (!match) return std::nullopt;
  return (*match)[1];
}

namespace {

// A left-to-right reader of the arguments of one call in a script's text.
class ArgumentReader {
 public:
  ArgumentReader(std::string_view text, std::size_t at) : text_(text), at_(at) {}

  // Blanks, and with `across_lines` line breaks too, and comments of either
  // kind (a line comment only where line breaks may be passed over). A
  // block comment left open runs to the end of the text.
  void skip_trivia(bool across_lines) {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == ' ' || c == '\t' || c == '\r' || (across_lines && c == '\n')) {
        ++at_;
      } else if (text_.substr(at_).starts_with("/*")) {
        const std::size_t end = text_.find("*/", at_ + 2);
        // Where the line must not be left, a block comment that spans lines acts like a line
        // break: the reader stops in front of it. If the comment has no end, the rest of the text
        // is searched for a break.
        if (!across_lines && text_.substr(at_, end - at_).find('\n') != std::string_view::npos) {
          return;
        }
        at_ = end == std::string_view::npos ? text_.size() : end + 2;
      } else if (across_lines && text_.substr(at_).starts_with("//")) {
        const std::size_t end = text_.find('\n', at_);
        // Stops on the line break itself, which the next round passes over like any other blank.
        at_ = end == std::string_view::npos ? text_.size() : end;
      } else {
        return;
      }
    }
  }

  // Moves on only when the character is there, so a miss costs nothing and another reading can be
  // tried at the same place.
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  std::size_t position() const { return at_; }

  // A text in single or double quotes on one line, without its quotes.
  std::optional<std::string_view> quoted() {
    if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) return std::nullopt;
    const char quote = text_[at_];
    for (std::size_t end = at_ + 1; end < text_.size(); ++end) {
      if (text_[end] == '\n') return std::nullopt;
      // An escaped character cannot end the text, so `\"` is passed over as a pair. The backslash
      // stays in the result, since the inner text is a plain slice of the script.
      if (text_[end] == '\\') {
        ++end;
      } else if (text_[end] == quote) {
        const std::string_view inner = text_.substr(at_ + 1, end - at_ - 1);
        // The position moves only on success. A text that is not closed on its line leaves the
        // reader in front of the opening quote.
        at_ = end + 1;
        return inner;
      }
    }
    return std::nullopt;
  }

 private:
  std::string_view text_;
  std::size_t at_;
};

// The cast is needed because `isalnum` is undefined for negative values, which a plain char beyond
// ASCII can have. `$` belongs here as it may be part of a Kotlin or Groovy name.
bool is_word_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$';
}

// The arguments of the call whose name ends just before `at`; answers where
// the reading stopped, so that no text it passed over is read again.
std::size_t read_include_call(std::string_view text, std::size_t at,
                              std::vector<std::string>& out) {
  ArgumentReader reader(text, at);
  reader.skip_trivia(false);
  // Within parentheses the arguments may break lines anywhere; without them
  // (Groovy), a line goes on only after a comma.
  const bool parenthesised = reader.take('(');
  bool after_comma = false;
  while (true) {
    // From the second round on a comma has always just been read, so the list may go on in the
    // next line, as in `include ':app',` followed by `':lib'`.
    reader.skip_trivia(parenthesised || after_comma);
    const std::optional<std::string_view> argument = reader.quoted();
    // Anything but a quoted text ends the call, such as a variable or the closing parenthesis
    // after a last comma. The arguments read up to there are kept.
    if (!argument) return reader.position();
    out.emplace_back(*argument);
    // Without parentheses a line break before the comma ends the call, so the next statement is
    // not taken for another argument.
    reader.skip_trivia(parenthesised);
    if (!reader.take(',')) return reader.position();
    after_comma = true;
  }
}

}  // namespace

std::vector<std::string> include_arguments(std::string_view settings_text) {
  constexpr std::string_view kName = "include";
  std::vector<std::string> arguments;
  std::size_t from = 0;
  // `from` is moved on in every round before the search is repeated, also when a match is
  // rejected, so the loop always advances and ends.
  for (std::size_t at = settings_text.find(kName); at != std::string_view::npos;
       at = settings_text.find(kName, from)) {
    from = at + kName.size();
    // `includeFlat`, `includeBuild` and names that merely end in "include"
    // are other calls.
    if (at > 0 && is_word_character(settings_text[at - 1])) continue;
    if (from < settings_text.size() && is_word_character(settings_text[from])) continue;
    // The search resumes where the call's arguments stopped, so a quoted project path that
    // contains the word "include" is not taken for a new call.
    from = read_include_call(settings_text, from, arguments);
  }
  return arguments;
}

// Entries come in the order of the pom, repeats included; the walk over the modules sorts those
// out by folder.
std::vector<std::string> maven_module_entries(std::string_view pom) {
  std::vector<std::string> entries;
  if (const auto& pattern = module_entry_pattern()) {
    pattern->for_each_match(pom, [&](const regex::Match& match) {
      entries.emplace_back(text::trim(match.group(1)));
    });
  }
  return entries;
}

std::optional<std::string> maven_artifact_id(std::string_view pom) {
  const auto& pattern = artifact_id_pattern();
  if (!pattern) return std::nullopt;
  // Takes the first artifactId that is left once the parent block is cut, so it counts on the
  // module's own standing ahead of those of its dependencies.
  auto match = pattern->first_match(without_first_parent(pom));
  if (!match) return std::nullopt;
  return std::string(text::trim((*match)[1]));
}

std::vector<std::string> maven_dependencies(std::string_view pom) {
  std::vector<std::string> coordinates;
  const auto& pattern = dependency_pattern();
  if (!pattern) return coordinates;
  std::unordered_set<std::string> seen;
  // The parent block is cut out here as well, so that no match can reach into it.
  pattern->for_each_match(without_first_parent(pom), [&](const regex::Match& match) {
    const std::string_view group = text::trim(match.group(1));
    const std::string_view artifact = text::trim(match.group(2));
    // The Spring Boot starter parent supplies build defaults and is no library that the module's
    // code uses.
    if (group == "org.springframework.boot" && artifact.find("starter-parent") != std::string_view::npos) {
      return;
    }
    // Only group and artifact make up the text. Two entries that differ in version alone are
    // therefore one dependency, listed where the first of them stands.
    std::string text = fmt::format("{}:{}", group, artifact);
    if (seen.insert(text).second) coordinates.push_back(std::move(text));
  });
  return coordinates;
}

// Without a place for pending scripts the build script is read for its dependencies straight away.
ScanResult<BuildingBlock> read_gradle_module_from_path(const fs::path& module_dir,
                                                       const fs::path& root,
                                                       const GradleReading& reading) {
  return read_gradle_module(module_dir, root, reading, nullptr);
}

ScanResult<BuildingBlock> read_maven_module_from_path(const fs::path& module_dir,
                                                      const fs::path& root, Language language,
                                                      const Presence& presence) {
  const fs::path pom_file = module_dir / "pom.xml";
  // Checked before the read so that a missing pom gets a message of its own instead of a read
  // error.
  if (!presence.exists(pom_file)) {
    return std::unexpected(scan_error(fmt::format("No pom.xml found at {}", module_dir.string())));
  }
  auto text = read_build_file(pom_file);
  if (!text) return std::unexpected(std::move(text.error()));

  std::optional<std::string> artifact_id;
  // Only the root is named by its artifactId; modules below it keep their path as the name. A root
  // pom with the artifactId shop gives shop, while its module in the folder api is called api.
  if (is_root(module_dir, root)) artifact_id = maven_artifact_id(*text);
  BuildingBlock module = BuildingBlock::with_path(module_name(module_dir, root, artifact_id),
                                                  module_path(module_dir, root),
                                                  BuildingBlockKind::Module, language);
  for (std::string& coordinates : maven_dependencies(*text)) {
    module.dependencies.push_back(DependencyReference::external(coordinates, coordinates));
  }
  return module;
}

namespace {

ScanResult<std::vector<BuildingBlock>> read_layout(const fs::path& root,
                                                   const GradleReading& reading,
                                                   const ScanConfig& config,
                                                   PendingScripts* pending) {
  // The boundary for symbolic links is resolved once here and shared by every module check of this
  // layout.
  const std::optional<fs::path> boundary = link_guard::resolved_boundary(root, config);
  const Presence presence(config.directory_index.get());
  // The order of these tests settles which build counts when a root has several: Gradle settings
  // before a pom, and a pom before a lone build script. In a project with both settings and a pom,
  // the pom is not read.
  if (presence.exists(root / "settings.gradle.kts")) {
    return read_gradle_settings(root, root / "settings.gradle.kts", SettingsScript::Kotlin,
                                reading, boundary, pending, presence);
  }
  if (presence.exists(root / "settings.gradle")) {
    return read_gradle_settings(root, root / "settings.gradle", SettingsScript::Groovy, reading,
                                boundary, pending, presence);
  }
  if (presence.exists(root / "pom.xml")) {
    // Maven takes no `pending`: its dependencies are read with the modules and its warnings are
    // written at once, so nothing is left for later.
    return read_maven_layout(root, reading, boundary, presence);
  }
  if (has_root_build_script(root, presence)) {
    auto module = read_gradle_module(root, root, reading, pending);
    if (!module) return std::unexpected(std::move(module.error()));
    return std::vector<BuildingBlock>{std::move(*module)};
  }
  // A root without any known build file is an error, whereas a known layout without modules gives
  // an empty list.
  return std::unexpected(
      scan_error(fmt::format(fmt::runtime(kNoLayoutMessage), root.string())));
}

}  // namespace

ScanResult<std::vector<BuildingBlock>> read_workspace(const fs::path& root,
                                                      const GradleReading& reading,
                                                      const ScanConfig& config) {
  return read_layout(root, reading, config, nullptr);
}

// The Gradle modules come back without dependencies. The caller passes the same `pending` on to
// `pending_dependencies`, and both to `write_discovery_warnings`, or the dependencies and the
// held-back warnings are lost.
ScanResult<std::vector<BuildingBlock>> read_workspace(const fs::path& root,
                                                      const GradleReading& reading,
                                                      const ScanConfig& config,
                                                      PendingScripts& pending) {
  return read_layout(root, reading, config, &pending);
}

DeclaredDependencies pending_dependencies(const std::vector<BuildingBlock>& modules,
                                          const PendingScripts& pending,
                                          const GradleReading& reading) {
  // Every script read, also those of modules left out since: a discovery
  // reading them at once would have written their warnings.
  std::vector<const std::pair<const std::string, std::string>*> scripts;
  // Pointers give the parallel loop access by index. They stay valid because `pending` is not
  // changed while they are in use.
  for (const auto& script : pending.scripts) scripts.push_back(&script);
  std::vector<std::vector<DependencyReference>> read(scripts.size());
  std::vector<std::vector<std::string>> warnings(scripts.size());
  // Each index writes only to its own slots in two lists sized beforehand, so no lock is needed.
  // The functions of `reading` may run for several scripts at once and must not share unguarded
  // state.
  parallel::for_each_index(scripts.size(), [&](std::size_t i) {
    read[i] = declared_references(scripts[i]->second, reading, &warnings[i]);
  });
  DeclaredDependencies declared;
  // The keys are views into the texts of `pending.scripts`, which live longer than this map.
  std::unordered_map<std::string_view, std::size_t> by_path;
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    by_path.emplace(scripts[i]->first, i);
    if (!warnings[i].empty()) declared.warnings.emplace(scripts[i]->first, std::move(warnings[i]));
  }
  // One list per module, at the module's own position. A module without a build script, or one
  // from a pom, keeps an empty list here.
  declared.references.resize(modules.size());
  for (std::size_t i = 0; i < modules.size(); ++i) {
    auto found = by_path.find(modules[i].path);
    // Copied and not moved, so that a second module with the same path would still get the full
    // list.
    if (found != by_path.end()) declared.references[i] = read[found->second];
  }
  return declared;
}

void write_discovery_warnings(const PendingScripts& pending,
                              const DeclaredDependencies& declared) {
  for (const PendingScripts::Line& line : pending.lines) {
    // A line without a script is a finished warning; one with a script stands for all that its
    // reading reported, which may be nothing.
    if (!line.script) {
      log::warn("{}", line.warning);
      continue;
    }
    auto found = declared.warnings.find(*line.script);
    if (found == declared.warnings.end()) continue;
    for (const std::string& warning : found->second) log::warn("{}", warning);
  }
}

}  // namespace vireloom::scanner::jvm_modules
