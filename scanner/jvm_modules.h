#pragma once
// Module discovery shared by the JVM-language scanners (Java, Kotlin): the
// Gradle settings and build scripts, or the Maven poms, of a workspace give
// its modules, one `Module` block each with the dependencies its build file
// declares. Both languages look up the same files in the same order, produce
// the same messages and take the same decisions; only the reading of Gradle
// scripts (and the source folders that count) differ, and those are handed in
// as a `GradleReading`.
//
// Paths read from build files (included projects, Maven modules) are
// untrusted: one that leads outside the scanned root, lexically or through a
// symbolic link, is skipped with a WARN line.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/language.h"
#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/performance/parallel.h"
#include "scanner/performance/walk.h"

namespace vireloom::scanner::jvm_modules {

enum class SettingsScript {
  Groovy,  // "settings.gradle"
  Kotlin,  // "settings.gradle.kts"
};

// How one language reads Gradle scripts.
struct GradleReading {
  Language language = Language::Java;
  // Folders below a module directory whose presence (as a directory) means
  // the module has sources, in the order they are tested.
  std::vector<std::string> source_directories;
  // The project paths a settings script includes, in order, each once. A
  // path may keep leading ":"; the flow removes them.
  std::function<std::vector<std::string>(std::string_view text, SettingsScript script)>
      included_projects;
  // The dependencies a build script declares for the module's own code, in
  // order: project paths ("libs/core") and library coordinates
  // ("group:name"), test configurations left out. The flow keeps each text once.
  std::function<std::vector<std::string>(std::string_view text)> declared_dependencies;
  // The same with the warnings of the reading added to `warnings` instead of
  // written, so that scripts read side by side can have their warnings
  // written in order; none for a reading that writes no warnings.
  std::function<std::vector<std::string>(std::string_view text,
                                         std::vector<std::string>& warnings)>
      declared_dependencies_quietly;
  // The build script of a module directory, or none.
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path& directory)>
      find_build_file;
  // The failure when a module directory has no build script; "{}" stands for
  // the directory.
  std::string missing_build_file_message;
  // Whether the root project beside included projects becomes a module only
  // when it has sources of its own (else its build script is enough).
  bool root_module_needs_sources = true;
};

// "No settings.gradle.kts, settings.gradle, build.gradle.kts, or pom.xml found at {}"
inline constexpr std::string_view kNoLayoutMessage =
    "No settings.gradle.kts, settings.gradle, build.gradle.kts, or pom.xml found at {}";

// Whether one of the reading's source folders below `directory` is a directory.
bool has_source_code(const std::filesystem::path& directory, const GradleReading& reading);

// The modules of the workspace at `root`, in discovery order: Gradle settings
// ("settings.gradle.kts" before "settings.gradle"), else a root "pom.xml",
// else a lone root build script; none of them is an error
// (`kNoLayoutMessage`). An unreadable settings file or root pom, and the only
// module of a single-module layout failing to be read, are errors; a module
// of a multi-module layout that cannot be read is left out.
// Module folders that are links must stay inside the link boundary of `config`.
ScanResult<std::vector<BuildingBlock>> read_workspace(const std::filesystem::path& root,
                                                      const GradleReading& reading,
                                                      const ScanConfig& config = {});

// What discovery leaves for later when asked to (see the `read_workspace`
// below).
struct PendingScripts {
  // The texts of Gradle build scripts, by the path of their module (see
  // `module_path`).
  std::unordered_map<std::string, std::string> scripts;
  // For a reading with `declared_dependencies_quietly`: discovery's WARN
  // lines, kept in order instead of written; a line with `script` set stands
  // for the warnings of reading that module's script.
  struct Line {
    std::string warning;
    std::optional<std::string> script;
  };
  std::vector<Line> lines;
};

// Like the above, except that reading what Gradle build scripts declare, the
// costly part of discovery, is left for later: the Gradle modules come back
// without those dependencies, and their scripts' texts go to `pending`. A scan
// reads them with `pending_dependencies` beside or after its source files,
// and, for a reading whose scripts may warn, writes discovery's warnings with
// `write_discovery_warnings` once they are read.
ScanResult<std::vector<BuildingBlock>> read_workspace(const std::filesystem::path& root,
                                                      const GradleReading& reading,
                                                      const ScanConfig& config,
                                                      PendingScripts& pending);

// What the pending scripts declare.
struct DeclaredDependencies {
  // For each module in order, the references to what its script declares,
  // as `read_workspace` without `pending` gives them (none for a module
  // without a pending script).
  std::vector<std::vector<DependencyReference>> references;
  // The warnings of reading each script that has any, by module path (kept
  // only for a reading with `declared_dependencies_quietly`).
  std::unordered_map<std::string, std::vector<std::string>> warnings;
};
// Reads every pending script, side by side on the pool.
DeclaredDependencies pending_dependencies(const std::vector<BuildingBlock>& modules,
                                          const PendingScripts& pending,
                                          const GradleReading& reading);

// Writes the lines discovery kept, each script's warnings in its place: the
// lines and the order of a discovery that read the scripts at once.
void write_discovery_warnings(const PendingScripts& pending, const DeclaredDependencies& declared);

// One Gradle module from its directory's build script.
ScanResult<BuildingBlock> read_gradle_module_from_path(const std::filesystem::path& module_dir,
                                                       const std::filesystem::path& root,
                                                       const GradleReading& reading);

