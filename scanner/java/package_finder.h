#pragma once
// Java module discovery: the Gradle projects or Maven modules of a workspace,
// one `Module` block each with the dependencies its build file declares.
// Gradle scripts are read by the text patterns of `gradle_parser`.

#include <filesystem>
#include <optional>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/jvm_modules.h"

namespace vireloom::scanner::java::package_finder {

// How the Java scanner reads Gradle scripts, for the shared discovery flow.
const jvm_modules::GradleReading& java_gradle_reading();

// "src/main/java", "src/main" or "src" below `directory` is a directory.
bool has_source_code(const std::filesystem::path& directory);

// The first of "build.gradle.kts", "build.gradle" and "<directory name>.gradle"
// that exists in `directory`.
std::optional<std::filesystem::path> find_gradle_build_file(const std::filesystem::path& directory);

ScanResult<BuildingBlock> read_gradle_module_from_path(const std::filesystem::path& module_dir,
                                                       const std::filesystem::path& root);
ScanResult<BuildingBlock> read_maven_module_from_path(const std::filesystem::path& module_dir,
                                                      const std::filesystem::path& root);

// The modules of the Java workspace at `root`, in discovery order.
// Module folders that are links must stay inside the link boundary of `config`.
ScanResult<std::vector<BuildingBlock>> read_java_workspace(const std::filesystem::path& root,
                                                           const ScanConfig& config = {});

}  // namespace vireloom::scanner::java::package_finder
