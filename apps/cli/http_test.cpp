/*
 * Checks the client's text helpers on fixed inputs and its send function against an HttpServer
 * that plays back scripted answers. The server also records what it received, so the tests can
 * compare both ends of an exchange. The failure cases shrink the limits in the request to provoke
 * each error quickly.
 */
#include "apps/cli/http.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/http_server.h"

namespace vireloom::cli::http {
namespace {

using vireloom::testing::HttpServer;
using vireloom::testing::ScriptedAnswer;

TEST(HttpText, StatusPhrasesAndFormEncoding) {
  EXPECT_EQ(status_text(200), "200 OK");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(302), "302 Found");
  // 599 is absent from the phrase table and takes the placeholder.
  EXPECT_EQ(status_text(599), "599 <unknown status code>");

  EXPECT_EQ(form_urlencode("my project"), "my+project");
  EXPECT_EQ(form_urlencode("https://github.com/a/b"), "https%3A%2F%2Fgithub.com%2Fa%2Fb");
  // The four marks "*-._" stay as they are, while "~", "&" and "=" are escaped.
  EXPECT_EQ(form_urlencode("a*b-c.d_e~f&g=h"), "a*b-c.d_e%7Ef%26g%3Dh");
  EXPECT_EQ(form_urlencode("é"), "%C3%A9");
}

TEST(HttpText, UrlsAndLoopbackHosts) {
  // Scheme and host come back in lower case; the port, path and query are not part of the result.
  const auto parts = parse_url("HTTPS://Example.com:8443/x?y");
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->scheme, "https");
  EXPECT_EQ(parts->host, "example.com");
  EXPECT_EQ(parse_url("http://[::1]:9/")->host, "::1");
  // Neither text has a scheme, and parse_url does not ask libcurl to assume one.
  EXPECT_FALSE(parse_url("not a url").has_value());
  EXPECT_FALSE(parse_url("/just/a/path").has_value());

  struct Case {
    std::string host;
    bool loopback;
  };
  // The names that merely begin like a loopback host matter most: a plain prefix test would accept
  // "127.0.0.1.evil.com" and "localhost.evil.com".
  for (const Case& c : std::vector<Case>{{"localhost", true},
                                         {"LOCALHOST", true},
                                         {"127.0.0.1", true},
                                         {"127.1.2.3", true},
                                         {"::1", true},
                                         {"127.0.0.1.evil.com", false},
                                         {"127.example.com", false},
                                         {"128.0.0.1", false},
                                         {"10.0.0.1", false},
                                         {"localhost.evil.com", false}}) {
    EXPECT_EQ(is_loopback_host(c.host), c.loopback) << c.host;
  }
}

TEST(HttpSend, RequestsAsGivenAndRedirectsNotFollowed) {
  // One answer per expected request, the POST first. The second points to another path, which a
  // client that follows redirects would ask for.
  HttpServer server({{201, "Created", "stored"},
                     {302, "Found", "", {{"Location", "/elsewhere"}}}});
  Request post;
  post.method = "POST";
  post.url = server.url() + "/items?x=1";
  post.headers = {{"Content-Type", "application/json"}, {"X-Test", "yes"}};
  post.body = R"({"a":1})";
  const auto created = send(post);
  ASSERT_TRUE(created.has_value()) << created.error().message;
  EXPECT_EQ(created->status, 201);
  EXPECT_EQ(created->body, "stored");

  // Leaves the method at its default, GET.
  Request get;
  get.url = server.url() + "/moved";
  const auto moved = send(get);
  ASSERT_TRUE(moved.has_value()) << moved.error().message;
  EXPECT_EQ(moved->status, 302);

  const auto requests = server.requests();
  // Stops the test here on a mismatch, because the lines below index both entries.
  ASSERT_EQ(requests.size(), 2u) << "the redirect was followed";
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/items?x=1");
  EXPECT_EQ(requests[0].header("x-test"), "yes");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  // send passes "Expect:" without a value, which tells libcurl to leave that header out.
  EXPECT_EQ(requests[0].header("expect"), std::nullopt);
  EXPECT_EQ(requests[0].body, R"({"a":1})");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].body, "");
}

TEST(HttpSend, SilenceOversizedAnswersAndNoServerAreErrors) {
  {
    HttpServer silent(std::vector<ScriptedAnswer>{ScriptedAnswer{.silent = true}});
    Request request;
    request.url = silent.url() + "/";
    // Becomes a low-speed time of one second in send, in place of the default 60.
    request.limits.idle = std::chrono::milliseconds(1000);
    const auto start = std::chrono::steady_clock::now();
    const auto answer = send(request);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, Error::Kind::Timeout) << answer.error().message;
    // The wide margin allows for a slow machine yet stays far below the default idle limit, so it
    // shows that the shorter one was applied.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  }
  {
    HttpServer huge({{200, "OK", std::string(5000, 'x')}});
    Request request;
    request.url = huge.url() + "/";
    // The 5000-byte body cannot fit, however libcurl splits it into pieces.
    request.limits.max_body = 1000;
    const auto answer = send(request);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().kind, Error::Kind::BodyTooLarge);
    EXPECT_EQ(answer.error().message, "the answer is larger than 1000 bytes");
  }
  // The temporary server is gone by the end of its statement and only the port number is kept; the
  // test counts on that port then refusing connections.
  int closed_port = 0;
  { closed_port = HttpServer(std::vector<ScriptedAnswer>{ScriptedAnswer{}}).port(); }
  Request request;
  request.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/";
  const auto refused = send(request);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, Error::Kind::Transport);
  EXPECT_FALSE(refused.error().message.empty());
}

}  // namespace
}  // namespace vireloom::cli::http