// One Maven module from its directory's "pom.xml".
ScanResult<BuildingBlock> read_maven_module_from_path(const std::filesystem::path& module_dir,
                                                      const std::filesystem::path& root,
                                                      Language language);

// The directory of a discovered module, found by the module's path below
// `root` (so a root module named from its settings is found too), when it is
// a module directory within reach: at most 5 levels below the root, in no
// excluded directory, holding a build script of the reading or a "pom.xml".
std::optional<std::filesystem::path> reachable_module_directory(
    const BuildingBlock& module, const std::filesystem::path& root, const GradleReading& reading);

// ---- the source files of the modules ----

// The sizes of the files, in order; 0 for one whose size cannot be read.
std::vector<std::uintmax_t> file_sizes(const std::vector<const std::filesystem::path*>& files);

// Scans the files of every source set (the main and test sources of every
// module, in module order) as one stream on the work pool, largest first,
// so that neither a module of a few large files nor a workspace of many
// small modules leaves cores idle. `scan(path)` answers a file's result, or
// none to leave the file out; `scan` runs on the pool. The results come back
// grouped like the sets, each in the order of its paths, whatever order the
// work finished in.
template <typename Scan>
auto scan_source_sets(const std::vector<const std::vector<std::filesystem::path>*>& sets,
                      Scan&& scan)
    -> std::vector<std::vector<
        typename std::invoke_result_t<Scan&, const std::filesystem::path&>::value_type>> {
  using Result = typename std::invoke_result_t<Scan&, const std::filesystem::path&>::value_type;
  std::vector<const std::filesystem::path*> files;
  for (const std::vector<std::filesystem::path>* set : sets) {
    for (const std::filesystem::path& file : *set) files.push_back(&file);
  }
  std::vector<std::optional<Result>> scanned(files.size());
  parallel::for_each_index_heaviest_first(
      file_sizes(files), [&](std::size_t i) { scanned[i] = scan(*files[i]); });
  std::vector<std::vector<Result>> grouped(sets.size());
  std::size_t next = 0;
  for (std::size_t set = 0; set < sets.size(); ++set) {
    for (std::size_t k = 0; k < sets[set]->size(); ++k, ++next) {
      if (scanned[next]) grouped[set].push_back(std::move(*scanned[next]));
    }
  }
  return grouped;
}

// What a collector makes of the entries of a walk: the source files in walk
// order and the WARN lines it wants written, in order.
struct CollectedFiles {
  std::vector<std::filesystem::path> files;
  std::vector<std::string> warnings;
};

// Gives `collect` every entry (not the errors) that a walk of `directory`
// with `options` and `filter` yields, once each, and answers the files it
// collected in the order of that walk. Every folder is listed by a walk of its
// own, side by side with its siblings on the pool, so that a source tree of
// many packages is not listed on one thread. The walk ends at its first error
// in walk order: that error is the answer. The warnings collected up to there
// are written in walk order, or added to `warnings` when given. `options` must
// not follow links (a subfolder is then never a link) nor limit the depth;
// `filter` and `collect` may run on several threads at once.
ScanResult<std::vector<std::filesystem::path>> collect_files_side_by_side(
    const std::filesystem::path& directory, const walk::Options& options,
    const walk::Filter& filter, std::vector<std::string>* warnings,
    const std::function<void(const walk::Entry&, CollectedFiles&)>& collect);

// ---- pieces of the flow, for the scanners' own use and tests ----

// A module's name: its directory relative to the root with "/" separators;
// for the root itself, `root_name` when given, else the root directory's last
// component when it is UTF-8, else "root".
std::string module_name(const std::filesystem::path& module_dir,
                        const std::filesystem::path& root,
                        const std::optional<std::string>& root_name = std::nullopt);
// The module directory relative to the root ("" for the root itself).
std::string module_path(const std::filesystem::path& module_dir,
                        const std::filesystem::path& root);

// The directory a path read from a build file names below `root`, or none
// (with a WARN line naming `what`) when it leads outside the root, or with the
// link guard's WARN line when it is a link whose target lies outside the
// resolved `boundary`.
std::optional<std::filesystem::path> module_directory(
    const std::filesystem::path& root, std::string_view relative, std::string_view what,
    const std::optional<std::filesystem::path>& boundary);
// The same, with the WARN line added to `warnings` instead of written.
std::optional<std::filesystem::path> module_directory(
    const std::filesystem::path& root, std::string_view relative, std::string_view what,
    const std::optional<std::filesystem::path>& boundary, std::vector<std::string>& warnings);

// The value of `rootProject.name = "..."` in a settings script.
std::optional<std::string> root_project_name(std::string_view settings_text);

// The quoted arguments of every `include` call of a settings script, in
// document order, wherever the call's lines break: `include(\n "a",\n "b",\n)`
// as Kotlin scripts write it, and Groovy's `include 'a',\n    'b'` without
// parentheses, where a line ending in a comma goes on. Comments between the
// arguments are passed over; an argument that is not a plain quoted text ends
// the reading of that call. The texts keep any leading ":".
std::vector<std::string> include_arguments(std::string_view settings_text);

// The "<module>" entries of a pom, trimmed, in order.
std::vector<std::string> maven_module_entries(std::string_view pom);
// The module's own artifact id: the first outside the first "<parent>" element.
std::optional<std::string> maven_artifact_id(std::string_view pom);
// "group:artifact" of every "<dependency>" outside the first "<parent>"
// element, in order, each once; the Spring Boot starter parent left out.
std::vector<std::string> maven_dependencies(std::string_view pom);

}  // namespace vireloom::scanner::jvm_modules
