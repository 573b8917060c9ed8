/*
 * Builds small directory trees on disk and checks what the walker, the one-directory listing and
 * the descent guard report for them. The fixture owns a scratch root that exists only for the
 * length of one test, and its helpers fill that root and turn results back into short relative
 * strings. Most walk tests therefore compare one list of strings, which pins content and order
 * together. Details the strings leave out, such as depth, type and the link flag, are checked on
 * single items picked by their position in that order.
 */
#include "scanner/performance/walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scanner/testing/unprivileged.h"

namespace vireloom::scanner::walk {
namespace {

namespace fs = std::filesystem;

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep tests apart when several processes run them
    // at the same time.
    root_ = fs::temp_directory_path() /
            (std::string("vireloom-walk-") + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died before its teardown can leave a tree under the same name, and its entries
    // would show up in the exact lists compared here.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ec;
    // Access has to come back before the removal, since an unprivileged user cannot empty a
    // directory without permissions. Tests that made no such directory fail this call, which the
    // error code absorbs instead of throwing.
    fs::permissions(root_ / "locked", fs::perms::owner_all, ec);
    fs::remove_all(root_);
  }

  void touch(const std::string& relative) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << "x";
  }
  void mkdir(const std::string& relative) { fs::create_directories(root_ / relative); }

  std::string rel(const fs::path& path) const {
    // Purely lexical, so links are not resolved: an entry reached through "link" stays "link/file"
    // and does not turn into "real/file". The root itself comes out as "." and is shown as an
    // empty string.
    std::string text = path.lexically_relative(root_).string();
    return text == "." ? "" : text;
  }

  // "name" for entries, "!message-kind:path" for errors.
  std::vector<std::string> render(const std::vector<Item>& items) const {
    std::vector<std::string> out;
    for (const Item& item : items) {
      if (item) {
        out.push_back(rel(item->path));
      } else {
        out.push_back(std::string(item.error().kind == Error::Kind::Loop ? "!loop:" : "!io:") +
                      rel(item.error().path));
      }
    }
    return out;
  }

  fs::path root_;
};

TEST_F(WalkTest, PreOrderSortedByNameBytes) {
  touch("b/z.txt");
  touch("B/y.txt");
  touch("a/x.txt");
  touch("a/X.txt");
  touch("c.txt");
  // Upper case sorts first by bytes: "B" is 0x42, "a" is 0x61 and "b" is 0x62, and likewise "X"
  // comes before "x".
  EXPECT_EQ(render(collect(root_, {})),
            (std::vector<std::string>{"", "B", "B/y.txt", "a", "a/X.txt", "a/x.txt", "b",
                                      "b/z.txt", "c.txt"}));
}

TEST_F(WalkTest, NonAsciiNamesSortAfterAsciiByBytes) {
  touch("\xc3\xa9.txt");  // é
  touch("z.txt");
  // The first byte 0xc3 must compare as unsigned to land after "z" (0x7a); as a signed char it
  // would be negative and sort first.
  EXPECT_EQ(render(collect(root_, {})),
            (std::vector<std::string>{"", "z.txt", "\xc3\xa9.txt"}));
}

TEST_F(WalkTest, ListingOrderYieldsTheSameEntries) {
  touch("b/1");
  touch("a/2");
  touch("c");
  std::vector<std::string> listed = render(collect(root_, {.order = Order::Listing}));
  std::vector<std::string> sorted = render(collect(root_, {}));
  ASSERT_FALSE(listed.empty());
  // Checked before sorting, because afterwards the empty string leads the list wherever it stood.
  EXPECT_EQ(listed.front(), "");
  std::ranges::sort(listed);
  std::ranges::sort(sorted);
  EXPECT_EQ(listed, sorted);
}

