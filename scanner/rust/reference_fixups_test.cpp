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

void run_both(std::vector<BuildingBlock>& packages) {
  resolve_bare_module_imports(packages);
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
                                      "app|net::proto::mod|Frame", "app|lib::x|Y",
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
  run_both(packages);
  EXPECT_EQ(targets(packages[0].children[0].dependencies),
            (std::vector<std::string>{"net_util|net::mod|net"}));
  // Only the own package's modules promote a bare name.
  EXPECT_EQ(targets(packages[1].children[0].dependencies),
            (std::vector<std::string>{"net_util|net::mod|Pool", "net_util|-|net", "app|-|net"}));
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
