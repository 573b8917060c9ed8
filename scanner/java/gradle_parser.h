#pragma once
// What Gradle build and settings scripts declare, read by text patterns: the
// dependencies of a module's build script and the projects a settings script
// includes. Groovy and Kotlin script syntax alike, as far as the patterns
// reach; nothing is evaluated and comments are not told apart from code.
// Pure functions of the text: no file is read here.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vireloom::scanner::java::gradle_parser {

// The configuration a dependency is declared in; `Other` keeps its name.
struct DependencyScope {
  enum class Kind {
    Implementation,
    Api,
    CompileOnly,
    RuntimeOnly,
    TestImplementation,
    Compile,
    TestCompile,
    Other,
  };
  Kind kind = Kind::Other;
  std::string other;  // the configuration name, for `Other` only

  // Exact, case-sensitive; every unknown name (the empty one too) is `Other`.
  static DependencyScope parse(std::string_view name);
  bool operator==(const DependencyScope&) const = default;
};

// The configuration names whose declarations are read at all.
bool is_dependency_scope(std::string_view name);

struct GradleDependency {
  enum class Kind { Project, External };
  Kind kind = Kind::External;
  // `Project`: the project path with "/" for ":" and no leading separator
  // (":libs:core" is "libs/core"). `External`: "group:name", version cut off.
  std::string text;

  bool operator==(const GradleDependency&) const = default;
};

// One included project path with its leading ":" removed (":libs:core" is
// "libs:core").
struct GradleModule {
  std::string path;
  bool operator==(const GradleModule&) const = default;
};

using ScopedDependency = std::pair<DependencyScope, GradleDependency>;

// The declared dependencies, in pass order, each (scope, dependency) once.
std::vector<ScopedDependency> parse_build_gradle(std::string_view content);
// The projects a Groovy "settings.gradle" includes, each once: those the
// one-line forms name first, in order, then the further arguments of include
// calls whose lines break.
std::vector<GradleModule> parse_settings_gradle(std::string_view content);
// The same for a "settings.gradle.kts".
std::vector<GradleModule> parse_settings_gradle_kts(std::string_view content);

}  // namespace vireloom::scanner::java::gradle_parser
