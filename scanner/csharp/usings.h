#pragma once
// What one C# source file declares and uses: its namespace and the targets of
// its using directives, and how a target is resolved to a project of the
// workspace through the namespace index.

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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

// The most bytes the namespace names one file declares may take together;
// later declarations are passed over like those without a name. Every
// declared name goes into the namespace index with all its prefixes, so a
// file nesting long names deeply would otherwise cost far more than its own
// size. Real files declare a few names of some dozens of bytes.
inline constexpr std::size_t kMaxDeclaredNameBytes = 64 * 1024;

// A using directive written inside a namespace declaration: C# looks its
// name up from the enclosing namespaces outward before taking it as written.
struct ScopedUsing {
  std::string target;
  // The innermost namespace declaration around it, an index into the file's
  // `declared_namespaces`.
  std::size_t scope = 0;
  // A static or alias directive, which may name a type; a plain one names a
  // namespace.
  bool may_name_type = false;

  auto operator<=>(const ScopedUsing&) const = default;
};

struct ParsedFile {
  // The namespace the file's class block goes under: the first declaration,
  // in file order, that directly holds a type, else the first declaration;
  // `kDefaultNamespace` when there is none. Nested declarations are joined
  // ("namespace A { namespace B { } }" declares A and A.B), blanks and line
  // feeds taken out; a name of more than `kMaxNameSegments` segments counts
  // as none.
  std::string namespace_name{kDefaultNamespace};
  // The full name of every namespace declaration, in file order, each once
  // (up to `kMaxDeclaredNameBytes` together).
  std::vector<std::string> declared_namespaces;
  // Distinct targets of plain, global, static and alias using directives
  // outside every namespace declaration, in ascending order; a target of
  // more than `kMaxNameSegments` segments is left out.
  std::set<std::string> using_targets;
  // Those of `using_targets` that a static or alias directive names: they
  // may name a type. The others are named by plain directives only, which
  // name namespaces.
  std::set<std::string> type_targets;
  // The same for the directives inside a namespace declaration.
  std::set<ScopedUsing> scoped_usings;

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

// A project and the names of the projects it references: through the
// ProjectReference items of its project file and of the build files MSBuild
// imports into it (`declared`), and through its block's other references that
// name a project of the scan (`block`).
struct ProjectLinks {
  const BuildingBlock* block = nullptr;
  std::span<const std::string> declared;
};

// What one project can see.
struct Sight {
  // Itself and the projects it reaches through its references to other
  // projects of the scan, directly or through others.
  std::unordered_set<std::string> projects;
  // Whether it declares a ProjectReference anywhere (naming a project of the
  // scan or not). Then a namespace only other projects declare cannot come
  // from them: the compiler sees only what is referenced. A project that
  // declares none may take its references from places not read here, so its
  // usings still go to a declaring project it cannot be shown to see.
  bool declares_references = false;
};

// What each project can see, by name.
using Visibility = std::unordered_map<std::string, Sight>;

// Follows the references between `projects` (a reference naming no project of
// the list leads nowhere); two projects of one name share their references.
Visibility project_visibility(std::span<const ProjectLinks> projects);

// Which projects declare which namespaces, counted in files: every source
// file of every project adds each namespace it declares once. A using target
// resolves to the project that declares it (a plain using) or its longest
// prefix (a static or alias using, which may name a type); where several
// declare that namespace, the one with most files in it is taken to own it (a
// test project that adds one file to its subject's namespace does not take it
// over), among the projects the using project can see when any of them
// declares it, or must, when it declares project references.
class NamespaceIndex {
 public:
  // Counts one file of `project` that declares `namespace_name`; the default
  // namespace and framework namespaces count for nothing.
  void add(std::string_view namespace_name, const std::string& project);
  // The project owning `prefix`: among the projects with files that declare
  // exactly this namespace, the one with most of them, then the first by
  // name. When no file declares it exactly and `whole_target` is set (the
  // prefix is a using target itself, a namespace that exists through the
  // namespaces below it), the same among the files declaring those. Where
  // `sight` sees one of those projects, the choice is made among the ones it
  // sees; when it declares references, only those are taken (exactly, else
  // below). Null when no project qualifies.
  const std::string* owner(std::string_view prefix, bool whole_target,
                           const Sight* sight = nullptr) const;
  // The longest of the namespaces `scope` and those around it (its prefixes
  // at "." boundaries) that holds a declared namespace named `segment` (the
  // workspace declares "{E}.{segment}" or a namespace below it); none when
  // there is no such one.
  std::optional<std::string_view> innermost_holder(std::string_view scope,
                                                   std::string_view segment) const;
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
  static const std::string* most_files(const FileCounts& counts,
                                       const std::unordered_set<std::string>* among);

  std::unordered_map<std::string, Declarers, TextHash, std::equal_to<>> prefixes_;
  // For each segment, the namespaces holding a declared namespace of that
  // name: views into the keys of `prefixes_`, which never move.
  std::unordered_map<std::string_view, std::vector<std::string_view>> holders_;
};

// Resolves using targets of the files of one scan to projects.
class UsingResolver {
 public:
  // `keep_unresolved` is the nested-scan flag; `visibility`, when given,
  // says which declaring projects a using project prefers or is limited to.
  UsingResolver(const NamespaceIndex& index, bool keep_unresolved,
                const Visibility* visibility = nullptr);

  // One reference per target, in the targets' order: the project owning the
  // target, a namespace (declared itself or through a namespace below it).
  // A target of `type_targets` may name a type instead, so the project owning
  // its longest declared prefix is taken. A target no file of the workspace
  // declares comes from outside (a package, or code generated inside the
  // using project): it gives a reference with an empty package only when
  // unresolved ones are kept. Framework targets ("System", "System.*") give
  // none.
  std::vector<DependencyReference> convert(const std::set<std::string>& targets,
                                           std::string_view project = {},
                                           const std::set<std::string>& type_targets = {}) const;
  // The same for every using of a file of `project`, a using inside a
  // namespace declaration taken as it names (`in_scope`); each distinct
  // name once, in ascending order.
  std::vector<DependencyReference> convert(const ParsedFile& file, std::string_view project) const;

  // The name a using inside namespace `scope` stands for: the first
  // enclosing namespace E, innermost first, for which the workspace declares
  // E followed by the target's first segment (or a namespace below that)
  // gives E and the target; otherwise the target as written.
  std::string in_scope(std::string_view target, std::string_view scope) const;

 private:
  const std::string* resolve(const std::vector<std::string_view>& segments, std::string_view target,
                             bool may_name_type, const Sight* sight) const;

  const NamespaceIndex& index_;
  bool keep_unresolved_;
  const Visibility* visibility_;
};

// `convert_usings_to_dependencies` as one call: the references of one file.
std::vector<DependencyReference> convert_usings_to_dependencies(
    const std::set<std::string>& targets, const NamespaceIndex& index, const ScanConfig& config,
    const std::set<std::string>& type_targets = {});

// The last segment when it starts with an upper-case letter (Unicode
// Uppercase property), else "".
std::string item_of(std::string_view last_segment);

}  // namespace vireloom::scanner::csharp::usings
