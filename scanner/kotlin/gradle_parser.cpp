#include "scanner/kotlin/gradle_parser.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "scanner/tree_sitter.h"

namespace vireloom::scanner::kotlin::gradle_parser {

namespace {

constexpr std::string_view kDependencyQuery = R"(
        (call_expression
          (identifier) @scope
          (value_arguments) @args) @dep_call
    )";

// The predicate stands outside the pattern's parentheses, so the grammar
// compiles it into a pattern of its own: the callee is compared in code.
constexpr std::string_view kIncludeQuery = R"(
        (call_expression
          (identifier) @func_name
          (value_arguments
            (value_argument
              (string_literal
                (string_content) @module_name))))
        (#eq? @func_name "include")
    )";

constexpr std::string_view kIncludeCallQuery = R"(
        (call_expression
          (identifier) @func_name
        ) @include_call
        (#eq? @func_name "include")
    )";

// The configurations whose calls declare dependencies.
constexpr std::array<std::string_view, 10> kDependencyCallees = {
    "implementation",        "api",
    "compileOnly",           "runtimeOnly",
    "testImplementation",    "testCompileOnly",
    "testRuntimeOnly",       "debugImplementation",
    "releaseImplementation", "androidTestImplementation",
};

// Each query is compiled once per process, on first use only: compiling
// one with the Kotlin grammar costs as much as parsing a large script. None
// when the grammar rejects its text.
std::optional<ts::Query> compile_query(std::string_view text) {
  auto query = ts::Query::compile(ts::kotlin(), text);
  if (!query) return std::nullopt;
  return std::move(*query);
}

const ts::Query* dependency_query() {
  static const std::optional<ts::Query> query = compile_query(kDependencyQuery);
  return query ? &*query : nullptr;
}

const ts::Query* include_query() {
  static const std::optional<ts::Query> query = compile_query(kIncludeQuery);
  return query ? &*query : nullptr;
}

// Needed only by a settings script whose includes the plain query misses.
const ts::Query* include_call_query() {
  static const std::optional<ts::Query> query = compile_query(kIncludeCallQuery);
  return query ? &*query : nullptr;
}

// Where a script's warnings go: the log, or the caller's list when given.
void warn(std::vector<std::string>* warnings, std::string line) {
  if (warnings) {
    warnings->push_back(std::move(line));
  } else {
    log::warn("{}", line);
  }
}

std::optional<ts::Tree> parse_script(std::string_view content, std::string_view what,
                                     std::vector<std::string>* warnings = nullptr) {
  ts::Parser parser;
  if (!parser.set_language(ts::kotlin())) {
    warn(warnings, fmt::format("Failed to set tree-sitter Kotlin language for {} parsing", what));
    return std::nullopt;
  }
  auto tree = parser.parse_bounded(content);
  if (!tree) {
    if (tree.error() == ts::ParseStop::TooComplex) {
      warn(warnings,
           fmt::format("Failed to parse {} with tree-sitter: the file is too complex", what));
    } else {
      warn(warnings, fmt::format("Failed to parse {} with tree-sitter", what));
    }
    return std::nullopt;
  }
  return std::move(*tree);
}

// The matches of a build-script query; none, with a warning, when the query
// runs out of its work budget.
std::vector<ts::Match> script_matches(const ts::Query& query, const ts::Tree& tree,
                                      std::string_view content, std::string_view what,
                                      std::vector<std::string>* warnings = nullptr) {
  auto matches = ts::run_query_bounded(query, tree.root(), content);
  if (matches) return std::move(*matches);
  warn(warnings, fmt::format("Failed to parse {} with tree-sitter: the file is too complex", what));
  return {};
}

std::string_view node_type(TSNode node) { return ts_node_type(node); }

std::string_view strip_leading_colons(std::string_view text) {
  const std::size_t first = text.find_first_not_of(':');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string project_path(std::string_view gradle_path) {
  std::string path(strip_leading_colons(gradle_path));
  std::ranges::replace(path, ':', '/');
  return path;
}

// The "project(...)" call among the argument's children that holds a string.
std::optional<GradleDependency> project_dependency(TSNode argument, std::string_view source) {
  const std::uint32_t count = ts_node_child_count(argument);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(argument, i);
    if (node_type(child) != "call_expression") continue;
    std::optional<TSNode> callee;
    std::optional<TSNode> arguments;
    const std::uint32_t inner = ts_node_child_count(child);
    for (std::uint32_t j = 0; j < inner; ++j) {
      TSNode part = ts_node_child(child, j);
      const std::string_view type = node_type(part);
      if (type == "identifier" && !callee) callee = part;
      if (type == "value_arguments") arguments = part;
    }
    if (!callee || !arguments || ts::node_text(*callee, source) != "project") continue;
    if (std::optional<std::string> path = extract_first_string(*arguments, source)) {
      return ProjectDependency{project_path(*path)};
    }
  }
  return std::nullopt;
}

std::optional<GradleDependency> argument_dependency(TSNode argument, std::string_view source) {
  if (std::optional<GradleDependency> project = project_dependency(argument, source)) {
    return project;
  }
  std::optional<std::string> text = extract_first_string(argument, source);
  if (!text || text->starts_with(':')) return std::nullopt;
  const std::size_t first = text->find(':');
  if (first == std::string::npos) return std::nullopt;
  const std::size_t second = text->find(':', first + 1);
  return ExternalDependency{text->substr(0, second)};
}

}  // namespace

