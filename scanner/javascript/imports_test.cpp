/*
 * Tests how an import specifier becomes a package, a module path and an item, and which references
 * a whole text yields, in which order. The fixtures own the name sets, paths and layout that a
 * ResolutionContext merely refers to, so each fixture has to outlive the contexts made from it.
 * Resolution tests call the parse functions directly, against files on disk, a listed index or a
 * workspace layout. Extraction tests go through `extract`, which runs the whole extractor and
 * flattens each reference to "package|module path|item@file:line|text", with "-" for no module
 * path. One test takes its expectations from tree-sitter queries instead of literals, as a second
 * opinion on what is found and in which order.
 */
#include "scanner/javascript/imports.h"

#include <gtest/gtest.h>

#include "scanner/performance/directory_index.h"
#include "scanner/javascript/test_support.h"
#include "scanner/performance/walk.h"
#include "scanner/tree_sitter.h"

namespace vireloom::scanner::javascript::module_scanner {
namespace {

using testing::describe;
using testing::describe_all;
using testing::fixture;

// The files below `root` matter as much as the two sets: rows that end in "index", keep ".svelte"
// or switch to ".cts" depend on which files exist there.
struct ResolutionFixture {
  // The two sets decide different things. "shared/utils/x" gets the module path utils::x because
  // shared is a workspace package. "lodash/fp" gets no module path but the item "fp" because
  // lodash is declared. "undeclared/fp" is in neither set and falls back to "default".
  PackageNameSet workspace{"web", "@acme/ui", "shared"};
  PackageNameSet declared{"lodash", "@acme/ui"};
  std::filesystem::path root = fixture("resolution");

