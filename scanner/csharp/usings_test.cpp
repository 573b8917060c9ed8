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
    EXPECT_EQ(parse_file(c.source).namespace_name, c.expected) << c.name;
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
    EXPECT_EQ(parse_file(c.source).using_targets, c.expected) << c.name;
  }
}

TEST(CSharpParseFile, BrokenTextStillGivesAnAnswer) {
  const ParsedFile parsed = parse_file("using Acme.Core;\nnamespace { class ( {{{ ");
  EXPECT_EQ(parsed.using_targets, std::set<std::string>{"Acme.Core"});
  EXPECT_EQ(parse_file(std::string(4'000, '{')).namespace_name, "default");
}

TEST(CSharpParseFile, NamesOfTooManySegmentsCountAsNone) {
  auto name_of = [](std::size_t segments) {
    std::string name = "A";
    for (std::size_t i = 1; i < segments; ++i) name += ".B";
    return name;
  };
  const std::string longest = name_of(kMaxNameSegments);
  const std::string too_long = name_of(kMaxNameSegments + 1);
  EXPECT_EQ(parse_file("namespace " + longest + ";").namespace_name, longest);
  EXPECT_EQ(parse_file("namespace " + too_long + ";").namespace_name, "default");
  EXPECT_EQ(parse_file("using " + longest + ";\nusing " + too_long + ";").using_targets,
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

TEST(CSharpNamespaces, IndexKeepsTheFirstClaimOfEachPrefix) {
  NamespaceIndex index;
  index.add("Acme.Core.Models", "Core");
  index.add("Acme.Web", "Web");
  index.add("default", "Web");
  index.add("System.Text", "Web");
  index.add("Microsoft.Extensions", "Web");
  index.add("SystemTools", "Tools");
  ASSERT_NE(index.owner("Acme"), nullptr);
  EXPECT_EQ(*index.owner("Acme"), "Core");
  EXPECT_EQ(*index.owner("Acme.Core"), "Core");
  EXPECT_EQ(*index.owner("Acme.Core.Models"), "Core");
  EXPECT_EQ(*index.owner("Acme.Web"), "Web");
  EXPECT_EQ(*index.owner("SystemTools"), "Tools");
  EXPECT_EQ(index.owner("Acme.Core.Models.Extra"), nullptr);
  EXPECT_EQ(index.owner("default"), nullptr);
  EXPECT_EQ(index.owner("System"), nullptr);
  EXPECT_EQ(index.owner("Microsoft"), nullptr);
  EXPECT_EQ(index.size(), 5u);
}

TEST(CSharpNamespaces, UsingTargetsBecomeReferences) {
  NamespaceIndex index;
  index.add("Acme.Core", "Core");
  index.add("SystemTools.Io", "Tools");
  const std::vector<std::string> projects = {"Api", "Core", "Tools", "Logging", "Core"};
  struct Case {
    std::string name;
    std::string target;
    std::vector<std::string> direct;
    std::vector<std::string> nested;
  };
  const std::vector<Case> cases = {
      {"longest indexed prefix", "Acme.Core.Models", {"Core|Acme::Core::Models|Models"}, {"Core|Acme::Core::Models|Models"}},
      {"lower-case last segment gives no item", "Acme.Core.models", {"Core|Acme::Core::models|"}, {"Core|Acme::Core::models|"}},
      {"framework", "System.Text", {}, {}},
      {"framework root", "System", {}, {}},
      {"a name that only begins with System", "SystemTools.Io.File", {"Tools|SystemTools::Io::File|File"}, {"Tools|SystemTools::Io::File|File"}},
      {"by a segment named like a project", "Legacy.Core.Helpers", {"Core|Legacy::Core::Helpers|Helpers"}, {"Core|Legacy::Core::Helpers|Helpers"}},
      {"first project in project order wins", "Logging.Api", {"Api|Logging::Api|Api"}, {"Api|Logging::Api|Api"}},
      {"Microsoft is resolved like any target", "Microsoft.Extensions.Logging", {"Logging|Microsoft::Extensions::Logging|Logging"}, {"Logging|Microsoft::Extensions::Logging|Logging"}},
      {"unresolved", "Newtonsoft.Json", {}, {"|-|Json"}},
      {"unresolved, lower case", "Newtonsoft.json", {}, {"|-|"}},
      {"non-ASCII capital", "Acme.Core.Ärger", {"Core|Acme::Core::Ärger|Ärger"}, {"Core|Acme::Core::Ärger|Ärger"}},
      {"own project's namespace", "Api", {"Api|Api|Api"}, {"Api|Api|Api"}},
  };
  for (const Case& c : cases) {
    ScanConfig direct;
    ScanConfig nested;
    nested.nested_scan = true;
    EXPECT_EQ(describe_all(convert_usings_to_dependencies({c.target}, projects, index, direct)), c.direct)
        << c.name;
    EXPECT_EQ(describe_all(convert_usings_to_dependencies({c.target}, projects, index, nested)), c.nested)
        << c.name;
  }
}

TEST(CSharpNamespaces, ReferencesFollowTheTargetsOrder) {
  NamespaceIndex index;
  index.add("Acme.Core", "Core");
  const std::vector<std::string> projects = {"Core"};
  const std::set<std::string> targets = {"Acme.Core.B", "Acme.Core.A", "System.IO", "Other.X"};
  ScanConfig nested;
  nested.nested_scan = true;
  EXPECT_EQ(describe_all(convert_usings_to_dependencies(targets, projects, index, nested)),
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
