#include "scanner/java/source_file.h"

#include <algorithm>
#include <cstdint>

#include <gtest/gtest.h>

#include "scanner/java/test_support.h"
#include "scanner/performance/parallel.h"
#include "scanner/testing/test_support.h"

namespace vireloom::scanner::java::source_file {
namespace {

namespace fs = std::filesystem;
using testing::describe_all;
using testing::ScratchDir;

TEST(JavaSourceFile, PackageAndImports) {
  const ParsedFile parsed = *parse_file(R"(package com . example
    .app;

import com.example.util.Clock;
import com.example.model.*;
import static org.acme.Assert.assertThat;
import static org.acme.Matchers.*;
import static org.acme.Assert.assertEquals;
import static org.acme.Assert.
    fail;
import Lonely;
import java.util.List;

public class App {}
)");
  EXPECT_EQ(parsed.package, "com.example.app");
  EXPECT_EQ(parsed.imports,
            (std::set<std::string>{"com.example.model", "com.example.util.Clock", "java.util.List",
                                   "org.acme.Assert", "org.acme.Matchers"}));
  EXPECT_EQ(parse_file("class NoPackage {}"), (ParsedFile{"default", {}}));
  EXPECT_EQ(parse_file(""), (ParsedFile{"default", {}}));
  EXPECT_EQ(parse_file("package a;\npackage b;\n")->package, "a");
  // Syntax errors still leave a tree to read.
  EXPECT_EQ(parse_file("package x.y;\nimport a.b.C;\nclass {{{")->imports,
            (std::set<std::string>{"a.b.C"}));
}

TEST(JavaSourceFile, CodeLines) {
  struct Case {
    std::string_view text;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"/* opening\n closing */\nclass A {\n// note\n\n}\n", 2},
      {"/* whole */\nint a;\n", 1},
      {"/*/\nint a;\n", 1},
      {"int a; /* trailing\n still code\n*/\n", 3},
      {"/*\n*/ int hidden;\nint b;\n", 1},
      {"}\r\n\t \r\n;", 2},
      {"  \u00a0x\u00a0  \n", 1},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(calculate_file_loc(c.text), c.expected) << c.text;
}

MappingInputs inputs(bool nested = false) {
  MappingInputs in;
  in.module_names = {"core", "billing", "api"};
  in.package_index = {{"com.example.util", "core"}, {"com.example", "api"},
                      {"com.example.util.inner", "billing"}};
  in.declared_externals = {"io.acme:acme-sdk"};
  in.config.nested_scan = nested;
  return in;
}

TEST(JavaSourceFile, ImportsMapToTheModuleDeclaringTheLongestPackage) {
  const std::set<std::string> imports{
      "com.example.util.Clock",         // core
      "com.example.util.inner.Deep",    // billing: longer declared package
      "com.example.Other",              // api
      "com.examples.Thing",             // no segment boundary: not com.example
      "com.google.common.collect.Lists",  // nothing declares com
      "org.acme.billing.Invoice",       // a segment named like a module is no package
      "com.google.common.truth.extensions.api.Subject",  // nor is one deep inside
      "java.util.List", "javax.inject.Inject", "sun.misc.Unsafe",
      "com.sun.management.OperatingSystemMXBean", "jdk.jfr.Event",
      "javafx.scene.Node",              // not a JDK prefix, but maps nowhere
      "io.acme.acme.sdk.Client",        // a declared outside library: dropped here
      "com.example.util",               // a package import: no item
      "com.example.util.Clock.now",     // a static member: no item
      "com.example.util.Ünicode",
  };
  EXPECT_EQ(describe_all(convert_imports_to_dependencies(imports, "com.example", inputs())),
            (std::vector<std::string>{
                "api|com::example::Other|Other",
                "core|com::example::util|",
                "core|com::example::util::Clock|Clock",
                "core|com::example::util::Clock::now|",
                "billing|com::example::util::inner::Deep|Deep",
                "core|com::example::util::Ünicode|Ünicode",
            }));
  // Nested scans keep declared outside libraries, without a module path.
  const auto nested = convert_imports_to_dependencies(
      {"io.acme.acme.sdk.Client", "org.unknown.Thing"}, "x", inputs(true));
  EXPECT_EQ(describe_all(nested), (std::vector<std::string>{"|-|Client"}));
}

TEST(JavaSourceFile, ClassBlockOfAFile) {
  ScratchDir dir;
  const fs::path path = dir.write("Clock.java",
                                  "package com.example.util;\nimport com.example.Other;\n"
                                  "class Clock {\n}\n");
  std::vector<std::string> warnings;
  auto read = read_file(path, warnings);
  ASSERT_TRUE(read);
  EXPECT_TRUE(warnings.empty());
  const ScannedFile scanned = to_class_block(*read, inputs());
  EXPECT_EQ(scanned.package, "com.example.util");
  EXPECT_EQ(scanned.block.name, "Clock");
  EXPECT_EQ(scanned.block.path, "Clock");
  EXPECT_EQ(scanned.block.loc, 4u);
  EXPECT_EQ(scanned.block.kind, BuildingBlockKind::Class);
  EXPECT_EQ(scanned.block.language, Language::Java);
  EXPECT_EQ(describe_all(scanned.block.dependencies),
            (std::vector<std::string>{"api|com::example::Other|Other"}));
  // A latin-1 byte is read as U+FFFD; the file is read like any other.
  const std::optional<ReadFile> latin1 =
      read_file(dir.write("Latin.java", "package com.example;\nclass A { String s = \"\xe9\"; }\n"),
                warnings);
  ASSERT_TRUE(latin1);
  EXPECT_EQ(latin1->parsed.package, "com.example");
  EXPECT_EQ(latin1->loc, 2u);
  EXPECT_FALSE(read_file(dir.path() / "Missing.java", warnings));
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(class_name("a/.java"), ".java");
  EXPECT_EQ(class_name("a/\xff.java"), "unknown");
}

}  // namespace
}  // namespace vireloom::scanner::java::source_file
