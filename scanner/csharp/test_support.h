#pragma once
// Shared helpers of the C# scanner tests: fixture paths, plus the scratch
// directories, log capture and reference descriptions of the scanner tests.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "scanner/testing/test_support.h"

namespace vireloom::scanner::csharp::testing {

using scanner::testing::describe_all;
using scanner::testing::LogCapture;
using scanner::testing::ScratchDir;

inline std::filesystem::path fixture(std::string_view name) {
  return scanner::testing::fixture_path("csharp", name);
}

// An expected document of `expected/`, without its final line breaks.
inline std::string golden(std::string_view name) {
  return scanner::testing::golden("csharp", name);
}

// "name@path" of each block on the way down, depth first, indented by depth.
inline void outline(const BuildingBlock& block, std::string& out, int depth = 0) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  out.append(fmt::format("{}@{}", block.name, block.path));
  if (block.loc) out.append(fmt::format(" {}", *block.loc));
  out.push_back('\n');
  for (const BuildingBlock& child : block.children) outline(child, out, depth + 1);
}

inline std::string outline(const Workspace& workspace) {
  std::string out;
  for (const BuildingBlock& root : workspace.roots) outline(root, out);
  return out;
}

}  // namespace vireloom::scanner::csharp::testing
