// Whole documents of cycle detection pinned byte for byte: the JSON of
// `validate` (record key order) and `check-circles` (sorted keys), the
// Markdown of both commands, and the stored form read back by `diff`. The
// models are chosen to exercise what the detector shares between its records:
// loops through the same edges, edges lifted from many module references,
// tangles at several depths and enumerations cut short by either bound.
//
// The expected documents live in tests/fixtures/validation/circles/. After a
// deliberate change of output, rewrite them with VIRELOOM_UPDATE_GOLDEN=1 and
// review the diff.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "core/validation/circles.h"
#include "core/validation/markdown.h"
#include "core/validation/records_reader.h"
#include "core/validation/test_models.h"

namespace vireloom::validation {
namespace {

using namespace testing;

// A reference with a location of its own, so that every edge carries
// statements and merged edges carry several.
DependencyReference at(std::string package, std::optional<std::string> module, std::string file,
                       std::uint64_t line) {
  return ref(std::move(package), std::move(module), "x",
             loc(std::move(file), line, "import { x } from '" + file + "';"));
}

// Two loops through one node inside a package, and the same shape between
// packages (one package spelled with "_" where it is named with "-").
Workspace figure_eight() {
  return workspace({
      package("app",
              {block("hub", {at("app", "left", "app/hub.ts", 1), at("app", "right", "app/hub.ts", 2),
                             at("lib-core", std::nullopt, "app/hub.ts", 3)}),
               block("left", {at("app", "hub", "app/left.ts", 3), at("app", "hub", "app/left.ts", 9)}),
               block("right", {at("app", "hub", "app/right.ts", 4)})}),
      package("lib-core", {block("index", {at("app", "hub", "lib-core/index.ts", 5),
                                           at("util", std::nullopt, "lib-core/index.ts", 6)})}),
      package("util", {block("index", {at("lib_core", "index", "util/index.ts", 7)})}),
  });
}

// Directories of files: the directories form one tangle, the files inside
// them add new edges one depth further down, and a same-named sibling pair
// (one node) merges its locations.
Workspace nested_tangles() {
  auto file = [](std::string dir, std::string name, std::vector<std::string> targets) {
    std::vector<DependencyReference> refs;
    std::uint64_t line = 1;
    for (auto& target : targets) {
      refs.push_back(at("shop", target, "shop/" + dir + "/" + name + ".ts", line++));
    }
    return block(name, std::move(refs), {}, BuildingBlockKind::File);
  };
  auto dir = [](std::string name, std::vector<BuildingBlock> files) {
    return block(std::move(name), {}, std::move(files), BuildingBlockKind::Directory);
  };
  return workspace({
      package("shop",
              {dir("cart", {file("cart", "add", {"orders::create", "cart::total"}),
                            file("cart", "total", {"pricing::rules", "cart::add"}),
                            file("cart", "total", {"pricing::tax"})}),
               dir("orders", {file("orders", "create", {"pricing::rules", "cart::total"}),
                              file("orders", "list", {"orders::create", "cart::add"})}),
               dir("pricing", {file("pricing", "rules", {"cart::total", "orders::list"}),
                               file("pricing", "tax", {"pricing::rules", "cart::add", "missing::x"})})}),
      package("billing", {block("a", {at("billing", "b", "billing/a.ts", 1)}),
                          block("b", {at("billing", "a", "billing/b.ts", 1),
                                      at("billing", "c", "billing/b.ts", 2)}),
                          block("c", {at("billing", "b", "billing/c.ts", 1)})}),
  });
}

// Every module references every other: far more loops than are enumerated.
Workspace complete_tangle(std::size_t size) {
  std::vector<BuildingBlock> modules;
  for (std::size_t i = 0; i < size; ++i) {
    std::vector<DependencyReference> refs;
    for (std::size_t j = 0; j < size; ++j) {
      if (i != j) {
        refs.push_back(at("mesh", "m" + std::to_string(j), "mesh/m" + std::to_string(i) + ".ts", j + 1));
      }
    }
    modules.push_back(block("m" + std::to_string(i), std::move(refs)));
  }
  return workspace({package("mesh", std::move(modules))});
}

// One short loop through a hub, and behind the hub a complete tangle whose only
// way back leads through the hub again: the search for more loops through the
// smallest member runs out of steps long before it runs out of loops.
Workspace trap_behind_hub(std::size_t size) {
  std::vector<BuildingBlock> modules;
  std::vector<DependencyReference> hub{at("trap", "a", "trap/h.ts", 1)};
  for (std::size_t i = 0; i < size; ++i) {
    const std::string name = "t" + std::to_string(i);
    hub.push_back(at("trap", name, "trap/h.ts", i + 2));
    std::vector<DependencyReference> refs{at("trap", "h", "trap/" + name + ".ts", 1)};
    for (std::size_t j = 0; j < size; ++j) {
      if (i != j) refs.push_back(at("trap", "t" + std::to_string(j), "trap/" + name + ".ts", j + 2));
    }
    modules.push_back(block(name, std::move(refs)));
  }
  modules.push_back(block("a", {at("trap", "h", "trap/a.ts", 1)}));
  modules.push_back(block("h", std::move(hub)));
  return workspace({package("trap", std::move(modules))});
}

// The benchmark's monorepo shape at a small scale: packages of directories of
// files referencing mostly their own package, some other packages.
Workspace random_monorepo(std::size_t packages, std::size_t files, std::size_t refs) {
  std::mt19937_64 random(42);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const std::size_t dirs = 4;
  std::vector<BuildingBlock> roots;
  for (std::size_t p = 0; p < packages; ++p) {
    const std::string name = "pkg-" + std::to_string(p);
    std::vector<BuildingBlock> directories;
    for (std::size_t d = 0; d < dirs; ++d) {
      std::vector<BuildingBlock> children;
      for (std::size_t f = 0; f < files; ++f) {
        const std::string path = name + "/d" + std::to_string(d) + "/f" + std::to_string(f) + ".ts";
        std::vector<DependencyReference> dependencies;
        for (std::size_t r = 0; r < refs; ++r) {
          std::string module = "d" + std::to_string(pick(dirs)) + "::f" + std::to_string(pick(files));
          dependencies.push_back(pick(5) != 0 ? at(name, module, path, r + 1)
                                              : at("pkg-" + std::to_string(pick(packages)),
                                                   pick(2) ? std::optional<std::string>(module)
                                                           : std::nullopt,
                                                   path, r + 1));
        }
        children.push_back(block("f" + std::to_string(f), std::move(dependencies), {},
                                 BuildingBlockKind::File));
      }
      directories.push_back(block("d" + std::to_string(d), {}, std::move(children),
                                  BuildingBlockKind::Directory));
    }
    roots.push_back(package(name, std::move(directories)));
  }
  return workspace(std::move(roots));
}

std::filesystem::path golden_path(const std::string& name) {
  return std::filesystem::path(VIRELOOM_SOURCE_DIR) / "tests/fixtures/validation/circles" / name;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void expect_golden(const std::string& name, const std::string& actual) {
  const auto path = golden_path(name);
  if (std::getenv("VIRELOOM_UPDATE_GOLDEN") != nullptr) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << actual;
  }
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_TRUE(read_text(path) == actual) << "document differs from " << path;
}

std::string dump(const auto& json) {
  return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

struct GoldenCase {
  std::string name;
  Workspace workspace;
  std::size_t tangles;
  bool truncated;
};

TEST(CirclesGolden, DocumentsOfEveryCycleCommandStayByteForByte) {
  const GoldenCase cases[] = {
      {"figure-eight", figure_eight(), 2, false},
      {"nested-tangles", nested_tangles(), 3, false},
      {"complete-tangle", complete_tangle(7), 1, true},
      {"trap-behind-hub", trap_behind_hub(8), 1, true},
      {"random-monorepo", random_monorepo(4, 6, 2), 9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto circles = find_circular_deps(c.workspace);
    ASSERT_EQ(circles.size(), c.tangles);
    EXPECT_EQ(count_circular_deps(c.workspace), c.tangles);
    EXPECT_EQ(std::any_of(circles.begin(), circles.end(),
                          [](const CircularDependency& circle) { return circle.cycles_truncated; }),
              c.truncated);

    const ValidationOutput output{{}, circles};
    const std::string stored = dump(to_json(output));
    expect_golden(c.name + ".json", stored);
    expect_golden(c.name + ".sorted.json", dump(nlohmann::json{{"circles", to_generic_json(circles)}}));
    expect_golden(c.name + ".md", render_circles_markdown(circles) + "\n---\n\n" +
                                      render_validation_markdown(ValidationResult{}, circles));

    // What `diff` reads back is the same records and writes the same bytes.
    auto read = read_validation_output(stored);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_TRUE(*read == output);
    EXPECT_TRUE(dump(to_json(*read)) == stored);
  }
}

// Packages are searched side by side once there are enough of them; the
// document must not depend on that schedule.
TEST(CirclesGolden, ManyPackagesGiveTheDocumentOfOnePackageAfterAnother) {
  const Workspace ws = random_monorepo(64, 5, 2);
  std::vector<CircularDependency> one_by_one;
  const PackageNameSet names = ws.package_names();
  for (const BuildingBlock& package : ws.packages()) {
    auto tangles = detect_circular_dependencies_in_package(package, names);
    one_by_one.insert(one_by_one.end(), tangles.begin(), tangles.end());
  }
  auto between = detect_cross_package_circular_dependencies(ws, names);
  one_by_one.insert(one_by_one.end(), between.begin(), between.end());
  ASSERT_GT(one_by_one.size(), 64u);

  const std::string expected = dump(to_json(ValidationOutput{{}, one_by_one}));
  EXPECT_EQ(count_circular_deps(ws), one_by_one.size());
  for (int run = 0; run < 3; ++run) {
    EXPECT_TRUE(dump(to_json(ValidationOutput{{}, find_circular_deps(ws)})) == expected) << run;
  }
}

}  // namespace
}  // namespace vireloom::validation
