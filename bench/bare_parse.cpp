// Compares the JavaScript scan of a directory with a bare tree-sitter parse of
// the same source files on all cores.
//
//   bench_bare_parse scan <dir> <list> [rounds]   the real scan, timed; writes
//                                                 the module files to <list>
//   bench_bare_parse parse <dir> <list> [rounds]  read + parse of the files in
//                                                 <list>, timed
//
// Each mode prints "key value" lines (files, bytes, best wall time in
// seconds, peak resident memory in bytes); bench/scan.sh runs both in
// separate processes so that each peak belongs to one mode.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>
#include <utility>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>

#include "scanner/javascript/scanner.h"
#include "scanner/tree_sitter.h"

namespace {

namespace fs = std::filesystem;
using vireloom::BuildingBlock;
using vireloom::BuildingBlockKind;

void collect_modules(const BuildingBlock& block, std::vector<std::string>& out) {
  if (block.kind == BuildingBlockKind::Module) out.push_back(block.path);
  for (const BuildingBlock& child : block.children) collect_modules(child, out);
}

std::size_t count_modules(const vireloom::Workspace& workspace) {
  std::vector<std::string> modules;
  for (const BuildingBlock& root : workspace.roots) collect_modules(root, modules);
  return modules.size();
}

void write_module_list(const vireloom::Workspace& workspace, const fs::path& list) {
  std::vector<std::string> modules;
  for (const BuildingBlock& root : workspace.roots) collect_modules(root, modules);
  std::ofstream out(list);
  for (const std::string& module : modules) out << module << '\n';
}

std::vector<std::string> read_module_list(const fs::path& list) {
  std::vector<std::string> modules;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) modules.push_back(line);
  }
  return modules;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const TSLanguage* grammar_for(std::string_view path) {
  namespace ts = vireloom::scanner::ts;
  if (path.ends_with(".ts") || path.ends_with(".tsx")) return ts::typescript();
  if (path.ends_with(".svelte")) return ts::svelte();
  return ts::javascript();
}

long peak_rss_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run_scan(const fs::path& root, const fs::path& list, int rounds) {
  double best = 1e300;
  std::size_t modules = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    auto workspace = vireloom::scanner::javascript::scan_javascript_workspace(root, {});
    const double elapsed = seconds_since(start);
    if (!workspace) {
      std::fprintf(stderr, "scan failed: %s\n", workspace.error().message.c_str());
      return 1;
    }
    modules = count_modules(*workspace);
    best = std::min(best, elapsed);
    if (round == 0) write_module_list(*workspace, list);
  }
  std::printf("files %zu\nseconds %.4f\npeak_rss %ld\n", modules, best, peak_rss_bytes());
  return 0;
}

int run_parse(const fs::path& root, const fs::path& list, int rounds) {
  std::vector<std::string> modules = read_module_list(list);
  std::vector<std::pair<std::uintmax_t, std::string>> by_size;
  for (std::string& module : modules) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(root / module, ec);
    by_size.emplace_back(ec ? 0 : size, std::move(module));
  }
  std::ranges::sort(by_size, std::greater<>());
  modules.clear();
  for (auto& entry : by_size) modules.push_back(std::move(entry.second));

  double best = 1e300;
  std::atomic<std::size_t> bytes{0};
  std::atomic<std::size_t> failed{0};
  for (int round = 0; round < rounds; ++round) {
    bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    // One file per task, largest first: the best schedule a bare parse can get.
    oneapi::tbb::parallel_for(
        oneapi::tbb::blocked_range<std::size_t>(0, modules.size(), 1),
        [&](const oneapi::tbb::blocked_range<std::size_t>& range) {
          for (std::size_t i = range.begin(); i != range.end(); ++i) {
            const std::string text = read_file(root / modules[i]);
            bytes += text.size();
            vireloom::scanner::ts::Parser parser;
            if (!parser.set_language(grammar_for(modules[i])) || !parser.parse(text)) ++failed;
          }
        },
        oneapi::tbb::simple_partitioner());
    best = std::min(best, seconds_since(start));
  }
  std::printf("files %zu\nbytes %zu\nseconds %.4f\nfailed %zu\nthreads %u\npeak_rss %ld\n",
              modules.size(), bytes.load(), best, failed.load(),
              std::thread::hardware_concurrency(), peak_rss_bytes());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s scan|parse <dir> <module list> [rounds]\n", argv[0]);
    return 2;
  }
  const std::string_view mode = argv[1];
  const fs::path root = argv[2];
  const fs::path list = argv[3];
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  if (mode == "scan") return run_scan(root, list, rounds);
  if (mode == "parse") return run_parse(root, list, rounds);
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 2;
}