  // The context holds references to this object's sets and root, and views of the two arguments,
  // so neither the fixture nor the argument texts may go away while it is used. The index, layout
  // and package pointers stay null, which leaves the package's own folder on disk as the source of
  // answers.
  ResolutionContext context(std::string_view importing = "web::src::index",
                            std::string_view package_path = "") const {
    // Initialised by position: a field added to or moved within ResolutionContext must be matched
    // here and in the other places that list the values in order.
    return ResolutionContext{importing, "web", workspace, declared, root, package_path};
  }
};

// A row of expected results, shared by the tests that resolve with and without listings.
struct ResolutionCase {
  std::string_view specifier;
  std::string_view package;
  // Empty when the package is not in the workspace set, as for "fs". That differs from "index",
  // which is the root module of a workspace package, as for "shared".
  std::optional<std::string_view> module_path;
  std::string_view path_item;  // the item when the import names none
};

// One case per row of the resolution table, plus the variants that matter.
const ResolutionCase kResolutionCases[] = {
    // relative
    {"./utils", "web", "src::utils", "utils"},
    {"./components", "web", "src::components::index", "index"},
    {"./only_cjs", "web", "src::only_cjs", "only_cjs"},
    {"./styles.css", "web", "src::styles.css", "styles.css"},
    {"../../../x.js", "web", "x", "x"},
    {"./a.svelte.ts", "web", "src::a", "a"},
    // a runes module beside its component keeps ".svelte"; a lone one does not
    {"./pair/counter.svelte.js", "web", "src::pair::counter.svelte", "counter.svelte"},
    {"./pair/counter.svelte.ts", "web", "src::pair::counter.svelte", "counter.svelte"},
    {"./pair/counter.svelte", "web", "src::pair::counter", "counter"},
    {"./lone/store.svelte.js", "web", "src::lone::store", "store"},
    {"./pair/missing.svelte.js", "web", "src::pair::missing", "missing"},
    // ".cjs" names the TypeScript source when only that is there
    {"./cts/x.cjs", "web", "src::cts::x.cts", "x.cts"},
    {"./cts/both.cjs", "web", "src::cts::both.cjs", "both.cjs"},
    {"./cts/none.cjs", "web", "src::cts::none.cjs", "none.cjs"},
    {"./cts/x.cts", "web", "src::cts::x.cts", "x.cts"},
    // $lib
    {"$lib", "web", "lib::index", "default"},
    {"$lib/stores", "web", "lib::stores::index", "index"},
    {"$lib/stores/user.ts", "web", "lib::stores::user::index", "index"},
    {"$lib/stores/cart.ts", "web", "lib::stores::cart", "cart"},
    {"$lib/widget.svelte.js", "web", "lib::widget.svelte", "widget.svelte"},
    // ~/ and @/
    {"~/src/components", "web", "src::components::index", "index"},
    {"@/utils/date.ts", "web", "utils::date", "date"},
    {"@/lib/widget.svelte.ts", "web", "lib::widget.svelte", "widget.svelte"},
    {"~/cts/x.cjs", "web", "cts::x.cts", "x.cts"},
    // scoped
    {"@acme", "@acme", std::nullopt, "default"},
    {"@acme/ui", "@acme/ui", "index", "default"},
    {"@acme/ui/button", "@acme/ui", "button", "button"},
    {"@acme/ui/forms/input.js", "@acme/ui", "forms::input", "input"},
    {"@other/pkg", "@other/pkg", std::nullopt, "default"},
    {"@other/pkg/sub/x", "@other/pkg", std::nullopt, "sub/x"},
    // bare with a path
    {"shared/utils/x", "shared", "utils::x", "x"},
    {"lodash/fp", "lodash", std::nullopt, "fp"},
    {"undeclared/fp", "undeclared", std::nullopt, "default"},
    // bare
    {"shared", "shared", "index", "default"},
    {"fs", "fs", std::nullopt, "default"},
    {"node:fs", "node:fs", std::nullopt, "default"},
    {"", "", std::nullopt, "default"},
};

// Resolves each row twice, once without an item and once with "Named". Package and module path
// must agree between the two, so that stating a name changes the item and nothing else.
TEST(SpecifierResolution, EveryRowOfTheTable) {
  ResolutionFixture f;
  const ResolutionContext context = f.context();
  Warnings warnings;
  for (const ResolutionCase& c : kResolutionCases) {
    SCOPED_TRACE(std::string(c.specifier));
    DependencyReference path_reference = parse_import_path(c.specifier, context, warnings);
    EXPECT_EQ(path_reference.package, c.package);
    EXPECT_EQ(path_reference.module_path, c.module_path
                                              ? std::optional<std::string>(*c.module_path)
                                              : std::nullopt);
    EXPECT_EQ(path_reference.item, c.path_item);
    // Resolving a specifier involves no text, so there is no place to record. References that come
    // out of the extractor do carry a location.
    EXPECT_FALSE(path_reference.location.has_value());

    DependencyReference named = parse_import_with_item(c.specifier, "Named", context, warnings);
    EXPECT_EQ(named.package, c.package);
    EXPECT_EQ(named.module_path, path_reference.module_path);
    EXPECT_EQ(named.item, "Named");
  }
  // `warnings` is shared by all rows, so this one check shows that none of them logs anything,
  // including "../../../x.js", whose climb is stopped at the package root without a message.
  EXPECT_EQ(warnings, Warnings{});
}

// Lists `directory` and every directory below it into `index`.
void list_all(const DirectoryIndex& index, const std::filesystem::path& directory) {
  // This reference stays in use while the recursion lists further directories, so the index has to
  // keep earlier results in place as it grows.
  const DirectoryIndex::Result& listing = index.listing(directory);
  // A failed ASSERT returns from this call alone; the callers carry on with whatever has been
  // listed by then.
  ASSERT_TRUE(listing.has_value()) << directory;
  for (const DirectoryIndex::Entry& entry : listing->entries) {
    // Links to directories are not descended into. A link that points back up the tree therefore
    // cannot make the recursion endless, and what lies behind a link stays unlisted.
    if (entry.type == walk::EntryType::Directory && !entry.is_symlink) {
      list_all(index, directory / entry.name);
    }
  }
}

// Runs the table against an index with nothing listed and one with the whole tree listed. The
// answers must not depend on how much happens to have been listed before a probe.
TEST(SpecifierResolution, ListingsGiveTheAnswersOfTheFileSystem) {
  ResolutionFixture f;
  const DirectoryIndex unlisted;
  const DirectoryIndex listed;
  list_all(listed, f.root);
  for (const DirectoryIndex* index : {&unlisted, &listed}) {
    ResolutionContext context = f.context();
    context.directory_index = index;
    Warnings warnings;
    for (const ResolutionCase& c : kResolutionCases) {
      SCOPED_TRACE(std::string(c.specifier));
      const DependencyReference reference = parse_import_path(c.specifier, context, warnings);
      EXPECT_EQ(reference.module_path, c.module_path
                                           ? std::optional<std::string>(*c.module_path)
                                           : std::nullopt);
      EXPECT_EQ(reference.item, c.path_item);
    }
  }
}

// Builds a tree with links and an oddly named directory, lists it, then changes it on disk to tell
// answers from the listings apart from answers of the file system.
TEST(SpecifierResolution, ListedDirectoriesAnswerWithoutTheFileSystem) {
  testing::ScratchDir scratch;
  scratch.write("src/components/index.ts", "");
  scratch.write("src/real/index.js", "");
  scratch.write("src/aliased/other.ts", "");
  scratch.write("src/plain/main.ts", "");
  // Writing a file below it makes "index.ts" a directory, so a probe that compares names without
  // looking at the entry's type would wrongly report src::odd::index.
  scratch.write("src/odd/index.ts/x.ts", "");
  // `list_all` does not enter this link, so the listings alone do not say what is behind "linked";
  // the expected src::linked::index still has to come out.
  std::filesystem::create_directory_symlink(scratch / "src/real", scratch / "src/linked");
  // A link to a file: its own name "index.ts" counts as the index file, although the file it leads
  // to has another suffix.
  std::filesystem::create_symlink(scratch / "src/real/index.js", scratch / "src/aliased/index.ts");
  ResolutionFixture f;
  f.root = scratch.path();
  const DirectoryIndex index;
  // The listing has to be complete before the removal below, because that step relies on
  // "src/components" having been listed while its index file was still there.
  list_all(index, scratch.path());
  ResolutionContext context = f.context();
  context.directory_index = &index;
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"./components", "src::components::index"},
      // Links are followed, as the file system follows them.
      {"./linked", "src::linked::index"},
      {"./aliased", "src::aliased::index"},
      {"./plain", "src::plain"},
      // A directory named like an index file is no index file.
      {"./odd", "src::odd"},
      {"./components/index.ts", "src::components::index"},
      {"./missing", "src::missing"},
  };
  Warnings warnings;
  for (auto [specifier, expected] : cases) {
    EXPECT_EQ(parse_import_path(specifier, context, warnings).module_path, std::string(expected))
        << specifier;
  }
  // The listings answer for the tree as it was listed: an index file removed
  // afterwards is still found, so no probe went to the file system.
  std::filesystem::remove(scratch / "src/components/index.ts");
  // The file is gone from disk by now, so the "::index" ending can come from nothing but the
  // listing.
  EXPECT_EQ(parse_import_path("./components", context, warnings).module_path,
            std::string("src::components::index"));
  // The counterpart: without an index the same call asks the file system, sees an empty folder and
  // gives the plain src::components. This proves that the removal took effect and that the
  // previous answer was a listed one.
  context.directory_index = nullptr;
  EXPECT_EQ(parse_import_path("./components", context, warnings).module_path,
            std::string("src::components"));
  EXPECT_EQ(warnings, Warnings{});
}

