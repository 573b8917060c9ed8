#pragma once
// Helpers of the PHP scanner tests: the fixture trees of this scanner, and the
// scratch directories, log capture and reference descriptions that the
// JavaScript scanner's tests already provide.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "scanner/javascript/test_support.h"

namespace vireloom::scanner::php::testing {

using javascript::testing::describe;
using javascript::testing::describe_all;
using javascript::testing::LogCapture;
using javascript::testing::ScratchDir;

inline std::filesystem::path fixture(std::string_view name) {
  return std::filesystem::path(VIRELOOM_SOURCE_DIR) / "tests" / "fixtures" / "php" /
         std::string(name);
}

// An expected document of `expected/`, without its final line breaks.
inline std::string golden(std::string_view name) {
  std::ifstream in(fixture("expected") / std::string(name), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string document = text.str();
  while (!document.empty() && document.back() == '\n') document.pop_back();
  return document;
}

}  // namespace vireloom::scanner::php::testing
