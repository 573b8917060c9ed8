/*
 * Runs the client against a local HttpServer that gives scripted answers and records what it
 * received. The tests compare exact JSON bodies, request targets, headers and error messages, so a
 * change of wording or key order in the client shows up here. The token and the service URL reach
 * the client through environment variables, which ScopedEnv sets for one scope and then restores.
 * That state belongs to the whole process, so these tests cannot run side by side in threads.
 */
#include "apps/cli/upload/client.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/http_server.h"

namespace vireloom::cli::upload::client {
namespace {

using vireloom::testing::HttpServer;
using vireloom::testing::ScriptedAnswer;

// Sets (or with none unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied before the variable changes, because setenv and unsetenv may invalidate the pointer
    // from getenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // A variable that was unset before is unset again, not left as an empty string.
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the string literals passed here
  // do.
  const char* name_;
  std::optional<std::string> old_;
};

// Repeats the client's text, since the constant there sits in an unnamed namespace and cannot be
// reached. The two must change together.
const std::string kTokenMissing =
    "VIRELOOM_API_TOKEN environment variable is not set. Create an API token in the Vireloom "
    "web app and expose it as VIRELOOM_API_TOKEN.";

TEST(ServiceBodies, KeysInOrderAndAbsentValuesNull) {
  RequestBody body;
  body.owner = "acme";
  body.project = "shop";
  body.repository_link = "https://github.com/acme/shop";
  EXPECT_EQ(request_body_json(body),
            R"({"owner":"acme","project":"shop","description":null,)"
            R"("repository_link":"https://github.com/acme/shop","workspace":{"roots":[]},)"
            R"("categories":null,"config":null,"commit":null})");

  body.description = "the shop";
  body.categories = std::vector<std::string>{"ui", "cli"};
  // The keys are given as layers, then ignore_paths, but nlohmann::json sorts them, so the
  // expected body has ignore_paths first.
  body.config = nlohmann::json{{"layers", nlohmann::json::array()}, {"ignore_paths", {"dist"}}};
  body.commit = CommitRef{"abc123", "2025-01-01T12:00:00+00:00"};
  EXPECT_EQ(request_body_json(body),
            R"({"owner":"acme","project":"shop","description":"the shop",)"
            R"("repository_link":"https://github.com/acme/shop","workspace":{"roots":[]},)"
            R"("categories":["ui","cli"],"config":{"ignore_paths":["dist"],"layers":[]},)"
            R"("commit":{"sha":"abc123","committed_at":"2025-01-01T12:00:00+00:00"}})");

  EXPECT_EQ(metrics_upload_json({"acme", "shop", "https://x/acme/shop", {}}),
            R"({"owner":"acme","project":"shop","repository_link":"https://x/acme/shop","points":[]})");
  // A negative loc goes through unchanged: the body builder does no range check.
  EXPECT_EQ(metrics_upload_json({"a", "b", "l", {{"s1", "d1", 3, -7}}}),
            R"({"owner":"a","project":"b","repository_link":"l","points":[)"
            R"({"sha":"s1","committed_at":"d1","circular_count":3,"loc":-7}]})");
}

TEST(ServiceToken, TakenAsSetUnlessMissingBlankOrUnsafe) {
  struct Case {
    std::string name;
    std::optional<std::string> value;
    std::optional<std::string> token;  // none: the error below
    std::string error;
  };
  const std::vector<Case> cases = {
      {"unset", std::nullopt, std::nullopt, kTokenMissing},
      {"empty", "", std::nullopt, kTokenMissing},
      {"blanks", "   ", std::nullopt, kTokenMissing},
      {"not UTF-8", "tok\xff", std::nullopt, kTokenMissing},
      {"kept untrimmed", " tok ", " tok ", ""},
      {"a line break would add a header", "tok\r\nX-Evil: 1", std::nullopt,
       "VIRELOOM_API_TOKEN contains control characters; it is not sent"},
  };
  for (const Case& c : cases) {
    // Lives for one iteration, so each case starts from the original environment.
    ScopedEnv token("VIRELOOM_API_TOKEN", c.value);
    const auto result = api_token();
    if (c.token) {
      // Comparing an expected with a plain value is true only if it holds a value, so an error
      // fails here too.
      EXPECT_EQ(result, *c.token) << c.name;
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().message, c.error) << c.name;
    }
  }
}

TEST(ServiceRequests, WorkspaceUploadAndItsAnswers) {
  // One answer per request, in order: the first upload succeeds and the next four fail. The
  // redirect points to another port, so following it would not produce the 307 message expected
  // below.
  HttpServer server({{201, "Created", ""},
                     {200, "OK", "stored twice?"},
                     {404, "Not Found", R"({"error":"no such project","error_code":"E404","x":1})"},
                     {500, "Internal Server Error", "{\"error\":\"half\"}"},
                     {307, "Temporary Redirect", "", {{"Location", "http://127.0.0.1:1/"}}}});
  // The spaces around the token are deliberate; the header check below depends on them.
  ScopedEnv token("VIRELOOM_API_TOKEN", " secret-token ");
  ScopedEnv service("VIRELOOM_SERVICE_URL", std::nullopt);
  RequestBody body;
  body.owner = "acme";
  body.project = "shop";
  body.repository_link = "https://github.com/acme/shop";

  EXPECT_TRUE(upload_workspace_to_server(server.url(), body).has_value());
  // The 200 is a failure because only 201 counts as created. The 404 body has both error fields
  // and gets the short form, its extra x ignored; the 500 body lacks error_code and is quoted as
  // received.
  const std::vector<std::string> failures = {
      "Server error (200 OK): stored twice?",
      "Server error (404 Not Found): no such project [E404]",
      "Server error (500 Internal Server Error): {\"error\":\"half\"}",
      "Server error (307 Temporary Redirect): ",
  };
  for (const std::string& expected : failures) {
    const auto sent = upload_workspace_to_server(server.url(), body);
    ASSERT_FALSE(sent.has_value()) << expected;
    EXPECT_EQ(sent.error().message, expected);
  }

  const auto requests = server.requests();
  // Exactly five requests for five uploads: nothing was retried or redirected back to this server.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/workspaces");
  // The first space after Bearer belongs to the header format and the second to the token, which
  // is sent untrimmed.
  EXPECT_EQ(requests[0].header("authorization"), "Bearer  secret-token ");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].body, request_body_json(body));
}

