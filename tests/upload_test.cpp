// End-to-end tests of everything that talks to a network: `upload`,
// `history --upload` and the usage event, against the test suite's own HTTP
// server on 127.0.0.1. Nothing here sends a byte off this machine.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "git_repository.h"
#include "http_server.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using vireloom::testing::HttpServer;
using vireloom::testing::Repository;
using vireloom::testing::RunOptions;
using vireloom::testing::RunResult;
using vireloom::testing::ScriptedAnswer;
using vireloom::testing::run_vireloom;
using Env = std::map<std::string, std::optional<std::string>>;

RunResult run(const fs::path& dir, std::vector<std::string> args, Env env) {
  RunOptions options;
  options.args = {"-p", dir.string()};
  options.args.insert(options.args.end(), args.begin(), args.end());
  env.emplace("NO_COLOR", "1");
  options.env = std::move(env);
  return run_vireloom(options);
}

// A one-package TypeScript workspace with a remote that carries credentials.
void write_shop(Repository& repo) {
  repo.write("package.json", R"({ "name": "shop" })");
  repo.write("src/cart.ts", "import { price } from \"./pricing\";\nexport const total = () => price();\n");
  repo.write("src/pricing.ts", "export const price = () => 1;\n");
  repo.git("remote add origin https://ci:t0ken@github.com/acme/shop.git");
}

TEST(UploadCommand, SendsTheScannedWorkspaceWithRepositoryCommitAndCategories) {
  Repository repo;
  write_shop(repo);
  repo.commit("first", 1);
  HttpServer server({{201, "Created", ""}});

  const RunResult scanned = run(repo.dir(), {"scan"}, {});
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  const RunResult result =
      run(repo.dir(),
          {"upload", "--server", server.url(), "--categories", "  ui, ,cli,", "--description",
           "the shop"},
          {{"VIRELOOM_API_TOKEN", "tok"}, {"VIRELOOM_WEB_APP_URL", "https://app.example"}});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.substr(result.err.find(" INFO Successfully scanned")),
            " INFO Successfully scanned workspace with 1 packages\n"
            " INFO No repository info provided, extracting from Git...\n"
            " INFO Extracted: acme/shop\n"
            " INFO Found origin\n"
            " INFO Uploading...\n"
            " INFO Successfully uploaded workspace to server!\n")
      << "no browse link with --server";

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/workspaces");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer tok");
  const std::string sha = repo.git("rev-parse HEAD").substr(0, 40);
  EXPECT_EQ(requests[0].body,
            R"({"owner":"acme","project":"shop","description":"the shop",)"
            R"("repository_link":"https://github.com/acme/shop","workspace":)" +
                scanned.out.substr(0, scanned.out.size() - 1) +
                R"(,"categories":["ui","cli"],"config":null,"commit":{"sha":")" + sha +
                R"(","committed_at":"2025-02-01T09:30:00+00:00"}})");
  EXPECT_EQ(result.err.find("t0ken"), std::string::npos);
}

