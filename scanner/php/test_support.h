#pragma once
// Helpers of the PHP scanner tests: the fixture trees of this scanner, and the
// shared scratch directories, log capture and reference descriptions.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "scanner/testing/test_support.h"

namespace vireloom::scanner::php::testing {

using scanner::testing::describe;
using scanner::testing::describe_all;
using scanner::testing::LogCapture;
using scanner::testing::ScratchDir;

inline std::filesystem::path fixture(std::string_view name) {
  return scanner::testing::fixture_path("php", name);
}

// An expected document of `expected/`, without its final line breaks.
inline std::string golden(std::string_view name) {
  return scanner::testing::golden("php", name);
}

}  // namespace vireloom::scanner::php::testing