// Covers specifiers that would lead a probe above the scanned root. The module path is still
// returned, but without a search for an index file, and a warning is recorded.
TEST(SpecifierResolution, IndexProbesNeverLeaveTheScannedRoot) {
  ResolutionFixture f;
  Warnings warnings;
  // The package sits one level below the scanned root: one ".." above the
  // package root is still inside, two are not.
  const ResolutionContext nested = f.context("web::src::index", "web");
  // The package sits at depth 1, "lib" makes it 2 and ".." brings it back to 1, so the probe is
  // allowed and finds the index of src/components. The module path keeps the ".." segment as
  // written.
  EXPECT_EQ(describe(parse_import_path("$lib/../src/components", nested, warnings)),
            "web|lib::..::src::components::index|index");
  // Depth 1 for the package, 2 with "lib", then three steps up end at -1, above the scanned root.
  // The path comes back without a probe.
  EXPECT_EQ(describe(parse_import_path("$lib/../../../etc", nested, warnings)),
            "web|lib::..::..::..::etc|etc");
  // What follows "~/" is "/etc/passwd", an absolute path. Joining an absolute path to the package
  // root with std::filesystem would drop the root altogether, so this has to be refused although
  // it holds no "..". The empty first segment shows up as the leading "::".
  EXPECT_EQ(describe(parse_import_path("~//etc/passwd", nested, warnings)),
            "web|::etc::passwd|passwd");
  // "." steps go nowhere, and a package path that steps back is counted as
  // the depth it reaches.
  EXPECT_EQ(describe(parse_import_path("~/./../etc", f.context(), warnings)), "web|.::..::etc|etc");
  // "x/../web" reaches depth 1, as "web" does. Counting its names without the step back would
  // start at 2, and the three steps up after "lib" would then seem to end inside the root.
  const ResolutionContext winding = f.context("web::src::index", "x/../web");
  EXPECT_EQ(describe(parse_import_path("$lib/../../../etc", winding, warnings)),
            "web|lib::..::..::..::etc|etc");
  // Four warnings for five calls, since the first one stayed inside. The first and the last are
  // the same text and both are kept: warnings are not merged, and they come in call order.
  EXPECT_EQ(warnings,
            (Warnings{"Not resolving import path lib::..::..::..::etc of web::src::index: it "
                      "leads outside the scanned root",
                      "Not resolving import path ::etc::passwd of web::src::index: it leads "
                      "outside the scanned root",
                      "Not resolving import path .::..::etc of web::src::index: it leads outside "
                      "the scanned root",
                      "Not resolving import path lib::..::..::..::etc of web::src::index: it "
                      "leads outside the scanned root"}));
}

// A workspace of three packages, their files as the scan lists them.
struct LayoutFixture {
  // Declared first because `web_root` is built from it, and members are initialised in the order
  // of their declaration.
  testing::ScratchDir scratch;
  PackageNameSet workspace{"web", "core", "tools"};
  PackageNameSet declared;
  WorkspaceLayout layout;
  // Kept as a member because the context stores a reference to the package root; a path built
  // inside `context()` would be gone once that function returned.
  std::filesystem::path web_root = scratch / "apps/web";

  LayoutFixture() {
    const std::vector<std::string> files = {
        "apps/web/src/index.ts", "apps/web/src/util.ts", "packages/core/src/a.ts",
        "packages/core/src/lib/index.ts", "packages/core/types.d.ts", "packages/core/tools/x.ts",
        "packages/core/tools/package.json", "scripts/run.ts"};
    // The files are written empty, package.json included. Entry points are therefore not read from
    // disk here but handed to the layout below.
    for (const std::string& file : files) scratch.write(file, "");
    // core's "main" names a source without its extension, tools' built output.
    EntryPoints core;
    // Matches the source src/a.ts once an extension is supplied, so an import of core's folder
    // gives src::a and not index.
    core.main = "./src/a";
    EntryPoints tools;
    // No listed file has this path, so an import of tools' folder falls back to the module
    // "index".
    tools.main = "dist/index.js";
    // The order is relied on: `context()` takes entry 0 as web, and the test for nested packages
    // takes entry 1 as core.
    layout = WorkspaceLayout({{"web", "apps/web", scratch / "apps/web", {}},
                              {"core", "packages/core", scratch / "packages/core", core},
                              {"tools", "packages/core/tools", scratch / "packages/core/tools", tools}});
    // Sources are added after the assignment above, which replaces the whole layout and would
    // discard any added earlier. The ".ts" filter keeps package.json out of them.
    for (const std::string& file : files) {
      if (file.ends_with(".ts")) layout.add_source(file);
    }
  }

