#include "scanner/javascript/entry_points.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vireloom::scanner::javascript {
namespace {

using Targets = std::vector<std::string>;

struct TargetCase {
  std::string_view manifest_value;  // the "exports" or "imports" value
  std::string_view key;
  Targets targets;
};

TEST(EntryPoints, ExportTargets) {
  const TargetCase cases[] = {
      // a string, an array and a conditions object all stand for "."
      {R"("./src/index.js")", ".", {"./src/index.js"}},
      {R"("./src/index.js")", "./sub", {}},
      {R"(["./a.js", "./b.js"])", ".", {"./a.js", "./b.js"}},
      {R"({"default": "./d.js", "types": "./t.d.ts", "import": "./i.js"})", ".",
       {"./i.js", "./d.js"}},
      // conditions in the fixed order, whatever the keys' order; nested ones
      // and arrays inside them in theirs
      {R"({".": {"node": "./n.js", "require": {"default": "./r.js"}, "import": ["./i.js", null]}})",
       ".", {"./i.js", "./r.js", "./n.js"}},
      // an exact key before any pattern; then the pattern with the longest
      // text before its "*", the match put in for every "*" of the target
      {R"({"./*": "./src/*.js", "./internal/*": "./src/internal/*/*.js", "./internal/x": "./x.js"})",
       "./internal/x", {"./x.js"}},
      {R"({"./*": "./src/*.js", "./internal/*": "./src/internal/*/*.js"})", "./internal/a/b",
       {"./src/internal/a/b/a/b.js"}},
      {R"({"./*": "./src/*.js", "./internal/*": "./lib/*.js"})", "./utils", {"./src/utils.js"}},
      {R"({"./*.js": "./src/*.ts"})", "./a/b.js", {"./src/a/b.ts"}},
      // a pattern with two stars is no pattern; null closes a path off
      {R"({"./*/*": "./src/x.js"})", "./a/b", {}},
      {R"({"./hidden": null})", "./hidden", {}},
      {R"({".": "./index.js"})", "./missing", {}},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(std::string(c.manifest_value) + " " + std::string(c.key));
    EXPECT_EQ(export_targets(nlohmann::json::parse(c.manifest_value), c.key), c.targets);
  }
}

TEST(EntryPoints, ImportTargets) {
  const nlohmann::json imports = nlohmann::json::parse(R"({
    "#builders": "./src/builders.js",
    "#phases/*": "./src/phases/*.js",
    "#phases/extra/*": "./src/extra/*.js",
    "#dep": {"node": "dep-node", "default": "./src/dep.js"}
  })");
  EXPECT_EQ(import_targets(imports, "#builders"), Targets{"./src/builders.js"});
  EXPECT_EQ(import_targets(imports, "#phases/parse"), Targets{"./src/phases/parse.js"});
  EXPECT_EQ(import_targets(imports, "#phases/extra/x"), Targets{"./src/extra/x.js"});
  EXPECT_EQ(import_targets(imports, "#dep"), (Targets{"dep-node", "./src/dep.js"}));
  EXPECT_EQ(import_targets(imports, "#other"), Targets{});
  EXPECT_EQ(import_targets(nlohmann::json(), "#builders"), Targets{});
  EXPECT_EQ(import_targets(nlohmann::json::parse(R"("./x.js")"), "#builders"), Targets{});
}

TEST(EntryPoints, ReadFromTheManifest) {
  const EntryPoints named = entry_points_of(nlohmann::json::parse(
      R"({"name": "lib", "main": "lib/index.js", "exports": "./src/index.js"})"));
  EXPECT_FALSE(named.named_by_folder);
  EXPECT_EQ(named.main, "lib/index.js");
  EXPECT_EQ(named.exports, "./src/index.js");
  EXPECT_TRUE(named.imports.is_null());

  // A manifest that only marks a module type is named by its folder.
  const EntryPoints marker = entry_points_of(nlohmann::json::parse(R"({"type": "commonjs"})"));
  EXPECT_TRUE(marker.named_by_folder);
  EXPECT_EQ(marker.main, std::nullopt);
  EXPECT_TRUE(entry_points_of(nlohmann::json::parse(R"({"name": 3, "main": 4})")).named_by_folder);
  EXPECT_EQ(entry_points_of(nlohmann::json::parse(R"({"name": 3, "main": 4})")).main, std::nullopt);
}

}  // namespace
}  // namespace vireloom::scanner::javascript