TEST_F(WalkTest, FilterIsAskedForEveryEntryIncludingStartAndSkipsSubtrees) {
  touch("keep/a");
  touch("skip/b");
  touch("skip/deeper/c");
  std::vector<std::string> asked;
  Filter filter = [&](const Item& item) {
    asked.push_back(rel(item->path));
    return item->file_name() == "skip" ? Decision::Skip : Decision::Yield;
  };
  EXPECT_EQ(render(collect(root_, {}, filter)), (std::vector<std::string>{"", "keep", "keep/a"}));
  // "skip" was asked about, but nothing below it was, so the skip prevents the descent and does
  // not merely hide the results.
  EXPECT_EQ(asked, (std::vector<std::string>{"", "keep", "keep/a", "skip"}));
}

TEST_F(WalkTest, SkippingTheStartYieldsNothing) {
  touch("a");
  EXPECT_TRUE(collect(root_, {}, [](const Item&) { return Decision::Skip; }).empty());
}

TEST_F(WalkTest, MaxDepthLimitsTheDescent) {
  touch("a/b/c/d");
  EXPECT_EQ(render(collect(root_, {.max_depth = 0})), (std::vector<std::string>{""}));
  EXPECT_EQ(render(collect(root_, {.max_depth = 2})),
            (std::vector<std::string>{"", "a", "a/b"}));
  std::vector<Item> items = collect(root_, {.max_depth = 2});
  // Position 2 is "a/b", two levels below the start; "a/b/c" would have depth 3 and is cut off.
  EXPECT_EQ(items[2]->depth, 2u);
}

TEST_F(WalkTest, VisitorCanStopTheWalk) {
  touch("a");
  touch("b");
  touch("c");
  std::vector<std::string> seen;
  walk(root_, {}, yield_all, [&](Item item) {
    seen.push_back(rel(item->path));
    // The start makes the size 1 and "a" makes it 2, so the item that triggers the stop has still
    // been delivered, while "b" and "c" are not.
    return seen.size() == 2 ? Control::Stop : Control::Continue;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"", "a"}));
}

TEST_F(WalkTest, LinksAreNotFollowedUnlessAsked) {
  touch("real/file");
  fs::create_directory_symlink(root_ / "real", root_ / "link");
  std::vector<Item> plain = collect(root_, {});
  EXPECT_EQ(render(plain), (std::vector<std::string>{"", "link", "real", "real/file"}));
  EXPECT_EQ(plain[1]->type, EntryType::Symlink);
  EXPECT_TRUE(plain[1]->is_symlink);

  std::vector<Item> followed = collect(root_, {.follow_links = true});
  // The same directory is walked twice, through the link and directly. That is no loop, since
  // neither path of descent contains it twice.
  EXPECT_EQ(render(followed),
            (std::vector<std::string>{"", "link", "link/file", "real", "real/file"}));
  EXPECT_TRUE(followed[1]->is_directory());
  EXPECT_TRUE(followed[1]->is_symlink);
}

TEST_F(WalkTest, StartIsFollowedWhenItIsALink) {
  touch("real/file");
  fs::create_directory_symlink(root_ / "real", root_ / "link");
  EXPECT_EQ(render(collect(root_ / "link", {})),
            (std::vector<std::string>{"link", "link/file"}));
}

TEST_F(WalkTest, LinkBackToAnAncestorEndsInALoopErrorNotAnEndlessWalk) {
  touch("a/file");
  fs::create_directory_symlink(root_, root_ / "a" / "up");
  std::vector<Item> items = collect(root_, {.follow_links = true});
  // "a/up" appears twice: first as an ordinary entry, then as the error raised on trying to
  // descend, because it leads to the root already on this path.
  EXPECT_EQ(render(items),
            (std::vector<std::string>{"", "a", "a/file", "a/up", "!loop:a/up"}));
  ASSERT_FALSE(items.back().has_value());
  EXPECT_EQ(items.back().error().ancestor, root_);
  EXPECT_NE(items.back().error().message().find("File system loop found"), std::string::npos);
}

TEST_F(WalkTest, MissingStartIsAnErrorValue) {
  std::vector<Item> items = collect(root_ / "absent", {});
  ASSERT_EQ(items.size(), 1u);
  ASSERT_FALSE(items[0].has_value());
  EXPECT_EQ(items[0].error().kind, Error::Kind::Io);
  EXPECT_NE(items[0].error().message().find("IO error for operation on"), std::string::npos);
}

