/*
 * Checks the extraction from source text to references, and the two path helpers on their own.
 * Most tests run a small Rust snippet through `extract`, which plays a file of package `app` in a
 * scan that also holds `net-util`, and compare the result as text. `targets` shows crate, module
 * path and item, with `-` for no module path; `describe_all` adds the line and the statement. The
 * lists are compared in order, so they also pin the order of the references.
 */
#include "scanner/rust/use_paths.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/rust/test_support.h"

namespace vireloom::scanner::rust {
namespace {

using testing::describe_all;
using testing::targets;

// The settings a test may vary. The defaults put the file at `app::net::tcp`, two modules deep, so
// that `super` has room to climb, and leave outside crates out.
struct Extraction {
  std::string current_module = "app::net::tcp";
  bool nested = false;
  const ReExportTables* tables = nullptr;
  std::vector<std::string> referenced = {};
};

std::vector<DependencyReference> extract(std::string_view source, const Extraction& how = {}) {
  UseContext scan;
  // `net-util` is spelled with a dash on purpose: the snippets write `net_util`, so each match
  // also exercises the change from underscores to dashes.
  scan.workspace_packages = {"app", "net-util"};
  scan.referenced_packages = {how.referenced.begin(), how.referenced.end()};
  scan.nested_scan = how.nested;
  scan.re_exports = how.tables;
  return extract_use_statements_with_re_exports(
      source, FileContext{"src/net/tcp.rs", how.current_module, "app"}, scan);
}

struct WorkedCase {
  const char* source;
  std::vector<std::string> expected;
};

TEST(UseStatements, ResolveEachFormAgainstTheCurrentModule) {
  // Read against `app::net::tcp`: `super::udp` drops `tcp` and becomes `app::net::udp`, shown as
  // module `net` and item `udp`. An empty list means that nothing may be reported, either because
  // the crate is outside the scan, as with `std`, or because the first segment is no known name,
  // as with `HashMap::new()`.
  const std::vector<WorkedCase> cases = {
      {"use crate::config::Settings;", {"app|config|Settings"}},
      {"use super::udp;", {"app|net|udp"}},
      {"use self::inner::Frame;", {"app|net::tcp::inner|Frame"}},
      {"use net_util::Pool;", {"net_util|-|Pool"}},
      {"use net_util::pool::Pool;", {"net_util|pool|Pool"}},
      {"use crate::{codec::Decoder, stats};", {"app|codec|Decoder", "app|-|stats"}},
      {"use crate::codec::Decoder as D;", {"app|codec|Decoder"}},
      {"use crate::codec::*;", {"app|codec|*"}},
      {"use std::collections::HashMap;", {}},
      {"fn f() { crate::db::connect(&cfg); }", {"app|db|connect"}},
      {"fn f() { HashMap::new(); Self::new(); }", {}},
      {"use crate::a::{self, B};", {"app|a|self", "app|a|B"}},
      {"use ::std::fmt;", {}},
      {"use crate::{a::{b::{c::D, e}, f as g}, h::*};",
       {"app|a::b::c|D", "app|a::b|e", "app|a|f", "app|h|*"}},
      // Every super climbs one module: app::net::tcp up two is the crate.
      {"use super::super::util::Pool;", {"app|util|Pool"}},
      // Above the crate root there is nothing to name, and the crate itself
      // is no item of it.
      {"use super::super::super::x::Y;", {}},
      {"use crate::{self, a::{self}};", {"app|a|self"}},
      {"use net_util::{self, Pool};", {"net_util|-|self", "net_util|-|Pool"}},
      {"use self::{self};", {"app|net::tcp|self"}},
      {"fn f() -> crate::a::B<crate::c::D> { <T as crate::t::Tr>::f() }",
       {"app|a|B", "app|c|D", "app|t::Tr|f"}},
      {"impl crate::t::Tr for X {}\n#[crate::attr::mark]\nfn g() {}\npub(in crate::net) struct S;",
       {"app|t|Tr", "app|attr|mark", "app|-|net"}},
      {"fn f() { crate::log::emit!(x); }", {"app|log|emit"}},
      {"fn f() { crate::m::Foo::<crate::n::Bar>::new(); }", {"app|m::Foo|new", "app|n|Bar"}},
      // A raw identifier stands for its name, also for a module of the file.
      {"mod r#type;\nuse r#type::{r#Kind as K};\nfn f() { crate::r#async::run(); }",
       {"app|net::tcp::type|Kind", "app|async|run"}},
  };
  for (const WorkedCase& c : cases) {
    // The snippet is printed on failure, since all cases share this one line.
    EXPECT_EQ(targets(extract(c.source)), c.expected) << c.source;
  }
}

TEST(UseStatements, SelfAndSuperInTheCrateRootAndInlineModules) {
  // The `lib` segment stands for the crate root, so `self::util` is `app::util` and `super::x` has
  // nowhere to go and gives nothing.
  const Extraction lib{.current_module = "app::lib"};
  const char* source =
      "mod util;\n"
      "use self::util::render;\n"
      "use util::render;\n"
      "use super::x;\n"
      "mod tests {\n"
      "    use super::render;\n"
      "    use self::helpers::h;\n"
      "    mod deeper { use super::super::top; }\n"
      "}\n";
  // Four entries for six `use` items: `super::x` is dropped, and `self::util::render` and
  // `util::render` are the same reference. In `deeper`, two climbs lead from `app::tests::deeper`
  // to `app`, hence `top` without a module path.
  EXPECT_EQ(targets(extract(source, lib)),
            (std::vector<std::string>{"app|util|render", "app|-|render", "app|tests::helpers|h",
                                      "app|-|top"}));
  // A "mod.rs" file is its directory's module: super leaves it for the crate.
  const Extraction mod_rs{.current_module = "app::net::mod"};
  EXPECT_EQ(targets(extract("use super::config::Settings;\nuse self::tcp::Stream;", mod_rs)),
            (std::vector<std::string>{"app|config|Settings", "app|net::tcp|Stream"}));
}

TEST(UseStatements, PathsFromTheCrateRootsNeverNameALocalModule) {
  // The file's module has the same name as a standard crate. Plain `core::` must mean the module
  // and `::core::` the crate, in `use` items as well as in expressions.
  const char* source =
      "mod core;\n"
      "use core::Engine;\n"
      "use ::core::hash::Hash;\n"
      "fn f() { core::start(); ::core::mem::swap(a, b); }\n";
  // The nested scan is needed to see the crate's references at all. They show no module path
  // because one is kept only for the own and workspace packages, so `::core::mem::swap` ends as
  // `core` and `swap`.
  EXPECT_EQ(targets(extract(source, {.nested = true})),
            (std::vector<std::string>{"app|net::tcp::core|Engine", "core|-|Hash",
                                      "app|net::tcp::core|start", "core|-|swap"}));
}

TEST(UseStatements, LocationsCarryTheFirstLineAndTheWholeStatement) {
  const char* source =
      "use crate::a::B;\n"
      "#[cfg(test)]\n"
      "/// Why.\n"
      "use crate::{\n"
      "    c::D,\n"
      "};\n"
      "fn f() {\n"
      "    let x = crate::e::make(1); let y = 2;\n"
      "    use crate::a::B;\n"
      "}\n";
  EXPECT_EQ(describe_all(extract(source)),
            (std::vector<std::string>{
                "app|a|B@1|use crate::a::B;",
                "app|c|D@2|#[cfg(test)]\n/// Why.\nuse crate::{\n    c::D,\n};",
                "app|e|make@8|let x = crate::e::make(1); let y = 2;",
            }));
  for (const DependencyReference& reference : extract(source)) {
    EXPECT_EQ(reference.location->file, "src/net/tcp.rs");
  }
}

TEST(UseStatements, ExternCrateItemsDependOnTheirCrate) {
  const char* source =
      "extern crate net_util;\n"
      "pub extern crate net_util as nu;\n"
      "#[macro_use]\n"
      "extern crate log;\n"
      "extern crate self as me;\n";
  // The renamed second item equals the first and is dropped, `log` lies outside the scan, and
  // `self` names the own crate.
  EXPECT_EQ(describe_all(extract(source)),
            (std::vector<std::string>{"net_util|-|net_util@1|extern crate net_util;"}));
  EXPECT_EQ(describe_all(extract(source, {.nested = true})),
            (std::vector<std::string>{"net_util|-|net_util@1|extern crate net_util;",
                                      "log|-|log@3|#[macro_use]\nextern crate log;"}));
  // A file that does not parse has its whole `extern crate` lines read.
  EXPECT_EQ(describe_all(extract("pub extern crate net_util as nu;\nextern crate log;\nfn broken( {\n")),
            (std::vector<std::string>{"net_util|-|net_util@1|pub extern crate net_util as nu;"}));
}

TEST(UseStatements, ItemMacroBodiesGiveTheirReferencesAtTheirLines) {
  // At the crate root, `mod unix;` inside the macro counts as a module of the file, so `unix::Fd`
  // resolves to `app::unix::Fd`.
  const Extraction lib{.current_module = "app::lib"};
  const char* source =
      "cfg_if::cfg_if! {\n"
      "    if #[cfg(unix)] {\n"
      "        mod unix;\n"
      "        use unix::Fd;\n"
      "    } else {\n"
      "        use crate::other::Fd;\n"
      "    }\n"
      "}\n"
      "cfg_rt! {\n"
      "    pub use net_util::Pool;\n"
      "    pub fn f() { crate::db::connect(); }\n"
      "}\n"
      "mod inner {\n"
      "    cfg_rt! { use super::up::Up; }\n"
      "}\n"
      "select! { use crate::never::Read => 1 }\n";
  // Both branches of the `cfg_if!` are read, whatever their conditions. A `use` keeps its
  // indentation in the statement, while a path's line is trimmed. `super::up::Up` climbs out of
  // `inner` to the crate, and the body of `select!`, which is not a list of items, gives nothing.
  EXPECT_EQ(describe_all(extract(source, lib)),
            (std::vector<std::string>{
                "app|unix|Fd@4|        use unix::Fd;",
                "app|other|Fd@6|        use crate::other::Fd;",
                "net_util|-|Pool@10|    pub use net_util::Pool;",
                "app|db|connect@11|pub fn f() { crate::db::connect(); }",
                "app|up|Up@14|    cfg_rt! { use super::up::Up; }",
            }));
}

TEST(UseStatements, GlobsDependOnWhatTheyOpen) {
  // A glob is reported as the item `*` of the module it opens. With no path in front of it there
  // is nothing to depend on, so `use *;` gives an empty list.
  const std::vector<WorkedCase> cases = {
      {"use super::udp::*;", {"app|net::udp|*"}},
      {"pub use net_util::*;", {"net_util|-|*"}},
      {"use net_util::pool::{self, *};", {"net_util|pool|self", "net_util|pool|*"}},
      {"use crate::*;", {"app|-|*"}},
      {"use other::*;", {}},
      {"use *;", {}},
      {"use {*};", {}},
      // The same glob twice is one reference.
      {"use crate::a::*;\nmod m { use crate::a::*; }", {"app|a|*"}},
  };
  for (const WorkedCase& c : cases) {
    EXPECT_EQ(targets(extract(c.source)), c.expected) << c.source;
  }
}

TEST(UseStatements, RenamedDependenciesStandForTheirCrate) {
  // One rename leads to a package of the scan and one to an outside crate, so the cases show both
  // a path that is kept under its real crate name and one that is dropped after renaming.
  const package_finder::CrateRenames renames = {{"tui", "net-util"}, {"fmtx", "wirefmt"}};
  UseContext scan;
  scan.workspace_packages = {"app", "net-util"};
  auto extract_renamed = [&](std::string_view source) {
    // Builds the context itself, as `extract` has no setting for renames. The file keeps only a
    // pointer to `renames`, which must therefore live as long as the calls.
    return targets(extract_use_statements_with_re_exports(
        source, FileContext{"src/net/tcp.rs", "app::net::tcp", "app", &renames}, scan));
  };
  const std::vector<WorkedCase> cases = {
      {"use tui::buffer::Buffer;", {"net_util|buffer|Buffer"}},
      {"use ::tui::Rect;", {"net_util|-|Rect"}},
      {"use tui::*;", {"net_util|-|*"}},
      {"fn f() { tui::layout::split(); }", {"net_util|layout|split"}},
      {"extern crate tui;", {"net_util|-|net_util"}},
      // A module of the file comes first.
      {"mod tui;\nuse tui::Local;", {"app|net::tcp::tui|Local"}},
      // A renamed crate outside the workspace stays out.
      {"use fmtx::Encode;\nfn f() { fmtx::x::y(); }", {}},
      // Only a first segment is a crate name.
      {"use crate::tui::X;", {"app|tui|X"}},
      // A file that does not parse, read line by line.
      {"use tui::buffer::Buffer;\nfn broken( {\n", {"net_util|buffer|Buffer"}},
  };
  for (const WorkedCase& c : cases) {
    EXPECT_EQ(extract_renamed(c.source), c.expected) << c.source;
  }
}

TEST(UseStatements, QualifiedPathsNeedAKnownFirstSegment) {
  const char* source =
      "fn f() {\n"
      "    jsonkit::to_string(&v);\n"
      "    std::mem::swap(a, b);\n"
      "    other::thing();\n"
      "}\n"
      "use jsonkit::to_string;\n";
  // `jsonkit`, `std` and `other` are all outside the scan, so without nesting even the `use` item
  // gives nothing.
  EXPECT_EQ(targets(extract(source)), std::vector<std::string>{});
  // Nesting keeps the `use` of `jsonkit`, but the call `jsonkit::to_string` is still refused, as
  // nothing declares that crate. `std` needs no declaration.
  EXPECT_EQ(targets(extract(source, {.nested = true})),
            (std::vector<std::string>{"std|-|swap", "jsonkit|-|to_string"}));
  EXPECT_EQ(targets(extract(source, {.nested = true, .referenced = {"jsonkit"}})),
            (std::vector<std::string>{"jsonkit|-|to_string", "std|-|swap"}));
}

TEST(UseStatements, DuplicatesAreDroppedOnlyWhenTheFileParses) {
  EXPECT_EQ(targets(extract("use crate::a::B;\nuse crate::a::B;\n")),
            (std::vector<std::string>{"app|a|B"}));
  // The broken function forces the line reader, which reports each line it understands.
  EXPECT_EQ(targets(extract("use crate::a::B;\nuse crate::a::B;\nfn broken( {\n")),
            (std::vector<std::string>{"app|a|B", "app|a|B"}));
}

TEST(UseStatements, UnparsableFilesFallBackToPlainUseLines) {
  const char* source =
      "use crate::net::{Tcp, Udp};\n"
      "pub use crate::x;\n"
      "use crate::codec::Decoder as D;\n"
      "use crate::glob::*;\n"
      "use super::sibling;\n"
      "use crate::r#type::r#Kind;\n"
      "use wirefmt::Encode;\n"
      "use crate::\n    spread::Over;\n"
      "struct {\n";
  // Two items are missing because of their form: `pub use` does not start with `use `, and the
  // statement split over two lines has no line that both starts with `use ` and ends in a
  // semicolon. `wirefmt` is missing only because it is an outside crate.
  EXPECT_EQ(describe_all(extract(source)),
            (std::vector<std::string>{
                "app|-|net@1|use crate::net::{Tcp, Udp};",
                "app|codec|Decoder@3|use crate::codec::Decoder as D;",
                "app|glob|*@4|use crate::glob::*;",
                "app|net|sibling@5|use super::sibling;",
                "app|type|Kind@6|use crate::r#type::r#Kind;",
            }));
  // `wirefmt` is on the last readable `use` line, so it must be the last reference once outside
  // crates are kept.
  EXPECT_EQ(targets(extract(source, {.nested = true})).back(), "wirefmt|-|Encode");
}

TEST(UseStatements, ValidFilesTheGrammarStumblesInsideStillParse) {
  // A 2015-edition `try!` makes the grammar recover inside the function only.
  const char* source =
      "mod inner;\n"
      "use crate::a::B;\n"
      "fn f() -> R { let x = try!(g()); crate::c::d(x) }\n"
      "use crate::a::B;\n";
  // One `app|a|B` for two equal `use` lines, and a path from inside the function, show that the
  // tree was used: the line reader would repeat the first and never see the second.
  EXPECT_EQ(targets(extract(source)), (std::vector<std::string>{"app|a|B", "app|c|d"}));
}

TEST(UseStatements, NormalizeReadsTheLeadingSegmentsOnly) {
  struct Case {
    const char* path;
    const char* module;
    std::optional<std::string> expected;
  };
  // The package is always `app`. The cases with no result climb past the crate: `app::net::mod`
  // counts as `app::net`, so one `super` reaches `app` and a second one fails.
  const std::vector<Case> cases = {
      {"crate::a::b", "app::x", "app::a::b"},
      {"self::a", "app::lib", "app::a"},
      {"self::a", "app::main", "app::a"},
      {"self::a", "app::net::mod", "app::net::a"},
      {"super::a", "app::net::tcp", "app::net::a"},
      {"super::super::a", "app::net::tcp", "app::a"},
      {"self::super::a", "app::net::tcp", "app::net::a"},
      {"super::a", "app::lib", std::nullopt},
      {"super::super::a", "app::net::mod", std::nullopt},
      {"other::super::x", "app::lib", "other::super::x"},
      {"net_util::Pool", "app::lib", "net_util::Pool"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_use_path(c.path, c.module, "app"), c.expected) << c.path << " in " << c.module;
  }
}

TEST(UseStatements, DependencyPathsKeepWorkspaceAndOwnPackagesOnly) {
  const std::unordered_set<std::string> names = {"app", "net-util"};
  // Turns a missing reference into the word `none`, so that every expectation can compare plain
  // strings.
  auto shown = [&](std::string_view path, bool keep) {
    auto reference = parse_dependency_path(path, "app", keep, names);
    return reference ? targets({*reference}).front() : std::string("none");
  };
  EXPECT_EQ(shown("app::a::b::C", false), "app|a::b|C");
  EXPECT_EQ(shown("app::C", false), "app|-|C");
  EXPECT_EQ(shown("net_util::pool::Pool", false), "net_util|pool|Pool");
  EXPECT_EQ(shown("serde::de::Error", false), "none");
  EXPECT_EQ(shown("serde::de::Error", true), "serde|-|Error");
  EXPECT_EQ(shown("", true), "none");
}

TEST(UseStatements, DeeplyNestedFilesDoNotExhaustTheStack) {
  // Far more levels than recursion with one call per level could be relied on to survive; the walk
  // keeps its own stack on the heap instead.
  constexpr int kDepth = 20000;
  std::string modules;
  for (int i = 0; i < kDepth; ++i) modules += "mod m {";
  modules += "use super::x::Y;";
  for (int i = 0; i < kDepth; ++i) modules += "}";
  // Deep enough for the grammar to give up on it as a whole file, or not:
  // either way the extraction returns.
  (void)extract(modules, {.current_module = "app::lib"});

  std::string groups = "use crate::{";
  for (int i = 0; i < kDepth; ++i) groups += "a::{";
  groups += "Leaf";
  for (int i = 0; i < kDepth; ++i) groups += "}";
  groups += "};";
  const auto references = extract(groups);
  ASSERT_EQ(references.size(), 1u);
  EXPECT_EQ(references.front().item, "Leaf");
  // The path is `crate`, 20000 times `a`, then `Leaf`. The module path holds the 20000 segments
  // between crate and item, joined by 19999 separators of two colons each, which makes 39998.
  EXPECT_EQ(std::ranges::count(*references.front().module_path, ':'), 2 * (kDepth - 1));

  std::string path = "fn f() { crate";
  for (int i = 0; i < kDepth; ++i) path += "::s";
  path += "(); }";
  // A single reference also shows that the file was parsed, because the line reader takes no paths
  // from expressions.
  ASSERT_EQ(extract(path).size(), 1u);
}

}  // namespace
}  // namespace vireloom::scanner::rust
