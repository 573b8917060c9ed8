// End-to-end tests of source files that are not UTF-8: a latin-1 string or
// comment is valid in every language scanned, so such a file is read with
// U+FFFD in place of each stray byte and scanned like any other, in every
// language alike.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e_support.h"

namespace {

using vireloom::testing::contains;
using vireloom::testing::RunResult;
using vireloom::testing::run_vireloom;
using vireloom::testing::TempDir;

// "name loc package|module path|item ..." of every block without children.
void describe_leaves(const nlohmann::json& block, std::vector<std::string>& out) {
  if (block["children"].empty()) {
    std::string line = block["name"].get<std::string>() + " " + block["loc"].dump();
    for (const nlohmann::json& reference : block["dependencies"]) {
      line += " " + reference["package"].get<std::string>() + "|" +
              (reference["module_path"].is_null() ? "-" : reference["module_path"].get<std::string>()) +
              "|" + reference["item"].get<std::string>();
    }
    out.push_back(std::move(line));
  }
  for (const nlohmann::json& child : block["children"]) describe_leaves(child, out);
}

TEST(SourceEncoding, AFileWithALatin1ByteIsScannedInEveryLanguage) {
  const std::string latin1 = "caf\xe9";
  struct Case {
    std::string language;
    std::map<std::string, std::string> files;
    // The leaf of the file that holds the byte: its name, its line count and
    // the reference of its import.
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"python",
       {{"pyproject.toml", "[project]\nname = \"app\"\n"},
        {"app/__init__.py", ""},
        {"app/a.py", "# -*- coding: latin-1 -*-\nimport app.b\n\nNAME = '" + latin1 + "'\n"},
        {"app/b.py", "X = 1\n"}},
       "a 2 app|b|*"},
      {"javascript",
       {{"package.json", "{\"name\": \"app\"}\n"},
        {"src/a.ts", "import { b } from './b';\nconst s = '" + latin1 + "';\n"},
        {"src/b.ts", "export const b = 1;\n"}},
       "a 2 app|b|b"},
      {"go",
       {{"go.mod", "module example.com/app\n\ngo 1.21\n"},
        {"a/a.go", "package a\n\nimport \"example.com/app/b\"\n\nvar s = \"" + latin1 + "\"\n"},
        {"b/b.go", "package b\n"}},
       "a 3 app|b|b"},
      {"rust",
       {{"Cargo.toml", "[package]\nname = \"app\"\nversion = \"0.1.0\"\n"},
        {"src/lib.rs", "mod a;\nmod b;\n"},
        {"src/a.rs", "use crate::b::B;\nconst S: &str = \"" + latin1 + "\";\n"},
        {"src/b.rs", "pub struct B;\n"}},
       "a 2 app|b|B"},
      {"java",
       {{"build.gradle", ""},
        {"src/main/java/com/example/a/A.java",
         "package com.example.a;\n\nimport com.example.b.B;\n\nclass A { String s = \"" + latin1 +
             "\"; }\n"},
        {"src/main/java/com/example/b/B.java", "package com.example.b;\n\npublic class B {}\n"}},
       "A 3 app|com::example::b::B|B"},
      {"kotlin",
       {{"build.gradle.kts", ""},
        {"src/main/kotlin/com/example/a/A.kt",
         "package com.example.a\n\nimport com.example.b.B\n\nval s = \"" + latin1 + "\"\n"},
        {"src/main/kotlin/com/example/b/B.kt", "package com.example.b\n\nclass B\n"}},
       "A 3 app|com::example::b::B|B"},
      {"csharp",
       {{"App.csproj", "<Project Sdk=\"Microsoft.NET.Sdk\"></Project>\n"},
        {"A.cs", "using App.B;\n\nnamespace App.A { class A { string s = \"" + latin1 + "\"; } }\n"},
        {"B.cs", "namespace App.B { class B { } }\n"}},
       "A 2 App|App::B|B"},
      {"dart",
       {{"pubspec.yaml", "name: app\n"},
        {"lib/a.dart", "import 'package:app/b.dart';\n\nconst s = '" + latin1 + "';\n"},
        {"lib/b.dart", "class B {}\n"}},
       "a 2 app|lib::b|b"},
      {"php",
       {{"composer.json", R"({"name": "acme/app", "autoload": {"psr-4": {"App\\": "src/"}}})"},
        {"src/A.php", "<?php\nnamespace App;\n\nuse App\\B;\n\nconst S = '" + latin1 + "';\n"},
        {"src/B.php", "<?php\nnamespace App;\n\nclass B {}\n"}},
       "A 4 app|src::B|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    TempDir tree;
    // The folder names the package where no manifest does (Java, Kotlin).
    for (const auto& [path, content] : c.files) tree.write("app/" + path, content);
    const RunResult scan = run_vireloom({"-l", c.language, "-p", tree.path() / "app", "scan"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    // Nothing is left out with a warning.
    EXPECT_FALSE(contains(scan.err, "WARN")) << scan.err;
    std::vector<std::string> leaves;
    const nlohmann::json document = nlohmann::json::parse(scan.out);
    for (const nlohmann::json& root : document["roots"]) {
      describe_leaves(root, leaves);
    }
    EXPECT_NE(std::ranges::find(leaves, c.expected), leaves.end())
        << ::testing::PrintToString(leaves);
  }
}

// A Python file declared latin-1, as the language allows: what it imports
// has it among its dependents.
TEST(SourceEncoding, WhatALatin1FileImportsKnowsItsDependent) {
  TempDir tree;
  tree.write("pyproject.toml", "[project]\nname = \"app\"\n");
  tree.write("app/__init__.py", "");
  tree.write("app/a.py", "# -*- coding: latin-1 -*-\nfrom app.b import X\n\nNAME = 'caf\xe9'\n");
  tree.write("app/b.py", "X = 1\n");
  const RunResult context =
      run_vireloom({"-q", "-l", "python", "-p", tree.path(), "context", "--node", "app/b.py"});
  ASSERT_EQ(context.status, 0) << context.err;
  EXPECT_TRUE(contains(context.out, "## Incoming (1)\n\n- app::a (1 reference)\n")) << context.out;
}

}  // namespace
