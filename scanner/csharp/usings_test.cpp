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
      {"nested blocks: the outermost", "namespace Outer { namespace Inner { class A { } } }", "Outer"},
      {"several: the first", "namespace B { }\nnamespace A { }", "B"},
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
      {"inside a namespace body", "namespace N { using Acme.Inner; class A { } }", {"Acme.Inner"}},
      {"distinct and ascending", "using B;\nusing A;\nusing B;\nusing static A;", {"A", "B"}},
      {"written across lines", "using Acme .\n  Core;", {"Acme.Core"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_file(c.source).value().using_targets, c.expected) << c.name;
  }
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
