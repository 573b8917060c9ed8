#pragma once
// Gradle build and settings scripts read through the Kotlin grammar: the
// dependencies a module's build script declares and the projects a settings
// script includes. Pure functions of the script text; Groovy scripts go
// through the same grammar and yield whatever its tree holds.

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vireloom::scanner::kotlin::gradle_parser {

// The Gradle configuration a dependency is declared under.
struct DependencyScope {
  enum class Kind { Implementation, Api, CompileOnly, RuntimeOnly, TestImplementation, Other };
  Kind kind = Kind::Other;
  std::string other;  // the configuration name, for `Other` only

  // Exact, case-sensitive; any other name (the empty one included) is `Other`.
  static DependencyScope parse(std::string_view name);

  bool operator==(const DependencyScope&) const = default;
};

// Another project of the same build: its Gradle path without leading ':' and
// with every other ':' turned into '/' (":libs:util" gives "libs/util").
struct ProjectDependency {
  std::string module_path;
  bool operator==(const ProjectDependency&) const = default;
};

// A library: group and name joined by ':' (the version dropped).
struct ExternalDependency {
  std::string coordinates;
  bool operator==(const ExternalDependency&) const = default;
};

using GradleDependency = std::variant<ProjectDependency, ExternalDependency>;

// The text a dependency names: the project path or the coordinates.
const std::string& dependency_text(const GradleDependency& dependency);

// One included project path.
struct GradleModule {
  std::string path;
  bool operator==(const GradleModule&) const = default;
};

// The dependency declarations of one build script: calls in document order,
// and within a call its arguments in order. Never fails: every problem gives
// fewer or no entries.
std::vector<std::pair<DependencyScope, GradleDependency>> parse_build_gradle(
    std::string_view content);
// The same, with the warnings added to `warnings` instead of written.
std::vector<std::pair<DependencyScope, GradleDependency>> parse_build_gradle(
    std::string_view content, std::vector<std::string>& warnings);

// The projects one settings script includes, in order, without repeats. A
// path found only inside a nested call (include(listOf(":a"))) keeps its
// leading ':'.
std::vector<GradleModule> parse_settings_gradle(std::string_view content);

// The text of the first "string_content" node below `node` (the node itself
// not tested), depth first.
std::optional<std::string> extract_first_string(TSNode node, std::string_view source);

// Appends the cleaned text of every string below `node` to `modules`.
void extract_strings_from_node(TSNode node, std::string_view source,
                               std::vector<GradleModule>& modules);

}  // namespace vireloom::scanner::kotlin::gradle_parser