DependencyScope DependencyScope::parse(std::string_view name) {
  using enum Kind;
  if (name == "implementation") return {Implementation, {}};
  if (name == "api") return {Api, {}};
  if (name == "compileOnly") return {CompileOnly, {}};
  if (name == "runtimeOnly") return {RuntimeOnly, {}};
  if (name == "testImplementation") return {TestImplementation, {}};
  return {Other, std::string(name)};
}

const std::string& dependency_text(const GradleDependency& dependency) {
  if (const auto* project = std::get_if<ProjectDependency>(&dependency)) {
    return project->module_path;
  }
  return std::get<ExternalDependency>(dependency).coordinates;
}

std::optional<std::string> extract_first_string(TSNode node, std::string_view source) {
  const std::uint32_t count = ts_node_child_count(node);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(node, i);
    if (node_type(child) == "string_content") {
      const std::string_view text = ts::node_text(child, source);
      if (text::is_valid_utf8(text)) return std::string(text);
    }
    if (std::optional<std::string> found = extract_first_string(child, source)) return found;
  }
  return std::nullopt;
}

void extract_strings_from_node(TSNode node, std::string_view source,
                               std::vector<GradleModule>& modules) {
  const std::uint32_t count = ts_node_child_count(node);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(node, i);
    const std::string_view type = node_type(child);
    if (type != "string_content" && type != "string_literal") {
      extract_strings_from_node(child, source, modules);
      continue;
    }
    std::string_view text = ts::node_text(child, source);
    if (!text::is_valid_utf8(text)) continue;
    // Colons first: a quoted ":app" keeps its colon here.
    text = strip_leading_colons(text);
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    while (!text.empty() && text.front() == '\'') text.remove_prefix(1);
    while (!text.empty() && text.back() == '\'') text.remove_suffix(1);
    if (!text.empty()) modules.push_back(GradleModule{std::string(text)});
  }
}

void compile_build_script_query() { dependency_query(); }

std::vector<std::pair<DependencyScope, GradleDependency>> parse_build_gradle(
    std::string_view content) {
  std::vector<std::string> warnings;
  auto dependencies = parse_build_gradle(content, warnings);
  for (const std::string& line : warnings) log::warn("{}", line);
  return dependencies;
}

std::vector<std::pair<DependencyScope, GradleDependency>> parse_build_gradle(
    std::string_view content, std::vector<std::string>& warnings) {
  std::vector<std::pair<DependencyScope, GradleDependency>> result;
  std::optional<ts::Tree> tree = parse_script(content, "build.gradle", &warnings);
  if (!tree) return result;
  const ts::Query* query = dependency_query();
  if (query == nullptr) return result;

  for (const ts::Match& match : script_matches(*query, *tree, content, "build.gradle", &warnings)) {
    const ts::Capture* args = match.find("args");
    const ts::Capture* scope = match.find("scope");
    if (args == nullptr || scope == nullptr || !text::is_valid_utf8(scope->text)) continue;
    if (std::ranges::find(kDependencyCallees, scope->text) == kDependencyCallees.end()) continue;
    const DependencyScope parsed = DependencyScope::parse(scope->text);
    const std::uint32_t count = ts_node_child_count(args->node);
    for (std::uint32_t i = 0; i < count; ++i) {
      TSNode argument = ts_node_child(args->node, i);
      if (node_type(argument) != "value_argument") continue;
      if (std::optional<GradleDependency> dependency = argument_dependency(argument, content)) {
        result.emplace_back(parsed, std::move(*dependency));
      }
    }
  }
  return result;
}

std::vector<GradleModule> parse_settings_gradle(std::string_view content) {
  std::vector<GradleModule> found;
  std::optional<ts::Tree> tree = parse_script(content, "settings.gradle");
  if (!tree) return found;

  if (const ts::Query* query = include_query()) {
    for (const ts::Match& match : script_matches(*query, *tree, content, "settings.gradle")) {
      const ts::Capture* callee = match.find("func_name");
      const ts::Capture* name = match.find("module_name");
      if (callee == nullptr || name == nullptr || callee->text != "include") continue;
      if (!text::is_valid_utf8(name->text)) continue;
      found.push_back(GradleModule{std::string(strip_leading_colons(name->text))});
    }
  }
  if (found.empty()) {
    if (const ts::Query* query = include_call_query()) {
      for (const ts::Match& match : script_matches(*query, *tree, content, "settings.gradle")) {
        const ts::Capture* callee = match.find("func_name");
        const ts::Capture* call = match.find("include_call");
        if (callee == nullptr || call == nullptr || callee->text != "include") continue;
        if (node_type(call->node) != "call_expression") continue;
        extract_strings_from_node(call->node, content, found);
      }
    }
  }

  std::vector<GradleModule> unique;
  std::unordered_set<std::string> seen;
  for (GradleModule& module : found) {
    if (seen.insert(module.path).second) unique.push_back(std::move(module));
  }
  return unique;
}

}  // namespace vireloom::scanner::kotlin::gradle_parser
