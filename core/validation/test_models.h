#pragma once
// Small builders for hand-made workspaces in the validation tests.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/workspace.h"

namespace vireloom::validation::testing {

inline SourceLocation loc(std::string file, std::uint64_t line, std::string statement = "") {
  return SourceLocation{std::move(file), line, std::move(statement)};
}

// A reference to `package`, optionally to a module path inside it.
inline DependencyReference ref(std::string package, std::optional<std::string> module_path,
                               std::string item = "x",
                               std::optional<SourceLocation> location = std::nullopt) {
  DependencyReference reference =
      DependencyReference::make(std::move(package), std::move(module_path), std::move(item));
  reference.location = std::move(location);
  return reference;
}

inline BuildingBlock block(std::string name, std::vector<DependencyReference> dependencies = {},
                           std::vector<BuildingBlock> children = {},
                           BuildingBlockKind kind = BuildingBlockKind::Module) {
  BuildingBlock b = BuildingBlock::make(std::move(name), kind, Language::JavaScript);
  b.dependencies = std::move(dependencies);
  b.children = std::move(children);
  return b;
}

inline BuildingBlock package(std::string name, std::vector<BuildingBlock> children,
                             std::vector<DependencyReference> own = {}) {
  BuildingBlock b = block(std::move(name), std::move(own), std::move(children),
                          BuildingBlockKind::Package);
  b.path = b.name;
  return b;
}

// Go shapes: a package holds folders (Module blocks, each a package of its
// own) that hold files and sub-folders.
inline BuildingBlock as_go(BuildingBlock b) {
  b.language = Language::Go;
  for (auto& child : b.children) child = as_go(std::move(child));
  return b;
}

inline BuildingBlock go_file(std::string name, std::vector<DependencyReference> references = {}) {
  BuildingBlock file = block(std::move(name), std::move(references), {}, BuildingBlockKind::File);
  file.path = file.name + ".go";
  return file;
}

inline Workspace workspace(std::vector<BuildingBlock> packages) {
  return Workspace{std::move(packages)};
}

}  // namespace vireloom::validation::testing
