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
//
// The source files of the modules are listed and read by one module pass
// (`SourcePass`, on scanner/module_pass.h); the languages hand in how a file
// is read.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/language.h"
#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/module_pass.h"
#include "scanner/performance/presence.h"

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
bool has_source_code(const std::filesystem::path& directory, const GradleReading& reading,
                     const Presence& presence = Presence());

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
                                                      Language language,
                                                      const Presence& presence = Presence());

// The directory of a discovered module, found by the module's path below
// `root` (so a root module named from its settings is found too), when it is
// within reach: at most 5 levels below the root, in no excluded directory.
// Discovery makes modules only of folders with a build script or a "pom.xml",
// or of Gradle projects the root script configures, which have neither.
std::optional<std::filesystem::path> reachable_module_directory(
    const BuildingBlock& module, const std::filesystem::path& root,
    const Presence& presence = Presence());

// ---- the source files of the modules ----

// A folder whose source files a module has.
struct SourceFolder {
  std::filesystem::path directory;
  // Folders left out with everything below them (another module's folder, a
  // test source set inside a main one).
  std::vector<std::filesystem::path> skip;
  // Files left out, by lexically normal path: those another listing of the
  // module has already (a file counts once however many listings reach it).
  const std::unordered_set<std::string>* listed_already = nullptr;
};

// What is left out of a listing of `folder`, as one walk of it would: hidden
// names and the configured ignore patterns, tested below the folder (a
// source folder's packages may have any other name, "build" included); the
// folders `skip` names; links to folders (never entered).
module_pass::ListingRules source_listing_rules(const SourceFolder& folder,
                                               const ScanConfig& config,
                                               const std::string& extension);
// Whether those rules leave out the folder itself (then nothing is listed).
bool leaves_out_folder(const SourceFolder& folder, const ScanConfig& config);
// The files listed below directory `id` of `pass`, in no set order.
std::vector<std::size_t> files_below(const module_pass::Pass& pass, std::size_t id);
// Writes the lines of the listing of directory `id` (links leading out) in
// walk order and answers its files in that order, before they are scanned.
// A folder that could not be listed ends the listing: the answer is then the
// error a walk meeting it gives, and no line after it is written but those
// of its own directory's remaining entries.
ScanResult<std::vector<std::size_t>> replay_listing(module_pass::Pass& pass, std::size_t id);

// The source files of every module of a scan, as one module pass: every
// folder is listed first, then every file is read on the pool at once,
// largest first, so that neither a module of a few large files nor a
// workspace of many small modules leaves cores idle. Log lines come out as
// they always did: those of every listing in listing order, then those of
// every file in file order, each file in the walk order of its listing.
template <typename Result>
class SourcePass {
 public:
  // Reads one file: its result, or none to leave it out. Runs on the pool,
  // so it must only read shared state; it hands its log lines back.
  using Read =
      std::function<std::optional<Result>(const std::filesystem::path&, module_pass::Warnings&)>;

  // `config` must outlive the pass.
  SourcePass(const std::filesystem::path& root, const ScanConfig& config, std::string extension,
             Read read)
      : pass_(module_pass::Scope::of(root, config)),
        config_(config),
        extension_(std::move(extension)),
        read_(std::move(read)) {}

  // Lists the files below `folder` with the extension; answers the
  // listing's index.
  std::size_t list(const SourceFolder& folder) {
    listings_.push_back(std::make_unique<Listing>());
    Listing* listing = listings_.back().get();
    if (leaves_out_folder(folder, config_)) return listings_.size() - 1;
    listing->directory = pass_.list_tree(
        folder.directory, source_listing_rules(folder, config_, extension_),
        [this, listing](const std::filesystem::path& file) {
          module_pass::FileOutcome outcome;
          listing->results[listing->slots.at(file.native())] = read_(file, outcome.warnings);
          return outcome;
        });
    // A listing holds each path once: links to folders are not entered.
    for (std::size_t file : files_below(pass_, *listing->directory)) {
      listing->slots.emplace(pass_.file(file).path.native(), listing->slots.size());
    }
    listing->results.resize(listing->slots.size());
    return listings_.size() - 1;
  }

  // The lexically normal paths of the files a listing found.
  std::unordered_set<std::string> listed_paths(std::size_t index) const {
    std::unordered_set<std::string> paths;
    for (const auto& [path, slot] : listings_[index]->slots) {
      paths.insert(std::filesystem::path(path).lexically_normal().string());
    }
    return paths;
  }

  // Writes the lines of every listing, in order, up to the first folder that
  // could not be listed, whose error it answers (see `replay_listing`).
  std::optional<ScanError> write_listing_lines() {
    for (const std::unique_ptr<Listing>& listing : listings_) {
      if (!listing->directory) continue;
      auto files = replay_listing(pass_, *listing->directory);
      if (!files) return std::move(files.error());
      listing->files = std::move(*files);
    }
    return std::nullopt;
  }

