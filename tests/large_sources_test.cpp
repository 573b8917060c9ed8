// Source files far above any real one (minified bundles, embedded data) are
// scanned without their syntax tree, through the real program: the file stays
// a module with its line count, its imports are left out with one WARN, and
// the scan succeeds.

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

using vireloom::testing::mask_durations;
using vireloom::testing::run;
using vireloom::testing::TempDir;

TEST(LargeSources, AFileAbove16MiBKeepsItsLinesButNotItsImports) {
  TempDir repo;
  repo.write("package.json", R"({"name":"app","version":"1.0.0"})");
  repo.write("src/a.js", "import { b } from './bundle';\nexport const a = b;\n");
  // One import, then code lines up to one byte above 16 MiB.
  const std::string import = "import x from 'lodash';\n";
  const std::string line = "export const v = 1;\n";
  const std::size_t limit = std::size_t{16} << 20;
  std::string bundle = import;
  std::size_t lines = 1;
  while (bundle.size() + line.size() <= limit) {
    bundle += line;
    ++lines;
  }
  bundle.append(limit + 1 - bundle.size(), ' ');
  ASSERT_EQ(bundle.size(), limit + 1);
  const std::string bundle_path = repo.write("src/bundle.js", bundle).string();

  const auto result = run({"-l", "javascript", "-p", repo.path().string(), "scan"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            fmt::format(
                R"({{"roots":[{{"name":"app","path":"","loc":{},"kind":"Package","language":"javascript","dependencies":[],"children":[)"
                R"({{"name":"a","path":"src/a.js","loc":2,"kind":"Module","language":"javascript","dependencies":[{{"package":"app","module_path":"bundle","item":"b","location":{{"file":"src/a.js","line":1,"statement":"import {{ b }} from './bundle';"}}}}],"children":[]}},)"
                R"({{"name":"bundle","path":"src/bundle.js","loc":{},"kind":"Module","language":"javascript","dependencies":[],"children":[]}}]}}]}})"
                "\n",
                lines + 2, lines));
  EXPECT_EQ(mask_durations(result.err),
            fmt::format(" WARN Skipping the imports of \"{}\": the file is larger than 16 MiB\n"
                        " INFO Workspace scan completed in <duration> total\n"
                        " INFO Successfully scanned workspace with 1 packages\n",
                        bundle_path));
}

}  // namespace
