#pragma once
// The module pass of the Kotlin scanner: each module block found by discovery
// gets the package trees of its main and test sources, its line count, and
// module-level references to the modules its files import from.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/jvm_modules.h"
#include "scanner/kotlin/package_hierarchy.h"
#include "scanner/performance/presence.h"

namespace vireloom::scanner::kotlin::module_scanner {

// Module directories by their path relative to the scanned root, "/"-separated
// ("" for the root itself).
using ModuleDirectories = std::map<std::string, std::filesystem::path>;

// Every directory down to five levels below `root` (excluded names skipped)
// that holds "build.gradle.kts", "build.gradle" or "pom.xml". The error is the
// walk's, for instance an unreadable directory. A link to such a directory
// counts when it stays inside the link boundary of `config`; one leading out
// is skipped with a WARN line.
ScanResult<ModuleDirectories> find_module_directories(const std::filesystem::path& root,
                                                      const ScanConfig& config = {});

// The same, with the WARN lines kept instead of written, so that the walk can
// run side by side with discovery and its lines still come after
// discovery's.
struct FoundModuleDirectories {
  ScanResult<ModuleDirectories> directories = ModuleDirectories{};
  std::vector<std::string> warnings;  // in walk order
  // Writes the warnings, in order.
  void write_warnings() const;
};
FoundModuleDirectories find_module_directories_quietly(const std::filesystem::path& root,
                                                       const ScanConfig& config = {});

// The source directories of one module that exist.
struct SourceDirectories {
  // "src/main/kotlin" and "src/main/java", else "src".
  std::vector<std::filesystem::path> main;
  // "src/test/kotlin" and "src/test/java".
  std::vector<std::filesystem::path> test;
  // "src/androidTest/kotlin" and "src/androidTest/java".
  std::vector<std::filesystem::path> android_test;
};
SourceDirectories source_directories(const std::filesystem::path& module_directory,
                                     const Presence& presence = Presence());

// Fills every module block (children, count, module-level references, paths)
// in the order given. A module whose directory is not found stays as it is.
// The error is the first failing walk's: of the module directories, or of a
// module's source directory.
ScanResult<std::vector<BuildingBlock>> scan_workspace_modules(std::vector<BuildingBlock> modules,
                                                              const std::filesystem::path& root,
                                                              const ScanConfig& config);
// The same with the module directories found already (see
// `find_module_directories`), or the walk's error.
ScanResult<std::vector<BuildingBlock>> scan_workspace_modules(
    std::vector<BuildingBlock> modules, const std::filesystem::path& root,
    const ScanConfig& config, ScanResult<ModuleDirectories> directories);

// What the module's files gave once read; unreadable files are left out.
struct ModuleSources {
  bool located = false;
  std::vector<KotlinFile> main;
  std::vector<KotlinFile> test;
  std::vector<KotlinFile> android_test;
};

// The two halves of `scan_workspace_modules`. The first, the costly part,
// lists, reads and parses the source files of every module and needs nothing
// of the modules but their paths.
class ListedSources {
 public:
  // `config` must outlive this.
  ListedSources(const std::filesystem::path& root, const ScanConfig& config);
  // Lists the source folders of the modules found in `directories`, in order.
  void list(const std::vector<BuildingBlock>& modules, const ModuleDirectories& directories);
  // Writes the listings' WARN lines (in module order), reads every listed
  // file at once and answers each module's sources, writing the files' WARN
  // lines in file order. The error is the first folder's, in order, that
  // cannot be listed. Once, after `list`.
  ScanResult<std::vector<ModuleSources>> read();

 private:
  struct ListedModule {
    bool located = false;
    std::vector<std::size_t> main;  // listings of the pass
    std::vector<std::size_t> test;
    std::vector<std::size_t> android_test;
  };
  std::filesystem::path root_;
  const ScanConfig& config_;
  jvm_modules::SourcePass<KotlinFile> pass_;
  std::vector<ListedModule> modules_;  // one per module
};
// The second fills every module from its sources (children, count, module-
// level references, paths), once the modules' declared references are known.
std::vector<BuildingBlock> complete_modules(std::vector<BuildingBlock> modules,
                                            const std::vector<ModuleSources>& sources,
                                            const ScanConfig& config);

}  // namespace vireloom::scanner::kotlin::module_scanner
