#pragma once
// How every analysis names a block below a package: the package's name, then
// the block's module path, joined by "::" ("shop::orders::views"). One rule,
// so that cycles, contexts, evidence, rules and summaries name a module alike.
//
// Scanners name blocks in two ways. Most name a block by its own segment
// ("views" below "orders"); the Python scanner names it by its whole dotted
// path below the module root ("orders::views" below "orders"), which already
// holds the parent's segments and must not repeat them. And a Python package
// laid out flat (its import directory beside tests/ and docs/, so the module
// root is the directory above it) keeps its modules below a top-level folder
// block named like the package: that block is the package itself, as the
// package's own imports name it ("import shop.main" reaches "shop::main"). A
// module file named like its package ("shop/shop.py") stays "shop::shop".
//
// A Go package (a module) groups the files of its own folder in a block named
// and placed like it. Those files are the module's root package, which
// importers reach by the module path alone, so the block stands for the
// package: its files are "tool::main", and a folder tool/ beside them stays
// "tool::tool".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/workspace.h"

namespace vireloom::module_names {

struct Place {
  // The package name, then the module path; the package name alone for the
  // package and for a block that stands for it.
  std::string node;
  // The block's own name, which its children's names may begin with; empty
  // for the package.
  std::string_view name;
  // Set on the place of a Python package only: a top-level block named like
  // the package stands for it.
  bool holds_flat_layout = false;
  // Set on the place of a Go package only: its path, where the block of its
  // root files lies.
  std::optional<std::string_view> root_files_path;
};

// The place of a package; it views into `package`, which must outlive it.
Place package_place(const BuildingBlock& package);

// The place of `child`, one of the children of the block at `parent`. The
// returned place views into `child`, which must outlive it.
Place child_place(const Place& parent, const BuildingBlock& child);

// The module path of a node of `package_name`: what follows the package name
// and "::", or the empty text for the package itself.
std::string_view module_path(std::string_view node, std::string_view package_name);

// The lines a summary shows for a module block: its own count, except for a
// Python folder, whose own count holds only the files directly in it; it
// shows the lines of its whole subtree, as its package does.
std::optional<std::uint64_t> shown_lines(const BuildingBlock& block);

}  // namespace vireloom::module_names
