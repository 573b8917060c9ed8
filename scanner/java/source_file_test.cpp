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
  in.package_index = {{"com.example.util", {{"core", ""}}},
                      {"com.example", {{"api", ""}}},
                      {"com.example.util.inner", {{"billing", ""}}}};
  in.type_index = {{"com.example.util.Clock", {{"core", ""}}}};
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
      "com.example.util.Clock.now",     // a member of a declared type: no item
      "com.example.util.gen.R",         // no file declares a type gen in com.example.util
      "com.example.Generated",          // a type of a declared package, file or not
      "com.example.util.Ünicode",
  };
  EXPECT_EQ(describe_all(convert_imports_to_dependencies(imports, {"core", ""}, inputs())),
            (std::vector<std::string>{
                "api|com::example::Generated|Generated",
                "api|com::example::Other|Other",
                "core|com::example::util|",
                "core|com::example::util::Clock|Clock",
                "core|com::example::util::Clock::now|",
                "billing|com::example::util::inner::Deep|Deep",
                "core|com::example::util::Ünicode|Ünicode",
            }));
  // Nested scans keep declared outside libraries, without a module path.
  const auto nested = convert_imports_to_dependencies(
      {"io.acme.acme.sdk.Client", "org.unknown.Thing"}, {"core", ""}, inputs(true));
  EXPECT_EQ(describe_all(nested), (std::vector<std::string>{"|-|Client"}));
}

// Who sees which declaration: main sources see main sources only, a test
// its own module's copy of a type first, then the first in the scan's order.
TEST(JavaSourceFile, ImportsGoToTheDeclarationTheImporterSees) {
  MappingInputs in;
  in.module_names = {"b", "a"};
  in.package_index = {{"com.x.a", {{"a", ""}}},
                      {"com.x.shared", {{"b", "test"}, {"a", "test"}}},
                      {"com.x.a.ui", {{"a", "test"}}},
                      {"com.x.split", {{"b", ""}, {"a", ""}}}};
  in.type_index = {{"com.x.a.A", {{"a", ""}}},
                   {"com.x.a.A2", {{"a", ""}, {"b", ""}}},
                   {"com.x.shared.Fixture", {{"b", "test"}, {"a", "test"}}},
                   {"com.x.split.Api", {{"b", ""}, {"a", ""}}}};
  struct Case {
    std::string import;
    jvm_modules::Importer importer;
    std::string expected;  // describe(), "" for none
  };
  const std::vector<Case> cases = {
      {"com.x.shared.Fixture", {"a", "test"}, "a|com::x::shared::Fixture|Fixture"},
      {"com.x.shared.Fixture", {"b", "test"}, "b|com::x::shared::Fixture|Fixture"},
      {"com.x.shared.Fixture", {"c", "test"}, "b|com::x::shared::Fixture|Fixture"},
      {"com.x.shared", {"a", "test"}, "a|com::x::shared|"},
      // Main code never sees test sources, of its module or another.
      {"com.x.shared.Fixture", {"a", ""}, ""},
      {"com.x.a.ui.Screen", {"a", ""}, ""},
      {"com.x.a.ui.Screen", {"b", "test"}, "a|com::x::a::ui::Screen|Screen"},
      // Own main sources first, from main and test sources alike.
      {"com.x.a.A2", {"b", ""}, "b|com::x::a::A2|A2"},
      {"com.x.split.Api", {"a", "test"}, "a|com::x::split::Api|Api"},
      {"com.x.split.Api", {"c", ""}, "b|com::x::split::Api|Api"},
      // Below the longest declared package, a nested class of a declared
      // type is the workspace's; a generated class is not.
      {"com.x.a.A.Inner", {"b", ""}, "a|com::x::a::A::Inner|Inner"},
      {"com.x.a.R.string", {"b", ""}, ""},
      {"com.x.a.gen.Proto", {"b", ""}, ""},
  };
  for (const Case& c : cases) {
    const auto references = convert_imports_to_dependencies({c.import}, c.importer, in);
    EXPECT_EQ(references.empty() ? "" : scanner::testing::describe(references.front()), c.expected)
        << c.import << " from " << c.importer.module << "/" << c.importer.source_set;
  }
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
  const ScannedFile scanned = to_class_block(*read, inputs(), {"core", ""});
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
