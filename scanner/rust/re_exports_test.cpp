/*
 * Writes small Rust source trees into scratch directories, builds the re-export tables from them
 * and checks both the table entries and the references that come out when `use` lines are read
 * with those tables. Entries are looked up by module key and name; references are compared as
 * package|module path|item, with "-" where there is no module path. The builders read the files
 * when called, so the tree has to be written before the tables are built. Two tests need no tree:
 * one fills the tables by hand, the other checks how source paths resolve on plain strings.
 */
#include "scanner/rust/re_exports.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/rust/test_support.h"
#include "scanner/rust/use_paths.h"

namespace vireloom::scanner::rust {
namespace {

using testing::ScratchDir;
using testing::targets;

// A missing key reads as "(none)", so an absent entry is compared as text like any other and a
// failed check prints what was found.
std::string entry(const ReExportTable& table, std::string_view key, std::string_view name) {
  const std::string* value = table.find(key, name);
  return value ? *value : "(none)";
}

// References of `source` read as a file of package `package` with the tables.
std::vector<std::string> resolved(std::string_view source, const ReExportTables& tables,
                                  std::string_view package = "app",
                                  std::string_view current_module = "app::lib",
                                  bool nested = false) {
  // The context keeps only the address of `tables`, which outlives the extraction because the
  // caller holds it. The file path stays src/lib.rs in every call, even where a test passes
  // app::main as the current module: only the module key varies.
  UseContext scan;
  scan.workspace_packages = {"app", "netutil", "net-util"};
  scan.nested_scan = nested;
  scan.re_exports = &tables;
  return targets(extract_use_statements_with_re_exports(
      source, FileContext{"src/lib.rs", current_module, package}, scan));
}

// One tree holds the accepted and the refused forms side by side, and the two size checks at the
// end catch entries that no single lookup asks for.
TEST(ReExportTables, PublicUseItemsOfAPackage) {
  ScratchDir dir;
  dir.write("src/lib.rs",
            "pub use crate::pool::Pool;\n"
            "pub use crate::codec;\n"
            "pub use self::conn::Conn as Connection;\n"
            "pub(crate) use crate::hidden::Hidden;\n"
            "use crate::private::Private;\n"
            "pub use crate::glob::*;\n"
            "pub use pool_ext;\n"
            "pub mod prelude { pub use crate::pool::*; pub use crate::deep::{x::*, y::*}; }\n"
            "mod quiet { pub use crate::other::*; }\n");
  dir.write("src/net/tcp.rs", "pub use super::frame::Frame;\npub use self::inner::Stream;\n");
  dir.write("src/codec/mod.rs", "pub use self::frame::Decoder;\n");
  dir.write("src/broken.rs", "pub use crate::x::Y;\nstruct {\n");
  // Comments and line breaks may stand between `pub` and `use`. The last line holds the letters
  // "pub" only inside a longer word, so it must not be taken for a public use item.
  dir.write("src/spaced.rs", "pub // why\n  /* and how */ use crate::s::Spaced;\nrepublic use;\n");
  const ReExportTables tables = build_package_re_exports("netutil", dir.path(), {});

  const ReExportTable& names = tables.workspace_re_exports;
  EXPECT_EQ(entry(names, "netutil::lib", "Pool"), "netutil::pool");
  // The module a `crate` or `self` path names, never "netutil::crate".
  EXPECT_EQ(entry(names, "netutil::lib", "codec"), "netutil::codec");
  // A renamed item is entered under the name it has in its source module, Conn. The alias
  // Connection gets no entry, so a path written with the alias is not redirected.
  EXPECT_EQ(entry(names, "netutil::lib", "Conn"), "netutil::conn");
  EXPECT_EQ(entry(names, "netutil::lib", "Connection"), "(none)");
  // Restricted visibility such as `pub(crate)` counts as private here, just like a plain `use`.
  EXPECT_EQ(entry(names, "netutil::lib", "Hidden"), "(none)");
  EXPECT_EQ(entry(names, "netutil::lib", "Private"), "(none)");
  EXPECT_EQ(entry(names, "netutil::lib", "pool_ext"), "netutil::pool_ext");
  EXPECT_EQ(entry(names, "netutil::tcp", "Frame"), "netutil::net::frame");
  EXPECT_EQ(entry(names, "netutil::tcp", "Stream"), "netutil::net::tcp::inner");
  // A mod.rs file is keyed by its directory, so the key ends in codec and not in mod.
  EXPECT_EQ(entry(names, "netutil::codec", "Decoder"), "netutil::codec::frame");
  // Only the public use items are parsed: text broken elsewhere in the file
  // does not hide them.
  EXPECT_EQ(entry(names, "netutil::broken", "Y"), "netutil::x");
  EXPECT_EQ(entry(names, "netutil::spaced", "Spaced"), "netutil::s");
  // The nine are Pool, codec, Conn, pool_ext, Frame, Stream, Decoder, Y and Spaced. The top-level
  // glob and the items inside the inline modules add no names.
  EXPECT_EQ(names.size(), 9u);

  const ReExportTable& modules = tables.module_re_exports;
  EXPECT_EQ(entry(modules, "netutil::lib", "codec"), "netutil::codec");
  // Each public glob item of the module sets the entry; the last one stays.
  EXPECT_EQ(entry(modules, "netutil::lib", "prelude"), "netutil::deep::x");
  // A bare one-segment source that names no crate gets a name entry but no module entry, unlike
  // `crate::codec`, which gets both. An inline module without `pub` gives nothing either.
  EXPECT_EQ(entry(modules, "netutil::lib", "pool_ext"), "(none)");
  EXPECT_EQ(entry(modules, "netutil::lib", "quiet"), "(none)");
  EXPECT_EQ(modules.size(), 2u);
}

// Follows paths from another package through both tables. The module table swaps the first two
// segments, so netutil::prelude::sub::Thing becomes netutil::pool::sub::Thing. Conn is only an
// alias, has no entry and keeps its written path. Six lines give five references because the first
// two both end at netutil|pool|Pool, which is listed once.
TEST(ReExportTables, PathsThroughAnotherPackagesReExports) {
  ScratchDir dir;
  dir.write("src/lib.rs",
            "pub use crate::pool::Pool;\n"
            "pub use crate::pool::Pool as Conn;\n"
            "pub use crate::codec;\n"
            "pub mod prelude { pub use crate::pool::*; }\n");
  const ReExportTables tables = build_package_re_exports("netutil", dir.path(), {});
  EXPECT_EQ(resolved("use netutil::Pool;\n"
                     "use netutil::prelude::Pool;\n"
                     "use netutil::prelude::sub::Thing;\n"
                     "use netutil::Conn;\n"
                     "use netutil::codec;\n"
                     "use netutil::codec::Decoder;\n",
                     tables),
            (std::vector<std::string>{"netutil|pool|Pool", "netutil|pool::sub|Thing",
                                      "netutil|-|Conn", "netutil|codec|codec",
                                      "netutil|codec|Decoder"}));
}

// A module re-exported by `crate::`, by `self::` or by its bare name must give the same reference,
// although the bare form has no module entry and goes through the name table. The module becomes
// the module path and its own name stays the item, as in netutil|codec|codec.
TEST(ReExportTables, EverySpellingOfAModuleReExportLeadsAlike) {
  const std::vector<std::string> expected{"netutil|codec|codec", "netutil|pool|pool",
                                          "netutil|net::tcp|tcp"};
  for (const char* lib : {"pub use crate::codec;\npub use self::pool;\n",
                          "pub use codec;\npub use pool;\n"}) {
    // Each spelling gets a fresh directory, so nothing written for the first can reach the tables
    // of the second.
    ScratchDir dir;
    dir.write("src/lib.rs", lib);
    dir.write("src/net/mod.rs", "pub use self::tcp;\n");
    const ReExportTables tables = build_package_re_exports("netutil", dir.path(), {});
    EXPECT_EQ(resolved("use netutil::codec;\nuse netutil::pool;\nuse netutil::net::tcp;\n", tables),
              expected)
        << lib;
  }
}

// The manifest decides which first segments are crates. It declares ecs-macros with a dash while
// the sources write ecs_macros, and the two have to meet for these entries to lead out of the
// package.
TEST(ReExportTables, ReExportsOfAnotherCrateLeadToThatCrate) {
  ScratchDir dir;
  dir.write("Cargo.toml", "[package]\nname = \"ecs\"\n[dependencies]\necs-macros = \"1\"\n");
  dir.write("src/lib.rs",
            "pub mod resource;\n"
            "pub use ecs_macros;\n"
            "pub mod prelude { pub use ecs_macros::derive::*; }\n");
  dir.write("src/resource.rs",
            "pub use ecs_macros::Resource;\n"
            "pub use ecs_macros::derive::{Component, bundle};\n"
            "pub use std::sync::Arc;\n"
            "pub use crate::store::Store;\n"
            "pub use inner::Local;\n");
  const ReExportTables tables = build_package_re_exports("ecs", dir.path(), {});
  const ReExportTable& names = tables.workspace_re_exports;
  // The value starts with the other crate and has no "ecs::" in front, so a reference through it
  // lands in that crate's package.
  EXPECT_EQ(entry(names, "ecs::resource", "Resource"), "ecs_macros");
  EXPECT_EQ(entry(names, "ecs::resource", "Component"), "ecs_macros::derive");
  EXPECT_EQ(entry(names, "ecs::resource", "Arc"), "std::sync");
  EXPECT_EQ(entry(names, "ecs::resource", "Store"), "ecs::store");
  // A source that names no known crate is still read as a module.
  EXPECT_EQ(entry(names, "ecs::resource", "Local"), "ecs::resource::inner");
  // Re-exporting a whole crate makes a module entry only. With it, ecs::ecs_macros::derive::Thing
  // has its first two segments replaced by ecs_macros and reads ecs_macros::derive::Thing.
  EXPECT_EQ(entry(names, "ecs::lib", "ecs_macros"), "(none)");
  const ReExportTable& modules = tables.module_re_exports;
  // A lower-case name taken from a crate is entered as a module, and its value ends with the name
  // itself, unlike the name entry for Component, which stops at the module holding it.
  EXPECT_EQ(entry(modules, "ecs::resource", "bundle"), "ecs_macros::derive::bundle");
  EXPECT_EQ(entry(modules, "ecs::lib", "ecs_macros"), "ecs_macros");
  EXPECT_EQ(entry(modules, "ecs::lib", "prelude"), "ecs_macros::derive");

  // Four names are imported from ecs::resource but three references are expected for them: Arc
  // leads to std::sync, and std is not among the workspace packages listed here.
  UseContext scan;
  scan.workspace_packages = {"app", "ecs", "ecs-macros"};
  scan.re_exports = &tables;
  EXPECT_EQ(targets(extract_use_statements_with_re_exports(
                "use ecs::resource::{Resource, Component, Arc, Store};\n"
                "use ecs::ecs_macros::derive::Thing;\n"
                "use ecs::prelude::Other;\n",
                FileContext{"src/main.rs", "app::main", "app"}, scan)),
            (std::vector<std::string>{"ecs_macros|-|Resource", "ecs_macros|derive|Component",
                                      "ecs|store|Store", "ecs_macros|derive|Thing",
                                      "ecs_macros|derive|Other"}));
  // A crate the manifest does not declare is no crate the package can name:
  // the path is read as a module of the package.
  dir.write("Cargo.toml", "[package]\nname = \"ecs\"\n");
  // The sources are unchanged, so the shorter manifest alone turns the value for Resource from
  // ecs_macros into a module below ecs::resource.
  const ReExportTables undeclared = build_package_re_exports("ecs", dir.path(), {});
  EXPECT_EQ(entry(undeclared.workspace_re_exports, "ecs::resource", "Resource"),
            "ecs::resource::ecs_macros");
}

// The entries are set by hand with the dashed package name, as the builder would key them for such
// a package, while the paths looked up use the underscored form that Rust code has to write.
TEST(ReExportTables, DashedPackageNamesMatchTheirUnderscoredPaths) {
  ReExportTables tables;
  tables.module_re_exports.set("net-util::lib", "prelude", "net-util::pool");
  tables.workspace_re_exports.set("net-util::pool", "Pool", "net-util::pool::inner");
  EXPECT_EQ(resolve_module_re_exports("net_util::prelude::Pool", "app", tables.module_re_exports),
            "net-util::pool::Pool");
  // Only dash and underscore are exchanged. A name with the separator left out, netutil, is a
  // different package and its path comes back unchanged.
  EXPECT_EQ(resolve_module_re_exports("netutil::prelude::Pool", "app", tables.module_re_exports),
            "netutil::prelude::Pool");
  // The prefix net_util::pool matches the key net-util::pool, and the stored module replaces that
  // whole prefix in front of the last segment, Pool.
  EXPECT_EQ(resolve_re_export("net_util::pool::Pool", "app", "app::lib", tables.workspace_re_exports),
            "net-util::pool::inner::Pool");
  // A one-segment prefix gets no dash or underscore variants.
  tables.workspace_re_exports.set("net-util::lib", "Pool", "net-util::pool");
  EXPECT_EQ(resolve_re_export("net_util::Pool", "app", "app::lib", tables.workspace_re_exports),
            "net_util::Pool");
  // A path of one segment has no prefix to look up, so both functions return it as it came.
  EXPECT_EQ(resolve_module_re_exports("single", "app", tables.module_re_exports), "single");
  EXPECT_EQ(resolve_re_export("single", "app", "app::lib", tables.workspace_re_exports), "single");
}

// The lib's table must not catch every path that ends in the same name, or a common name such as
// Result would pull references from other crates into the package.
TEST(ReExportTables, OwnLibTableOnlyForPathsIntoTheOwnPackage) {
  ScratchDir dir;
  dir.write("src/lib.rs", "pub use crate::error::Result;\n");
  const ReExportTables tables = build_package_re_exports("app", dir.path(), {});
  // In main.rs, `crate::Result` is the lib's re-export; std's Result is not.
  EXPECT_EQ(resolved("use crate::Result;\nuse std::io::Result;\n", tables, "app", "app::main",
                     /*nested=*/true),
            (std::vector<std::string>{"app|error|Result", "std|-|Result"}));
  // From app::main the lib entry for Result is found by the last segment alone, so the written
  // `other` gives way to error. The same line read in app::util keeps its path.
  EXPECT_EQ(resolved("use crate::other::Result;\n", tables, "app", "app::main"),
            (std::vector<std::string>{"app|error|Result"}));
  EXPECT_EQ(resolved("use crate::other::Result;\n", tables, "app", "app::util"),
            (std::vector<std::string>{"app|other|Result"}));
}

// Knot goes from the lib to a and from a back to the crate root, so no module holds it and the
// reference is dropped instead of pointing at either end.
TEST(ReExportTables, ReExportsThatLeadRoundGiveNoReference) {
  ScratchDir dir;
  dir.write("src/lib.rs", "pub use crate::a::Knot;\npub use crate::b::Line;\n");
  dir.write("src/a.rs", "pub use crate::Knot;\n");
  dir.write("src/b.rs", "pub use crate::c::Line;\n");
  const ReExportTables tables = build_package_re_exports("netutil", dir.path(), {});
  // The result is one step along the chain, not its end: b passes Line on to c, yet the reference
  // stays at netutil|b|Line. The further steps matter only for finding a loop.
  EXPECT_EQ(resolved("use netutil::Knot;\nuse netutil::Line;\n", tables),
            (std::vector<std::string>{"netutil|b|Line"}));
}

// The chain for Id runs lib, types, model, db::types. The keys of types.rs and db/types.rs are
// both app::types, so a walk that compared keys alone would see the second as a return to the
// first.
TEST(ReExportTables, ChainsThroughFilesOfTheSameNameAreNoLoop) {
  ScratchDir dir;
  dir.write("src/lib.rs", "pub use crate::types::Id;\n");
  dir.write("src/types.rs", "pub use crate::model::Id;\n");
  dir.write("src/model.rs", "pub use crate::db::types::Id;\n");
  dir.write("src/db/mod.rs", "pub mod types;\n");
  dir.write("src/db/types.rs", "pub struct Id;\n");
  const ReExportTables tables = build_package_re_exports("app", dir.path(), {});
  // src/types.rs and src/db/types.rs share a module key; the chain passes
  // each of them once and so is no loop.
  EXPECT_EQ(resolved("use crate::Id;\nuse crate::types::Id;\n", tables, "app", "app::main"),
            (std::vector<std::string>{"app|types|Id", "app|model|Id"}));

  // A real loop through a nested module still gives nothing.
  ScratchDir knot;
  // The lib leads to a, a to x::b and x::b back to a. Both spellings of the import enter that
  // circle, from the root and from a itself, and both must give nothing.
  knot.write("src/lib.rs", "pub use crate::a::Knot;\n");
  knot.write("src/a.rs", "pub use crate::x::b::Knot;\n");
  knot.write("src/x/b.rs", "pub use crate::a::Knot;\n");
  const ReExportTables knotted = build_package_re_exports("app", knot.path(), {});
  EXPECT_EQ(resolved("use crate::Knot;\nuse crate::a::Knot;\n", knotted, "app", "app::main"),
            std::vector<std::string>{});
}

// Covers the path rules without any files. The function gets no list of crates, so `other::x`
// becomes p::other::x; sources that start with a crate have to be told apart before it is called.
TEST(ReExportTables, SourceModulePaths) {
  struct Case {
    const char* source;
    const char* key;
    const char* file_module;
    std::optional<std::string> expected;
  };
  // Each `super` drops one segment of the file's module path: from net::tcp, one gives net and two
  // give the root, while one from the root gives none. A bare `pool` goes below the module for the
  // key p::net but beside it for p::a::b, giving p::net::pool and p::a::pool.
  const std::vector<Case> cases = {
      {"crate::pool", "p::lib", "", "p::pool"},
      {"crate", "p::lib", "", "p"},
      {"self::pool", "p::lib", "", "p::pool"},
      {"self::inner", "p::tcp", "net::tcp", "p::net::tcp::inner"},
      {"super::frame", "p::tcp", "net::tcp", "p::net::frame"},
      {"super::super::x", "p::tcp", "net::tcp", "p::x"},
      {"super::x", "p::lib", "", std::nullopt},
      {"p::pool", "p::lib", "", "p::pool"},
      {"other::x", "p::lib", "", "p::other::x"},
      {"pool", "p::lib", "", "p::pool"},
      {"pool", "p::net", "net", "p::net::pool"},
      {"pool", "p::a::b", "a::b", "p::a::pool"},
  };
  // The source and the key are printed on failure, since the checks share one line and would
  // otherwise not tell which case broke.
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_source_module_path(c.source, "p", c.key, c.file_module), c.expected)
        << c.source << " in " << c.key;
  }
}

