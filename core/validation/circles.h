#pragma once
// Circular-dependency detection: tangles inside each package, depth by depth
// of its module tree, and tangles between packages; plus the would-create-cycle
// preflight and the workspace edge list it searches.
//
// Node names are module paths joined by "::" that begin with the package name,
// or package names. Within one graph they compare byte for byte; names that a
// reference spells with "_" where the block has "-" are mapped onto the block's
// own name before they become edges, so such loops are found.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/module_names.h"
#include "core/validation/records.h"
#include "core/workspace.h"

namespace vireloom::validation {

struct DependencyEdge {
  std::string target;
  std::vector<SourceLocation> locations;

  bool operator==(const DependencyEdge&) const = default;
};

// Node name → its outgoing edges (targets distinct within one list; the list's
// order carries no meaning). A node may lack an entry; an edge whose target is
// no node is ignored by every search. Detection itself works on dense ids; this
// form serves callers with a graph of their own.
struct DependencyGraph {
  std::unordered_map<std::string, std::vector<DependencyEdge>> edges;
  std::set<std::string> nodes;
};

// A loop: node names whose last repeats the first.
using Loop = std::vector<std::string>;

// Enumeration bounds: at most this many loops, and this many neighbour
// examinations per component over all starts.
inline constexpr std::size_t kMaxEnumeratedLoops = 50;
inline constexpr std::uint64_t kMaxEnumerationSteps = 199'999;

struct EnumeratedLoops {
  std::vector<Loop> loops;
  bool truncated = false;
};

// Every tangle of the workspace: the module tangles of each package in package
// order (depth 1 first), then the tangles between packages.
std::vector<CircularDependency> find_circular_deps(const Workspace& workspace);

// How many tangles `find_circular_deps` finds, without building their records.
std::size_t count_circular_deps(const Workspace& workspace);

std::vector<CircularDependency> detect_circular_dependencies_in_package(
    const BuildingBlock& package, const PackageNameSet& package_names);

// The tangles between packages, and in Go those between the folders of
// different modules (a Go module makes no edge between packages: Go refuses
// loops between its packages, the folders, not between modules).
std::vector<CircularDependency> detect_cross_package_circular_dependencies(
    const Workspace& workspace, const PackageNameSet& package_names);

// The Go package graph that check-circles, would-create-cycle and context
// search: every folder holding .go files in every Go module of the workspace
// as one node named as check-circles names it (a module's root files by the
// module's name, an external test package by its block), one edge to each
// folder its files' imports name, whatever module it lies in, without the
// test imports Go compiles, each edge with the statements behind it. Empty
// without Go.
DependencyGraph go_package_graph(const Workspace& workspace);

std::string visible_ancestor(std::string_view node, std::string_view package_name,
                             std::uint64_t depth);
std::optional<std::string> parent_path(std::string_view name);

// Every strongly connected component (single nodes included), each ascending,
// in completion order. Iterative: a deep chain cannot overflow the stack.
std::vector<std::vector<std::string>> tarjan_sccs(const DependencyGraph& graph,
                                                  const std::set<std::string>& nodes);

// Shortest loop through the component's smallest member (breadth-first,
// neighbours ascending).
Loop shortest_cycle(const DependencyGraph& graph, const std::vector<std::string>& component);

// Simple loops of the component, each from its smallest member, bounded by
// `kMaxEnumeratedLoops` and `kMaxEnumerationSteps`.
EnumeratedLoops enumerate_cycles(const DependencyGraph& graph,
                                 const std::vector<std::string>& component);

// One Go package of a Go module, as check-circles names it: a folder holding
// .go files (the module's root files and an external test package included),
// with the nodes of its own files and their lines.
struct GoPackageFiles {
  std::string name;
  std::vector<std::string> files;
  std::uint64_t loc = 0;
  // Its own test files (also among `files`), each with its lines.
  std::vector<std::pair<std::string, std::uint64_t>> test_files{};

