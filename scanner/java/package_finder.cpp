/*
 * Tells the shared JVM module reader how Java projects are laid out and read. One table holds the
 * Java source folders, the adapters around the Gradle parsers and the search for a build file. The
 * functions for Gradle modules, source checks and whole workspaces hand on that same table, so a
 * change in it reaches all three. Maven modules are read without it and pass only the language.
 */
#include "scanner/java/package_finder.h"

#include <string>
#include <system_error>

#include "core/text.h"
#include "scanner/java/gradle_parser.h"
#include "scanner/performance/presence.h"

namespace vireloom::scanner::java::package_finder {

namespace {

namespace fs = std::filesystem;

std::vector<std::string> included_projects(std::string_view text,
                                           jvm_modules::SettingsScript script) {
  const std::vector<gradle_parser::GradleModule> modules =
      script == jvm_modules::SettingsScript::Kotlin ? gradle_parser::parse_settings_gradle_kts(text)
                                                    : gradle_parser::parse_settings_gradle(text);
  std::vector<std::string> paths;
  paths.reserve(modules.size());
  for (const auto& module : modules) paths.push_back(module.path);
  return paths;
}

// Test configurations describe the module's tests, not its code.
bool is_test_scope(const gradle_parser::DependencyScope& scope) {
  using Kind = gradle_parser::DependencyScope::Kind;
  if (scope.kind == Kind::TestImplementation || scope.kind == Kind::TestCompile) return true;
  // Other configurations are told by their name, and both spellings are needed: "testRuntimeOnly"
  // holds "test", while "androidTestImplementation" holds only "Test".
  return scope.kind == Kind::Other && (scope.other.find("test") != std::string::npos ||
                                       scope.other.find("Test") != std::string::npos);
}

std::vector<std::string> declared_dependencies(std::string_view text) {
  std::vector<std::string> dependencies;
  for (auto& [scope, dependency] : gradle_parser::parse_build_gradle(text)) {
    // The parsed list is not used after this loop, so the text is moved out of it. Order and
    // repeats stay as parsed.
    if (!is_test_scope(scope)) dependencies.push_back(std::move(dependency.text));
  }
  return dependencies;
}

}  // namespace

const jvm_modules::GradleReading& java_gradle_reading() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const jvm_modules::GradleReading reading{
      .language = Language::Java,
      .source_directories = {"src/main/java", "src/main", "src"},
      .included_projects = included_projects,
      .declared_dependencies = declared_dependencies,
      // The Java reading of a script writes no warnings.
      .declared_dependencies_quietly = {},
      .find_build_file = find_gradle_build_file,
      .missing_build_file_message = "No build.gradle.kts, build.gradle, or <name>.gradle found at {}",
      .root_module_needs_sources = true,
  };
  return reading;
}

bool has_source_code(const fs::path& directory) {
  return jvm_modules::has_source_code(directory, java_gradle_reading());
}

std::optional<fs::path> find_gradle_build_file(const fs::path& directory) {
  const Presence presence;
  // The order decides when several files exist: the Kotlin script wins over build.gradle, and
  // "<name>.gradle" is tried only when both are missing.
  for (const char* name : {"build.gradle.kts", "build.gradle"}) {
    if (presence.exists(directory / name)) return directory / name;
  }
  const std::vector<std::string_view> parts = os_path_components(directory.native());
  if (parts.empty()) return std::nullopt;
  const std::string_view last = parts.back();
  // Such components give no usable file name, so the search ends here. For "services/billing" the
  // last component is "billing" and the file looked for is "billing.gradle" inside that directory.
  if (last == "." || last == ".." || last == "/" || !text::is_valid_utf8(last)) return std::nullopt;
  fs::path named = directory / (std::string(last) + ".gradle");
  if (presence.exists(named)) return named;
  return std::nullopt;
}

ScanResult<BuildingBlock> read_gradle_module_from_path(const fs::path& module_dir,
                                                       const fs::path& root) {
  return jvm_modules::read_gradle_module_from_path(module_dir, root, java_gradle_reading());
}

ScanResult<BuildingBlock> read_maven_module_from_path(const fs::path& module_dir,
                                                      const fs::path& root) {
  return jvm_modules::read_maven_module_from_path(module_dir, root, Language::Java);
}

ScanResult<std::vector<BuildingBlock>> read_java_workspace(const fs::path& root,
                                                           const ScanConfig& config) {
  return jvm_modules::read_workspace(root, java_gradle_reading(), config);
}

}  // namespace vireloom::scanner::java::package_finder
