/*
 * Checks the path from C# source text to project references in three stages. Short source texts go
 * through parse_file, and the namespaces and using targets it finds are compared. Hand-filled
 * indexes then show which project owns a namespace. Last, a resolver built on such an index turns
 * targets into references, with and without a visibility map. An index is filled before anything
 * is looked up in it, and no test shares state with another. Most tests walk a table of cases and
 * print the case's label or input on a mismatch, so one failed comparison does not hide the rest.
 */
#include "scanner/csharp/usings.h"

#include <gtest/gtest.h>

#include "scanner/csharp/test_support.h"

namespace vireloom::scanner::csharp::usings {
namespace {

using testing::describe_all;

// The choice depends on the order of declarations, not on where the first type stands. In
// "namespace A { namespace B { class X { } } class Y { } }" the parser meets X in A.B first, yet A
// is expected, because A is declared earlier and holds Y directly.
TEST(CSharpParseFile, Namespaces) {
  struct Case {
    std::string name;
    std::string source;
    std::string expected;
  };
  // A type counts only for the namespace directly around it. That is why Outer loses to
  // Outer.Inner when the class stands in Inner, but wins when neither holds a type and the first
  // declaration is taken.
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
  // value() throws when parse_file reports a text as too complex, so such an error ends the test
  // as a failure instead of being compared as an empty result.
  for (const Case& c : cases) {
    EXPECT_EQ(parse_file(c.source).value().namespace_name, c.expected) << c.name;
  }
}

// Only directives outside every namespace declaration belong in using_targets, so the case with a
// using in a namespace body expects an empty set here. Such directives go to scoped_usings, which
// a later test checks.
TEST(CSharpParseFile, UsingTargets) {
  struct Case {
    std::string name;
    std::string source;
    std::set<std::string> expected;
  };
  // What an alias gives depends on its right side: a dotted name is taken as the target, while for
  // List<int> or global::Acme the alias's own name is left. A plain using of global::Acme has no
  // alias to fall back on and gives nothing.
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

// A plain directive names a namespace; a static one a type, an alias one
// either: only these may be resolved through the namespace around a type.
TEST(CSharpParseFile, TargetsThatMayNameAType) {
  // This table has no label field; the source text itself identifies a failing case.
  struct Case {
    std::string source;
    std::set<std::string> expected;
  };
  // One static or alias directive is enough to mark a target. With "using Acme.Util;" and "using
  // static Acme.Util;" together, Acme.Util is expected among the type targets although a plain
  // directive names it too.
  const std::vector<Case> cases = {
      {"using Acme.Core;", {}},
      {"global using Acme.Core;", {}},
      {"using static Acme.Core.Util;", {"Acme.Core.Util"}},
      {"global using static Acme.Core.Util;", {"Acme.Core.Util"}},
      {"using U = Acme.Core.Util;", {"Acme.Core.Util"}},
      {"global using U = Acme.Core;", {"Acme.Core"}},
      {"using Acme.Util;\nusing static Acme.Util;", {"Acme.Util"}},
      {"using Acme.Plain;\nusing static Acme.Core.Util;\nusing A = Acme.Aliased;",
       {"Acme.Aliased", "Acme.Core.Util"}},
  };
  // The parsed file is kept because two of its sets are compared: type_targets must match exactly,
  // and must also be a part of using_targets, since a resolver walks the targets and only consults
  // the type set for each.
  for (const Case& c : cases) {
    const ParsedFile parsed = parse_file(c.source).value();
    EXPECT_EQ(parsed.type_targets, c.expected) << c.source;
    // Every target stays a using target.
    for (const std::string& target : c.expected) EXPECT_TRUE(parsed.using_targets.contains(target)) << c.source;
  }
}

TEST(CSharpParseFile, EveryDeclarationAndTheUsingsInside) {
  // Acme.Tests is opened twice and has a nested namespace in between, so the text shows both how
  // repeated declarations are merged and how a using finds its innermost namespace.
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
  // Shared stands directly in Acme.Tests, after the nested block. Unit holds only usings, so it
  // could not be chosen in any case.
  EXPECT_EQ(parsed.namespace_name, "Acme.Tests");
  // The second Acme.Tests block adds no entry, which puts Acme.Other at index 2 and not 3. The
  // scope numbers expected below rely on these places: Again, written in the second block, gets
  // scope 0 like the usings of the first.
  EXPECT_EQ(parsed.declared_namespaces,
            (std::vector<std::string>{"Acme.Tests", "Acme.Tests.Unit", "Acme.Other"}));
  // The usings in the namespace bodies must not show up here, or they would be resolved as
  // written, without the lookup through the enclosing namespaces.
  EXPECT_EQ(parsed.using_targets, std::set<std::string>{"Top"});
  // Each scoped using names its namespace by its place in that list.
  EXPECT_EQ(parsed.scoped_usings, (std::set<ScopedUsing>{{"Again", 0},
                                                         {"Courier", 2},
                                                         {"Courier", 0},
                                                         {"Helpers.Assert", 1, true},
                                                         {"Routing.Route", 1, true}}));

  // A file-scoped namespace has no braces, so position alone decides: the using before the
  // declaration is a top-level target, and the one after it is scoped to entry 0.
  const ParsedFile file_scoped =
      parse_file("using Before;\nnamespace Acme.Core;\nusing After;\nclass A { }").value();
  EXPECT_EQ(file_scoped.declared_namespaces, std::vector<std::string>{"Acme.Core"});
  EXPECT_EQ(file_scoped.using_targets, std::set<std::string>{"Before"});
  EXPECT_EQ(file_scoped.scoped_usings, (std::set<ScopedUsing>{{"After", 0}}));
}

TEST(CSharpParseFile, BrokenTextStillGivesAnAnswer) {
  // The using comes before the damage, so it must survive even though the rest of the text does
  // not form a declaration.
  const auto parsed = parse_file("using Acme.Core;\nnamespace { class ( {{{ ");
  // A fatal assertion, because the next line reads through the result, which is undefined when it
  // holds an error.
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->using_targets, std::set<std::string>{"Acme.Core"});
  // A long run of open braces must stay within the parse budget, since value() throws otherwise,
  // and it declares no namespace.
  EXPECT_EQ(parse_file(std::string(4'000, '{')).value().namespace_name, "default");
}

TEST(CSharpParseFile, NamesOfTooManySegmentsCountAsNone) {
  // Builds a name of the given number of segments: 3 gives "A.B.B". The loop starts at 1 because
  // the leading "A" is already one segment.
  auto name_of = [](std::size_t segments) {
    std::string name = "A";
    for (std::size_t i = 1; i < segments; ++i) name += ".B";
    return name;
  };
  // The names have 256 and 257 segments, so they lie on either side of the limit. They take only
  // 511 and 513 bytes, far from the byte limit, so the segment count alone decides.
  const std::string longest = name_of(kMaxNameSegments);
  const std::string too_long = name_of(kMaxNameSegments + 1);
  // The limit is inclusive: a name of exactly kMaxNameSegments segments is still accepted.
  EXPECT_EQ(parse_file("namespace " + longest + ";").value().namespace_name, longest);
  EXPECT_EQ(parse_file("namespace " + too_long + ";").value().namespace_name, "default");
  // Joined, a nested declaration may grow too long: it counts as none.
  const ParsedFile nested =
      parse_file("namespace " + longest + " { namespace Deeper { class A { } } }").value();
  // Joined with Deeper, the name has 257 segments and is dropped. The class inside it then marks
  // no namespace, and the choice falls back to the first declaration, which holds no type itself.
  EXPECT_EQ(nested.namespace_name, longest);
  EXPECT_EQ(nested.declared_namespaces, std::vector<std::string>{longest});
  // The names one file declares take at most so many bytes together.
  const std::string long_name(kMaxDeclaredNameBytes / 2, 'N');
  // Each name is 32,768 bytes plus one digit. The first, 32,769 bytes, fits in the 65,536 allowed;
  // the second would bring the sum to 65,538. Both are single segments, so the segment limit plays
  // no part.
  const ParsedFile many =
      parse_file("namespace " + long_name + "1 { }\nnamespace " + long_name + "2 { class A { } }\n")
          .value();
  EXPECT_EQ(many.declared_namespaces, std::vector<std::string>{long_name + "1"});
  // The second namespace holds the class, but a declaration that was passed over cannot be chosen,
  // so the first one stays.
  EXPECT_EQ(many.namespace_name, long_name + "1");
  // Using targets are limited one by one: the name that is too long is left out without affecting
  // its neighbour.
  EXPECT_EQ(parse_file("using " + longest + ";\nusing " + too_long + ";").value().using_targets,
            std::set<std::string>{longest});
}

// The comparison is case-sensitive and looks only at the start of the name, so "system" and
// "Acme.System" are ordinary namespaces.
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
  // Three files against one: the test project that adds a single file to its subject's namespace
  // must not become its owner.
  for (int i = 0; i < 3; ++i) index.add("Acme.Api.Middleware", "Acme.Api");
  index.add("Acme.Api.Middleware", "Acme.Api.Tests");
  index.add("Acme.Api.Tests", "Acme.Api.Tests");
  // A tie goes to the first name, whichever project came first.
  index.add("Acme.Shared", "Zeta");
  // Alpha is added after Zeta on purpose. Counts are kept in the order projects were met, so
  // taking the first of equal counts would give Zeta.
  index.add("Acme.Shared", "Alpha");
  // Declared only below: owned by the project with most files below it.
  index.add("Acme.Core.Models", "Core");
  index.add("Acme.Core.Services", "Core");
  index.add("Acme.Core.Extensions", "Helpers");
  // These calls must leave no trace, neither in the owner lookups nor in the size checked at the
  // end.
  for (std::string_view ignored : {"default", "System.Text", "Microsoft.Extensions", "System"}) {
    index.add(ignored, "Acme.Api");
  }
  index.add("SystemTools", "Tools");
  struct Case {
    std::string prefix;
    bool whole_target;
    std::string expected;  // "" for none
  };
  // The two Acme.Core cases differ only in whole_target. With it, the files below count and Core
  // wins by two to one over Helpers; without it, only exact declarations count and there are none.
  // Acme.Core.Models.Extra finds nothing even with it, as nothing is declared at or below that
  // name.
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
    // The owner comes back as a pointer, null for none, which the comparison turns into the
    // table's empty string.
    const std::string* owner = index.owner(c.prefix, c.whole_target);
    EXPECT_EQ(owner == nullptr ? "" : *owner, c.expected) << c.prefix << " " << c.whole_target;
  }
  // The ten are Acme; Acme.Api with Middleware and Tests below it; Acme.Shared; Acme.Core with
  // Models, Services and Extensions below it; and SystemTools. Shared prefixes count once, and the
  // lookups above add nothing.
  EXPECT_EQ(index.size(), 10u);
}

TEST(CSharpNamespaces, UsingTargetsBecomeReferences) {
  NamespaceIndex index;
  index.add("Acme.Core", "Core");
  index.add("Acme.Web.Pages", "Web");
  index.add("SystemTools.Io", "Tools");
  index.add("Api", "Api");
  // How the directive names the target: a plain one a namespace, a static or
  // alias one possibly a type.
  enum Form { Plain, Type };
  // Expected strings read package, path, item. An unresolved reference has an empty package and a
  // dash for its path. The direct list is for a scan that drops unresolved targets, the nested one
  // for a scan that keeps them.
  struct Case {
    std::string name;
    Form form;
    std::string target;
    std::vector<std::string> direct;
    std::vector<std::string> nested;
  };
  // As a type, Acme.Core.Models is shortened to Acme.Core, which Core declares; as a plain using
  // it must match whole and stays unresolved. Shortening needs an exact declaration:
  // Acme.Outside.Client gets down to Acme, which exists only as a prefix, and finds no owner.
  const std::vector<Case> cases = {
      {"a type in a declared namespace", Type, "Acme.Core.Models", {"Core|Acme::Core::Models|Models"}, {"Core|Acme::Core::Models|Models"}},
      {"no file declares the namespace: a package below a declared one", Plain, "Acme.Core.Models", {}, {"|-|Models"}},
      {"lower-case last segment gives no item", Type, "Acme.Core.models", {"Core|Acme::Core::models|"}, {"Core|Acme::Core::models|"}},
      {"a declared namespace", Plain, "Acme.Web.Pages", {"Web|Acme::Web::Pages|Pages"}, {"Web|Acme::Web::Pages|Pages"}},
      {"a namespace declared only below", Plain, "Acme.Web", {"Web|Acme::Web|Web"}, {"Web|Acme::Web|Web"}},
      {"a type in a namespace declared only below", Type, "Acme.Web", {"Web|Acme::Web|Web"}, {"Web|Acme::Web|Web"}},
      {"a package below a namespace declared only below", Plain, "Acme.Web.Contracts", {}, {"|-|Contracts"}},
      {"a shared root no file declares", Type, "Acme.Outside.Client", {}, {"|-|Client"}},
      {"framework", Plain, "System.Text", {}, {}},
      {"framework type", Type, "System.Math", {}, {}},
      {"framework root", Plain, "System", {}, {}},
      {"a name that only begins with System", Type, "SystemTools.Io.File", {"Tools|SystemTools::Io::File|File"}, {"Tools|SystemTools::Io::File|File"}},
      {"a segment named like a project is not a declaration", Plain, "Legacy.Core.Helpers", {}, {"|-|Helpers"}},
      {"Microsoft is resolved like any target", Plain, "Microsoft.Extensions.Logging", {}, {"|-|Logging"}},
      {"unresolved", Plain, "Newtonsoft.Json", {}, {"|-|Json"}},
      {"unresolved, lower case", Plain, "Newtonsoft.json", {}, {"|-|"}},
      {"non-ASCII capital", Type, "Acme.Core.Ärger", {"Core|Acme::Core::Ärger|Ärger"}, {"Core|Acme::Core::Ärger|Ärger"}},
      {"own project's namespace", Plain, "Api", {"Api|Api|Api"}, {"Api|Api|Api"}},
  };
  for (const Case& c : cases) {
    ScanConfig direct;
    ScanConfig nested;
    nested.nested_scan = true;
    // A target that may name a type is passed in both sets, because type_targets only qualifies
    // entries of the target set and gives no references by itself.
    const std::set<std::string> types =
        c.form == Type ? std::set<std::string>{c.target} : std::set<std::string>{};
    EXPECT_EQ(describe_all(convert_usings_to_dependencies({c.target}, index, direct, types)), c.direct)
        << c.name;
    EXPECT_EQ(describe_all(convert_usings_to_dependencies({c.target}, index, nested, types)), c.nested)
        << c.name;
  }
}

TEST(CSharpNamespaces, ReferencesFollowTheTargetsOrder) {
  NamespaceIndex index;
  index.add("Acme.Core", "Core");
  // All four are also passed as type targets, so A and B reach Core through Acme.Core. The set
  // puts A before B whatever the order here, System.IO gives no reference, and Other.X is kept as
  // unresolved.
  const std::set<std::string> targets = {"Acme.Core.B", "Acme.Core.A", "System.IO", "Other.X"};
  ScanConfig nested;
  nested.nested_scan = true;
  EXPECT_EQ(describe_all(convert_usings_to_dependencies(targets, index, nested, targets)),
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
  // The resolver holds a reference to the index, so the index must outlive it. Unresolved targets
  // are kept so that names which find no project still show up in the result below.
  const UsingResolver resolver(index, true);
  struct Case {
    std::string target;
    std::string scope;
    std::string expected;
  };
  // For Courier in Acme.Tests, Acme.Tests.Courier is tried and not found, then Acme.Courier is.
  // Only the first segment decides: Courier.Routing becomes Acme.Courier.Routing although nobody
  // declares that, and the search does not go on to the top-level Courier. Fakes in Acme stays as
  // written, since Acme.Fakes is not declared.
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
  // Built by hand, so the result depends on the resolver alone. The top-level Acme.Courier and the
  // scoped Courier stand for the same name and must give one reference. Courier.Routing is plain
  // and finds no exact namespace, while Courier.Clock may be a type and falls back to
  // Acme.Courier.
  ParsedFile file;
  file.declared_namespaces = {"Acme.Tests"};
  file.using_targets = {"Acme.Courier"};
  file.scoped_usings = {{"Courier", 0},         {"Fakes.Http", 0},          {"Xunit", 0},
                        {"Courier.Routing", 0}, {"Courier.Clock", 0, true}};
  // One reference per name it stands for, in ascending order; a static or
  // alias one may name a type of the namespace it stands in.
  EXPECT_EQ(describe_all(resolver.convert(file, "Tests")),
            (std::vector<std::string>{"Courier|Acme::Courier|Courier",
                                      "Courier|Acme::Courier::Clock|Clock", "|-|Routing",
                                      "Tests|Acme::Tests::Fakes::Http|Http", "|-|Xunit"}));
}

// A namespace several projects declare goes to the project the using one can
// see (itself, or through project references, also indirectly) with most
// files in it; when it sees none of them, to the one with most files overall,
// unless it declares project references: then the using is satisfied from
// outside (a package, or code generated in the project itself).
TEST(CSharpNamespaces, OwnerPrefersTheProjectsTheUsingProjectSees) {
  // Makes a project block whose references come from the block alone, not from ProjectReference
  // items; those are listed separately in declared.
  auto project = [](std::string name, std::vector<std::string> references) {
    BuildingBlock block = BuildingBlock::make(name, BuildingBlockKind::Module, Language::CSharp);
    for (const std::string& reference : references) {
      block.dependencies.push_back(DependencyReference::external(reference, reference));
    }
    return block;
  };
  const std::vector<BuildingBlock> projects = {
      project("A", {}),      project("B", {"Newtonsoft.Json"}), project("C", {"B"}),
      project("D", {"C"}),   project("E", {}),                  project("F", {"A", "B"}),
      project("G", {}),      project("H", {}),                  project("I", {}),
  };
  // Names from ProjectReference items: in project files, or only in the
  // build files imported around them (G's, naming C), or naming no project
  // of the scan (H's); C's and D's are their project files' own.
  const std::vector<std::vector<std::string>> declared = {{}, {}, {"B"}, {"C"}, {}, {}, {"C"}, {"Outside"}, {}};
  std::vector<ProjectLinks> links;
  // A link holds a pointer to the block and a view of the names, not copies, so both lists must
  // stay alive and unchanged while the links are in use.
  for (std::size_t i = 0; i < projects.size(); ++i) links.push_back({&projects[i], declared[i]});
  const Visibility visibility = project_visibility(links);
  // D names only C; B is reached through C's own reference, and each project also sees itself.
  EXPECT_EQ(visibility.at("D").projects, (std::unordered_set<std::string>{"D", "C", "B"}));
  EXPECT_EQ(visibility.at("G").projects, (std::unordered_set<std::string>{"G", "C", "B"}));
  // Newtonsoft.Json is not a project of the list, so the reference leads nowhere and B sees only
  // itself.
  EXPECT_EQ(visibility.at("B").projects, std::unordered_set<std::string>{"B"});
  EXPECT_TRUE(visibility.at("D").declares_references);
  // Outside is no project of the scan either, yet declaring it is enough to set the flag, which
  // later keeps H from being given projects it cannot see.
  EXPECT_TRUE(visibility.at("H").declares_references);
  EXPECT_FALSE(visibility.at("F").declares_references);  // block references only

  NamespaceIndex index;
  // A has five files in Acme.Shared, B and C one each. A would win every lookup by count alone, so
  // any other answer below comes from visibility.
  for (int i = 0; i < 5; ++i) index.add("Acme.Shared", "A");
  index.add("Acme.Shared", "B");
  index.add("Acme.Shared", "C");
  index.add("Acme.Only.Below", "A");
  index.add("Acme.Only", "I");
  index.add("Acme.Only.Mine", "H");
  const UsingResolver resolver(index, false, &visibility);
  struct Case {
    std::string project;
    std::string target;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"B", "Acme.Shared", {"B|Acme::Shared|Shared"}},  // itself
      {"C", "Acme.Shared", {"B|Acme::Shared|Shared"}},  // itself and B, one file each: by name
      {"D", "Acme.Shared", {"B|Acme::Shared|Shared"}},  // through C
      {"G", "Acme.Shared", {"B|Acme::Shared|Shared"}},  // through the build files' C
      {"F", "Acme.Shared", {"A|Acme::Shared|Shared"}},  // sees A and B: most files
      {"E", "Acme.Shared", {"A|Acme::Shared|Shared"}},  // sees none, declares no reference: most files
      {"Unknown", "Acme.Shared", {"A|Acme::Shared|Shared"}},
      {"H", "Acme.Shared", {}},  // declares a reference, sees no declaring project
      {"D", "Acme.Only.Below", {}},
      {"E", "Acme.Only.Below", {"A|Acme::Only::Below|Below"}},
      {"H", "Acme.Only", {"H|Acme::Only|Only"}},  // declared exactly by I, below by H itself
      {"E", "Acme.Only", {"I|Acme::Only|Only"}},
  };
  for (const Case& c : cases) {
    // The set type is spelled out because ParsedFile is an aggregate that starts with a string, so
    // a bare braced target would fit both two-argument forms of convert.
    EXPECT_EQ(describe_all(resolver.convert(std::set<std::string>{c.target}, c.project)), c.expected)
        << c.project << " " << c.target;
  }
  // A type named by a static using: among the projects H sees, the longest
  // prefix they declare.
  EXPECT_EQ(describe_all(resolver.convert({"Acme.Only.Mine.Util"}, "H", {"Acme.Only.Mine.Util"})),
            std::vector<std::string>{"H|Acme::Only::Mine::Util|Util"});
  // Shortening to Acme.Shared reaches a declared namespace, but H sees none of its projects and
  // declares a reference, so no project is taken. E below asks the same without declared
  // references and gets A, which has the most files.
  EXPECT_EQ(describe_all(resolver.convert({"Acme.Shared.Util"}, "H", {"Acme.Shared.Util"})),
            std::vector<std::string>{});
  EXPECT_EQ(describe_all(resolver.convert({"Acme.Shared.Util"}, "E", {"Acme.Shared.Util"})),
            std::vector<std::string>{"A|Acme::Shared::Util|Util"});
}

// The test is on the first character, not the first byte: É takes two bytes in UTF-8. An
// underscore has no case, so it gives no item even with a capital after it.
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