  // Points into this object's layout and its package list, so the fixture must not be moved, nor
  // its layout replaced, while the context is in use.
  ResolutionContext context() const {
    return ResolutionContext{"web::src::index", "web",   workspace, declared,
                             web_root,  "apps/web", nullptr, &layout,
                             &layout.packages()[0]};
  }
};

// The importing file sits in apps/web/src, so three steps up reach the scanned root and
// "packages/core/src/a.js" goes on from there into core. The ".js" in the specifier finds the
// source a.ts. A target that no package folder holds stays with web, its climb stopped at the
// package root.
TEST(SpecifierResolution, RelativePathsOutOfThePackageGoToThePackageHoldingTheTarget) {
  LayoutFixture f;
  const ResolutionContext context = f.context();
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"./util", "web|src::util|util"},
      {"../../../packages/core/src/a.js", "core|src::a|a"},
      {"../../../packages/core/src/lib", "core|src::lib::index|index"},
      // a package's folder is the module its "main" names, else its index
      {"../../../packages/core", "core|src::a|a"},
      {"../../../packages/core/tools/", "tools|index|index"},
      {"../../../packages/core/types", "core|types.d|types.d"},
      // the deepest package folder holds it
      {"../../../packages/core/tools/x", "tools|x|x"},
      // out and back in
      {"../../web/src/util", "web|src::util|util"},
      // in no package's folder, or above the scanned root: the package root
      // stops the climb, as ever
      {"../../../scripts/run", "web|scripts::run|run"},
      {"../../../../../etc/x", "web|etc::x|x"},
      {"..", "web|index|index"},
  };
  Warnings warnings;
  for (auto [specifier, expected] : cases) {
    EXPECT_EQ(describe(parse_import_path(specifier, context, warnings)), expected) << specifier;
  }
  // Unlike the index probes that are refused with a message, a relative climb that is stopped at
  // the package root is silent, even for "../../../../../etc/x".
  EXPECT_EQ(warnings, Warnings{});
}

TEST(SpecifierResolution, RelativePathsIntoANestedPackageGoToThatPackage) {
  // core's folder holds tools': a path into it names tools without leaving
  // core, while core's own files stay core's.
  LayoutFixture f;
  // `package_root` is bound to a temporary path here. Its life is extended to that of `context`
  // because a named aggregate is initialised with braces; the same expression in a function that
  // returns the context would leave a dangling reference.
  const ResolutionContext context{"core::src::a",      "core",  f.workspace,
                                  f.declared,          f.scratch / "packages/core",
                                  "packages/core",     nullptr, &f.layout,
                                  &f.layout.packages()[1]};
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"../tools/x", "tools|x|x"},
      {"../tools", "tools|index|index"},
      {"./lib", "core|src::lib::index|index"},
      {"../types", "core|types.d|types.d"},
  };
  Warnings warnings;
  for (auto [specifier, expected] : cases) {
    EXPECT_EQ(describe(parse_import_path(specifier, context, warnings)), expected) << specifier;
  }
  EXPECT_EQ(warnings, Warnings{});
}

// ".svelte.ts" has to be tried before ".ts", or "a.svelte.ts" would give "a.svelte". Only one
// suffix goes, so "x.ts.js" keeps its ".ts" and "a.d.ts" its ".d"; ".cjs" and ".css" are not among
// the suffixes removed.
TEST(PathHelpers, StripJsExtensionsRemovesOneSuffix) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a.svelte.ts", "a"}, {"a.d.ts", "a.d"},   {"a.css", "a.css"}, {"a.cjs", "a.cjs"},
      {"App.vue", "App"},   {"x.mts", "x"},      {"x.ts.js", "x.ts"}, {"Button.svelte", "Button"},
  };
  for (auto [name, expected] : cases) EXPECT_EQ(strip_js_extensions(name), expected) << name;
}

TEST(PathHelpers, NormalizeRelativePath) {
  // The package name and the file's own segment are dropped from the importing path, leaving
  // src::routes. ".." takes that to src, and "lib/util" without its suffix completes
  // src::lib::util.
  EXPECT_EQ(normalize_relative_path("../lib/util.ts", "web::src::routes::+page"), "src::lib::util");
  EXPECT_EQ(normalize_relative_path("./x", "web::index"), "x");
  // Empty segments and "." add nothing, so a doubled slash does not produce an empty module name.
  EXPECT_EQ(normalize_relative_path("./a//./b", "web::src::index"), "src::a::b");
  // The directory is src::a: two of the four ".." empty it and the other two have no effect.
  EXPECT_EQ(normalize_relative_path("../../../../y", "web::src::a::index"), "y");
  EXPECT_EQ(normalize_sveltekit_lib_path("stores/user.ts"), "lib::stores::user");
  EXPECT_EQ(extract_item_from_path("a::b::c"), "c");
  EXPECT_EQ(extract_item_from_path("abc"), "abc");
  // A trailing "::" gives an empty item, not the segment before it.
  EXPECT_EQ(extract_item_from_path("a::"), "");
}

