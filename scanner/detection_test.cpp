/*
 * Runs language detection and the nested-root search on small scratch trees, with one
 * `DirectoryIndex` passed through the calls of a test. The tests look at the answers and also at
 * the index afterwards, to see which directories were listed and how often.
 */
#include "scanner/detection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "scanner/testing/test_support.h"
#include "scanner/testing/unprivileged.h"

namespace vireloom::scanner {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

TEST(DetectionOnAnIndex, MarkersInADirectoryThatCannotBeSearchedCountAsAbsent) {
  // The listing of "closed" names its manifests, but their metadata cannot
  // be read: they do not exist for detection, as when each is looked up.
  ScratchDir scratch;
  scratch.write("closed/package.json", "{}");
  scratch.write("closed/Cargo.toml", "");
  scratch.write("open/composer.json", "{}");
  // Read permission without execute permission lets an unprivileged process list the names in
  // "closed" but not look them up. The manifests are written first, because the directory takes no
  // new files after this.
  fs::permissions(scratch / "closed", fs::perms::owner_read | fs::perms::others_read);
  const auto check = [&]() -> std::string {
    const DirectoryIndex index;
    auto languages = detection::detect_available_languages(scratch.path(), index);
    if (!languages) return languages.error().message();
    if (*languages != std::vector<Language>{Language::Php}) return "other languages found";
    // Without this check the test could pass for the wrong reason: markers would also be missing
    // if "closed" had never been listed.
    if (index.listed(scratch / "closed") == nullptr) return "closed was not listed";
    auto scannable = detection::has_scannable_root(scratch / "closed", Language::JavaScript, index);
    if (!scannable || *scannable) return "closed is scannable";
    return "";
  };
  EXPECT_EQ(testing::run_unprivileged(check), "");
}

TEST(DetectionOnAnIndex, DetectionAndTheRootSearchShareListings) {
  ScratchDir scratch;
  scratch.write("apps/web/package.json", "{}");
  scratch.write("apps/web/src/main.ts", "");
  scratch.write("libs/core/Cargo.toml", "");
  scratch.write("libs/core/src/lib.rs", "");
  const DirectoryIndex index;
  auto languages = detection::detect_available_languages(scratch.path(), index);
  ASSERT_TRUE(languages.has_value());
  // JavaScript comes first because the walk enters "apps" before "libs".
  EXPECT_EQ(*languages, (std::vector<Language>{Language::JavaScript, Language::Rust}));
  const std::size_t after_detection = index.listing_counts().size();
  std::vector<fs::path> roots;
  detection::walk_for_workspace_roots(scratch.path(), scratch.path(), Language::Rust, std::nullopt,
                                      roots, index);
  EXPECT_EQ(roots, std::vector<fs::path>{scratch / "libs" / "core"});
  // Detection already read every directory the search enters.
  EXPECT_EQ(index.listing_counts().size(), after_detection);
  // An unchanged number of listed directories would not reveal a second read of the same one, so
  // the read counts are checked too.
  for (const auto& [path, reads] : index.listing_counts()) EXPECT_EQ(reads, 1U) << path;
}

}  // namespace
}  // namespace vireloom::scanner
