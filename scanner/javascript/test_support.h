#pragma once
// Helpers of the JavaScript scanner tests: this scanner's fixture trees, and
// the shared scratch directories, log capture and reference descriptions.

#include <filesystem>
#include <string_view>

#include "scanner/testing/test_support.h"

namespace vireloom::scanner::javascript::testing {

using scanner::testing::describe;
using scanner::testing::describe_all;
using scanner::testing::LogCapture;
using scanner::testing::ScratchDir;

inline std::filesystem::path fixture(std::string_view name) {
  return scanner::testing::fixture_path("javascript", name);
}

}  // namespace vireloom::scanner::javascript::testing