TEST(PathHelpers, SplitLines) {
  // The blank line between "b" and "c" is kept as an empty view. Dropping it would shift the
  // numbers of the lines after it.
  EXPECT_EQ(split_lines("a\r\nb\n\nc"), (std::vector<std::string_view>{"a", "b", "", "c"}));
  EXPECT_EQ(split_lines("a\n"), (std::vector<std::string_view>{"a"}));
  EXPECT_TRUE(split_lines("").empty());
}

// The references of `source`; a text with syntax errors gives what its tree
// holds, and no line for the log.
std::vector<std::string> extract(std::string_view source, Dialect dialect = Dialect::JavaScript,
                                 std::uint64_t line_offset = 0) {
  // Local to the call, which is enough: the context is used during the extraction alone, and what
  // is returned are strings made by `describe_all`.
  ResolutionFixture f;
  Warnings warnings;
  std::vector<std::string> found = describe_all(extract_imports_from_js_content(
      source, dialect, f.context(), LocationContext{"src/index.ts", line_offset}, warnings));
  // Also part of each test that calls this helper: a text that cannot be parsed, or that exceeds
  // the parse budget, would leave a warning and fail here instead of passing as "no imports".
  EXPECT_EQ(warnings, Warnings{}) << source;
  return found;
}

TEST(ImportExtraction, DefaultAndNamedImportsShareTheStatement) {
  const std::string_view statement =
      "import React, { useState, useEffect as useFx } from 'react'";
  const std::string text = std::string(statement) + ";\nconst x = 1;\n";
  const std::string where = fmt::format("@src/index.ts:1|{};", statement);
  // One statement gives one reference per name, all with the same line and text. "useEffect as
  // useFx" is recorded as useEffect, the name that react exports.
  EXPECT_EQ(extract(text), (std::vector<std::string>{"react|-|default" + where,
                                                     "react|-|useState" + where,
                                                     "react|-|useEffect" + where}));
}

TEST(ImportExtraction, NamespaceSideEffectAndMultiLineStatements) {
  const std::string_view text =
      "import * as utils from './utils';\n"
      "import './styles.css';\n"
      "import {\n"
      "  a,\n"
      "  b,\n"
      "} from \"lodash/fp\";\n";
  // Imports without a name take the item from the specifier, hence "utils" and "styles.css". In
  // the last statement the names win over the "fp" of the specifier. A statement over several
  // lines is placed at its first line and keeps its line breaks.
  EXPECT_EQ(extract(text),
            (std::vector<std::string>{
                "web|src::utils|utils@src/index.ts:1|import * as utils from './utils';",
                "web|src::styles.css|styles.css@src/index.ts:2|import './styles.css';",
                "lodash|-|a@src/index.ts:3|import {\n  a,\n  b,\n} from \"lodash/fp\";",
                "lodash|-|b@src/index.ts:3|import {\n  a,\n  b,\n} from \"lodash/fp\";"}));
}

TEST(ImportExtraction, LineOffsetMovesLinesNotStatements) {
  EXPECT_EQ(extract("\nimport x from 'fs';\n", Dialect::JavaScript, 10),
            (std::vector<std::string>{"fs|-|default@src/index.ts:12|import x from 'fs';"}));
}

TEST(ImportExtraction, StaticThenDynamicThenGlobImports) {
  const std::string_view text =
      "const v = import.meta.glob('./components/**/*.vue');\n"
      "const m = await import('./pages/' + name);\n"
      "  import('./a.js');\n"
      "import.meta.glob('./*.ts'); import.meta.glob('../*.ts'); import.meta.glob('*.ts');\n"
      "import.meta.globEager('./a/*.ts');\n"
      "import z from 'zod';\n";
  EXPECT_EQ(extract(text),
            (std::vector<std::string>{
                "zod|-|default@src/index.ts:6|import z from 'zod';",
                "web|src::a|a@src/index.ts:3|  import('./a.js');",
                "web|src::components::index|index@src/index.ts:1|const v = "
                "import.meta.glob('./components/**/*.vue');"}));
}

TEST(ImportExtraction, LargeTextsFindImportsAnywhereInTheTree) {
  // Large enough for the passes to run side by side and for the query scope
  // to skip most of the tree; the imports sit deep inside it.
  std::string text = "import a from 'a';\n";
  // The number of lines written so far, so the next line appended is `line` + 1. The expected
  // positions below are all derived from it.
  std::uint64_t line = 1;
  // Names repeat between the two calls, which does not matter here: a duplicate `const` is not a
  // syntax error to the parser.
  auto filler = [&](int count) {
    for (int i = 0; i < count; ++i, ++line) text += fmt::format("const value_{} = {};\n", i, i);
  };
  filler(10000);
  text += "export function load() {\n  if (ready) {\n";
  text += "    const lazy = import /* later */ ('./lazy');\n";
  text += "    const parts = import.meta.glob('./parts/*.ts');\n  }\n}\n";
  // 10001 lines precede the function. Its header and the `if` take two, so the lazy import is on
  // 10004 and the glob call on 10005. The block has six lines, which is what is added next.
  const std::uint64_t lazy_line = line + 3;
  line += 6;
  filler(10000);
  text += "declare module 'ambient' {\n  import b from 'b';\n}\n";
  const std::uint64_t ambient_line = line + 2;
  // Guards the premise of the test: with shorter filler it would still pass, but no longer
  // exercise a large text.
  ASSERT_GT(text.size(), 256u * 1024);
  EXPECT_EQ(extract(text, Dialect::TypeScript),
            (std::vector<std::string>{
                "a|-|default@src/index.ts:1|import a from 'a';",
                fmt::format("b|-|default@src/index.ts:{}|  import b from 'b';", ambient_line),
                fmt::format("web|src::lazy|lazy@src/index.ts:{}|    const lazy = import /* later "
                            "*/ ('./lazy');",
                            lazy_line),
                fmt::format("web|src::parts|parts@src/index.ts:{}|    const parts = "
                            "import.meta.glob('./parts/*.ts');",
                            lazy_line + 1)}));
}

