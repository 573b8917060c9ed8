#pragma once
// Shared helpers of the Java scanner tests: fixture paths and compact views of
// blocks. Scratch directories and log capture come from the JavaScript tests.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/javascript/test_support.h"

namespace vireloom::scanner::java::testing {

using javascript::testing::describe_all;
using javascript::testing::LogCapture;
using javascript::testing::ScratchDir;

inline std::filesystem::path fixture(std::string_view name) {
  return std::filesystem::path(VIRELOOM_SOURCE_DIR) / "tests" / "fixtures" / "java" /
         std::string(name);
}

// "name@path"
inline std::vector<std::string> names_and_paths(const std::vector<BuildingBlock>& blocks) {
  std::vector<std::string> out;
  for (const auto& block : blocks) out.push_back(block.name + "@" + block.path);
  return out;
}

}  // namespace vireloom::scanner::java::testing