TEST(UploadCommand, ServiceFromTheEnvironmentBrowseLinkAndNoCommitYet) {
  Repository repo;
  write_shop(repo);
  repo.write("vireloom.yaml", "ignore_paths: [dist]\nlayers:\n  - name: ui\n");
  HttpServer server({{201, "Created", ""}});
  const RunResult result =
      run(repo.dir(), {"upload", "--repository", "group/sub/shop"},
          {{"VIRELOOM_API_TOKEN", "tok"},
           {"VIRELOOM_SERVICE_URL", server.url()},
           {"VIRELOOM_WEB_APP_URL", "https://app.example"}});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find(" WARN Could not read HEAD; no metric point recorded for this upload\n"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(result.err.ends_with(
      " INFO Browse it at https://app.example/project/github.com/group/sub/shop\n"))
      << result.err;
  ASSERT_EQ(server.requests().size(), 1u);
  const auto body = nlohmann::ordered_json::parse(server.requests()[0].body);
  EXPECT_EQ(body["commit"], nullptr);
  EXPECT_EQ(body["owner"], "group/sub");
  EXPECT_EQ(body["config"].dump(), R"({"ignore_paths":["dist"],"layers":[{"name":"ui"}]})");
}

TEST(UploadCommand, FailuresEndWithStatusTwoAndSendNothingUnsafe) {
  Repository repo;
  write_shop(repo);
  repo.commit("first", 1);
  HttpServer server({{403, "Forbidden", R"({"error":"bad token","error_code":"auth"})"}});
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Env env;
    std::string last_line;
  };
  const std::vector<Case> cases = {
      {"no token", {"upload", "--server", server.url()}, {},
       "ERROR Failed to upload workspace: VIRELOOM_API_TOKEN environment variable is not set. "
       "Create an API token in the Vireloom web app and expose it as VIRELOOM_API_TOKEN.\n"},
      {"no service", {"upload"}, {{"VIRELOOM_API_TOKEN", "tok"}},
       "ERROR Failed to upload workspace: no service URL is set: set VIRELOOM_SERVICE_URL or "
       "pass --server\n"},
      {"plain http elsewhere", {"upload", "--server", "http://example.com"},
       {{"VIRELOOM_API_TOKEN", "tok"}},
       "ERROR Failed to upload workspace: refusing to send the API token over plain http to "
       "example.com; use an https URL\n"},
      {"refused by the service", {"upload", "--server", server.url()},
       {{"VIRELOOM_API_TOKEN", "tok"}},
       "ERROR Failed to upload workspace: Server error (403 Forbidden): bad token [auth]\n"},
      {"malformed repository", {"upload", "--repository", "a//b", "--server", server.url()},
       {{"VIRELOOM_API_TOKEN", "tok"}},
       "ERROR ❌ Invalid repository format: 'a//b'. Expected format: 'owner/project' (e.g., "
       "'octocat/Hello-World' or 'group/subgroup/project')\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = run(repo.dir(), c.args, c.env);
    EXPECT_EQ(result.status, 2) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_TRUE(result.err.ends_with(c.last_line)) << c.name << "\n" << result.err;
  }
  EXPECT_EQ(server.requests().size(), 1u) << "only the refused-by-the-service case reaches it";
}

TEST(UsageEvent, OneEventPerCommandOnlyWithTheSettings) {
  Repository repo;
  write_shop(repo);
  HttpServer analytics({{200, "OK", ""}});
  const Env settings = {{"VIRELOOM_ANALYTICS_URL", analytics.url()},
                        {"VIRELOOM_ANALYTICS_CLIENT_ID", "client-id"},
                        {"VIRELOOM_ANALYTICS_CLIENT_SECRET", "sec_0123456789abcdef0123"}};
  const RunResult plain = run(repo.dir(), {"check-circles"}, {});
  const RunResult tracked = run(repo.dir(), {"check-circles"}, settings);
  const RunResult quiet = run(repo.dir(), {"-q", "scan"}, settings);
  EXPECT_EQ(tracked.out, plain.out);
  EXPECT_EQ(tracked.status, plain.status);
  EXPECT_EQ(quiet.status, 0);
  for (const auto& args : std::vector<std::vector<std::string>>{{"-V"}, {}, {"scan", "--help"}}) {
    (void)run(repo.dir(), args, settings);
  }

  const auto requests = analytics.requests();
  ASSERT_EQ(requests.size(), 2u) << "no event for -V, help or a missing command";
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/track");
  EXPECT_EQ(requests[0].header("openpanel-client-id"), "client-id");
  EXPECT_EQ(requests[0].header("openpanel-client-secret"), "sec_0123456789abcdef0123");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].body,
            R"({"payload":{"name":"CLI Command","properties":{"command":"check-circles",)"
            R"("os":"linux","version":"0.22.0"}},"type":"track"})");
  EXPECT_NE(requests[1].body.find(R"("command":"scan")"), std::string::npos);
  EXPECT_EQ(tracked.err.find("sec_"), std::string::npos);
}

