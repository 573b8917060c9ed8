/*
 * Adapts the shared JVM module discovery to Kotlin workspaces. The public readers pass their paths
 * on to jvm_modules, and the Gradle ones add the table from kotlin_gradle_reading, through which
 * the shared flow calls back into this code for included projects, declared dependencies and the
 * build file. Script text goes through gradle_parser, and the results are then filtered and freed
 * of repeats in their first order.
 */
#include "scanner/kotlin/package_finder.h"

#include <system_error>
#include <unordered_set>

#include "core/log.h"
#include "scanner/kotlin/gradle_parser.h"

namespace vireloom::scanner::kotlin::package_finder {

namespace {

namespace fs = std::filesystem;

// Removes all leading colons, so ":app" and "app" compare equal; inner ones stay, as in
// "libs:util". The result is a view into the argument and must not outlive it.
std::string_view strip_leading_colons(std::string_view path) {
  while (path.starts_with(':')) path.remove_prefix(1);
  return path;
}

bool is_test_configuration(const gradle_parser::DependencyScope& scope) {
  using Kind = gradle_parser::DependencyScope::Kind;
  if (scope.kind == Kind::TestImplementation) return true;
  // Looks for the word anywhere in the name, in both spellings, since it need not come first:
  // "androidTestImplementation" matches through "Test", "testRuntimeOnly" through "test".
  return scope.kind == Kind::Other && (scope.other.find("test") != std::string::npos ||
                                       scope.other.find("Test") != std::string::npos);
}

std::vector<std::string> included_projects(std::string_view text,
                                           jvm_modules::SettingsScript script) {
  std::vector<std::string> paths;
  for (gradle_parser::GradleModule& module : gradle_parser::parse_settings_gradle(text)) {
    paths.push_back(std::move(module.path));
  }
  if (script != jvm_modules::SettingsScript::Groovy) return paths;
  // The Kotlin grammar reads a Groovy `include ':a'` as no call at all (a
  // quoted text in apostrophes is a character there), so the arguments of
  // Groovy include calls are read from the text as well, after what the
  // syntax tree gave.
  std::unordered_set<std::string> seen;
  // Compares without leading colons, so a project that the syntax tree gave as ":app" is not added
  // again when the text gives "app".
  for (const std::string& path : paths) seen.insert(std::string(strip_leading_colons(path)));
  for (const std::string& argument : jvm_modules::include_arguments(text)) {
    const std::string_view path = strip_leading_colons(argument);
    // The empty check comes first, so an argument of nothing but colons is neither remembered nor
    // added.
    if (!path.empty() && seen.emplace(path).second) paths.emplace_back(path);
  }
  return paths;
}

std::optional<fs::path> find_build_file(const fs::path& directory) {
  // The order decides: with both scripts in a folder, "build.gradle.kts" wins.
  for (const char* name : {"build.gradle.kts", "build.gradle"}) {
    // With an error code, exists does not throw: a path that cannot be checked counts as absent
    // and the next name is tried.
    std::error_code ec;
    if (fs::exists(directory / name, ec)) return directory / name;
  }
  return std::nullopt;
}

}  // namespace

const jvm_modules::GradleReading& kotlin_gradle_reading() {
  // Built on the first call, which the language makes safe across threads, and alive until the
  // program ends, so callers may keep the reference. The lambdas pick one overload each of
  // declared_dependencies, whose bare name would be ambiguous.
  static const jvm_modules::GradleReading reading{
      .language = Language::Kotlin,
      .source_directories = {"src/main/kotlin", "src/main/java", "src/main", "src"},
      .included_projects = included_projects,
      .declared_dependencies =
          [](std::string_view text) { return declared_dependencies(text); },
      .declared_dependencies_quietly =
          [](std::string_view text, std::vector<std::string>& warnings) {
            return declared_dependencies(text, warnings);
          },
      .find_build_file = find_build_file,
      .missing_build_file_message = "No build.gradle.kts or build.gradle found at {}",
      .root_module_needs_sources = false,
  };
  return reading;
}

bool has_source_code(const fs::path& directory) {
  return jvm_modules::has_source_code(directory, kotlin_gradle_reading());
}

std::vector<std::string> declared_dependencies(std::string_view build_script) {
  std::vector<std::string> warnings;
  std::vector<std::string> texts = declared_dependencies(build_script, warnings);
  // The warning is passed as an argument, not as the format, so braces in it are printed as they
  // are.
  for (const std::string& line : warnings) log::warn("{}", line);
  return texts;
}

std::vector<std::string> declared_dependencies(std::string_view build_script,
                                               std::vector<std::string>& warnings) {
  std::vector<std::string> texts;
  std::unordered_set<std::string> seen;
  for (const auto& [scope, dependency] : gradle_parser::parse_build_gradle(build_script, warnings)) {
    // Skipped before the text is remembered, so a library declared first for tests and later for
    // main code is still kept.
    if (is_test_configuration(scope)) continue;
    const std::string& text = gradle_parser::dependency_text(dependency);
    // project(":") or project(":${name}") names no project: its text is empty.
    if (text.empty()) continue;
    // Repeats are judged by the text, which carries no version: "org.a:b:1" and "org.a:b:2" both
    // give "org.a:b", kept once at its first place.
    if (seen.insert(text).second) texts.push_back(text);
  }
  return texts;
}

ScanResult<BuildingBlock> read_gradle_module_from_path(const fs::path& module_dir,
                                                       const fs::path& root) {
  return jvm_modules::read_gradle_module_from_path(module_dir, root, kotlin_gradle_reading());
}

ScanResult<BuildingBlock> read_maven_module_from_path(const fs::path& module_dir,
                                                      const fs::path& root) {
  // Takes just the language, since a Maven module has no Gradle script to be read through the
  // table.
  return jvm_modules::read_maven_module_from_path(module_dir, root, Language::Kotlin);
}

ScanResult<std::vector<BuildingBlock>> read_kotlin_workspace(const fs::path& root,
                                                           const ScanConfig& config) {
  return jvm_modules::read_workspace(root, kotlin_gradle_reading(), config);
}

}  // namespace vireloom::scanner::kotlin::package_finder
