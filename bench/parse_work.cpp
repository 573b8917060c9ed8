// The tree-sitter work real source files take, against the work budget every
// scan runs its parses and queries on.
//
//   bench_parse_work <dir>...
//
// Walks each folder (following no links), parses every source file it knows
// the grammar of and runs a query over the whole tree that visits every node
// (the most a scanner's query cursor can walk). Prints, per grammar, the files,
// bytes, the largest parse and query work per byte and the largest work of a
// file under 1 KB, then the files over budget (there should be none).

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "scanner/tree_sitter.h"

namespace {

namespace fs = std::filesystem;
namespace ts = vireloom::scanner::ts;

struct Kind {
  std::string_view extension;
  ts::Grammar grammar;
};

constexpr Kind kKinds[] = {
    {".js", ts::Grammar::JavaScript},  {".jsx", ts::Grammar::JavaScript},
    {".mjs", ts::Grammar::JavaScript}, {".cjs", ts::Grammar::JavaScript},
    {".vue", ts::Grammar::JavaScript}, {".ts", ts::Grammar::TypeScript},
    {".tsx", ts::Grammar::Tsx},        {".mts", ts::Grammar::TypeScript},
    {".cts", ts::Grammar::TypeScript}, {".svelte", ts::Grammar::Svelte},
    {".py", ts::Grammar::Python},      {".php", ts::Grammar::Php},
    {".java", ts::Grammar::Java},      {".kt", ts::Grammar::Kotlin},
    {".kts", ts::Grammar::Kotlin},     {".go", ts::Grammar::Go},
    {".cs", ts::Grammar::CSharp},      {".dart", ts::Grammar::Dart},
    {".rs", ts::Grammar::Rust},
};

struct Figures {
  std::size_t files = 0;
  std::uint64_t bytes = 0;
  double parse_ratio = 0;  // largest operations per byte, files of 1 KB and more
  std::string parse_ratio_file;
  double query_ratio = 0;
  std::string query_ratio_file;
  std::uint64_t small_parse = 0;  // largest operations of a file under 1 KB
  std::uint64_t small_query = 0;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const ts::Query& every_node_query(ts::Grammar grammar) {
  static std::map<ts::Grammar, ts::Query> queries;
  auto it = queries.find(grammar);
  if (it == queries.end()) {
    it = queries
             .emplace(grammar, ts::Query::compile_or_abort(ts::grammar(grammar), "(_) @node",
                                                           "valid every-node query"))
             .first;
  }
  return it->second;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_parse_work <dir>...\n");
    return 2;
  }
  // Measured with a bound 50 times the one scans run on, so the figures show
  // the real work of every file but a runaway one.
  const ts::WorkBudget budget{};
  ts::WorkBudget unbounded = budget;
  unbounded.operations_per_byte *= 50;
  unbounded.base_operations *= 50;
  std::map<ts::Grammar, Figures> figures;
  std::size_t over = 0;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(argv[i], ec), end; it != end; it.increment(ec)) {
      if (ec) break;
      if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
      const std::string path = it->path().string();
      const Kind* kind = std::ranges::find_if(kKinds, [&](const Kind& k) {
        return path.ends_with(k.extension);
      });
      if (kind == std::end(kKinds)) continue;
      const std::string text = read_file(it->path());
      std::uint64_t parse_work = 0;
      auto tree = ts::parse(kind->grammar, text, {.budget = unbounded, .operations = &parse_work});
      if (!tree) {
        if (tree.error() == ts::ParseStop::TooComplex) {
          ++over;
          std::printf("runaway parse: %s (%zu bytes)\n", path.c_str(), text.size());
        }
        continue;
      }
      std::uint64_t query_work = 0;
      (void)ts::run_query_bounded(every_node_query(kind->grammar), tree->root(), text,
                                  {.budget = unbounded, .operations = &query_work});
      Figures& f = figures[kind->grammar];
      ++f.files;
      f.bytes += text.size();
      if (text.size() >= 1024) {
        const double parse_ratio = static_cast<double>(parse_work) / text.size();
        const double query_ratio = static_cast<double>(query_work) / text.size();
        if (parse_ratio > f.parse_ratio) f.parse_ratio = parse_ratio, f.parse_ratio_file = path;
        if (query_ratio > f.query_ratio) f.query_ratio = query_ratio, f.query_ratio_file = path;
      } else {
        f.small_parse = std::max(f.small_parse, parse_work);
        f.small_query = std::max(f.small_query, query_work);
      }
      const std::uint64_t allowed = budget.operations_for(text.size());
      if (parse_work > allowed || query_work > allowed) {
        ++over;
        std::printf("over budget: %s (%zu bytes, parse %llu, query %llu, allowed %llu)\n",
                    path.c_str(), text.size(), static_cast<unsigned long long>(parse_work),
                    static_cast<unsigned long long>(query_work),
                    static_cast<unsigned long long>(allowed));
      }
    }
  }
  std::printf("budget: %llu + %llu per byte operations\n",
              static_cast<unsigned long long>(budget.base_operations),
              static_cast<unsigned long long>(budget.operations_per_byte));
  for (const auto& [grammar, f] : figures) {
    std::printf(
        "%-10s files %6zu bytes %11llu  parse/byte %7.2f  query/byte %6.2f  small parse %8llu  "
        "small query %7llu\n",
        std::string(ts::grammar_name(grammar)).c_str(), f.files,
        static_cast<unsigned long long>(f.bytes), f.parse_ratio, f.query_ratio,
        static_cast<unsigned long long>(f.small_parse),
        static_cast<unsigned long long>(f.small_query));
    std::printf("           worst parse: %s\n           worst query: %s\n",
                f.parse_ratio_file.c_str(), f.query_ratio_file.c_str());
  }
  std::printf("files over budget: %zu\n", over);
  return over == 0 ? 0 : 1;
}
