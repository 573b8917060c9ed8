// Compares the scan of a directory in one language with a bare tree-sitter
// parse of the same source files on all cores.
//
//   bench_bare_parse scan <language> <dir> <list> [rounds]
//       the real scan of that language, timed; writes the source files that
//       its blocks name to <list>
//   bench_bare_parse parse <language> <dir> <list> [rounds]
//       read + parse of the files in <list>, timed
//
// <language> is an identifier or alias as `-l` takes it ("javascript",
// "python", "rust", ...). A language adds its source extensions and grammars
// to `kSourceKinds` below.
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

#include "core/language.h"
#include "scanner/factory.h"
#include "scanner/tree_sitter.h"

namespace {

namespace fs = std::filesystem;
using vireloom::BuildingBlock;
using vireloom::BuildingBlockKind;

// The source files of each language and the grammar each one parses with.
struct SourceKind {
  vireloom::Language language;
  std::string_view extension;  // with its leading "."
  const TSLanguage* (*grammar)();
};

namespace ts = vireloom::scanner::ts;
using vireloom::Language;
const SourceKind kSourceKinds[] = {
    {Language::JavaScript, ".js", ts::javascript},  {Language::JavaScript, ".jsx", ts::javascript},
    {Language::JavaScript, ".mjs", ts::javascript}, {Language::JavaScript, ".cjs", ts::javascript},
    {Language::JavaScript, ".ts", ts::typescript},  {Language::JavaScript, ".tsx", ts::tsx},
    {Language::JavaScript, ".mts", ts::typescript}, {Language::JavaScript, ".cts", ts::typescript},
    {Language::JavaScript, ".svelte", ts::svelte},  {Language::JavaScript, ".vue", ts::javascript},
    {Language::Rust, ".rs", ts::rust},              {Language::Php, ".php", ts::php},
    {Language::Python, ".py", ts::python},          {Language::Kotlin, ".kt", ts::kotlin},
    {Language::Kotlin, ".kts", ts::kotlin},         {Language::Java, ".java", ts::java},
    {Language::Go, ".go", ts::go},                  {Language::CSharp, ".cs", ts::c_sharp},
    {Language::Dart, ".dart", ts::dart},
};

const SourceKind* source_kind(Language language, std::string_view path) {
  for (const SourceKind& kind : kSourceKinds) {
    if (kind.language == language && path.ends_with(kind.extension)) return &kind;
  }
  return nullptr;
}

// Every distinct source file of the language that a block of the workspace names.
void collect_sources(const BuildingBlock& block, Language language, std::vector<std::string>& out) {
  if (source_kind(language, block.path) != nullptr) out.push_back(block.path);
  for (const BuildingBlock& child : block.children) collect_sources(child, language, out);
}

std::vector<std::string> source_files(const vireloom::Workspace& workspace, Language language) {
  std::vector<std::string> files;
  for (const BuildingBlock& root : workspace.roots) collect_sources(root, language, files);
  std::ranges::sort(files);
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

void write_file_list(const std::vector<std::string>& files, const fs::path& list) {
  std::ofstream out(list);
  for (const std::string& file : files) out << file << '\n';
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

const TSLanguage* grammar_for(Language language, std::string_view path) {
  const SourceKind* kind = source_kind(language, path);
  return kind != nullptr ? kind->grammar() : nullptr;
}

long peak_rss_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int run_scan(Language language, const fs::path& root, const fs::path& list, int rounds) {
  double best = 1e300;
  std::size_t modules = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    auto workspace =
        vireloom::scanner::ScannerFactory::scan_workspace_with_language(root, language, {});
    const double elapsed = seconds_since(start);
    if (!workspace) {
      std::fprintf(stderr, "scan failed: %s\n", workspace.error().message.c_str());
      return 1;
    }
    const std::vector<std::string> files = source_files(*workspace, language);
    modules = files.size();
    best = std::min(best, elapsed);
    if (round == 0) write_file_list(files, list);
  }
  std::printf("files %zu\nseconds %.4f\npeak_rss %ld\n", modules, best, peak_rss_bytes());
  return 0;
}

int run_parse(Language language, const fs::path& root, const fs::path& list, int rounds) {
  // Trees in the C library's memory, as tree-sitter alone builds them: the
  // scan's own tree memory is part of its cost, not of the bare parse's.
  ts_set_allocator(nullptr, nullptr, nullptr, nullptr);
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
            // The C call itself: the wrapper's budget on large sources is part
            // of the scan's cost, not of the bare parse's.
            TSParser* parser = ts_parser_new();
            if (!ts_parser_set_language(parser, grammar_for(language, modules[i]))) {
              ++failed;
              ts_parser_delete(parser);
              continue;
            }
            TSTree* tree = ts_parser_parse_string(parser, nullptr, text.data(),
                                                  static_cast<std::uint32_t>(text.size()));
            if (tree == nullptr) ++failed;
            ts_tree_delete(tree);
            ts_parser_delete(parser);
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
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s scan|parse <language> <dir> <file list> [rounds]\n", argv[0]);
    return 2;
  }
  const std::string_view mode = argv[1];
  const auto language = vireloom::parse_language_argument(argv[2]);
  if (!language) {
    std::fprintf(stderr, "%s\n", language.error().c_str());
    return 2;
  }
  const fs::path root = argv[3];
  const fs::path list = argv[4];
  const int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 3;
  if (mode == "scan") return run_scan(*language, root, list, rounds);
  if (mode == "parse") return run_parse(*language, root, list, rounds);
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 2;
}
