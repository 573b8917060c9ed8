#include "scanner/java/gradle_parser.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <unordered_set>

#include "core/text.h"
#include "scanner/jvm_modules.h"
#include "scanner/line_count.h"
#include "scanner/regex.h"

namespace vireloom::scanner::java::gradle_parser {

namespace {

using regex::Match;
using regex::Pattern;

// The fixed pattern texts always compile; were one not to, only its own pass
// would find nothing. Compiled patterns are read-only and shared by threads.
//
// The build-script patterns begin with "\b": a match can only begin where a
// word begins (one starting inside a word has an earlier twin at the word's
// start), so this finds the same matches, but without trying every position
// inside a long word, which would cost time quadratic in its length.
#define VIRELOOM_PATTERN(name, text)                                   \
  const std::optional<Pattern>& name() {                               \
    static const std::optional<Pattern> compiled = Pattern::compile(text); \
    return compiled;                                                   \
  }

VIRELOOM_PATTERN(groovy_project, R"re(\b(\w+)\s+project\s*\(\s*['":]+([^'"\)]+)['"]?\s*\))re")
VIRELOOM_PATTERN(groovy_coordinates, R"re(\b(\w+)\s+['"]([^'"]+:[^'"]+)['"])re")
VIRELOOM_PATTERN(call_coordinates, R"re(\b(\w+)\s*\(\s*["']([^"']+:[^"']+)["']\s*\))re")
VIRELOOM_PATTERN(call_project, R"re(\b(\w+)\s*\(\s*project\s*\(\s*["']:?([^"']+)["']\s*\)\s*\))re")
VIRELOOM_PATTERN(groovy_include, R"re(include\s*[(\s]+['"]([^'"]+)['"])re")
VIRELOOM_PATTERN(groovy_include_flat, R"re(includeFlat\s*[(\s]+['"]([^'"]+)['"])re")
VIRELOOM_PATTERN(any_quoted, R"re(['"]([^'"]+)['"])re")
VIRELOOM_PATTERN(kts_include, R"re(include\s*\(\s*["']([^"']+)["']\s*\))re")

#undef VIRELOOM_PATTERN

void each_match(const std::optional<Pattern>& compiled, std::string_view text,
                const std::function<void(const Match&)>& visit) {
  if (compiled) compiled->for_each_match(text, visit);
}

// "group:name" of a coordinates text that holds at least one ":".
std::string coordinates(std::string_view text) {
  const std::size_t first = text.find(':');
  const std::size_t second = text.find(':', first + 1);
  return std::string(text.substr(0, second));
}

std::string project_path(std::string_view text) {
  std::string path(text);
  std::ranges::replace(path, ':', '/');
  return path;
}

std::string scope_key(const ScopedDependency& pair) {
  std::string key;
  key += static_cast<char>('0' + static_cast<int>(pair.first.kind));
  key += pair.first.other;
  key += '\0';
  key += static_cast<char>('0' + static_cast<int>(pair.second.kind));
  key += pair.second.text;
  return key;
}

// Collects settings paths by the common rule: leading ":" removed, empty and
// repeated results dropped.
class ModuleCollector {
 public:
  void add(std::string_view captured) {
    while (captured.starts_with(':')) captured.remove_prefix(1);
    if (captured.empty()) return;
    if (!seen_.emplace(captured).second) return;
    modules_.push_back(GradleModule{std::string(captured)});
  }
  std::vector<GradleModule> take() { return std::move(modules_); }

 private:
  std::unordered_set<std::string> seen_;
  std::vector<GradleModule> modules_;
};

void collect_group_one(const std::optional<Pattern>& compiled, std::string_view text,
                       ModuleCollector& collector) {
  each_match(compiled, text, [&](const Match& match) { collector.add(match.group(1)); });
}

// Further paths of one-line include calls: every quoted text of such a line.
void collect_from_lines(std::string_view content, ModuleCollector& collector,
                        const std::function<bool(std::string_view)>& is_include_line,
                        const std::optional<Pattern>& quoted) {
  lines::for_each_line(content, [&](std::string_view line, std::uint64_t) {
    const std::string_view trimmed = text::trim(line);
    if (is_include_line(trimmed)) collect_group_one(quoted, trimmed, collector);
  });
}

}  // namespace

DependencyScope DependencyScope::parse(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, Kind>, 7> kNamed{{
      {"implementation", Kind::Implementation},
      {"api", Kind::Api},
      {"compileOnly", Kind::CompileOnly},
      {"runtimeOnly", Kind::RuntimeOnly},
      {"testImplementation", Kind::TestImplementation},
      {"compile", Kind::Compile},
      {"testCompile", Kind::TestCompile},
  }};
  for (const auto& [text, kind] : kNamed) {
    if (name == text) return DependencyScope{kind, {}};
  }
  return DependencyScope{Kind::Other, std::string(name)};
}

bool is_dependency_scope(std::string_view name) {
  static constexpr std::array<std::string_view, 14> kScopes{
      "api",
      "compile",
      "runtime",
      "provided",
      "compileOnly",
      "runtimeOnly",
      "testCompile",
      "implementation",
      "testCompileOnly",
      "testRuntimeOnly",
      "testImplementation",
      "debugImplementation",
      "releaseImplementation",
      "androidTestImplementation",
  };
  return std::ranges::find(kScopes, name) != kScopes.end();
}

std::vector<ScopedDependency> parse_build_gradle(std::string_view content) {
  std::vector<ScopedDependency> found;
  std::unordered_set<std::string> seen;
  const auto pass = [&](const std::optional<Pattern>& compiled, GradleDependency::Kind kind) {
    each_match(compiled, content, [&](const Match& match) {
      const std::string_view scope = match.group(1);
      if (!is_dependency_scope(scope)) return;
      GradleDependency dependency{kind, kind == GradleDependency::Kind::Project
                                            ? project_path(match.group(2))
                                            : coordinates(match.group(2))};
      ScopedDependency pair{DependencyScope::parse(scope), std::move(dependency)};
      if (seen.insert(scope_key(pair)).second) found.push_back(std::move(pair));
    });
  };
  pass(groovy_project(), GradleDependency::Kind::Project);
  pass(groovy_coordinates(), GradleDependency::Kind::External);
  pass(call_coordinates(), GradleDependency::Kind::External);
  pass(call_project(), GradleDependency::Kind::Project);
  return found;
}

std::vector<GradleModule> parse_settings_gradle(std::string_view content) {
  ModuleCollector collector;
  collect_group_one(groovy_include(), content, collector);
  collect_group_one(groovy_include_flat(), content, collector);
  collect_from_lines(
      content, collector,
      [](std::string_view line) {
        return line.starts_with("include") && !line.starts_with("includeFlat");
      },
      any_quoted());
  // Last, so that what the passes above find keeps its place: the arguments
  // of include calls whose lines break.
  for (const std::string& path : jvm_modules::include_arguments(content)) collector.add(path);
  return collector.take();
}

std::vector<GradleModule> parse_settings_gradle_kts(std::string_view content) {
  ModuleCollector collector;
  collect_group_one(kts_include(), content, collector);
  collect_from_lines(
      content, collector, [](std::string_view line) { return line.starts_with("include("); },
      any_quoted());
  for (const std::string& path : jvm_modules::include_arguments(content)) collector.add(path);
  return collector.take();
}

}  // namespace vireloom::scanner::java::gradle_parser
