#pragma once
// Shared helpers of the C# scanner tests: fixture paths, plus the scratch
// directories, log capture and reference descriptions of the scanner tests.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "scanner/javascript/test_support.h"

namespace vireloom::scanner::csharp::testing {

using javascript::testing::describe_all;
using javascript::testing::LogCapture;
using javascript::testing::ScratchDir;

inline std::filesystem::path fixture(std::string_view name) {
  return std::filesystem::path(VIRELOOM_SOURCE_DIR) / "tests" / "fixtures" / "csharp" /
         std::string(name);
}

// The expected document of a fixture, without trailing line ends.
inline std::string golden(std::string_view name) {
  std::ifstream in(fixture("expected") / std::string(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string document = text.str();
  while (!document.empty() && document.back() == '\n') document.pop_back();
  return document;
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
