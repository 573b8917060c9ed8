#include "apps/cli/upload/upload.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/test_repository.h"
#include "core/log.h"

namespace vireloom::cli::upload {
namespace {

using vireloom::analysis::testing::TestRepository;

// Collects the log lines written during its life.
class CapturedLog {
 public:
  CapturedLog() {
    log::install([this](log::Level level, std::string_view message) {
      lines.push_back(std::string(level == log::Level::Error  ? "ERROR "
                                  : level == log::Level::Warn ? "WARN "
                                                              : "INFO ") +
                      std::string(message));
    });
  }
  ~CapturedLog() { log::uninstall(); }
  std::vector<std::string> lines;
};

TEST(UploadCategories, TrimmedPiecesWithoutEmptyOnes) {
  EXPECT_EQ(split_categories("  ui, ,cli,"), (std::vector<std::string>{"ui", "cli"}));
  EXPECT_EQ(split_categories(",,"), std::vector<std::string>{});
  EXPECT_EQ(split_categories("database"), std::vector<std::string>{"database"});
}

TEST(UploadRepository, NamedOrFromTheRemoteWithTheLinkAlwaysFromTheRemote) {
  TestRepository repo;
  repo.commit("first", 1);
  repo.git({"remote", "add", "origin", "https://ci:t0ken@github.com/acme/shop.git"});

  struct Case {
    std::optional<std::string> repository;
    std::optional<ResolvedRepository> expected;
  };
  const std::string link = "https://github.com/acme/shop";
  const std::vector<Case> cases = {
      {"group/subgroup/project", ResolvedRepository{"group/subgroup", "project", link}},
      {"own er/my project", ResolvedRepository{"own er", "my project", link}},
      {std::nullopt, ResolvedRepository{"acme", "shop", link}},
      {"owner", std::nullopt},
      {"owner/", std::nullopt},
      {"/project", std::nullopt},
      {"a//b", std::nullopt},
  };
  for (const Case& c : cases) {
    CapturedLog captured;
    const auto resolved = resolve_repo(repo.dir(), c.repository);
    ASSERT_EQ(resolved.has_value(), c.expected.has_value()) << c.repository.value_or("<none>");
    if (resolved) {
      EXPECT_EQ(resolved->owner, c.expected->owner);
      EXPECT_EQ(resolved->project, c.expected->project);
      EXPECT_EQ(resolved->repository_link, c.expected->repository_link);
    } else {
      ASSERT_EQ(captured.lines.size(), 1u);
      EXPECT_EQ(captured.lines[0],
                "ERROR ❌ Invalid repository format: '" + *c.repository +
                    "'. Expected format: 'owner/project' (e.g., 'octocat/Hello-World' or "
                    "'group/subgroup/project')");
    }
    for (const std::string& line : captured.lines) {
      EXPECT_EQ(line.find("t0ken"), std::string::npos) << line;
    }
  }

  CapturedLog extracted;
  ASSERT_TRUE(resolve_repo(repo.dir(), std::nullopt).has_value());
  EXPECT_EQ(extracted.lines,
            (std::vector<std::string>{"INFO No repository info provided, extracting from Git...",
                                      "INFO Extracted: acme/shop", "INFO Found origin"}));
}

TEST(UploadRepository, AnUnusableRemoteEndsWithTheTipThatFits) {
  TestRepository repo;
  repo.commit("first", 1);
  repo.git({"remote", "add", "origin", "ssh://git@host.example/acme/shop"});
  {
    CapturedLog captured;
    EXPECT_FALSE(resolve_repo(repo.dir(), std::nullopt).has_value());
    EXPECT_EQ(captured.lines,
              (std::vector<std::string>{
                  "INFO No repository info provided, extracting from Git...",
                  "ERROR Failed to extract Git repository info: Could not extract owner/project "
                  "from remote URL: ssh://host.example/acme/shop",
                  "WARN Tip: Provide --repository manually"}));
  }
  CapturedLog captured;
  EXPECT_FALSE(resolve_repo(repo.dir(), "acme/shop").has_value());
  EXPECT_EQ(captured.lines,
            (std::vector<std::string>{
                "ERROR Failed to extract Git repository info: Could not extract owner/project "
                "from remote URL: ssh://host.example/acme/shop",
                "WARN Tip: Ensure you're in a Git repository with a remote origin"}));
}

}  // namespace
}  // namespace vireloom::cli::upload
