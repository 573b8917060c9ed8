/*
 * Checks that answers drawn from directory listings agree with those of the file system, and that
 * what cannot be read counts as absent. The first test runs one table through a `Presence` with an
 * index and one without, so a row fails if either source strays. The second depends on permissions
 * being enforced, so its checks run inside `testing::run_unprivileged` and hand a failure back as
 * text for the expectation outside.
 */
#include "scanner/performance/presence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "scanner/testing/test_support.h"
#include "scanner/testing/unprivileged.h"

namespace vireloom::scanner {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

TEST(Presence, ListingsAndTheFileSystemGiveTheSameAnswers) {
  ScratchDir scratch;
  scratch.write("src/a.ts", "");
  // A name too long for a string's inline buffer.
  scratch.write("src/a-name-longer-than-a-short-string.ts", "");
  scratch.write("src/deep/index.ts", "");
  scratch.write("unlisted/index.ts", "");
  fs::create_directory_symlink(scratch / "src", scratch / "linked");
  fs::create_symlink(scratch / "src/a.ts", scratch / "src/link.ts");
  fs::create_symlink(scratch / "gone", scratch / "src/dangling.ts");
  // Only the root and `src` are listed. That makes "src/a.ts" answerable from the index, while
  // "src/deep/index.ts" needs the listing of `deep` and so exercises the fallback.
  const DirectoryIndex index;
  ASSERT_TRUE(index.listing(scratch.path()).has_value());
  ASSERT_TRUE(index.listing(scratch / "src").has_value());

  const struct {
    std::string_view relative;
    PathKind expected;
  } cases[] = {
      {"src", PathKind::Directory},
      {"src/a.ts", PathKind::File},
      {"src/a-name-longer-than-a-short-string.ts", PathKind::File},
      {"src/deep", PathKind::Directory},
      {"missing", PathKind::Absent},
      {"src/missing.ts", PathKind::Absent},
      {"src/a.ts/index.ts", PathKind::Absent},
      {"missing/index.ts", PathKind::Absent},
      // Below a directory not listed yet, and through links: the file system.
      {"src/deep/index.ts", PathKind::File},
      {"unlisted/index.ts", PathKind::File},
      {"linked", PathKind::Directory},
      {"linked/a.ts", PathKind::File},
      {"src/link.ts", PathKind::File},
      {"src/dangling.ts", PathKind::Absent},
      {"./src", PathKind::Directory},
      {"src/../src", PathKind::Directory},
  };
  const Presence listed(&index);
  const Presence on_disk;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    EXPECT_EQ(listed.kind(scratch.path(), c.relative), c.expected);
    EXPECT_EQ(on_disk.kind(scratch.path(), c.relative), c.expected);
    // Joined into one path, the row takes the other overload, which looks only in the parent's
    // listing. For "missing/index.ts" that parent was never listed, so this asks the disk, where
    // the two-argument form already stops at "missing" in the root's listing.
    EXPECT_EQ(listed.kind(scratch / std::string(c.relative)), c.expected);
    EXPECT_EQ(listed.exists(scratch / std::string(c.relative)), c.expected != PathKind::Absent);
  }
  EXPECT_TRUE(listed.is_directory(scratch / "src"));
  EXPECT_TRUE(listed.is_regular_file(scratch / "src/a.ts"));
  EXPECT_FALSE(listed.is_regular_file(scratch / "src"));
  // Asking never caused a listing.
  EXPECT_EQ(index.listing_counts().size(), 2u);
}

TEST(Presence, WhatCannotBeReadIsAbsent) {
  ScratchDir scratch;
  scratch.write("closed/a.ts", "");
  scratch.write("readonly/a.ts", "");
  // Permissions are cut after the files are written, since an ordinary user could create nothing
  // below these directories afterwards.
  fs::permissions(scratch / "closed", fs::perms::none);
  // Readable but not searchable: the names are there, their types are not.
  fs::permissions(scratch / "readonly", fs::perms::owner_read | fs::perms::others_read);
  const std::string failure = testing::run_unprivileged([&]() -> std::string {
    const DirectoryIndex index;
    if (index.listing(scratch / "closed").has_value()) return "closed directory was listed";
    if (!index.listing(scratch / "readonly").has_value()) return "readonly was not listed";
    const Presence presence(&index);
    // One name exists and the other does not, yet both must come out absent in either directory.
    for (std::string_view name : {"a.ts", "b.ts"}) {
      if (presence.exists(scratch / "closed", name)) return "closed answered present";
      if (presence.exists(scratch / "readonly", name)) return "readonly answered present";
    }
    return "";
  });
  EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace vireloom::scanner