TEST(ImportExtraction, DeeplyNestedTextIsReadWithoutExhaustingTheStack) {
  auto nested = [](std::size_t depth) {
    return "const x = " + std::string(depth, '[') + "import('./deep')" + std::string(depth, ']') +
           ";\nimport a from 'a';\n";
  };
  const std::vector<std::string> found = extract(nested(20000));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], "a|-|default@src/index.ts:2|import a from 'a';");
  // Compared by prefix and cut in the failure message because the quoted text is the whole first
  // line, more than 40000 characters long.
  EXPECT_TRUE(found[1].starts_with("web|src::deep|deep@src/index.ts:1|")) << found[1].substr(0, 80);
  // Far deeper than any stack would take frame by frame: the walk keeps its
  // path on the heap and still reaches the innermost call.
  const std::vector<std::string> deeper = extract(nested(200000));
  ASSERT_EQ(deeper.size(), 2u);
  EXPECT_EQ(deeper[0], "a|-|default@src/index.ts:2|import a from 'a';");
  EXPECT_TRUE(deeper[1].starts_with("web|src::deep|deep@src/index.ts:1|")) << deeper[1].substr(0, 80);
}

// What the queries below find in a text: for each import statement and
// re-export, each string that is the one argument of a `require(...)` call,
// each string argument of an `import(...)` call and each pattern first among
// the arguments of `import.meta.glob`, the start of its reference's
// description, statements first, glob imports last.
std::vector<std::string> expected_by_queries(std::string_view source, Dialect dialect) {
  // Has to agree with the grammar the extractor picks for the dialect, or the two sides would be
  // compared on different trees.
  const ts::Grammar grammar = dialect == Dialect::JavaScript ? ts::Grammar::JavaScript
                              : dialect == Dialect::TypeScript ? ts::Grammar::TypeScript
                                                               : ts::Grammar::Tsx;
  const TSLanguage* language = ts::grammar(grammar);
  // One query with two alternatives, so that imports and re-exports arrive mixed in document
  // order. Two separate queries would give two groups, which is not the order the extractor
  // promises.
  const ts::Query statements = ts::Query::compile_or_abort(
      language, "[(import_statement) (export_statement source: (string) @from)] @stmt",
      "valid statement query");
  // The anchors on both sides of the string demand that it is the sole argument, so `require('h',
  // 'i')` does not match. Any identifier fits as callee; its name is checked later.
  const ts::Query required = ts::Query::compile_or_abort(
      language, "(call_expression function: (identifier) @callee arguments: (arguments . (string) @source .))",
      "valid require query");
  // Without anchors each string argument is a match of its own: `import('a', 'b')` gives two
  // references.
  const ts::Query dynamic = ts::Query::compile_or_abort(
      language, "(call_expression function: (import) arguments: (arguments (string) @source))",
      "valid dynamic query");
  const ts::Query glob = ts::Query::compile_or_abort(
      language,
      "(call_expression function: (member_expression) @func arguments: (arguments . (string) "
      "@source))",
      "valid glob query");
  auto tree = ts::parse(grammar, source);
  EXPECT_TRUE(tree.has_value());
  ResolutionFixture f;
  // Uses the same resolver as the extractor, so the comparison tests which imports are found,
  // where and in which order, not how they are resolved. The result stops at the "|" before the
  // quoted text, and tree-sitter rows count from 0, hence the + 1.
  auto described = [&](std::string_view specifier, const ts::Capture& capture) {
    std::string quoted(specifier);
    std::erase(quoted, '\'');
    std::erase(quoted, '"');
    Warnings warnings;
    return fmt::format("{}@src/index.ts:{}|",
                       describe(parse_import_path(quoted, f.context(), warnings)),
                       capture.start.row + 1);
  };
  std::vector<std::string> out;
  // An import counts by the string among its children (one that the parser
  // left without it names nothing), or that of its `= require(...)` clause; a
  // re-export by the string after "from".
  for (const ts::Match& match : ts::run_query(statements, tree->root(), source)) {
    const ts::Capture* statement = match.find("stmt");
    // For a re-export the query has already captured the string after "from", so the search
    // through the children is skipped.
    if (const ts::Capture* from = match.find("from")) {
      out.push_back(described(from->text, *statement));
      continue;
    }
    for (std::uint32_t i = 0; i < ts_node_child_count(statement->node); ++i) {
      TSNode child = ts_node_child(statement->node, i);
      // In `import x = require('alias')` the string sits one level deeper, inside this clause.
      // Stepping into its "source" field, whose name has the 6 characters passed here, lets the
      // check below serve both forms.
      if (std::string_view(ts_node_type(child)) == "import_require_clause") {
        child = ts_node_child_by_field_name(child, "source", 6);
      }
      if (std::string_view(ts_node_type(child)) == "string") {
        out.push_back(described(ts::node_text(child, source), *statement));
      }
    }
  }
  for (const ts::Match& match : ts::run_query(required, tree->root(), source)) {
    const ts::Capture* callee = match.find("callee");
    const ts::Capture* argument = match.find("source");
    // The position is that of the string, not of the call, which makes a difference when the
    // argument is on a later line than `require`.
    if (callee->text == "require") out.push_back(described(argument->text, *argument));
  }
  for (const ts::Capture& capture : ts::captures_named(dynamic, tree->root(), source, "source")) {
    out.push_back(described(capture.text, capture));
  }
  // The glob patterns here all name a directory: the part before the last "/".
  for (const ts::Match& match : ts::run_query(glob, tree->root(), source)) {
    const ts::Capture* callee = match.find("func");
    const ts::Capture* pattern = match.find("source");
    // The query accepts any member expression, so the callee is compared by its exact text.
    // `import.meta .glob`, `import.meta.globEager` and `a.import.meta.glob` are all left out by
    // this.
    if (callee == nullptr || pattern == nullptr || callee->text != "import.meta.glob") continue;
    out.push_back(described(pattern->text.substr(0, pattern->text.rfind('/')), *pattern));
  }
  return out;
}

