// Validation on synthetic models of monorepo size: cycle detection, cut
// suggestion and rule checking, then layer suggestion, the architecture
// summary and the preflight questions, each with its wall time and the process's peak
// resident memory afterwards. Not a test: the figures are for reading.
//
//   bench_validation monorepo [packages] [modules-per-package] [references-per-module]
//   bench_validation architecture [same as monorepo]   (only the architecture
//                                                       and preflight figures)
//   bench_validation dense [modules] [references-per-module]
//   bench_validation circles [same as monorepo]        (only cycle detection,
//                                                       for a profiler)
//
// Defaults: 1,000 packages of 100 modules (100,000 modules) with 5 references
// each (500,000 references); one package whose 2,000 modules, 50 references
// each, form one dense tangle.

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "analysis/preflight.h"
#include "core/architecture_view.h"
#include "core/block_context.h"
#include "core/dependency_evidence.h"
#include "core/layer_inference.h"
#include "core/validation/circles.h"
#include "core/validation/cut_set.h"
#include "core/validation/markdown.h"
#include "core/validation/rule_check.h"

using namespace vireloom;
using namespace vireloom::validation;

namespace {

// Returns the high-water mark over the life of the process, which never falls again once a step
// has freed its memory. A line printed by measure() therefore includes the peaks of the steps
// before it, and only a rise from one line to the next points at the step itself. Linux reports
// the value in KiB, and measure() divides by 1024 for MiB.
long peak_rss_kib() {
  // Zeroed first, so a failed getrusage() call, whose result is not checked, reads as 0 rather
  // than as stray memory.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Processor time of this process (all threads), in milliseconds: on a shared
// machine the wall time alone says more about the neighbours than the code.
double cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // A timeval splits the time into whole seconds and microseconds: 2 s and 500,000 us give 2000 +
  // 500 = 2500 ms. User and system time are added, so work on several threads can exceed the wall
  // time.
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Runs the body exactly once, without warm-up or best-of-several. The body returns the note
// printed at the end of the line, so building that note, and any rendering done for it, counts
// towards the time. Results needed by later steps leave through variables the body captures by
// reference.
template <typename Body>
void measure(const char* label, Body&& body) {
  auto start = std::chrono::steady_clock::now();
  const double cpu_start = cpu_ms();
  std::string note = body();
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                  .count();
  std::printf("%-34s %10.1f ms (cpu %8.1f ms)   peak RSS %8.1f MiB   %s\n", label, ms,
              cpu_ms() - cpu_start, peak_rss_kib() / 1024.0, note.c_str());
}

// The number starts at the fifth character. run_architecture_suite() cuts off these four leading
// characters to get the package number back, so the prefix must keep its length and be followed by
// digits alone.
std::string pkg_name(std::size_t i) { return "pkg-" + std::to_string(i); }

// Packages of `dirs` directories holding `files` files each; every block holds
// `refs` references: four in five to a module of its own package, the rest to
// another package (a module path in half of them).
Workspace synthetic_workspace(std::size_t packages, std::size_t modules, std::size_t refs) {
  // A fixed seed makes repeated runs of one build work on the same model, so their figures can be
  // compared. Adding, removing or reordering a draw changes every reference after it.
  std::mt19937_64 random(42);
  const std::size_t dirs = 10;
  // Directories count as modules too, hence the one taken off: 100 modules give 100 / 10 - 1 = 9
  // files per directory, and 10 directories plus 90 files make 100 blocks.
  const std::size_t files = modules > dirs ? modules / dirs - 1 : 1;
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  Workspace ws;
  ws.roots.reserve(packages);
  for (std::size_t p = 0; p < packages; ++p) {
    BuildingBlock package = BuildingBlock::with_path(pkg_name(p), "packages/" + pkg_name(p),
                                                     BuildingBlockKind::Package,
                                                     Language::JavaScript);
    // Copies block.path into each location, so the path has to be set before this is called. It
    // also reads the name of the enclosing package through a reference, which is why the package
    // is moved into the workspace only after its last block is filled.
    auto add_references = [&](BuildingBlock& block) {
      for (std::size_t r = 0; r < refs; ++r) {
        // Each reference gets a line of its own, counted from 1, so that references of one block
        // differ in location even when they name the same target.
        SourceLocation location{block.path, r + 1, "import { x } from '...';"};
        std::string module = "d" + std::to_string(pick(dirs)) + "::f" + std::to_string(pick(files));
        // Of pick(5)'s values, 1 to 4 stay in the package and 0 leaves it. With 5 references a
        // block has on average 4 inside, half a reference to a module elsewhere and half to a bare
        // package. The package drawn for the last two may turn out to be the block's own.
        DependencyReference reference =
            pick(5) != 0 ? DependencyReference::make(package.name, module, "x")
                         : DependencyReference::make(
                               pkg_name(pick(packages)),
                               pick(2) ? std::optional<std::string>(module) : std::nullopt, "x");
        block.dependencies.push_back(
            DependencyReference::with_location(std::move(reference), std::move(location)));
      }
    };
    for (std::size_t d = 0; d < dirs; ++d) {
      BuildingBlock dir = BuildingBlock::make("d" + std::to_string(d), BuildingBlockKind::Directory,
                                              Language::JavaScript);
      dir.path = package.path + "/d" + std::to_string(d);
      add_references(dir);
      for (std::size_t f = 0; f < files; ++f) {
        BuildingBlock file = BuildingBlock::make("f" + std::to_string(f),
                                                 BuildingBlockKind::File, Language::JavaScript);
        file.path = package.path + "/d" + std::to_string(d) + "/f" + std::to_string(f) + ".ts";
        add_references(file);
        dir.children.push_back(std::move(file));
      }
      package.children.push_back(std::move(dir));
    }
    ws.roots.push_back(std::move(package));
  }
  return ws;
}

// One package of `nodes` top-level modules, each referencing `degree` others.
Workspace dense_tangle(std::size_t nodes, std::size_t degree) {
  // A seed of its own, fixed for the same reason as in the monorepo model.
  std::mt19937_64 random(7);
  BuildingBlock package = BuildingBlock::with_path("dense", "dense", BuildingBlockKind::Package,
                                                   Language::JavaScript);
  for (std::size_t i = 0; i < nodes; ++i) {
    BuildingBlock module =
        BuildingBlock::make("m" + std::to_string(i), BuildingBlockKind::Module, Language::JavaScript);
    // A ring keeps the whole package one tangle; the rest is random.
    module.dependencies.push_back(
        DependencyReference::make("dense", "m" + std::to_string((i + 1) % nodes), "x"));
    // Starts at 1 because the ring reference is the first of the `degree`: 50 means one ring
    // reference and 49 random ones. The random ones may repeat a target or name the module itself,
    // so the number of distinct edges can be lower.
    for (std::size_t r = 1; r < degree; ++r) {
      module.dependencies.push_back(
          DependencyReference::make("dense", "m" + std::to_string(random() % nodes), "x"));
    }
    package.children.push_back(std::move(module));
  }
  return Workspace{{std::move(package)}};
}

// Four layers over package ranges; each layer may use the ones below it.
RuleConfig layered_rules(std::size_t packages) {
  RuleConfig rules;
  const char* names[] = {"app", "feature", "domain", "base"};
  for (std::size_t l = 0; l < 4; ++l) {
    Layer layer{names[l], std::nullopt, {}};
    // Packages are dealt out in turn rather than in blocks: pkg-0 and pkg-4 go to app, pkg-1 and
    // pkg-5 to feature, pkg-2 to domain, pkg-3 to base. Every package lands in exactly one layer.
    for (std::size_t p = l; p < packages; p += 4) layer.workspace_paths.push_back({pkg_name(p)});
    rules.layers.push_back(std::move(layer));
  }
  for (std::size_t from = 0; from < 4; ++from) {
    // Starting at `from` includes a rule from each layer to itself, so references within a layer
    // are covered. That makes 4 + 3 + 2 + 1 = 10 rules, the last of them base to base.
    for (std::size_t to = from; to < 4; ++to) {
      rules.rules.push_back(DependencyRule{DependencySelector{names[from], std::nullopt},
                                           DependencySelector{names[to], std::nullopt},
                                           std::nullopt});
    }
  }
  return rules;
}

// The order matters: the first step fills `circles`, which the cut and markdown steps then read. A
// null `rules` skips the rule check. The workspace needs at least one package, and its first
// package at least one child, because the last step takes names from them.
void run_suite(const char* title, const Workspace& ws, const RuleConfig* rules) {
  std::printf("\n%s\n", title);
  std::vector<CircularDependency> circles;
  measure("find_circular_deps", [&] {
    circles = find_circular_deps(ws);
    std::size_t loops = 0;
    std::size_t truncated = 0;
    for (const auto& c : circles) {
      loops += c.cycles.size();
      truncated += c.cycles_truncated ? 1 : 0;
    }
    return std::to_string(circles.size()) + " tangles, " + std::to_string(loops) + " loops, " +
           std::to_string(truncated) + " truncated";
  });
  measure("suggest_cuts (every tangle)", [&] {
    std::size_t cuts = 0;
    for (const auto& c : circles) cuts += suggest_cuts(c).size();
    return std::to_string(cuts) + " cuts";
  });
  measure("render_circles_markdown", [&] {
    return std::to_string(render_circles_markdown(circles).size()) + " bytes";
  });
  if (rules != nullptr) {
    measure("find_rule_violations", [&] {
      ValidationResult result = find_rule_violations(ws, *rules);
      return std::to_string(result.dependencies_checked) + " checked, " +
             std::to_string(result.violations.size()) + " violations";
    });
  }
  // Asks about a module of the first package and the last package as a whole, pkg-0::d0 to pkg-999
  // with the default sizes. In the dense model both ends lie in the single package: dense::m0 to
  // dense.
  measure("would_create_cycle", [&] {
    const std::string from = ws.roots.front().name + "::" + ws.roots.front().children.front().name;
    const std::string to = ws.roots.back().name;
    CycleVerdict verdict = would_create_cycle(ws, from, to);
    return std::string(verdict.creates_cycle ? "closes" : "safe") + ", path of " +
           std::to_string(verdict.closing_path.size());
  });
}

const std::string& block_package_name(const Workspace& ws, std::size_t index) { return ws.roots[index].name; }

// Layer suggestion, the architecture summary and every preflight question on
// the model already in memory (the commands add only loading and scanning).
void run_architecture_suite(const Workspace& ws, const RuleConfig& rules) {
  std::printf("\nArchitecture and preflight\n");
  const BuildingBlock& first = ws.roots.front();
  const BuildingBlock& last = ws.roots.back();
  const std::string module = first.name + "::" + first.children.front().name;
  measure("suggest_layers", [&] {
    const auto result = layer_inference::suggest_layers(ws, rules);
    // Yields null when the result holds the other alternative, and the note then says so. The
    // markdown is rendered in both cases, so its cost is always in the figure.
    const auto* suggested = std::get_if<layer_inference::Suggested>(&result.value);
    const std::string markdown = result.to_markdown("vireloom.yaml");
    return suggested ? std::to_string(suggested->layers.size()) + " layers, " +
                           std::to_string(suggested->rules.size()) + " rules, " +
                           std::to_string(markdown.size()) + " bytes"
                     : "insufficient structure";
  });
  // The random model is one tangle of packages; dropping every reference to a
  // package of a lower number leaves an acyclic graph with deep levels.
  Workspace acyclic = ws;
  // The copy stays alive until the function returns, so the peak memory printed from here on
  // covers two models.
  for (std::size_t p = 0; p < acyclic.roots.size(); ++p) {
    // A lambda cannot name itself, so it receives itself as `self` to descend through directories
    // to files.
    const auto keep_forward = [&](auto&& self, BuildingBlock& block) -> void {
      // In pkg-7 a reference to pkg-9 stays and one to pkg-3 goes. The package's own references
      // are kept before the number is compared, since `<= p` would drop them too. Only the package
      // graph becomes acyclic; modules inside one package may still form loops. Other names than
      // those of pkg_name() would make std::stoul throw.
      std::erase_if(block.dependencies, [&](const DependencyReference& reference) {
        if (reference.package == block_package_name(acyclic, p)) return false;
        return std::stoul(reference.package.substr(4)) <= p;
      });
      for (BuildingBlock& child : block.children) self(self, child);
    };
    keep_forward(keep_forward, acyclic.roots[p]);
  }
  measure("suggest_layers (acyclic variant)", [&] {
    const auto result = layer_inference::suggest_layers(acyclic, rules);
    const auto* suggested = std::get_if<layer_inference::Suggested>(&result.value);
    const std::string markdown = result.to_markdown("vireloom.yaml");
    // This step also renders JSON, which the first suggest_layers step does not, so the two times
    // differ by more than the shape of the graph.
    const std::string json = layer_inference::to_json(result).dump(2);
    return suggested ? std::to_string(suggested->layers.size()) + " layers, " +
                           std::to_string(suggested->rules.size()) + " rules, " +
                           std::to_string(markdown.size()) + " + " + std::to_string(json.size()) + " bytes"
                     : "insufficient structure";
  });
  for (std::uint8_t depth : {std::uint8_t{0}, std::uint8_t{4}}) {
    const std::string label = "architecture view, depth " + std::to_string(depth);
    measure(label.c_str(), [&] {
      const auto view = architecture_view::ArchitectureView::summarize_with_depth(ws, rules, depth);
      const std::string markdown = view.to_markdown();
      const std::string json = architecture_view::to_json(view).dump(2);
      return std::to_string(view.package_edges.size()) + " package edges, " + std::to_string(markdown.size()) +
             " + " + std::to_string(json.size()) + " bytes";
    });
  }
  // With 1,000 packages this asks about app to base, a pair the rules list: pkg-0 is in layer 0
  // and pkg-999 in layer 999 % 4 = 3.
  measure("check_dependency (layer to layer)", [&] {
    return check_dependency(rules, {first.name}, {last.name}).allowed ? std::string("allowed") : "denied";
  });
  measure("resolve_placement", [&] {
    return std::to_string(resolve_placement(rules, {last.name}).allowed_dependencies.size()) + " allowed";
  });
  measure("file endpoint lookup (last block)", [&] {
    // Picks the last file of the last directory of the last package, packages/pkg-999/d9/f8.ts by
    // default, so a front-to-back search would pass the whole model. It relies on packages having
    // two levels of children, which the dense model lacks.
    const std::string path = last.children.back().children.back().path;
    const auto found = analysis::preflight::find_block_by_path(ws.packages(), ".", path);
    return found.value_or("not found");
  });
  // Both questions are asked even when the rules already deny the import, so the time is that of
  // the full answer.
  measure("check_import (rules + cycle)", [&] {
    const auto verdict = check_dependency(rules, {first.name, first.children.front().name}, {last.name});
    const auto cycle = would_create_cycle(ws, module, last.name);
    return std::string(verdict.allowed && !cycle.creates_cycle ? "allowed" : "denied");
  });
  measure("explain_dependency (package to package)", [&] {
    const auto evidence = dependency_evidence::collect_dependency_evidence(ws, {first.name}, {last.name});
    return std::to_string(evidence.references.size()) + " references, " +
           std::to_string(evidence.to_markdown().size()) + " bytes";
  });
  measure("block_context (package)", [&] {
    const auto context = block_context::block_context(ws, rules, last.name);
    return std::to_string(context.incoming.size()) + " in, " + std::to_string(context.outgoing.size()) + " out, " +
           std::to_string(context.transitive_dependents.size()) + " dependents, " +
           (context.in_cycle ? "in a cycle" : "no cycle");
  });
  measure("block_context (module)", [&] {
    const auto context = block_context::block_context(ws, rules, module);
    return std::to_string(context.transitive_dependents.size()) + " dependents, " +
           std::to_string(context.to_markdown().size()) + " bytes";
  });
}

// The fallback applies only to an argument left out at the end, as positions are fixed: `dense
// 500` gives 500 modules and the default 50 references, while changing the references means giving
// the modules as well.
std::size_t arg(int argc, char** argv, int index, std::size_t fallback) {
  return argc > index ? static_cast<std::size_t>(std::strtoull(argv[index], nullptr, 10)) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  // Each model runs in its own process so that its peak memory is its own.
  const std::string model = argc > 1 ? argv[1] : "monorepo";
  if (model == "dense") {
    const std::size_t nodes = arg(argc, argv, 2, 2000);
    const std::size_t degree = arg(argc, argv, 3, 50);
    Workspace dense;
    measure("build dense tangle", [&] {
      dense = dense_tangle(nodes, degree);
      return std::to_string(nodes) + " modules x " + std::to_string(degree) + " references";
    });
    // No layers are defined for a single package, so the null pointer leaves out the rule check.
    run_suite("Dense tangle", dense, nullptr);
    return 0;
  }
  const std::size_t packages = arg(argc, argv, 2, 1000);
  const std::size_t modules = arg(argc, argv, 3, 100);
  const std::size_t refs = arg(argc, argv, 4, 5);
  Workspace ws;
  // The model is kept in `ws` for all later steps, so its memory is part of every peak printed
  // after this line.
  measure("build synthetic model", [&] {
    ws = synthetic_workspace(packages, modules, refs);
    return std::to_string(packages) + " packages x " + std::to_string(modules) + " modules x " +
           std::to_string(refs) + " references";
  });
  if (model == "circles") {
    std::vector<CircularDependency> circles;
    measure("find_circular_deps", [&] {
      circles = find_circular_deps(ws);
      return std::to_string(circles.size()) + " tangles";
    });
    return 0;
  }
  RuleConfig rules = layered_rules(packages);
  // A model name that matches none of the special ones runs both suites, as `monorepo` does.
  if (model != "architecture") run_suite("Monorepo model", ws, &rules);
  run_architecture_suite(ws, rules);
  return 0;
}
