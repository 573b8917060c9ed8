/*
 * Checks the workspace model from small hand-built trees, with tables of cases whose label or
 * input is printed on failure. The first tests cover package listing, grouping, name forms,
 * scoping and reference equality. The document tests share small_model and compare exact text in
 * both layouts, then require the to_json values to dump to that same text. The last test pins the
 * messages and columns that the source location reader reports.
 */
#include "core/workspace.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

using vireloom::BuildingBlock;
using vireloom::BuildingBlockKind;
using vireloom::DependencyReference;
using vireloom::JsonStyle;
using vireloom::Language;
using vireloom::ReferenceScope;
using vireloom::SourceLocation;
using vireloom::Workspace;

// The path defaults to empty because groups() accepts only Workspace blocks without one; the
// "nested" case passes a path to break that condition.
BuildingBlock group(std::string name, std::vector<BuildingBlock> children,
                    std::string path = "") {
  BuildingBlock block = BuildingBlock::with_path(std::move(name), std::move(path),
                                                 BuildingBlockKind::Workspace, Language::Rust);
  block.children = std::move(children);
  return block;
}

BuildingBlock package(std::string name, std::vector<BuildingBlock> children = {}) {
  // name is passed as an lvalue and copied, so it can also be used for the path in the same call,
  // in whichever order the arguments are evaluated.
  BuildingBlock block = BuildingBlock::with_path(name, "pkgs/" + name,
                                                 BuildingBlockKind::Package, Language::Rust);
  block.children = std::move(children);
  return block;
}

// Reduces the references to plain strings, so that a comparison covers order as well as content
// and a failure prints readable names.
std::vector<std::string> names(const std::vector<std::reference_wrapper<const BuildingBlock>>& blocks) {
  std::vector<std::string> out;
  for (const BuildingBlock& block : blocks) out.push_back(block.name);
  return out;
}