TEST(UsageEvent, ASilentServiceDelaysACommandTwoSecondsAtMost) {
  Repository repo;
  write_shop(repo);
  HttpServer silent(std::vector<ScriptedAnswer>{ScriptedAnswer{.silent = true}});
  const RunResult plain = run(repo.dir(), {"scan"}, {});
  const auto start = std::chrono::steady_clock::now();
  const RunResult delayed = run(repo.dir(), {"scan"},
                                {{"VIRELOOM_ANALYTICS_URL", silent.url()},
                                 {"VIRELOOM_ANALYTICS_CLIENT_ID", "id"},
                                 {"VIRELOOM_ANALYTICS_CLIENT_SECRET", "secret"}});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(delayed.out, plain.out);
  EXPECT_EQ(delayed.status, 0);
  EXPECT_EQ(delayed.err.find("analytics"), std::string::npos) << delayed.err;
  EXPECT_LT(elapsed, std::chrono::seconds(6));
}

TEST(HistoryUpload, ScansOutsideTheStoredWindowAndUploadsTheChanges) {
  Repository repo;
  write_shop(repo);
  repo.commit("shop", 1);
  repo.write("src/pricing.ts", "import { total } from \"./cart\";\nexport const price = () => 1;\n");
  repo.commit("cycle", 2);
  repo.write("src/extra.ts", "export const x = 1;\n");
  repo.commit("extra", 3);

  // Nothing stored yet: the whole range is scanned and its changes uploaded.
  HttpServer fresh({{204, "No Content", ""}, {201, "Created", ""}});
  const RunResult first = run(repo.dir(), {"history", "--since", "2025-01-01", "--upload", "--server", fresh.url()},
                              {{"VIRELOOM_API_TOKEN", "tok"}});
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(first.out.starts_with("# Circular-dependency history\n\nSince: 2025-01-01. 3 "
                                    "source-touching commits scanned; listing"))
      << first.out;
  EXPECT_TRUE(first.err.ends_with(" INFO Uploading 3 history point(s)...\n INFO Successfully uploaded history\n"))
      << first.err;
  auto requests = fresh.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target,
            "/workspaces/metrics?owner=acme&project=shop&repository_link=https%3A%2F%2Fgithub.com%2Facme%2Fshop");
  const auto points = nlohmann::ordered_json::parse(requests[1].body)["points"];
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0]["circular_count"], 0);
  EXPECT_EQ(points[1]["circular_count"], 1);
  EXPECT_EQ(points[2]["circular_count"], 1);
  EXPECT_EQ(points[2]["loc"], 5);

  // The service holds all three commits: nothing to do.
  const std::string oldest = repo.git("rev-parse HEAD~2").substr(0, 40);
  const std::string newest = repo.git("rev-parse HEAD").substr(0, 40);
  HttpServer covered({{200, "OK",
                       R"({"oldest":{"sha":")" + oldest +
                           R"(","committed_at":"2025-02-01T09:30:00+00:00","circular_count":0},)"
                           R"("newest":{"sha":")" + newest +
                           R"(","committed_at":"2025-02-03T09:30:00+00:00","circular_count":1}})"}});
  const RunResult second = run(repo.dir(), {"history", "--since", "2025-01-01", "--upload", "--server", covered.url()},
                               {{"VIRELOOM_API_TOKEN", "tok"}});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out,
            "The uploaded history already covers every source-touching commit in range; nothing "
            "to do.\n");
  EXPECT_NE(second.err.find(" INFO Server already has history from " + oldest.substr(0, 7) +
                            " (2025-02-01T09:30:00+00:00) to " + newest.substr(0, 7) +
                            " (2025-02-03T09:30:00+00:00); scanning only outside that window "
                            "(--fresh to rescan)\n"),
            std::string::npos)
      << second.err;

  const RunResult no_token = run(repo.dir(), {"history", "--upload", "--server", covered.url()}, {});
  EXPECT_EQ(no_token.status, 2);
  EXPECT_EQ(no_token.out, "");
  EXPECT_TRUE(no_token.err.ends_with(
      "ERROR Failed to check the uploaded history: VIRELOOM_API_TOKEN environment variable is not "
      "set. Create an API token in the Vireloom web app and expose it as VIRELOOM_API_TOKEN.\n"
      " WARN Tip: the project must be uploaded first (`vireloom upload`)\n"))
      << no_token.err;
}

}  // namespace
