/*
 * Turns the text of a Gradle script into dependency or module records by walking its syntax tree.
 * Both entry points parse first, let a tree walk pick out calls by name, and then read the strings
 * below the matched nodes. The helpers pass around tree nodes and views into the script text, so
 * the tree and the text must both outlive the walk; results are copied into strings of their own.
 * A script that cannot be parsed gives one warning and an empty result.
 */
#include "scanner/kotlin/gradle_parser.h"

#include <algorithm>
#include <array>
#include <span>
#include <unordered_set>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "scanner/tree_sitter.h"

namespace vireloom::scanner::kotlin::gradle_parser {

namespace {

// The configurations whose calls declare dependencies.
constexpr std::array<std::string_view, 10> kDependencyCallees = {
    "implementation",        "api",
    "compileOnly",           "runtimeOnly",
    "testImplementation",    "testCompileOnly",
    "testRuntimeOnly",       "debugImplementation",
    "releaseImplementation", "androidTestImplementation",
};

// Where a script's warnings go: the log, or the caller's list when given.
void warn(std::vector<std::string>* warnings, std::string line) {
  if (warnings) {
    warnings->push_back(std::move(line));
  } else {
    // The line goes in as an argument of a fixed format, so braces in it are printed as they are
    // and not read as placeholders.
    log::warn("{}", line);
  }
}

// Gives the tree, or nothing after exactly one warning, so a caller only has to return its empty
// result. `what` serves the message alone. Without a list, as in parse_settings_gradle, the
// warning goes straight to the log.
std::optional<ts::Tree> parse_script(std::string_view content, std::string_view what,
                                     std::vector<std::string>* warnings = nullptr) {
  auto tree = ts::parse(ts::Grammar::Kotlin, content);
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

// Wrapping the C string in a view makes == compare the characters and not the pointers.
std::string_view node_type(TSNode node) { return ts_node_type(node); }

// The walks below find what the queries `(call_expression (identifier)
// (value_arguments))` and the like would match, in the same order, without
// compiling a query: with the Kotlin grammar that takes tens of
// milliseconds, more than reading the scripts of a whole project.

// Calls `found(callee, arguments)` for each call's name and arguments: an
// identifier child of a call, then a value-arguments child after it.
template <typename Found>
void for_each_named_call(TSNode root, Found found) {
  // The path ends with the visited node and has its parent just before it, so a path of one entry
  // has no call to look at.
  ts::walk(root, [&](std::span<const TSNode> path) {
    if (path.size() < 2 || node_type(path.back()) != "value_arguments") return;
    const TSNode call = path[path.size() - 2];
    if (node_type(call) != "call_expression") return;
    for (const TSNode child : ts::children(call)) {
      // Only children before the argument list count as callees. A call with two identifiers in
      // front of its list would be reported once for each.
      if (ts_node_eq(child, path.back())) break;
      if (node_type(child) == "identifier") found(child, path.back());
    }
  });
}

// Calls `found(callee, text)` for each string a call passes as a plain
// argument: call, value arguments, value argument, string literal, string
// content, each the child of the one before.
template <typename Found>
void for_each_string_argument(TSNode root, Found found) {
  static constexpr std::array<std::string_view, 5> kChain = {
      "call_expression", "value_arguments", "value_argument", "string_literal", "string_content"};
  ts::walk(root, [&](std::span<const TSNode> path) {
    if (path.size() < kChain.size()) return;
    // The last five entries must match from the outside in, each the direct parent of the next.
    // For the ":a" of include(listOf(":a")) they start at the listOf call, so listOf is reported
    // and include is not.
    const std::span<const TSNode> chain = path.last(kChain.size());
    for (std::size_t i = 0; i < kChain.size(); ++i) {
      if (node_type(chain[i]) != kChain[i]) return;
    }
    // This runs once per string content, so include(":a", ":b") reports the same callee twice,
    // with a different text each time.
    for (const TSNode child : ts::children(chain[0])) {
      if (ts_node_eq(child, chain[1])) break;
      if (node_type(child) == "identifier") found(child, chain.back());
    }
  });
}

// Calls `found(callee, call)` for each identifier child of a call.
template <typename Found>
void for_each_call_name(TSNode root, Found found) {
  // Asks nothing of the arguments, so a call whose strings sit deeper than the chain above allows
  // is still reported.
  ts::walk(root, [&](std::span<const TSNode> path) {
    if (path.size() < 2 || node_type(path.back()) != "identifier") return;
    if (node_type(path[path.size() - 2]) == "call_expression") found(path.back(), path[path.size() - 2]);
  });
}

// Text made of colons alone gives an empty view; passing npos on to substr would throw. The result
// still points into the caller's text.
std::string_view strip_leading_colons(std::string_view text) {
  const std::size_t first = text.find_first_not_of(':');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// The leading colons go first, or they would turn into a leading '/': ":core:api" becomes
// "core:api" and then "core/api".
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
    // A project call without a usable string does not end the loop; when no child qualifies,
    // argument_dependency goes on to the argument's first string.
    if (!callee || !arguments || ts::node_text(*callee, source) != "project") continue;
    if (std::optional<std::string> path = extract_first_string(*arguments, source)) {
      return ProjectDependency{project_path(*path)};
    }
  }
  return std::nullopt;
}

// The project form is tried first because the string in project(":core") is also the argument's
// first string, and read as coordinates it would be rejected for its leading colon.
std::optional<GradleDependency> argument_dependency(TSNode argument, std::string_view source) {
  if (std::optional<GradleDependency> project = project_dependency(argument, source)) {
    return project;
  }
  std::optional<std::string> text = extract_first_string(argument, source);
  if (!text || text->starts_with(':')) return std::nullopt;
  const std::size_t first = text->find(':');
  if (first == std::string::npos) return std::nullopt;
  // In "org.foo:bar:1.2" the colons stand at 7 and 11, so the first 11 characters, "org.foo:bar",
  // are kept. Without a second colon `second` is npos and substr keeps the whole text.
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
  // Five of the accepted configurations, "testCompileOnly" among them, end up here; the name kept
  // in `other` is what tells them apart, in comparisons too.
  return {Other, std::string(name)};
}

// The reference points into `dependency`, so it must not be kept longer than that object.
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
      // Content that is not valid UTF-8 is passed over, and the search goes on below this child
      // and then with its siblings.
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
    // Both node types end the descent, so a literal and the content inside it add one entry and
    // not two. A literal's text includes its quotes, hence the trimming below.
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
    // An empty literal is only its two quotes, trims to nothing and adds no module.
    if (!text.empty()) modules.push_back(GradleModule{std::string(text)});
  }
}

