#pragma once
// What the fuzz targets share. Each file in targets/ is one target: it defines
// `LLVMFuzzerTestOneInput` and names the fixture files that seed its corpus on
// a line of its own:
//
//   // seeds: package.json *.json
//
// (file-name patterns, matched anywhere below tests/fixtures). The same file
// is built twice: against libFuzzer for fuzzing (fuzz/run.sh), and against
// replay_main.cpp as an ordinary test that feeds it every seed and every
// kept regression input (tests/fixtures/fuzz/<target>/).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/javascript/imports.h"

namespace vireloom::fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A broken invariant: reported like a sanitizer finding, so that the fuzzer
// keeps the input and the replay test fails.
[[noreturn]] inline void fail(std::string_view what) {
  std::fprintf(stderr, "invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

// A package directory that does not exist: resolution may probe the file
// system for index files, and a fuzz input must not depend on what is there.
inline const std::filesystem::path& absent_package_root() {
  static const std::filesystem::path root = "/nonexistent/vireloom-fuzz/web";
  return root;
}

// The resolution context of a file `src/routes/page` of package "web" in a
// workspace that also holds "lib" and declares "react" and "@scope/kit".
inline scanner::javascript::module_scanner::ResolutionContext javascript_context() {
  static const PackageNameSet workspace{"web", "lib"};
  static const PackageNameSet declared{"react", "@scope/kit", "lib"};
  return {.importing_module_path = "web::src::routes::page",
          .package_name = "web",
          .workspace_packages = workspace,
          .declared_packages = declared,
          .package_root = absent_package_root(),
          .package_path = "web"};
}

// Every located reference points at a line of the text it came from, and at
// the file it was told.
inline void check_locations(const std::vector<DependencyReference>& references,
                            std::string_view text, std::string_view file) {
  std::uint64_t lines = 1;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  for (const DependencyReference& reference : references) {
    if (!reference.location) continue;
    if (reference.location->line < 1 || reference.location->line > lines) {
      fail("a reference is located outside its text");
    }
    if (reference.location->file != file) fail("a reference is located in another file");
  }
}

}  // namespace vireloom::fuzz
