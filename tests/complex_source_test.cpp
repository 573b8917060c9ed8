// End-to-end: hostile source files end a scan promptly. A file whose parse or
// queries would run away is cut off by its work budget: the scan still ends
// with status 0, keeps the file as a module with its line count, gives none
// of its references and names it in one warning.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "e2e_support.h"
#include "hostile/trees.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vireloom::testing::RunResult;
using vireloom::testing::run_vireloom;
using vireloom::testing::TempDir;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::size_t occurrences(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

const json* find_block(const json& block, const std::string& name) {
  if (block.value("name", "") == name) return &block;
  for (const json& child : block["children"]) {
    if (const json* found = find_block(child, name)) return found;
  }
  return nullptr;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Broken Kotlin whose error recovery, unbounded, takes gigabytes and never
// ends: the scan cuts it off, warns once and keeps the file without imports.
TEST(ComplexSource, RunawayKotlinFileIsKeptWithoutImportsAndOneWarning) {
  TempDir dir;
  const fs::path root = dir.path() / "app";
  write(root / "settings.gradle.kts", "rootProject.name = \"app\"\n");
  write(root / "build.gradle.kts", "plugins {\n    kotlin(\"jvm\") version \"2.0.0\"\n}\n");
  const fs::path sources = root / "src" / "main" / "kotlin";
  const fs::path broken = sources / "Broken.kt";
  write(broken, read(fs::path(VIRELOOM_FIXTURES) / "fuzz" / "kotlin_source" /
                     "broken-imports-runaway-recovery-utf8.kt"));
  write(sources / "com" / "acme" / "Main.kt",
        "package com.acme\nimport com.acme.util.Strings\nfun main() {}\n");
  write(sources / "com" / "acme" / "util" / "Strings.kt", "package com.acme.util\nobject Strings\n");

  const RunResult result = run_vireloom({"-l", "kotlin", "-p", root.string(), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string warning = " WARN Skipping the imports of \"" + broken.string() +
                              "\": the file is too complex to parse\n";
  EXPECT_EQ(occurrences(result.err, warning), 1U) << result.err;
  EXPECT_EQ(occurrences(result.err, " WARN "), 1U) << result.err;

  const json document = json::parse(result.out);
  const json* kept = find_block(document["roots"][0], "Broken");
  ASSERT_NE(kept, nullptr) << result.out;
  EXPECT_GT((*kept)["loc"].get<int>(), 0);
  EXPECT_EQ((*kept)["dependencies"], json::array());
  // The sound file beside it keeps its reference.
  const json* main = find_block(document["roots"][0], "Main");
  ASSERT_NE(main, nullptr) << result.out;
  EXPECT_EQ((*main)["dependencies"].size(), 1U) << result.out;
}

// A hundred thousand open braces once took a scan quadratic time (each child
// of the file's root was reached by stepping over all earlier ones). Within
// its budget the file parses in linear time: no warning, its using directive
// kept.
TEST(ComplexSource, HundredThousandOpenBracesScanPromptly) {
  TempDir dir;
  const fs::path root = dir.path() / "shop";
  write(root / "Shop.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\"></Project>\n");
  write(root / "Braces.cs", "using Shop.Text;\n" + std::string(100'000, '{') + "\n");
  write(root / "Text" / "Formatter.cs", "namespace Shop.Text { class Formatter {} }\n");

  const RunResult result = run_vireloom({"-l", "csharp", "-p", root.string(), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(occurrences(result.err, " WARN "), 0U) << result.err;
  const json document = json::parse(result.out);
  const json* braces = find_block(document["roots"][0], "Braces");
  ASSERT_NE(braces, nullptr) << result.out;
  EXPECT_EQ((*braces)["loc"], 2);
  EXPECT_EQ((*braces)["dependencies"],
            json::parse(R"([{"package":"Shop","module_path":"Shop::Text","item":"Text"}])"));
}

}  // namespace

namespace {

// A folder chain deeper than the system's path length: the scan skips what
// lies beyond with a warning that says so, not one about a link loop.
TEST(DeepFolders, BeyondThePathLengthLimitTheWarningSaysSo) {
  TempDir dir;
  const fs::path root = dir.path() / "web";
  write(root / "package.json", R"({"name":"web"})");
  write(root / "src" / "index.js", "import './d/x.js';\n");
  vireloom::testing::hostile::detail::deep_folders(root / "src", 2'100, "deep.js",
                                                   "export const x = 1;\n");

  const RunResult result = run_vireloom({"-l", "javascript", "-p", root.string(), "scan"});
  ASSERT_EQ(result.status, 0) << result.err.substr(0, 2000);
  EXPECT_FALSE(vireloom::testing::contains(result.err, "leads back")) << result.err.substr(0, 2000);
  EXPECT_EQ(occurrences(result.err, "\": its path is longer than the system allows\n"), 1U)
      << result.err.substr(0, 2000);
  EXPECT_EQ(occurrences(result.err, " WARN Skipping directory \"" + (root / "src").string() + "/d/d/"),
            1U)
      << result.err.substr(0, 2000);
}

}  // namespace