TEST(ServiceRequests, MetricWindowQuery) {
  const std::string bounds =
      R"({"oldest":{"sha":"a1","committed_at":"2025-01-01","circular_count":2},)"
      R"("newest":{"sha":"b2","committed_at":"2025-02-01","circular_count":4,"extra":true}})";
  // The answers cover, in order, nothing held, valid bounds with an unknown field, a missing
  // newest, a repeated sha and a refusal. The calls below must keep this order.
  HttpServer server({{204, "No Content", "ignored"},
                     {200, "OK", bounds},
                     {200, "OK", R"({"oldest":{"sha":"a1","committed_at":"d","circular_count":2}})"},
                     {200, "OK", R"({"oldest":{"sha":"a","committed_at":"d","circular_count":1,"sha":"b"},"newest":{}})"},
                     {403, "Forbidden", R"({"error":"bad token","error_code":"auth"})"}});
  ScopedEnv token("VIRELOOM_API_TOKEN", "tok");
  // A base with its own path shows that the path stays in front of the endpoint, giving
  // /api/workspaces/metrics.
  const std::string base = server.url() + "/api";

  const auto nothing = fetch_metric_bounds(base, "acme", "my shop", "https://github.com/acme/shop");
  ASSERT_TRUE(nothing.has_value()) << nothing.error().message;
  EXPECT_FALSE(nothing->has_value());

  const auto held = fetch_metric_bounds(base, "acme", "shop", "l");
  ASSERT_TRUE(held.has_value()) << held.error().message;
  ASSERT_TRUE(held->has_value());
  EXPECT_EQ(**held, (MetricBounds{{"a1", "2025-01-01", 2}, {"b2", "2025-02-01", 4}}));

  const auto missing = fetch_metric_bounds(base, "acme", "shop", "l");
  ASSERT_FALSE(missing.has_value());
  // Column 61 is the closing brace of the 61-character answer, the point where the reader knows
  // that newest is absent.
  EXPECT_EQ(missing.error().message,
            "error decoding response body: missing field `newest` at line 1 column 61");
  const auto repeated = fetch_metric_bounds(base, "acme", "shop", "l");
  ASSERT_FALSE(repeated.has_value());
  // The empty newest in this answer is invalid as well, but the repeated sha comes first and is
  // the error reported. Only the start of the message is compared, which leaves the position out.
  EXPECT_TRUE(repeated.error().message.starts_with("error decoding response body: duplicate field `sha`"))
      << repeated.error().message;
  const auto refused = fetch_metric_bounds(base, "acme", "shop", "l");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "Server error (403 Forbidden): bad token [auth]");

  const auto requests = server.requests();
  ASSERT_GE(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target,
            "/api/workspaces/metrics?owner=acme&project=my+shop&repository_link="
            "https%3A%2F%2Fgithub.com%2Facme%2Fshop");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer tok");
  // A GET has no body, so no content type is sent.
  EXPECT_EQ(requests[0].header("content-type"), std::nullopt);
}

TEST(ServiceRequests, NothingIsSentWhereTheTokenCouldLeak) {
  // The single answer is meant for the upload at the end; the failing cases must leave it unused.
  HttpServer server({{201, "Created", ""}});
  ScopedEnv service("VIRELOOM_SERVICE_URL", std::nullopt);
  struct Case {
    std::string name;
    std::optional<std::string> server;
    std::optional<std::string> token;
    std::string error;
  };
  // In the first two cases the server is reachable and only the token is at fault, so a request
  // sent too early would be recorded. The others are told apart by their messages. The invalid URL
  // shows /workspaces because the path is joined before the check.
  const std::vector<Case> cases = {
      {"no token", server.url(), std::nullopt, kTokenMissing},
      {"blank token", server.url(), "   ", kTokenMissing},
      {"plain http elsewhere", "http://example.com", "tok",
       "refusing to send the API token over plain http to example.com; use an https URL"},
      {"another scheme", "ftp://127.0.0.1", "tok", "unsupported URL scheme: ftp"},
      {"not a URL", "nowhere", "tok", "invalid URL: nowhere/workspaces"},
      {"no service at all", std::nullopt, "tok",
       "no service URL is set: set VIRELOOM_SERVICE_URL or pass --server"},
  };
  for (const Case& c : cases) {
    ScopedEnv token("VIRELOOM_API_TOKEN", c.token);
    const auto sent = post_created(c.server, "workspaces", "{}");
    ASSERT_FALSE(sent.has_value()) << c.name;
    EXPECT_EQ(sent.error().message, c.error) << c.name;
  }
  EXPECT_TRUE(server.requests().empty());

  // The service's address may also come from the environment.
  ScopedEnv from_env("VIRELOOM_SERVICE_URL", server.url());
  ScopedEnv token("VIRELOOM_API_TOKEN", "tok");
  // With no server argument, the address can come only from the setting. An upload without points
  // is still sent.
  EXPECT_TRUE(upload_metrics_to_server(std::nullopt, {"a", "b", "l", {}}).has_value());
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/workspaces/metrics");
}

}  // namespace
}  // namespace vireloom::cli::upload::client
