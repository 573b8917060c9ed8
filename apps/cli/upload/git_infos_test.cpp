#include "apps/cli/upload/git_infos.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/test_repository.h"

namespace vireloom::cli::upload::git_infos {
namespace {

using vireloom::analysis::testing::TestRepository;

TEST(RemoteUrl, EveryFormGivesItsLinkOwnerAndProjectOrTheFailure) {
  struct Case {
    std::string url;
    std::string owner;  // empty: extraction fails
    std::string project;
    std::string link;
  };
  const std::string failure = "Could not extract owner/project from remote URL: ";
  const std::vector<Case> cases = {
      {"git@github.com:acme/shop.git", "acme", "shop", "https://github.com/acme/shop"},
      {"git@gitlab.com:group/sub/shop", "group/sub", "shop", "https://gitlab.com/group/sub/shop"},
      {"https://github.com/acme/shop.git", "acme", "shop", "https://github.com/acme/shop"},
      {"https://github.com/acme/shop/", "acme", "shop", "https://github.com/acme/shop/"},
      {"http://example.org/acme/shop.git", "acme", "shop", "https://example.org/acme/shop"},
      // Credentials never reach the link, the service or a log line.
      {"https://user:s3cret@github.com/acme/shop.git", "acme", "shop",
       "https://github.com/acme/shop"},
      {"http://token@example.org/acme/shop", "acme", "shop", "https://example.org/acme/shop"},
      {"ssh://git@host.example/acme/shop", "", "", "ssh://host.example/acme/shop"},
      {"/srv/git/shop.git", "", "", "/srv/git/shop.git"},
      {"https://github.com/shop", "", "", "https://github.com/shop"},
      {"https://github.com", "", "", "https://github.com"},
  };
  for (const Case& c : cases) {
    const auto info = repository_info_from_url(c.url);
    if (c.owner.empty()) {
      ASSERT_FALSE(info.has_value()) << c.url;
      EXPECT_EQ(info.error(), failure + c.link) << c.url;
    } else {
      ASSERT_TRUE(info.has_value()) << c.url << ": " << info.error();
      EXPECT_EQ(*info, (GitRepositoryInfo{c.owner, c.project, c.link})) << c.url;
    }
  }
  EXPECT_EQ(normalize_remote_url("http://a/http://b.git"), "https://a/https://b");
  EXPECT_EQ(without_userinfo("https://a@b@host/x?y=@"), "https://host/x?y=@");
}

TEST(RemoteUrl, FirstListedRemoteOfTheEnclosingRepository) {
  TestRepository repo;
  repo.commit("first", 1);
  std::filesystem::create_directories(repo.dir() / "packages" / "web");

  const auto none = extract_git_info(repo.dir());
  ASSERT_FALSE(none.has_value());
  EXPECT_NE(none.error().find("origin"), std::string::npos) << none.error();

  repo.git({"remote", "add", "upstream", "git@github.com:acme/shop.git"});
  const auto found = extract_git_info(repo.dir() / "packages" / "web");
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(*found, (GitRepositoryInfo{"acme", "shop", "https://github.com/acme/shop"}));

  const auto outside = extract_git_info("/");
  EXPECT_FALSE(outside.has_value());
}

}  // namespace
}  // namespace vireloom::cli::upload::git_infos