  bool operator==(const GoPackageFiles&) const = default;
};

// A Go test file (`_test.go`): Go compiles it only when its own package is
// tested, so no importer of that package takes its code in.
bool is_go_test_file(const BuildingBlock& block);

// The Go packages of one Go module, in block pre-order.
std::vector<GoPackageFiles> go_packages_of(const BuildingBlock& module);

// --- Would-create-cycle ---------------------------------------------------

struct PlaceEdge {
  std::string source;
  std::string target;

  bool operator==(const PlaceEdge&) const = default;
};

// Whether `path` lies at or inside `prefix`, piece by "::" piece, with "-" and
// "_" alike.
bool path_starts_with(std::string_view path, std::string_view prefix);

// What a place holds. A place holds every block below it, except inside a Go
// package: there each folder holding .go files is a package of its own that
// holds its own files and not its sub-folders, which Go compiles and imports
// apart. So is the module's own folder, named by the module: when it holds
// .go files the module's name is its root package; without them it holds all
// of the module's folders. Places are compared with "-" and "_" alike.
class PlaceScope {
 public:
  explicit PlaceScope(const Workspace& workspace);

  // Whether the block at `source`, one that holds references (in Go a file),
  // lies at or inside `place`.
  bool holds_source(std::string_view place, std::string_view source) const;
  // Whether the place `inner` (an import's target, or a place asked about)
  // lies at or inside `place`. A Go folder is read as the folder where a file
  // of its parent has the same name.
  bool holds_place(std::string_view place, std::string_view inner) const;
  // Every place, normalised, that holds the block at `source`.
  std::vector<std::string> places_holding_source(std::string_view source) const;

 private:
  bool in_go_package(std::string_view place) const;

  std::unordered_set<std::string> go_packages_;
  // Folders holding .go files (or references of their own).
  std::unordered_set<std::string> go_folders_;
  // Every other block below a Go package, by node: the folder holding it.
  std::unordered_map<std::string, std::string> go_folder_of_file_;
};

// Which places of a workspace stand for source files rather than for
// folders, packages or namespaces: code that names a file takes in that file
// alone, not the blocks the scan puts below it (a Rust `a.rs` with modules
// in `a/`) nor those of a folder of the same name beside it (`mf.dart` beside
// `mf/`: an import of that name names the file). In Go an import names a
// folder, never a file. Places are compared with "-" and "_" alike.
class SourceFiles {
 public:
  explicit SourceFiles(const Workspace& workspace);

  // Whether an import that names `place` names a source file.
  bool names_file(std::string_view place) const;
  // Whether an import of `target` takes in code of `place`: for a file only
  // the file itself, or what lies in it below no other block (an inline
  // module); for any other place, whatever lies at or inside it.
  bool takes_in(std::string_view place, std::string_view target) const;

 private:
  std::unordered_set<std::string> files_;
  std::unordered_set<std::string> blocks_;
};

// One edge per same- or cross-package reference of every block below a
// package, duplicates kept, in package order and block pre-order.
std::vector<PlaceEdge> build_dependency_edges(const Workspace& workspace);

// For every block without children below a package (a file), by its node: the
// places through which others take in that block's code besides the block
// itself. That is the block that holds it, and above that every block that
// stands for the same folder (the same path): a Go file is imported through its
// folder's package, and the package at a module's root through the module's
// name. Nearest first. A place that stands for a source file is none: code
// that names a file takes in that file alone, not the blocks the scan puts
// below it (a Rust `a.rs` with modules in `a/`) nor those of a folder of the
// same name beside it (`mf.dart` beside `mf/`). A Go test file has none: Go
// compiles it only to test its own package, so no importer of that package
// takes it in.
std::unordered_map<std::string, std::vector<std::string>> build_enclosing_places(const Workspace& workspace,
                                                                                const SourceFiles& files);

void collect_edges(const std::vector<BuildingBlock>& blocks, std::string_view package_name,
                   const module_names::Place& parent, const PackageNameSet& package_names,
                   std::vector<PlaceEdge>& edges);

// Whether adding from → to closes a loop; the closing path runs from `to`
// back to (or into, or above) `from`.
CycleVerdict would_create_cycle(const Workspace& workspace, std::string_view from,
                                std::string_view to);

}  // namespace vireloom::validation