TEST(Workspace, PackagesAndGroups) {
  struct Case {
    const char* label;
    Workspace workspace;
    std::vector<std::string> packages;
    bool has_groups;
  };
  // Each case that expects no groups breaks one condition or more: fewer than two roots, a root
  // with a path, or a root that is a package. The listing is still expected to work in all of
  // them.
  const Case cases[] = {
      {"single package root", Workspace{{package("solo")}}, {"solo"}, false},
      {"two language groups",
       Workspace{{group("rust", {package("r1"), package("r2")}), group("javascript", {package("j1")})}},
       {"r1", "r2", "j1"},
       true},
      {"a group with a path",
       Workspace{{group("rust", {package("r1")}), group("nested", {package("n1")}, "sub/nested")}},
       {"r1", "n1"},
       false},
      {"a package among the roots",
       Workspace{{group("rust", {package("r1")}), package("p")}},
       {"r1", "p"},
       false},
      {"nested groups pass through",
       Workspace{{group("outer", {group("inner", {package("deep")}), group("empty", {})})}},
       {"deep"},
       false},
      {"a package inside a package is not listed",
       Workspace{{package("outer", {package("inner")})}},
       {"outer"},
       false},
      {"no roots", Workspace{}, {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names(c.workspace.packages()), c.packages) << c.label;
    EXPECT_EQ(c.workspace.groups().has_value(), c.has_groups) << c.label;
    if (c.has_groups) {
      // Compares addresses, which shows that groups() hands out the workspace's own vector and not
      // a copy.
      EXPECT_EQ(&c.workspace.groups()->get(), &c.workspace.roots) << c.label;
    }
  }
}

TEST(Workspace, PackageNamesHoldNormalisedForms) {
  const Workspace workspace{{package("my-lib"), package("my_other")}};
  const auto set = workspace.package_names();
  // Two packages give three entries: "my-lib" brings "my_lib" with it, while "my_other" is already
  // in normalised form.
  EXPECT_EQ(set, (vireloom::PackageNameSet{"my-lib", "my_lib", "my_other"}));
}

TEST(Workspace, ClassifyReferences) {
  // The two sets hold one name in its two spellings, without the other form beside it, to show
  // that the lookup is not symmetrical: "other_pkg" is external against the dashed set.
  const vireloom::PackageNameSet with_underscore{"other_pkg"};
  const vireloom::PackageNameSet with_dash{"other-pkg"};
  struct Case {
    const char* package;
    const char* current;
    const vireloom::PackageNameSet* set;
    ReferenceScope expected;
  };
  // With no known packages, SamePackage can come only from comparing with the current name, in
  // either spelling.
  const vireloom::PackageNameSet empty;
  const Case cases[] = {
      {"my-lib", "my_lib", &empty, ReferenceScope::SamePackage},
      {"my_lib", "my-lib", &empty, ReferenceScope::SamePackage},
      {"core", "core", &empty, ReferenceScope::SamePackage},
      {"other-pkg", "app", &with_underscore, ReferenceScope::CrossPackage},
      {"other_pkg", "app", &with_underscore, ReferenceScope::CrossPackage},
      {"other_pkg", "app", &with_dash, ReferenceScope::ExternalPackage},
      {"other-pkg", "app", &empty, ReferenceScope::ExternalPackage},
      {"serde", "app", &with_underscore, ReferenceScope::ExternalPackage},
  };
  for (const Case& c : cases) {
    // The item "x" is a filler, since classify looks only at the package name.
    EXPECT_EQ(DependencyReference::external(c.package, "x").classify(c.current, *c.set),
              c.expected)
        << c.package << " from " << c.current;
  }
}

TEST(Workspace, ReferenceEqualityIgnoresLocation) {
  // a and b agree in package, module path and item but differ in all three location members, so
  // equality must come from the first three alone.
  const auto a = DependencyReference::with_location(DependencyReference::make("p", "m", "i"),
                                                    SourceLocation{"f.rs", 1, "use p;"});
  const auto b = DependencyReference::with_location(DependencyReference::make("p", "m", "i"),
                                                    SourceLocation{"g.rs", 9, "use p::m;"});
  EXPECT_EQ(a, b);
  // An absent module path and an empty one are different references, and the hash set below has to
  // keep them apart too.
  EXPECT_NE(DependencyReference::make("p", std::nullopt, "i"), DependencyReference::make("p", "", "i"));
  EXPECT_NE(DependencyReference::make("p", "m", "i"), DependencyReference::make("p", "m", "j"));
  EXPECT_TRUE(vireloom::contains_reference({a}, b));
  // external() leaves the module path absent, so the reference differs from a, whose path is "m".
  EXPECT_FALSE(vireloom::contains_reference({a}, DependencyReference::external("p", "i")));

  std::unordered_set<DependencyReference, vireloom::DependencyReferenceHash> seen{a};
  // Found through b although a was inserted, which works only if the hash ignores the location
  // just as equality does.
  EXPECT_TRUE(seen.contains(b));
  EXPECT_FALSE(seen.contains(DependencyReference::make("p", std::nullopt, "i")));
  seen.insert(DependencyReference::make("p", "", "i"));
  seen.insert(DependencyReference::make("p", std::nullopt, "i"));
  // The three entries are the paths "m", "" and absent, all with the same package and item.
  EXPECT_EQ(seen.size(), 3u);

  // a already has a location, so this covers replacement and not just a first assignment.
  const auto replaced = DependencyReference::with_location(a, SourceLocation{"h.rs", 3, "s"});
  ASSERT_TRUE(replaced.location);
  EXPECT_EQ(replaced.location->file, "h.rs");
  EXPECT_EQ(replaced.location->line, 3u);
}

// A two-level tree that reaches both sides of each optional: loc 12 and absent, module path
// present and absent, location present and absent. The golden texts below depend on every value in
// it.
Workspace small_model() {
  BuildingBlock app = BuildingBlock::with_path("app", "app", BuildingBlockKind::Package,
                                               Language::CSharp);
  app.loc = 12;
  app.dependencies.push_back(DependencyReference::external("lib", "lib"));
  BuildingBlock module = BuildingBlock::make("main", BuildingBlockKind::Module, Language::CSharp);
  module.dependencies.push_back(DependencyReference::with_location(
      DependencyReference::make("lib", "a::b", "Thing"),
      SourceLocation{"proj/app/main.cs", 3, "using \"lib\"/x\t\x01\xC3\xA9;"}));
  // Copied into the parent, so the module must have its dependencies before this line.
  app.children.push_back(module);
  return Workspace{{app}};
}

// Raw strings keep the expected backslashes readable. The two UTF-8 bytes sit in an ordinary
// literal between them, because a raw string would not interpret \xC3.
TEST(WorkspaceDocument, CompactGolden) {
  EXPECT_EQ(
      vireloom::workspace_document(small_model(), JsonStyle::Compact),
      R"({"roots":[{"name":"app","path":"app","loc":12,"kind":"Package","language":"csharp",)"
      R"("dependencies":[{"package":"lib","module_path":null,"item":"lib"}],)"
      R"("children":[{"name":"main","path":"","loc":null,"kind":"Module","language":"csharp",)"
      R"("dependencies":[{"package":"lib","module_path":"a::b","item":"Thing","location":)"
      R"({"file":"proj/app/main.cs","line":3,"statement":"using \"lib\"/x\t\u0001)"
      "\xC3\xA9"
      R"(;"}}],"children":[]}]}]})");
}