TEST(ImportExtraction, FindsWhatTheImportQueriesMatchInTheSameOrder) {
  // Every static import here names no item, so that each statement gives one
  // reference.
  const std::string_view cases[] = {
      "import('a', 'b');\nimport * as c from 'c';\n",
      "import('a', import('b'), 'c', import('d', 'e'));\n",
      "const m = import(/* chunk */ 'a' /* after */);\nimport(\n  'b'\n);\n",
      "import(`t`); import(x); import('a' + b); foo.import('f'); import.meta.url;\n",
      "function f() {\n  if (x) { return import('deep'); }\n}\nimport 'side';\n",
      "}}} import('broken') ((( import 'after-error';\nimport(('paren'));\n",
      "import('g');\nimport x = require('alias');\nexport * from 'z';\nimport 'last'",
      "class A { async m() { await import('m'); } }\nimport('once', ...rest, 'twice');\n",
      "import.meta.glob('./a/*.ts', import.meta.glob('./b/*.ts'));\nimport 'c';\n",
      "import.meta.glob(/* c */ './a/*.ts');\nimport.meta.glob(x, './b/*.ts');\n"
      "import.meta.glob(('./p/*'));\nimport.meta .glob('./q/*');\nimport.meta.globEager('./r/*');\n"
      "import.meta.glob?.('./s/*'); a.import.meta.glob('./t/*'); import('d');\n",
      "export * from 'a';\nexport const b = 1;\nexport default 'c';\nexport {} from 'd';\n"
      "import 'e';\nexport * as f from './f';\nexport function g() { return require('h'); }\n",
      "const a = require('a');\nrequire.resolve('b'); require('c' + d); require(`e`);\n"
      "module.exports = { f: require('./f'), g: () => require('g') };\nrequire('h', 'i');\n"
      "import('j'); const k = require(require('k'));\n",
  };
  // Each text is read in all three dialects, even where its syntax is foreign to one of them. The
  // queries run on that dialect's tree, so the expectation follows whatever the parser made of it.
  for (Dialect dialect : {Dialect::JavaScript, Dialect::TypeScript, Dialect::Tsx}) {
    for (std::string_view source : cases) {
      SCOPED_TRACE(fmt::format("dialect {} {}", static_cast<int>(dialect), source));
      const std::vector<std::string> expected = expected_by_queries(source, dialect);
      const std::vector<std::string> found = extract(source, dialect);
      // Stops the test on a mismatch, because the loop below indexes both lists by the same
      // position.
      ASSERT_EQ(found.size(), expected.size());
      for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_TRUE(found[i].starts_with(expected[i])) << found[i] << " vs " << expected[i];
      }
    }
  }
}

// A text with its complete expected output, compared in full and in order; an empty list states
// that nothing may be found.
struct ReferenceCase {
  std::string_view source;
  Dialect dialect;
  std::vector<std::string> expected;
};

