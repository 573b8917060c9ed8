#pragma once
// Helpers of the Rust scanner tests: fixture paths, scan options and compact
// descriptions of blocks and references; scratch trees and log capture are the
// shared ones.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/workspace.h"
#include "scanner/contract.h"
#include "scanner/testing/test_support.h"

namespace vireloom::scanner::rust::testing {

inline std::filesystem::path fixture(std::string_view name) {
  return scanner::testing::fixture_path("rust", name);
}

// Scan options with one field set.
inline ScanConfig ignoring(std::vector<std::string> patterns) {
  ScanConfig config;
  config.ignore_paths = std::move(patterns);
  return config;
}
inline ScanConfig filtering(std::vector<std::string> names) {
  ScanConfig config;
  config.package_filter = std::move(names);
  return config;
}
inline ScanConfig with_tests(bool include_tests) {
  ScanConfig config;
  config.include_tests = include_tests;
  return config;
}

using scanner::testing::LogCapture;
using scanner::testing::ScratchDir;

// "package|module path or -|item", and "@line|statement" when located (the
// file is left out, unlike the shared description).
inline std::string describe(const DependencyReference& reference) {
  std::string text = fmt::format("{}|{}|{}", reference.package,
                                 reference.module_path.value_or("-"), reference.item);
  if (reference.location) {
    text += fmt::format("@{}|{}", reference.location->line, reference.location->statement);
  }
  return text;
}

inline std::vector<std::string> describe_all(const std::vector<DependencyReference>& references) {
  std::vector<std::string> out;
  for (const auto& reference : references) out.push_back(describe(reference));
  return out;
}

// References without their locations: "package|module path or -|item".
inline std::vector<std::string> targets(const std::vector<DependencyReference>& references) {
  std::vector<std::string> out;
  for (const auto& reference : references) {
    out.push_back(fmt::format("{}|{}|{}", reference.package, reference.module_path.value_or("-"),
                              reference.item));
  }
  return out;
}

// One line per block, indented by depth: "name@path loc=N" (or "loc=-"),
// then its references as "  -> package|module|item".
inline std::string outline(const std::vector<BuildingBlock>& blocks) {
  std::string out;
  std::vector<std::pair<const BuildingBlock*, int>> pending;
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) pending.emplace_back(&*it, 0);
  while (!pending.empty()) {
    auto [block, depth] = pending.back();
    pending.pop_back();
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    out += fmt::format("{}{}@{} loc={}\n", indent, block->name, block->path,
                       block->loc ? std::to_string(*block->loc) : "-");
    for (const std::string& target : targets(block->dependencies)) {
      out += fmt::format("{}  -> {}\n", indent, target);
    }
    for (auto it = block->children.rbegin(); it != block->children.rend(); ++it) {
      pending.emplace_back(&*it, depth + 1);
    }
  }
  return out;
}

}  // namespace vireloom::scanner::rust::testing