// Fixes the two-space steps, the space after each colon and the missing final newline. The
// innermost "children" shows that an empty array stays on its key's line.
TEST(WorkspaceDocument, PrettyGolden) {
  EXPECT_EQ(vireloom::workspace_document(small_model(), JsonStyle::Pretty),
            "{\n"
            "  \"roots\": [\n"
            "    {\n"
            "      \"name\": \"app\",\n"
            "      \"path\": \"app\",\n"
            "      \"loc\": 12,\n"
            "      \"kind\": \"Package\",\n"
            "      \"language\": \"csharp\",\n"
            "      \"dependencies\": [\n"
            "        {\n"
            "          \"package\": \"lib\",\n"
            "          \"module_path\": null,\n"
            "          \"item\": \"lib\"\n"
            "        }\n"
            "      ],\n"
            "      \"children\": [\n"
            "        {\n"
            "          \"name\": \"main\",\n"
            "          \"path\": \"\",\n"
            "          \"loc\": null,\n"
            "          \"kind\": \"Module\",\n"
            "          \"language\": \"csharp\",\n"
            "          \"dependencies\": [\n"
            "            {\n"
            "              \"package\": \"lib\",\n"
            "              \"module_path\": \"a::b\",\n"
            "              \"item\": \"Thing\",\n"
            "              \"location\": {\n"
            "                \"file\": \"proj/app/main.cs\",\n"
            "                \"line\": 3,\n"
            "                \"statement\": \"using \\\"lib\\\"/x\\t\\u0001\xC3\xA9;\"\n"
            "              }\n"
            "            }\n"
            "          ],\n"
            "          \"children\": []\n"
            "        }\n"
            "      ]\n"
            "    }\n"
            "  ]\n"
            "}");
  // With no roots the array has no inner line break, yet the object around it still breaks before
  // and after its one member.
  EXPECT_EQ(vireloom::workspace_document(Workspace{}, JsonStyle::Pretty), "{\n  \"roots\": []\n}");
  EXPECT_EQ(vireloom::workspace_document(Workspace{}, JsonStyle::Compact), R"({"roots":[]})");
}

TEST(WorkspaceDocument, EscapesControlsAndReplacesInvalidUtf8) {
  // The literal is split before "c" because c is a hex digit and would otherwise be read as part
  // of the \xFF escape.
  Workspace workspace{{BuildingBlock::make("a\b\f\n\r\x1f\\b\xFF" "c", BuildingBlockKind::File,
                                           Language::Go)}};
  const std::string document = vireloom::workspace_document(workspace, JsonStyle::Compact);
  // The backslash followed by b must come out as two backslashes and b, distinct from the \b of a
  // real backspace. The lone 0xFF becomes the three bytes of U+FFFD.
  EXPECT_NE(document.find(R"("name":"a\b\f\n\r\u001f\\b)" "\xEF\xBF\xBD" R"(c")"),
            std::string::npos)
      << document;
}

// Guards the two serialisers against drifting apart: a key added, moved or omitted in just one of
// them fails here, provided small_model reaches it.
TEST(WorkspaceDocument, ValuesMatchTheDocument) {
  const Workspace workspace = small_model();
  EXPECT_EQ(vireloom::to_json(workspace).dump(),
            vireloom::workspace_document(workspace, JsonStyle::Compact));
  // dump(2) indents by two spaces and adds no final newline, which is the pretty layout.
  EXPECT_EQ(vireloom::to_json(workspace).dump(2),
            vireloom::workspace_document(workspace, JsonStyle::Pretty));
}

TEST(SourceLocationReader, ObjectAndArrayForms) {
  struct Case {
    const char* text;
    const char* expected;  // "ok" or the message
  };
  // The accepted inputs cover reordered keys, an unknown key "column" that is skipped, and the
  // array form. Columns count from 1 and mark where reading stopped: the duplicate is reported at
  // column 21, the end of the second "file" key, before its value is read.
  const Case cases[] = {
      {R"({"file":"a.rs","line":3,"statement":"use x;"})", "ok"},
      {R"({"statement":"use x;","column":7,"file":"a.rs","line":3})", "ok"},
      {R"(["a.rs", 3, "use x;"])", "ok"},
      {R"(["a.rs", 3])",
       "invalid length 2, expected struct SourceLocation with 3 elements at line 1 column 11"},
      {R"(["a.rs", 3, "use x;", 4])", "trailing characters at line 1 column 23"},
      {R"({"file":"a.rs","statement":"use x;"})", "missing field `line` at line 1 column 36"},
      {R"({"file":"a.rs","file":"b.rs"})", "duplicate field `file` at line 1 column 21"},
      {R"({"file":"a.rs","line":-3,"statement":"s"})",
       "invalid value: integer `-3`, expected u64 at line 1 column 24"},
      {R"({"file":"a.rs","line":3.5,"statement":"s"})",
       "invalid type: floating point `3.5`, expected u64 at line 1 column 25"},
      {R"("a.rs")", "invalid type: string \"a.rs\", expected struct SourceLocation at line 1 column 6"},
  };
  for (const Case& c : cases) {
    auto read = vireloom::read_source_location(c.text);
    // error() may be called only when the read failed, so the success text is chosen first.
    EXPECT_EQ(read ? std::string("ok") : read.error().message(), c.expected) << c.text;
    if (read) {
      // The accepted forms must give the same location, so one expected value serves them all.
      EXPECT_EQ(*read, (SourceLocation{"a.rs", 3, "use x;"})) << c.text;
    }
  }
}

}  // namespace
