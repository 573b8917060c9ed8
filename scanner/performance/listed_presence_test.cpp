/*
 * Checks the answers drawn from directory listings against real scratch trees. Each test creates
 * its files first, then reads chosen directories into an index, and only then asks about names, so
 * the expected answers depend on which listings were read. The first test covers the possible
 * paths through a readable tree and confirms that asking reads nothing more; the second covers
 * directories whose permissions hide names or types.
 */
#include "scanner/performance/listed_presence.h"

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

struct PresenceCase {
  std::string_view relative;
  ListedPresence expected;
};

TEST(ListedPresence, AnswersFromListingsAndLeavesTheRestToTheFileSystem) {
  ScratchDir scratch;
  scratch.write("src/a.ts", "");
  scratch.write("src/deep/index.ts", "");
  scratch.write("unlisted/index.ts", "");
  fs::create_directory_symlink(scratch / "src", scratch / "linked");
  fs::create_symlink(scratch / "src/a.ts", scratch / "src/link.ts");
  const DirectoryIndex index;
  // Just the top directory and src are read. The listing of src therefore shows deep as a
  // directory, while what deep contains stays unknown.
  ASSERT_TRUE(index.listing(scratch.path()).has_value());
  ASSERT_TRUE(index.listing(scratch / "src").has_value());

  const PresenceCase cases[] = {
      {"src", ListedPresence::Directory},
      {"src/a.ts", ListedPresence::File},
      {"src/deep", ListedPresence::Directory},
      {"missing", ListedPresence::Absent},
      {"src/missing.ts", ListedPresence::Absent},
      // A file on the way: the path cannot exist.
      {"src/a.ts/index.ts", ListedPresence::Absent},
      {"missing/index.ts", ListedPresence::Absent},
      // Not listed yet: the index lists nothing on its own.
      {"src/deep/index.ts", ListedPresence::Unknown},
      {"unlisted/index.ts", ListedPresence::Unknown},
      // Links are the file system's to resolve.
      {"linked", ListedPresence::Unknown},
      {"linked/a.ts", ListedPresence::Unknown},
      {"src/link.ts", ListedPresence::Unknown},
      // So are components with a meaning of their own.
      {"./src", ListedPresence::Unknown},
      {"src/../src", ListedPresence::Unknown},
      {"src//a.ts", ListedPresence::Unknown},
      {"", ListedPresence::Unknown},
  };
  for (const PresenceCase& c : cases) {
    EXPECT_EQ(listed_presence(index, scratch.path(), c.relative), c.expected) << c.relative;
  }
  // Asking never caused a listing.
  for (const auto& [path, reads] : index.listing_counts()) {
    // The loop rules out any other directory, and the size check after it shows that both listings
    // made above were counted.
    EXPECT_TRUE(path == scratch.path() || path == scratch / "src") << path;
  }
  EXPECT_EQ(index.listing_counts().size(), 2u);
}

TEST(ListedPresence, UnreadableOrUnsearchableListingsAnswerNothing) {
  ScratchDir scratch;
  scratch.write("closed/a.ts", "");
  scratch.write("readonly/a.ts", "");
  // With no permissions at all the directory cannot even be opened for listing, unlike the next
  // one, whose names can be read.
  fs::permissions(scratch / "closed", fs::perms::none);
  // Readable but not searchable: the names are there, their types are not.
  fs::permissions(scratch / "readonly", fs::perms::owner_read | fs::perms::others_read);
  // Permission bits do not hold back root, so these checks need a run without its privileges. The
  // body returns a text naming the first check that failed, or an empty one when all held.
  const std::string failure = testing::run_unprivileged([&]() -> std::string {
    const DirectoryIndex index;
    if (index.listing(scratch / "closed").has_value()) return "closed directory was listed";
    if (!index.listing(scratch / "readonly").has_value()) return "readonly was not listed";
    // One name exists and the other does not. Both must be Unknown, because the lookup gives up on
    // an unsearchable listing before it searches for the name.
    for (std::string_view name : {"a.ts", "b.ts"}) {
      if (listed_presence(index, scratch / "closed", name) != ListedPresence::Unknown) {
        return "closed answered";
      }
      if (listed_presence(index, scratch / "readonly", name) != ListedPresence::Unknown) {
        return "readonly answered";
      }
    }
    return "";
  });
  EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace vireloom::scanner