// The expected strings also pin the item rule: whole-module forms take it from the specifier, "a"
// for './a' and "default" for a bare package, while listed names give one reference each.
TEST(ImportExtraction, ReExportsAndRequireCallsAreReferences) {
  const ReferenceCase cases[] = {
      // Whole modules passed on: the item comes from the specifier, as for a
      // namespace import.
      {"export * from './a';\n", Dialect::JavaScript,
       {"web|src::a|a@src/index.ts:1|export * from './a';"}},
      {"export * as ns from '@acme/ui';\n", Dialect::TypeScript,
       {"@acme/ui|index|default@src/index.ts:1|export * as ns from '@acme/ui';"}},
      {"export {} from 'zod';\n", Dialect::JavaScript,
       {"zod|-|default@src/index.ts:1|export {} from 'zod';"}},
      // Names passed on: one reference each, by the name the module exports
      // (an alias is never used), type-only forms alike.
      {"export {\n  a,\n  b as c,\n  default as D,\n} from 'lodash/fp';\n", Dialect::JavaScript,
       {"lodash|-|a@src/index.ts:1|export {\n  a,\n  b as c,\n  default as D,\n} from 'lodash/fp';",
        "lodash|-|b@src/index.ts:1|export {\n  a,\n  b as c,\n  default as D,\n} from 'lodash/fp';",
        "lodash|-|default@src/index.ts:1|export {\n  a,\n  b as c,\n  default as D,\n} from "
        "'lodash/fp';"}},
      {"export type { Props } from './props';\nexport { type Theme, x } from './theme';\n",
       Dialect::TypeScript,
       {"web|src::props|Props@src/index.ts:1|export type { Props } from './props';",
        "web|src::theme|Theme@src/index.ts:2|export { type Theme, x } from './theme';",
        "web|src::theme|x@src/index.ts:2|export { type Theme, x } from './theme';"}},
      // Exports of the module's own bindings name no module.
      {"export const a = 'x';\nexport default './b';\nexport { c };\nexport = d;\n",
       Dialect::TypeScript,
       {}},
      // `require` of one string, wherever the call stands, with the line that
      // holds the string; other arguments and other callees name nothing.
      {"const a = require('./a');\nfunction f() {\n  return require(\n    /* lazy */ 'fs'\n  );\n}\n"
       "require('./' + b); require(`./c`); require.resolve('./d'); req('./e');\n"
       "require('./f', 'g'); require();\nrequireAll('./h'); loader.require('./i'); exportsOf('./j');\n",
       Dialect::JavaScript,
       {"web|src::a|a@src/index.ts:1|const a = require('./a');",
        "fs|-|default@src/index.ts:4|    /* lazy */ 'fs'"}},
      // TypeScript's import-equals form binds the whole module.
      {"import fs = require('fs');\nimport type T = require('./t');\n", Dialect::TypeScript,
       {"fs|-|default@src/index.ts:1|import fs = require('fs');",
        "web|src::t|t@src/index.ts:2|import type T = require('./t');"}},
      // Statements in document order, then `require` calls, then dynamic
      // imports.
      {"const lazy = import('./lazy');\nconst b = require('./b');\nexport * from './c';\n"
       "import d from './d';\n",
       Dialect::JavaScript,
       {"web|src::c|c@src/index.ts:3|export * from './c';",
        "web|src::d|default@src/index.ts:4|import d from './d';",
        "web|src::b|b@src/index.ts:2|const b = require('./b');",
        "web|src::lazy|lazy@src/index.ts:1|const lazy = import('./lazy');"}},
  };
  for (const ReferenceCase& c : cases) {
    SCOPED_TRACE(std::string(c.source));
    EXPECT_EQ(extract(c.source, c.dialect), c.expected);
  }
}

// Neither TypeScript dialect can stand in for the other, as each loses imports in a text written
// for the other one. The caller therefore has to choose the dialect to suit the file.
TEST(ImportExtraction, EachDialectReadsItsOwnSyntax) {
  // An import after a parenthesised JSX element: the grammar without JSX
  // loses it, the TSX one keeps it.
  const std::string_view jsx =
      "import { Button } from '@acme/ui/button';\n"
      "export const Greeting = () => (<p>hello</p>);\n"
      "import type { Props } from './props';\n";
  const std::vector<std::string> both = {
      "@acme/ui|button|Button@src/index.ts:1|import { Button } from '@acme/ui/button';",
      "web|src::props|Props@src/index.ts:3|import type { Props } from './props';"};
  EXPECT_EQ(extract(jsx, Dialect::Tsx), both);
  EXPECT_EQ(extract(jsx, Dialect::TypeScript), std::vector<std::string>{both.front()});
  // A `<number>` cast: the grammar with JSX takes it for an element that
  // swallows the import after it.
  const std::string_view cast =
      "const size = <number>(window as any).size;\nimport { clamp } from './math';\n";
  const std::vector<std::string> clamp = {
      "web|src::math|clamp@src/index.ts:2|import { clamp } from './math';"};
  EXPECT_EQ(extract(cast, Dialect::TypeScript), clamp);
  EXPECT_TRUE(extract(cast, Dialect::Tsx).empty());
}

TEST(ImportExtraction, TextThatIsNotJavaScriptGivesWhatTheTreeHolds) {
  // The length is given because the text starts with a NUL, at which a conversion from a plain C
  // string would stop and leave an empty text. 3 control characters, 9 for " garbage " and 3
  // braces make 15.
  EXPECT_TRUE(extract(std::string("\x00\x01\x02 garbage {{{", 15)).empty());
  // Pins the import before the stray brackets and nothing else; whether the one after them is
  // recovered is left to the parser.
  EXPECT_EQ(extract("import a from 'a'\n}}}} ((( import b from 'b';\n").front(),
            "a|-|default@src/index.ts:1|import a from 'a'");
}

}  // namespace
}  // namespace vireloom::scanner::javascript::module_scanner
