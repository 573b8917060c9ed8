// Times the scanner framework's tree work on a directory: language detection
// (root and nested), the nested-root search of one language, a full walk with
// the default exclusion filter, the three together on one directory index as
// one scan runs them, and a bare listing of every directory as the floor to
// compare with. Usage: bench_detect <directory> [language]
//
// Figures go to standard output, one "name: value" per line.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/language.h"
#include "scanner/contract.h"
#include "scanner/detection.h"
#include "scanner/performance/directory_index.h"
#include "scanner/factory.h"
#include "scanner/performance/walk.h"

namespace fs = std::filesystem;
using vireloom::Language;
namespace scanner = vireloom::scanner;

namespace {

template <typename Fn>
double best_of(int runs, Fn&& fn) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
  }
  return best;
}

// Every directory listed once, excluded ones included: the least any walk
// over this tree can cost.
std::size_t list_everything(const fs::path& directory) {
  auto listing = scanner::walk::list_directory(directory, scanner::walk::Order::Listing);
  if (!listing) return 0;
  std::size_t entries = listing->size();
  for (const auto& entry : *listing) {
    if (entry.type == scanner::walk::EntryType::Directory && !entry.is_symlink) {
      entries += list_everything(entry.path);
    }
  }
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <directory> [language]\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  Language language = Language::JavaScript;
  if (argc > 2) {
    auto parsed = vireloom::language_from_str(argv[2]);
    if (!parsed) {
      std::fprintf(stderr, "%s\n", parsed.error().c_str());
      return 2;
    }
    language = *parsed;
  }
  constexpr int kRuns = 5;

  std::size_t all_entries = 0;
  const double listing_ms = best_of(kRuns, [&] { all_entries = list_everything(root); });

  std::size_t walked = 0;
  const double walk_ms = best_of(kRuns, [&] {
    walked = scanner::walk::collect(root, {}, scanner::default_exclusion_filter(root)).size();
  });

  std::vector<Language> languages;
  const double detect_ms = best_of(kRuns, [&] {
    languages = scanner::ScannerFactory::detect_available_languages(root).value_or(
        std::vector<Language>{});
  });

  std::vector<fs::path> roots;
  const double roots_ms = best_of(kRuns, [&] {
    roots.clear();
    scanner::ScannerFactory::walk_for_workspace_roots(root, root, language, std::nullopt, roots);
  });

  std::size_t shared_listings = 0;
  const double shared_ms = best_of(kRuns, [&] {
    const scanner::DirectoryIndex index;
    (void)scanner::detection::detect_available_languages(root, index);
    std::vector<fs::path> found;
    scanner::detection::walk_for_workspace_roots(root, root, language, std::nullopt, found, index);
    (void)scanner::walk::collect(root, {.index = &index}, scanner::default_exclusion_filter(root));
    shared_listings = index.listing_counts().size();
  });

  std::printf("entries (all, excluded directories included): %zu\n", all_entries);
  std::printf("entries walked (default exclusion filter): %zu\n", walked);
  std::printf("languages detected: %zu\n", languages.size());
  std::printf("nested %s roots: %zu\n", std::string(vireloom::display_name(language)).c_str(),
              roots.size());
  std::printf("bare listing of every directory: %.2f ms\n", listing_ms);
  std::printf("sorted walk with exclusion filter: %.2f ms\n", walk_ms);
  std::printf("language detection (root and nested): %.2f ms\n", detect_ms);
  std::printf("nested-root search: %.2f ms\n", roots_ms);
  std::printf("detection, nested-root search and walk on one index: %.2f ms (%zu listings)\n",
              shared_ms, shared_listings);
  std::printf("detection / bare listing: %.2f\n", detect_ms / listing_ms);
  std::printf("detection, search and walk on one index / bare listing: %.2f\n",
              shared_ms / listing_ms);
  return 0;
}
