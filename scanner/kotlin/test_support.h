#pragma once
// Shared helpers of the Kotlin scanner tests: block trees as lines of text.

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/testing/test_support.h"

namespace vireloom::scanner::kotlin::testing {

using scanner::testing::describe;
using scanner::testing::LogCapture;
using scanner::testing::ScratchDir;

inline std::filesystem::path fixture(std::string_view name) {
  return scanner::testing::fixture_path("kotlin", name);
}

// One line per block, depth first, indented two spaces per level:
// "Kind name path loc" and, per reference, "  -> package|module path|item".
inline void tree_lines(const std::vector<BuildingBlock>& blocks, std::vector<std::string>& out,
                       int depth = 0) {
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  for (const BuildingBlock& block : blocks) {
    out.push_back(fmt::format("{}{} {} {} {}", indent, kind_name(block.kind), block.name,
                              block.path.empty() ? "\"\"" : block.path,
                              block.loc ? std::to_string(*block.loc) : "-"));
    for (const DependencyReference& reference : block.dependencies) {
      out.push_back(fmt::format("{}  -> {}", indent, describe(reference)));
    }
    tree_lines(block.children, out, depth + 1);
  }
}

inline std::vector<std::string> tree_lines(const std::vector<BuildingBlock>& blocks) {
  std::vector<std::string> out;
  tree_lines(blocks, out);
  return out;
}

}  // namespace vireloom::scanner::kotlin::testing
