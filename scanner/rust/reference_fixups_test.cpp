#include "scanner/rust/reference_fixups.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/rust/test_support.h"

namespace vireloom::scanner::rust {
namespace {

using testing::targets;

BuildingBlock module(std::string name, std::vector<BuildingBlock> children = {},
                     std::vector<DependencyReference> references = {}) {
  BuildingBlock block = BuildingBlock::with_path(std::move(name), "", BuildingBlockKind::Module,
                                                 Language::Rust);
  block.children = std::move(children);
  block.dependencies = std::move(references);
  return block;
}

BuildingBlock package(std::string name, std::vector<BuildingBlock> children) {
  BuildingBlock block = BuildingBlock::with_path(std::move(name), "", BuildingBlockKind::Package,
                                                 Language::Rust);
  block.children = std::move(children);
  // Manifest references are never rewritten.
  block.dependencies = {DependencyReference::make("net", std::nullopt, "net")};
  return block;
}

DependencyReference ref(std::string package, std::optional<std::string> module_path,
                        std::string item) {
  return DependencyReference::make(std::move(package), std::move(module_path), std::move(item));
}

// Declarations of one package's library root: its plain `pub` modules.
ModuleDeclarations public_at_root(std::string package, std::unordered_set<std::string> modules) {
  return {{std::move(package), {{"", DeclaredModules{std::move(modules), {}}}}}};
}

// The passes in the order the module scan runs them.
void run_both(std::vector<BuildingBlock>& packages, const ModuleDeclarations& declarations = {}) {
  resolve_module_imports(packages, declarations);
  resolve_paths_through_types(packages);
  fix_mod_rs_module_paths(packages);
}

TEST(ReferenceFixups, BareModulesAndDirectoryModules) {
  std::vector<BuildingBlock> packages = {package(
      "app", {module("lib", {},
                     {ref("app", std::nullopt, "net"), ref("app", "net", "Listener"),
                      ref("app", "net::tcp", "Stream"), ref("app", std::nullopt, "Config"),
                      ref("app", "net::proto", "Frame"), ref("app", "lib::x", "Y"),
                      ref("other", std::nullopt, "net")}),
              module("net", {module("mod"), module("tcp"),
                             module("proto", {module("mod"), module("wire")})}),
              module("solo", {module("mod")}, {}),
              module("user", {}, {ref("app", "solo", "S"), ref("app", std::nullopt, "solo")})})};
  run_both(packages);
  EXPECT_EQ(targets(packages[0].children[0].dependencies),
            (std::vector<std::string>{"app|net::mod|net", "app|net::mod|Listener",
                                      "app|net::tcp|Stream", "app|-|Config",
                                      "app|net::proto::mod|Frame", "app|lib|x",
                                      "other|-|net"}));
  // A directory module with only its "mod" block is not rewritten.
  EXPECT_EQ(targets(packages[0].children[3].dependencies),
            (std::vector<std::string>{"app|solo|S", "app|solo|solo"}));
  EXPECT_EQ(targets(packages[0].dependencies), (std::vector<std::string>{"net|-|net"}));
}

TEST(ReferenceFixups, DashesAndUnderscoresNameTheSamePackage) {
  std::vector<BuildingBlock> packages = {
      package("net-util", {module("lib", {}, {ref("net_util", std::nullopt, "net")}),
                           module("net", {module("mod"), module("tcp")})}),
      package("app", {module("main", {}, {ref("net_util", "net", "Pool"),
                                          ref("net_util", std::nullopt, "net"),
                                          ref("app", std::nullopt, "net")})}),
      package("empty", {})};
  run_both(packages, public_at_root("net_util", {"net"}));
  EXPECT_EQ(targets(packages[0].children[0].dependencies),
            (std::vector<std::string>{"net_util|net::mod|net"}));
  // A bare name promotes in the package it names, not in another one.
  EXPECT_EQ(targets(packages[1].children[0].dependencies),
            (std::vector<std::string>{"net_util|net::mod|Pool", "net_util|net::mod|net", "app|-|net"}));
}

TEST(ReferenceFixups, OtherCratesNameOnlyPublicModulesOfTheRoot) {
  // m's root: `mod command; pub mod net; pub(crate) mod util;`, beside
  // `pub fn command()` and `pub fn util()`.
  const auto m = [] {
    return package("m", {module("lib", {}, {ref("m", std::nullopt, "command")}),
                         module("command"), module("net"), module("util")});
  };
  const std::vector<DependencyReference> uses = {
      ref("m", std::nullopt, "command"), ref("m", std::nullopt, "net"),
      ref("m", std::nullopt, "util"), ref("m", std::nullopt, "Config")};
  std::vector<BuildingBlock> packages = {m(), package("app", {module("main", {}, uses)})};
  run_both(packages, public_at_root("m", {"net"}));
  // Inside its crate a private module can be named.
  EXPECT_EQ(targets(packages[0].children[0].dependencies),
            (std::vector<std::string>{"m|command|command"}));
  EXPECT_EQ(targets(packages[1].children[0].dependencies),
            (std::vector<std::string>{"m|-|command", "m|net|net", "m|-|util", "m|-|Config"}));
  // Without a library root declaring any, no module is promoted from outside.
  packages = {m(), package("app", {module("main", {}, uses)})};
  run_both(packages);
  EXPECT_EQ(targets(packages[1].children[0].dependencies),
            (std::vector<std::string>{"m|-|command", "m|-|net", "m|-|util", "m|-|Config"}));
}

TEST(ReferenceFixups, ANestedModuleIsNamedByItsParentsPath) {
  // app's root: `pub mod net;`; net/mod.rs: `pub mod tcp; mod udp; pub mod
  // proto; mod clock;` beside `pub fn clock()`; proto/mod.rs: `mod wire;`.
  const auto app = [] {
    const std::vector<DependencyReference> from_tcp = {
        ref("app", "net", "udp"),   ref("app", "net", "proto"),
        ref("app", "net", "clock"), ref("app", "net", "Stream"),
        ref("app", "net::proto", "wire"), ref("app", "net::tcp", "inline")};
    return package("app",
                   {module("lib"),
                    module("net", {module("mod"), module("tcp", {}, from_tcp), module("udp"),
                                   module("proto", {module("mod"), module("wire")}),
                                   module("clock")})});
  };
  ModuleDeclarations declarations = public_at_root("app", {"net"});
  declarations["app"]["net"] = DeclaredModules{{"tcp", "proto"}, {"clock"}};
  const std::vector<DependencyReference> from_user = {
      ref("app", "net", "tcp"), ref("app", "net", "udp"), ref("app", "net::proto", "wire"),
      ref("app", "net", "proto")};
  std::vector<BuildingBlock> packages = {app(), package("user", {module("main", {}, from_user)})};
  run_both(packages, declarations);
  // Inside the crate any module declared where the path points is named,
  // through its "mod" block where it has one; one named like a function of
  // its parent is not, nor what is no module block.
  EXPECT_EQ(targets(packages[0].children[1].children[1].dependencies),
            (std::vector<std::string>{"app|net::udp|udp", "app|net::proto::mod|proto",
                                      "app|net::mod|clock", "app|net::mod|Stream",
                                      "app|net::proto::wire|wire", "app|net::tcp|inline"}));
  // From another crate only a module public all the way from the root.
  EXPECT_EQ(targets(packages[1].children[0].dependencies),
            (std::vector<std::string>{"app|net::tcp|tcp", "app|net::mod|udp",
                                      "app|net::proto::mod|wire", "app|net::proto::mod|proto"}));
  // Without the root's `pub mod net;` nothing below it is reachable.
  declarations["app"].erase("");
  packages = {app(), package("user", {module("main", {}, from_user)})};
  run_both(packages, declarations);
  EXPECT_EQ(targets(packages[1].children[0].dependencies),
            (std::vector<std::string>{"app|net::mod|tcp", "app|net::mod|udp",
                                      "app|net::proto::mod|wire", "app|net::mod|proto"}));
}

TEST(ReferenceFixups, PathsThroughATypeEndAtTheirModule) {
  std::vector<BuildingBlock> packages = {
      package("core", {module("lib"), module("error"),
                       module("net", {module("mod"), module("tcp")}),
                       module("user", {},
                              {ref("core", "error::ErrorKind", "Missing"),
                               ref("core", "error", "ErrorKind"),
                               ref("core", "error::ErrorKind", "Invalid"),
                               ref("core", "net::tcp::Stream::Kind", "Read"),
                               ref("core", "net::Listener", "new"),
                               ref("core", "Config", "new"),
                               ref("core", "Config", "load"),
                               ref("core", "error", "ErrorKind"),
                               ref("std", "io::Error", "new"),
                               ref("core", "net::tcp", "Stream")}),
                       // A file read line by line, without a module "model".
                       module("fallback", {},
                              {ref("core", "model", "User"), ref("core", "model", "User"),
                               ref("core", "model::User", "new")})}),
      package("term", {module("main", {},
                              {ref("core", "error::ErrorKind", "Missing"),
                               ref("core", "error", "Other"),
                               ref("core", "error", "Other"),
                               ref("core", std::nullopt, "error")})}),
      // No leading part is a block: the first segment is the item.
      package("flat", {module("lib", {}, {ref("flat", "a::B", "c")})})};
  run_both(packages, public_at_root("core", {"error", "net"}));
  // Repeats the cut makes are kept once, at the first; the rest stay.
  EXPECT_EQ(targets(packages[0].children[3].dependencies),
            (std::vector<std::string>{"core|error|ErrorKind", "core|net::tcp|Stream",
                                      "core|net::mod|Listener", "core|-|Config",
                                      "std|io::Error|new"}));
  // Equal references the cut did not make stay as they are (a file read
  // line by line keeps its repeats).
  EXPECT_EQ(targets(packages[1].children[0].dependencies),
            (std::vector<std::string>{"core|error|ErrorKind", "core|error|Other", "core|error|Other",
                                      "core|error|error"}));
  EXPECT_EQ(targets(packages[2].children[0].dependencies), (std::vector<std::string>{"flat|-|a"}));
  // References written alike stay, however the cut changed them; one written
  // differently that the cut makes equal to them goes.
  EXPECT_EQ(targets(packages[0].children[4].dependencies),
            (std::vector<std::string>{"core|-|model", "core|-|model"}));
}

TEST(ReferenceFixups, CollectedPaths) {
  const std::vector<BuildingBlock> blocks = {
      module("lib"), module("net", {module("mod"), module("tcp", {module("inner")})})};
  std::unordered_set<std::string> paths;
  collect_module_paths(blocks, "", paths);
  EXPECT_EQ(paths, (std::unordered_set<std::string>{"lib", "net", "net::mod", "net::tcp",
                                                    "net::tcp::inner"}));
  std::unordered_set<std::string> directories;
  collect_mod_rs_modules_recursive(blocks, "", directories);
  EXPECT_EQ(directories, (std::unordered_set<std::string>{"net"}));
}

}  // namespace
}  // namespace vireloom::scanner::rust
