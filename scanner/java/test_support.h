#pragma once
// Shared helpers of the Java scanner tests: fixture paths and compact views of
// blocks. Scratch directories and log capture are the shared ones.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/testing/test_support.h"

namespace vireloom::scanner::java::testing {

using scanner::testing::describe_all;
using scanner::testing::LogCapture;
using scanner::testing::ScratchDir;

inline std::filesystem::path fixture(std::string_view name) {
  return scanner::testing::fixture_path("java", name);
}

// "name@path"
inline std::vector<std::string> names_and_paths(const std::vector<BuildingBlock>& blocks) {
  std::vector<std::string> out;
  for (const auto& block : blocks) out.push_back(block.name + "@" + block.path);
  return out;
}

}  // namespace vireloom::scanner::java::testing
