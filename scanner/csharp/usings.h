#pragma once
// What one C# source file declares and uses: its namespace and the targets of
// its using directives, and how a target is resolved to a project of the
// workspace through the namespace index.

#include <cstddef>
#include <expected>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/tree_sitter.h"

namespace vireloom::scanner::csharp::usings {

// The namespace of a file that declares none.
inline constexpr std::string_view kDefaultNamespace = "default";

// The most "."-separated segments a namespace or using target may have. Every
// segment of a namespace becomes a block whose path holds all segments before
// it, and the namespace index holds every prefix, so sizes grow with the
// square of the segment count: a 200 KB source file declaring a namespace of
// 100,000 segments would take gigabytes. Real names have a handful.
inline constexpr std::size_t kMaxNameSegments = 256;

struct ParsedFile {
  // The first namespace declared (block-bodied or file-scoped), blanks and line
  // feeds taken out; `kDefaultNamespace` when there is none, or when that name
  // is empty or has more than `kMaxNameSegments` segments.
  std::string namespace_name{kDefaultNamespace};
  // Distinct targets of plain, global, static and alias using directives, in
  // ascending order; a target of more than `kMaxNameSegments` segments is left out.
  std::set<std::string> using_targets;

  bool operator==(const ParsedFile&) const = default;
};

// Parses the text with the C# grammar; a text the grammar cannot take gives
// the default namespace and no targets. A text that needs more parse work
// than its budget allows is an error: the caller warns and reads it as
// declaring nothing.
std::expected<ParsedFile, ts::TooComplex> parse_file(std::string_view text);

// The "."-separated segments of a name ("A..B" has an empty middle one).
std::vector<std::string_view> split_segments(std::string_view name);

// "System" and "Microsoft" and the namespaces below them, compared at "."
// boundaries ("SystemTools" is not one of them).
bool is_framework_namespace(std::string_view namespace_name);

// Which projects declare which namespaces, counted in files: every source
// file of every project adds its namespace once. A using target resolves to
// the project that declares its longest prefix; where several declare that
// namespace, the one with most files in it is taken to own it (a test project
// that adds one file to its subject's namespace does not take it over).
class NamespaceIndex {
 public:
  // Counts one file of `project` that declares `namespace_name`; the default
  // namespace and framework namespaces count for nothing.
  void add(std::string_view namespace_name, const std::string& project);
  // The project owning `prefix`: among the projects with files that declare
  // exactly this namespace, the one with most of them, then the first by
  // name. When no file declares it exactly and `whole_target` is set (the
  // prefix is a using target itself, a namespace that exists through the
  // namespaces below it), the same among the files declaring those. Null
  // when neither applies.
  const std::string* owner(std::string_view prefix, bool whole_target) const;
  // How many namespaces and prefixes of namespaces are known.
  std::size_t size() const { return prefixes_.size(); }

 private:
  // Files per project, in the order the projects were first met.
  using FileCounts = std::vector<std::pair<std::string, std::size_t>>;
  struct Declarers {
    FileCounts exact;  // files declaring exactly this namespace
    FileCounts below;  // files declaring a namespace below it
  };
  // Looked up by views of a target's prefixes, without copying them.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  static void count(FileCounts& counts, const std::string& project);
  static const std::string* most_files(const FileCounts& counts);

  std::unordered_map<std::string, Declarers, TextHash, std::equal_to<>> prefixes_;
};

// Resolves using targets of the files of one scan to projects.
class UsingResolver {
 public:
  // `keep_unresolved` is the nested-scan flag.
  UsingResolver(const NamespaceIndex& index, bool keep_unresolved);

  // One reference per target, in the targets' order: the project owning the
  // longest prefix of the target that the workspace declares (the target
  // itself, or for a type named by a static or alias using, its namespace).
  // A target no file of the workspace declares comes from outside: it gives
  // a reference with an empty package only when unresolved ones are kept.
  // Framework targets ("System", "System.*") give none.
  std::vector<DependencyReference> convert(const std::set<std::string>& targets) const;

 private:
  const std::string* resolve(const std::vector<std::string_view>& segments,
                             std::string_view target) const;

  const NamespaceIndex& index_;
  bool keep_unresolved_;
};

// `convert_usings_to_dependencies` as one call: the references of one file.
std::vector<DependencyReference> convert_usings_to_dependencies(const std::set<std::string>& targets,
                                                                const NamespaceIndex& index,
                                                                const ScanConfig& config);

// The last segment when it starts with an upper-case letter (Unicode
// Uppercase property), else "".
std::string item_of(std::string_view last_segment);

}  // namespace vireloom::scanner::csharp::usings