// Inside view the name `tui` stands for the package editor-tui. Entries must hold the real crate,
// because another package's scan knows editor-tui and has no idea of view's local name.
TEST(ReExportTables, ReExportsThroughARenamedCrateLeadToTheCrate) {
  ScratchDir dir;
  dir.write("view/Cargo.toml",
            "[package]\nname = \"view\"\n[dependencies]\n"
            "tui = { path = \"../tui\", package = \"editor-tui\" }\n");
  dir.write("view/src/lib.rs",
            "pub use tui;\n"
            "pub use tui::Rect;\n"
            "pub mod prelude { pub use tui::widgets::*; }\n");
  module_pass::Pass pass(module_pass::Scope::of(dir.path(), {}));
  // The outer key is the package that writes the name, so a rename holds for that package's files
  // alone. The values come out underscored as editor_tui, the form used in paths.
  const std::map<std::string, package_finder::CrateRenames, std::less<>> renames = {
      {"view", {{"tui", "editor-tui"}}}};
  const ReExportTables tables =
      build_workspace_re_export_map({{"view", dir / "view"}}, {}, pass, &renames);
  EXPECT_EQ(entry(tables.workspace_re_exports, "view::lib", "Rect"), "editor_tui");
  EXPECT_EQ(entry(tables.module_re_exports, "view::lib", "tui"), "editor_tui");
  EXPECT_EQ(entry(tables.module_re_exports, "view::lib", "prelude"), "editor_tui::widgets");

  // view::tui::layout::Split first becomes editor_tui::layout::Split through the module entry. The
  // listed package has a dash and the expected references an underscore, so the match must bridge
  // the two.
  UseContext scan;
  scan.workspace_packages = {"app", "view", "editor-tui"};
  scan.re_exports = &tables;
  EXPECT_EQ(targets(extract_use_statements_with_re_exports(
                "use view::Rect;\nuse view::tui::layout::Split;\nuse view::prelude::Block;\n",
                FileContext{"src/main.rs", "app::main", "app"}, scan)),
            (std::vector<std::string>{"editor_tui|-|Rect", "editor_tui|layout|Split",
                                      "editor_tui|widgets|Block"}));
}

// Two directories are given the same package name so that their entries collide: Same is first
// shared::a, then shared::b, and the later one stays. The third package has no source directory
// and must simply add nothing.
TEST(ReExportTables, WorkspaceMapMergesPackagesInOrder) {
  ScratchDir dir;
  dir.write("one/src/lib.rs", "pub use crate::a::Same;\n");
  dir.write("two/src/lib.rs", "pub use crate::b::Same;\n");
  dir.write("two/src/target/x.rs", "pub use crate::hidden::H;\n");
  dir.write("none/README", "");
  module_pass::Pass pass(module_pass::Scope::of(dir.path(), {}));
  const ReExportTables tables = build_workspace_re_export_map(
      {{"shared", dir / "one"}, {"shared", dir / "two"}, {"none", dir / "none"}}, {}, pass);
  EXPECT_EQ(entry(tables.workspace_re_exports, "shared::lib", "Same"), "shared::b");
  // The file lies in a directory named target, which the default configuration leaves out of the
  // walk even below src.
  EXPECT_EQ(entry(tables.workspace_re_exports, "shared::x", "H"), "(none)");
}

}  // namespace
}  // namespace vireloom::scanner::rust