std::vector<std::pair<DependencyScope, GradleDependency>> parse_build_gradle(
    std::string_view content) {
  // Collecting first and logging afterwards lets both overloads share one parse.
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
  // Nested calls are reported on their own as well: api(implementation("a:b:2")) gives an Api
  // entry from the outer call and an Implementation entry from the inner one.
  for_each_named_call(tree->root(), [&](TSNode callee, TSNode arguments) {
    const std::string_view scope = ts::node_text(callee, content);
    if (!text::is_valid_utf8(scope)) return;
    // This test has to come before the scope is parsed, since DependencyScope::parse takes any
    // name as `Other` and would let kapt(...) through.
    if (std::ranges::find(kDependencyCallees, scope) == kDependencyCallees.end()) return;
    const DependencyScope parsed = DependencyScope::parse(scope);
    for (const TSNode argument : ts::children(arguments)) {
      if (node_type(argument) != "value_argument") continue;
      // Each argument gives at most one dependency, so ("a:b:1", "c:d:2") adds two entries with
      // the same scope.
      if (std::optional<GradleDependency> dependency = argument_dependency(argument, content)) {
        result.emplace_back(parsed, std::move(*dependency));
      }
    }
  });
  return result;
}

std::vector<GradleModule> parse_settings_gradle(std::string_view content) {
  std::vector<GradleModule> found;
  std::optional<ts::Tree> tree = parse_script(content, "settings.gradle");
  if (!tree) return found;

  for_each_string_argument(tree->root(), [&](TSNode callee, TSNode name) {
    const std::string_view text = ts::node_text(name, content);
    if (ts::node_text(callee, content) != "include" || !text::is_valid_utf8(text)) return;
    // Inner colons stay, unlike in project_path: ":lib:core" becomes "lib:core".
    found.push_back(GradleModule{std::string(strip_leading_colons(text))});
  });
  // The wider search runs only when the whole script had no plain string argument. With
  // include(":one") present, an include(listOf(":three")) adds nothing.
  if (found.empty()) {
    for_each_call_name(tree->root(), [&](TSNode callee, TSNode call) {
      if (ts::node_text(callee, content) == "include") extract_strings_from_node(call, content, found);
    });
  }

  std::vector<GradleModule> unique;
  std::unordered_set<std::string> seen;
  for (GradleModule& module : found) {
    // The set stores its own copy of the path, so moving the module afterwards is fine. The first
    // of several equal paths keeps its place.
    if (seen.insert(module.path).second) unique.push_back(std::move(module));
  }
  return unique;
}

}  // namespace vireloom::scanner::kotlin::gradle_parser
