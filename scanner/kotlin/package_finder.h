#pragma once
// Kotlin module discovery: the Gradle projects or Maven modules of a
// workspace, one `Module` block each with the dependencies its build file
// declares. The flow is the one every JVM-language scanner shares; Gradle
// scripts are read through the Kotlin grammar (`gradle_parser`).

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/jvm_modules.h"

namespace vireloom::scanner::kotlin::package_finder {

// How the Kotlin scanner reads Gradle scripts, for the shared discovery flow.
const jvm_modules::GradleReading& kotlin_gradle_reading();

// "src/main/kotlin", "src/main/java", "src/main" or "src" below `directory`
// is a directory.
bool has_source_code(const std::filesystem::path& directory);

// The dependency texts of a build script that reach the module: project paths
// and library coordinates, each once, test configurations left out.
std::vector<std::string> declared_dependencies(std::string_view build_script);
// The same, with the warnings added to `warnings` instead of written.
std::vector<std::string> declared_dependencies(std::string_view build_script,
                                               std::vector<std::string>& warnings);

// One Gradle module from "build.gradle.kts" or else "build.gradle" (a script
// named after the folder does not count).
ScanResult<BuildingBlock> read_gradle_module_from_path(const std::filesystem::path& module_dir,
                                                       const std::filesystem::path& root);
ScanResult<BuildingBlock> read_maven_module_from_path(const std::filesystem::path& module_dir,
                                                      const std::filesystem::path& root);

// The modules of the Kotlin workspace at `root`, in discovery order.
// Module folders that are links must stay inside the link boundary of `config`.
ScanResult<std::vector<BuildingBlock>> read_kotlin_workspace(const std::filesystem::path& root,
                                                           const ScanConfig& config = {});

}  // namespace vireloom::scanner::kotlin::package_finder