  // Reads every listed file. After `write_listing_lines`.
  void scan() { pass_.scan_files(); }

  // The results of a listing's files in walk order, writing each file's log
  // lines. Once per listing, in order, after `scan`.
  std::vector<Result> take(std::size_t index) {
    Listing& listing = *listings_[index];
    std::vector<Result> results;
    for (std::size_t file : listing.files) {
      pass_.take_file(file);
      const std::size_t slot = listing.slots.at(pass_.file(file).path.native());
      std::optional<Result>& result = listing.results[slot];
      if (result) results.push_back(std::move(*result));
    }
    return results;
  }

 private:
  struct Listing {
    std::optional<std::size_t> directory;  // none: the folder is left out
    std::vector<std::size_t> files;        // in walk order
    // Where each file's result goes, by path: filled before the scan, so
    // that the workers only read it.
    std::unordered_map<std::string, std::size_t> slots;
    std::vector<std::optional<Result>> results;
  };

  module_pass::Pass pass_;
  const ScanConfig& config_;
  std::string extension_;
  Read read_;
  std::vector<std::unique_ptr<Listing>> listings_;
};

// ---- where imports lead ----

// A source set of a module that declares a package or a type: its main
// sources (`source_set` empty) or a test set ("test", "androidTest").
struct Declarer {
  std::string module;
  std::string source_set;

  bool operator==(const Declarer&) const = default;
};

// Declared package → the source sets declaring it, in the scan's order: the
// main sources of every module in module order, then the test sets.
using DeclaredPackages = std::unordered_map<std::string, std::vector<Declarer>>;

// The source set a file with imports lies in.
struct Importer {
  std::string_view module;
  std::string_view source_set;  // empty for main sources
};

// Main code is compiled without any test source: it sees what main sources
// declare. A test sees every source set (its own module's and the shared
// test fixtures of others).
inline bool sees(const Importer& importer, std::string_view source_set) {
  return source_set.empty() || !importer.source_set.empty();
}

// Among the declarers of one name (anything with `module` and `source_set`),
// in the scan's order, the one an import goes to, as a compiler picks it:
// the importer's own module first when the importer sees that declaration
// in its own set or its module's main sources (a copied test fixture is the
// importer's own copy), else the first the importer sees. None when it sees
// none.
template <typename Declaring>
const Declaring* chosen_declarer(const std::vector<Declaring>& declarers,
                                 const Importer& importer) {
  const Declaring* first = nullptr;
  for (const Declaring& declarer : declarers) {
    if (!sees(importer, declarer.source_set)) continue;
    if (declarer.module == importer.module &&
        (declarer.source_set.empty() || declarer.source_set == importer.source_set)) {
      return &declarer;
    }
    if (first == nullptr) first = &declarer;
  }
  return first;
}

// The declared package an import resolves through.
struct PackageMatch {
  std::string_view package;  // the import or a prefix of it ending at a segment end
  const Declarer* declarer = nullptr;
};

// The longest package the importer sees declared that is the import or a
// segment prefix of it. When that package is shorter than the imported
// package (the import without its last segment), the segment after it must
// name a type `declares_type` knows ("package.Type"), as for a nested class
// `Outer.Inner`; otherwise the import names code no workspace source
// declares (Android's `R` and `BuildConfig`, protobuf and other generated
// classes) and leads outside: none.
template <typename DeclaresType>
std::optional<PackageMatch> declared_package(std::string_view import,
                                             const DeclaredPackages& packages,
                                             const Importer& importer,
                                             DeclaresType&& declares_type) {
  if (packages.empty()) return std::nullopt;
  const std::size_t last_dot = import.rfind('.');
  const std::size_t imported_package = last_dot == std::string_view::npos ? 0 : last_dot;
  std::size_t end = import.size();
  std::string key;
  while (true) {
    key.assign(import.substr(0, end));
    if (auto found = packages.find(key); found != packages.end()) {
      if (const Declarer* declarer = chosen_declarer(found->second, importer)) {
        if (end < imported_package) {
          const std::size_t next = import.find('.', end + 1);
          key.assign(import.substr(0, next));
          if (!declares_type(std::string_view(key))) return std::nullopt;
        }
        return PackageMatch{import.substr(0, end), declarer};
      }
    }
    if (end == 0) return std::nullopt;
    const std::size_t dot = import.rfind('.', end - 1);
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    end = dot;
  }
}

// ---- pieces of the flow, for the scanners' own use and tests ----

// A dotted package or type name as the module path of its block
// ("com.acme.App" gives "com::acme::App").
std::string dotted_module_path(std::string_view dotted);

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
