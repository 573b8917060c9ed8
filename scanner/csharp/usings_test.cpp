#include "scanner/csharp/usings.h"

#include <gtest/gtest.h>

#include "scanner/csharp/test_support.h"

namespace vireloom::scanner::csharp::usings {
namespace {

using testing::describe_all;

TEST(CSharpParseFile, Namespaces) {
  struct Case {
    std::string name;
    std::string source;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"block", "namespace Acme.Core { class A { } }", "Acme.Core"},
      {"file-scoped", "using X;\nnamespace Acme.Core.Models;\nclass A { }", "Acme.Core.Models"},
      {"nested blocks: joined, where the type is", "namespace Outer { namespace Inner { class A { } } }",
       "Outer.Inner"},
      {"nested blocks without a type: the outermost", "namespace Outer { namespace Inner { } }", "Outer"},
      {"several without a type: the first", "namespace B { }\nnamespace A { }", "B"},
      {"several: the first holding a type", "namespace B { }\nnamespace A { enum E { } }", "A"},
      {"the first in file order, not the first type", "namespace A { namespace B { class X { } } class Y { } }",
       "A"},
      {"a nested type marks its namespace only", "namespace A { namespace B { class X { class Y { } } } }", "A.B"},
      {"a type outside every namespace marks none", "class X { }\nnamespace A { }\nnamespace B { struct S { } }",
       "B"},
      {"file-scoped holds what follows", "namespace A;\ndelegate void D();", "A"},
      {"records and interfaces are types", "namespace A { }\nnamespace B { record R; }\nnamespace C { interface I { } }",
       "B"},
      {"none", "class A { }", "default"},
      {"blanks and line feeds taken out", "namespace Acme .\n  Core\n{ }", "Acme.Core"},
      {"empty text", "", "default"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_file(c.source).value().namespace_name, c.expected) << c.name;
  }
}

TEST(CSharpParseFile, UsingTargets) {
  struct Case {
    std::string name;
    std::string source;
    std::set<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"plain", "using Acme.Core;", {"Acme.Core"}},
      {"single identifier", "using Acme;", {"Acme"}},
      {"global", "global using Acme.Core.Models;", {"Acme.Core.Models"}},
      {"static", "using static Acme.Core.Util;", {"Acme.Core.Util"}},
      {"alias: the target after =", "using U = Acme.Core.Util;", {"Acme.Core.Util"}},
      {"alias of a generic name: the alias", "using L = List<int>;", {"L"}},
      {"alias-qualified target gives nothing", "using global::Acme;", {}},
      {"alias of an alias-qualified name: the alias", "using X = global::Acme;", {"X"}},
      {"before a file-scoped namespace", "using Acme.Inner;\nnamespace N;", {"Acme.Inner"}},
      {"inside a namespace body: scoped", "namespace N { using Acme.Inner; class A { } }", {}},
      {"distinct and ascending", "using B;\nusing A;\nusing B;\nusing static A;", {"A", "B"}},
      {"written across lines", "using Acme .\n  Core;", {"Acme.Core"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_file(c.source).value().using_targets, c.expected) << c.name;
  }
}

TEST(CSharpParseFile, EveryDeclarationAndTheUsingsInside) {
  const ParsedFile parsed = parse_file(
                                "using Top;\n"
                                "namespace Acme.Tests {\n"
                                "  using Courier;\n"
                                "  namespace Unit { using static Helpers.Assert; using R = Routing.Route; }\n"
                                "  class Shared { }\n"
                                "}\n"
                                "namespace Acme.Tests { using Again; }\n"
                                "namespace Acme.Other { using Courier; }\n")
                                .value();
  EXPECT_EQ(parsed.namespace_name, "Acme.Tests");
  EXPECT_EQ(parsed.declared_namespaces,
            (std::vector<std::string>{"Acme.Tests", "Acme.Tests.Unit", "Acme.Other"}));
  EXPECT_EQ(parsed.using_targets, std::set<std::string>{"Top"});
  // Each scoped using names its namespace by its place in that list.
  EXPECT_EQ(parsed.scoped_usings, (std::set<ScopedUsing>{{"Again", 0},
                                                         {"Courier", 2},
                                                         {"Courier", 0},
                                                         {"Helpers.Assert", 1},
                                                         {"Routing.Route", 1}}));

  const ParsedFile file_scoped =
      parse_file("using Before;\nnamespace Acme.Core;\nusing After;\nclass A { }").value();
  EXPECT_EQ(file_scoped.declared_namespaces, std::vector<std::string>{"Acme.Core"});
  EXPECT_EQ(file_scoped.using_targets, std::set<std::string>{"Before"});
  EXPECT_EQ(file_scoped.scoped_usings, (std::set<ScopedUsing>{{"After", 0}}));
}

TEST(CSharpParseFile, BrokenTextStillGivesAnAnswer) {
  const auto parsed = parse_file("using Acme.Core;\nnamespace { class ( {{{ ");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->using_targets, std::set<std::string>{"Acme.Core"});
  EXPECT_EQ(parse_file(std::string(4'000, '{')).value().namespace_name, "default");
}

TEST(CSharpParseFile, NamesOfTooManySegmentsCountAsNone) {
  auto name_of = [](std::size_t segments) {
    std::string name = "A";
    for (std::size_t i = 1; i < segments; ++i) name += ".B";
    return name;
  };
  const std::string longest = name_of(kMaxNameSegments);
  const std::string too_long = name_of(kMaxNameSegments + 1);
  EXPECT_EQ(parse_file("namespace " + longest + ";").value().namespace_name, longest);
  EXPECT_EQ(parse_file("namespace " + too_long + ";").value().namespace_name, "default");
  // Joined, a nested declaration may grow too long: it counts as none.
  const ParsedFile nested =
      parse_file("namespace " + longest + " { namespace Deeper { class A { } } }").value();
  EXPECT_EQ(nested.namespace_name, longest);
  EXPECT_EQ(nested.declared_namespaces, std::vector<std::string>{longest});
  // The names one file declares take at most so many bytes together.
  const std::string long_name(kMaxDeclaredNameBytes / 2, 'N');
  const ParsedFile many =
      parse_file("namespace " + long_name + "1 { }\nnamespace " + long_name + "2 { class A { } }\n")
          .value();
  EXPECT_EQ(many.declared_namespaces, std::vector<std::string>{long_name + "1"});
  EXPECT_EQ(many.namespace_name, long_name + "1");
  EXPECT_EQ(parse_file("using " + longest + ";\nusing " + too_long + ";").value().using_targets,
            std::set<std::string>{longest});
}

TEST(CSharpNamespaces, FrameworkNamespacesAtDotBoundaries) {
  for (std::string_view name : {"System", "System.Text", "Microsoft", "Microsoft.Extensions.Logging"}) {
    EXPECT_TRUE(is_framework_namespace(name)) << name;
  }
  for (std::string_view name : {"SystemTools", "SystemTools.X", "MicrosoftLike", "Acme.System", "system"}) {
    EXPECT_FALSE(is_framework_namespace(name)) << name;
  }
}

TEST(CSharpNamespaces, IndexOwnerHasMostFilesInTheNamespace) {
  NamespaceIndex index;
  for (int i = 0; i < 3; ++i) index.add("Acme.Api.Middleware", "Acme.Api");
  index.add("Acme.Api.Middleware", "Acme.Api.Tests");
  index.add("Acme.Api.Tests", "Acme.Api.Tests");
  // A tie goes to the first name, whichever project came first.
  index.add("Acme.Shared", "Zeta");
  index.add("Acme.Shared", "Alpha");
  // Declared only below: owned by the project with most files below it.
  index.add("Acme.Core.Models", "Core");
  index.add("Acme.Core.Services", "Core");
  index.add("Acme.Core.Extensions", "Helpers");
  for (std::string_view ignored : {"default", "System.Text", "Microsoft.Extensions", "System"}) {
    index.add(ignored, "Acme.Api");
  }
  index.add("SystemTools", "Tools");
  struct Case {
    std::string prefix;
    bool whole_target;
    std::string expected;  // "" for none
  };
  const std::vector<Case> cases = {
      {"Acme.Api.Middleware", true, "Acme.Api"},
      {"Acme.Api.Middleware", false, "Acme.Api"},
      {"Acme.Api.Tests", false, "Acme.Api.Tests"},
      {"Acme.Shared", false, "Alpha"},
      {"Acme.Core", true, "Core"},
      {"Acme.Core", false, ""},
      {"Acme", false, ""},
      {"Acme.Core.Models.Extra", true, ""},
      {"SystemTools", false, "Tools"},
      {"default", true, ""},
      {"System", true, ""},
      {"Microsoft", true, ""},
  };
  for (const Case& c : cases) {
    const std::string* owner = index.owner(c.prefix, c.whole_target);
    EXPECT_EQ(owner == nullptr ? "" : *owner, c.expected) << c.prefix << " " << c.whole_target;
  }
  EXPECT_EQ(index.size(), 10u);
}

TEST(CSharpNamespaces, UsingTargetsBecomeReferences) {
  NamespaceIndex index;
  index.add("Acme.Core", "Core");
  index.add("Acme.Web.Pages", "Web");
  index.add("SystemTools.Io", "Tools");
  index.add("Api", "Api");
  struct Case {
    std::string name;
    std::string target;
    std::vector<std::string> direct;
    std::vector<std::string> nested;
  };
  const std::vector<Case> cases = {
      {"a type in a declared namespace", "Acme.Core.Models", {"Core|Acme::Core::Models|Models"}, {"Core|Acme::Core::Models|Models"}},
      {"lower-case last segment gives no item", "Acme.Core.models", {"Core|Acme::Core::models|"}, {"Core|Acme::Core::models|"}},
      {"a namespace declared only below", "Acme.Web", {"Web|Acme::Web|Web"}, {"Web|Acme::Web|Web"}},
      {"a shared root no file declares", "Acme.Outside.Client", {}, {"|-|Client"}},
      {"framework", "System.Text", {}, {}},
      {"framework root", "System", {}, {}},
      {"a name that only begins with System", "SystemTools.Io.File", {"Tools|SystemTools::Io::File|File"}, {"Tools|SystemTools::Io::File|File"}},
      {"a segment named like a project is not a declaration", "Legacy.Core.Helpers", {}, {"|-|Helpers"}},
      {"Microsoft is resolved like any target", "Microsoft.Extensions.Logging", {}, {"|-|Logging"}},
      {"unresolved", "Newtonsoft.Json", {}, {"|-|Json"}},
      {"unresolved, lower case", "Newtonsoft.json", {}, {"|-|"}},
      {"non-ASCII capital", "Acme.Core.Ärger", {"Core|Acme::Core::Ärger|Ärger"}, {"Core|Acme::Core::Ärger|Ärger"}},
      {"own project's namespace", "Api", {"Api|Api|Api"}, {"Api|Api|Api"}},
  };
  for (const Case& c : cases) {
    ScanConfig direct;
    ScanConfig nested;
    nested.nested_scan = true;
    EXPECT_EQ(describe_all(convert_usings_to_dependencies({c.target}, index, direct)), c.direct)
        << c.name;
    EXPECT_EQ(describe_all(convert_usings_to_dependencies({c.target}, index, nested)), c.nested)
        << c.name;
  }
}

TEST(CSharpNamespaces, ReferencesFollowTheTargetsOrder) {
  NamespaceIndex index;
  index.add("Acme.Core", "Core");
  const std::set<std::string> targets = {"Acme.Core.B", "Acme.Core.A", "System.IO", "Other.X"};
  ScanConfig nested;
  nested.nested_scan = true;
  EXPECT_EQ(describe_all(convert_usings_to_dependencies(targets, index, nested)),
            (std::vector<std::string>{"Core|Acme::Core::A|A", "Core|Acme::Core::B|B", "|-|X"}));
}

// C# looks a using inside a namespace up from the enclosing namespaces
// outward; the workspace must declare the enclosing namespace followed by the
// name's first segment, or a namespace below that.
TEST(CSharpNamespaces, UsingsInsideANamespaceResolveOutward) {
  NamespaceIndex index;
  index.add("Acme.Courier", "Courier");
  index.add("Acme.Tests.Fakes.Http", "Tests");
  index.add("Courier.Wire", "Wire");
  const UsingResolver resolver(index, true);
  struct Case {
    std::string target;
    std::string scope;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Courier", "Acme.Tests", "Acme.Courier"},
      {"Courier.Routing", "Acme.Tests.Unit", "Acme.Courier.Routing"},
      {"Fakes", "Acme.Tests", "Acme.Tests.Fakes"},
      {"Fakes.Http", "Acme.Tests.Unit", "Acme.Tests.Fakes.Http"},
      {"Fakes", "Acme", "Fakes"},
      {"Acme.Courier", "Acme.Tests", "Acme.Courier"},
      {"Courier.Wire", "Other", "Courier.Wire"},
      {"Newtonsoft.Json", "Acme.Tests", "Newtonsoft.Json"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolver.in_scope(c.target, c.scope), c.expected) << c.target << " in " << c.scope;
  }
  ParsedFile file;
  file.declared_namespaces = {"Acme.Tests"};
  file.using_targets = {"Acme.Courier"};
  file.scoped_usings = {{"Courier", 0}, {"Fakes.Http", 0}, {"Xunit", 0}};
  // One reference per name it stands for, in ascending order.
  EXPECT_EQ(describe_all(resolver.convert(file, "Tests")),
            (std::vector<std::string>{"Courier|Acme::Courier|Courier",
                                      "Tests|Acme::Tests::Fakes::Http|Http", "|-|Xunit"}));
}

// A namespace several projects declare goes to the project the using one can
// see (itself, or through project references, also indirectly) with most
// files in it; when it sees none of them, to the one with most files overall.
TEST(CSharpNamespaces, OwnerPrefersTheProjectsTheUsingProjectSees) {
  auto project = [](std::string name, std::vector<std::string> references) {
    BuildingBlock block = BuildingBlock::make(name, BuildingBlockKind::Module, Language::CSharp);
    for (const std::string& reference : references) {
      block.dependencies.push_back(DependencyReference::external(reference, reference));
    }
    return block;
  };
  const std::vector<BuildingBlock> projects = {
      project("A", {}),         project("B", {"Newtonsoft.Json"}), project("C", {"B"}),
      project("D", {"C"}),      project("E", {}),                  project("F", {"A", "B"}),
  };
  std::vector<const BuildingBlock*> pointers;
  for (const BuildingBlock& block : projects) pointers.push_back(&block);
  const Visibility visibility = project_visibility(pointers);
  EXPECT_EQ(visibility.at("D"), (std::unordered_set<std::string>{"D", "C", "B"}));
  EXPECT_EQ(visibility.at("B"), std::unordered_set<std::string>{"B"});

  NamespaceIndex index;
  for (int i = 0; i < 5; ++i) index.add("Acme.Shared", "A");
  index.add("Acme.Shared", "B");
  index.add("Acme.Shared", "C");
  const UsingResolver resolver(index, false, &visibility);
  struct Case {
    std::string project;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"B", "B"},  // itself
      {"C", "B"},  // itself and B, one file each: by name
      {"D", "B"},  // through C
      {"F", "A"},  // sees A and B: most files
      {"E", "A"},  // sees none: most files overall
      {"Unknown", "A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe_all(resolver.convert(std::set<std::string>{"Acme.Shared"}, c.project)),
              std::vector<std::string>{c.expected + "|Acme::Shared|Shared"})
        << c.project;
  }
}

TEST(CSharpNamespaces, ItemNeedsAnUpperCaseStart) {
  EXPECT_EQ(item_of("Models"), "Models");
  EXPECT_EQ(item_of("models"), "");
  EXPECT_EQ(item_of(""), "");
  EXPECT_EQ(item_of("_Models"), "");
  EXPECT_EQ(item_of("Éclair"), "Éclair");
  EXPECT_EQ(item_of("Ⅻ"), "Ⅻ");  // a capital by the Uppercase property, not a letter category
}

}  // namespace
}  // namespace vireloom::scanner::csharp::usings