TEST(WalkError, MessagesShowPathsAsDisplayed) {
  const std::string bad = "/r/\xff";
  Error io{Error::Kind::Io, bad + "/x", 1, std::make_error_code(std::errc::permission_denied)};
  // The byte 0xff is never valid in UTF-8, so the message shows the replacement character, encoded
  // as ef bf bd, in its place.
  EXPECT_EQ(io.message(),
            "IO error for operation on /r/\xef\xbf\xbd/x: Permission denied (os error 13)");
  Error loop{Error::Kind::Loop, bad + "/up", 2, {}, "/r"};
  EXPECT_EQ(loop.message(), "File system loop found: /r/\xef\xbf\xbd/up points to an ancestor /r");
}

TEST_F(WalkTest, UnreadableDirectoryIsReportedAndTheWalkGoesOn) {
  touch("locked/secret");
  touch("open/file");
  // Must follow the creation of the file inside, which needs access to the directory.
  fs::permissions(root_ / "locked", fs::perms::none);
  const std::vector<std::string> expected = {"", "locked", "!io:locked", "open", "open/file"};
  // Root ignores permission bits and would list the directory without error. The callback returns
  // an empty string on a match and otherwise the items seen, so a failure shows them.
  EXPECT_EQ(testing::run_unprivileged([&]() -> std::string {
              const std::vector<std::string> seen = render(collect(root_, {}));
              if (seen == expected) return "";
              std::string text;
              for (const std::string& line : seen) text += "[" + line + "] ";
              return text;
            }),
            "");
}

TEST_F(WalkTest, ListDirectoryReportsTypesFollowingLinks) {
  touch("dir/x");
  touch("file");
  fs::create_directory_symlink(root_ / "dir", root_ / "dirlink");
  fs::create_symlink(root_ / "nowhere", root_ / "broken");
  auto listing = list_directory(root_);
  ASSERT_TRUE(listing.has_value());
  std::vector<std::string> names;
  for (const DirEntry& entry : *listing) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"broken", "dir", "dirlink", "file"}));
  EXPECT_EQ((*listing)[0].type, EntryType::Other);
  EXPECT_TRUE((*listing)[0].is_symlink);
  EXPECT_EQ((*listing)[2].type, EntryType::Directory);
  EXPECT_TRUE((*listing)[2].is_symlink);
  EXPECT_EQ((*listing)[3].type, EntryType::File);

  EXPECT_FALSE(list_directory(root_ / "absent").has_value());
  // The broken link and the plain file drop out, while the link to a directory stays under its own
  // path.
  EXPECT_EQ(sorted_subdirectories(root_), (std::vector<fs::path>{root_ / "dir", root_ / "dirlink"}));
  EXPECT_TRUE(sorted_subdirectories(root_ / "absent").empty());
}

TEST_F(WalkTest, DescentGuardRefusesAnAncestorButNotASibling) {
  mkdir("a/b");
  mkdir("c");
  fs::create_directory_symlink(root_ / "a", root_ / "a" / "b" / "back");
  fs::create_directory_symlink(root_ / "c", root_ / "a" / "b" / "side");
  DescentGuard guard;
  auto in_a = guard.enter(root_ / "a");
  ASSERT_TRUE(in_a);
  auto in_b = in_a->enter(root_ / "a" / "b");
  ASSERT_TRUE(in_b);
  // The guard holds the identities of "a" and "a/b", and "back" resolves to "a", so it is refused
  // although its path is new. "side" resolves to "c", which is not on this path.
  EXPECT_FALSE(in_b->enter(root_ / "a" / "b" / "back"));
  EXPECT_TRUE(in_b->enter(root_ / "a" / "b" / "side"));
  // Refused for another reason: a missing directory has no identity to read, which this form of
  // the call does not tell apart from a loop.
  EXPECT_FALSE(guard.enter(root_ / "absent"));
  // Copies are independent: entering from `in_a` again is fine.
  EXPECT_TRUE(in_a->enter(root_ / "c"));
}

}  // namespace
}  // namespace vireloom::scanner::walk
