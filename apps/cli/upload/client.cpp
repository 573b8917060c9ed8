/*
 * Builds the JSON bodies for workspace and metric uploads, sends them with a bearer token, and
 * reads back the range of metrics the service holds. Each request settles the base URL, libcurl,
 * the token and the token's destination before anything is sent, and the first failure returns as
 * a ClientError. Both uploads go through post_created, while fetch_metric_bounds runs the same
 * checks for its GET. Answers with an unexpected status are turned into text by server_error.
 */
#include "apps/cli/upload/client.h"

#include <fmt/format.h>

#include "apps/cli/settings.h"
#include "core/log.h"
#include "core/text.h"

namespace vireloom::cli::upload::client {

namespace {

constexpr std::string_view kTokenVariable = "VIRELOOM_API_TOKEN";
constexpr std::string_view kTokenMissing =
    "VIRELOOM_API_TOKEN environment variable is not set. Create an API token in the Vireloom "
    "web app and expose it as VIRELOOM_API_TOKEN.";

template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// Indent -1 writes everything on one line, and non-ASCII text stays unescaped. The replace handler
// puts U+FFFD in place of invalid UTF-8, where the default handler would throw.
std::string compact(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// An explicit server wins over the setting; with neither, the error names both ways to supply one.
ClientResult<std::string> base_url(const std::optional<std::string>& server) {
  if (server) return *server;
  if (auto url = settings::setting(settings::kServiceUrl)) return *url;
  return std::unexpected(ClientError{fmt::format(
      "no service URL is set: set {} or pass --server", settings::kServiceUrl)});
}

// Without libcurl every URL would read as invalid: say what is missing instead.
ClientResult<void> http_ready() {
  if (auto ready = http::available(); !ready) return std::unexpected(ClientError{ready.error().message});
  return {};
}

// The token is a credential: it must not cross a network in the clear.
ClientResult<void> check_token_destination(std::string_view url) {
  const auto parts = http::parse_url(url);
  if (!parts) return std::unexpected(ClientError{fmt::format("invalid URL: {}", url)});
  if (parts->scheme == "https") return {};
  if (parts->scheme == "http" && http::is_loopback_host(parts->host)) return {};
  if (parts->scheme == "http") {
    return std::unexpected(ClientError{fmt::format(
        "refusing to send the API token over plain http to {}; use an https URL", parts->host)});
  }
  return std::unexpected(ClientError{fmt::format("unsupported URL scheme: {}", parts->scheme)});
}

ClientError transport_error(const http::Error& error) {
  if (error.kind == http::Error::Kind::Timeout) {
    return {fmt::format("the service did not answer in time: {}", error.message)};
  }
  return {error.message};
}

http::Header authorization(const std::string& token) {
  return {"Authorization", fmt::format("Bearer {}", token)};
}

}  // namespace

// The strings in each spec are the JSON keys of the service's answers, so renaming one changes
// what is accepted. The spec is a function-local static, built on the first call and reused
// afterwards.
serde::Result read_value(serde::Source& source, MetricRef& out) {
  static const serde::RecordSpec<MetricRef> spec{
      "struct MetricRef", "struct MetricRef with 3 elements",
      {serde::field("sha", &MetricRef::sha), serde::field("committed_at", &MetricRef::committed_at),
       serde::field("circular_count", &MetricRef::circular_count)}};
  return serde::read_record(source, out, spec);
}

serde::Result read_value(serde::Source& source, MetricBounds& out) {
  static const serde::RecordSpec<MetricBounds> spec{
      "struct MetricBounds", "struct MetricBounds with 2 elements",
      {serde::field("oldest", &MetricBounds::oldest),
       serde::field("newest", &MetricBounds::newest)}};
  return serde::read_record(source, out, spec);
}

serde::Result read_value(serde::Source& source, ErrorResponse& out) {
  static const serde::RecordSpec<ErrorResponse> spec{
      "struct ErrorResponse", "struct ErrorResponse with 2 elements",
      {serde::field("error", &ErrorResponse::error),
       serde::field("error_code", &ErrorResponse::error_code)}};
  return serde::read_record(source, out, spec);
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys
// sent.
std::string request_body_json(const RequestBody& body) {
  nlohmann::ordered_json json;
  json["owner"] = body.owner;
  json["project"] = body.project;
  json["description"] = or_null(body.description);
  json["repository_link"] = body.repository_link;
  json["workspace"] = to_json(body.workspace);
  json["categories"] = or_null(body.categories);
  // Config is a plain nlohmann::json, which keeps its keys sorted. Going through text turns it
  // into an ordered_json with that sorted order: layers and ignore_paths are sent as ignore_paths,
  // layers.
  json["config"] = body.config ? nlohmann::ordered_json::parse(body.config->dump())
                               : nlohmann::ordered_json(nullptr);
  if (body.commit) {
    // A list made up of two-element lists that start with a string becomes a JSON object, not an
    // array.
    json["commit"] = {{"sha", body.commit->sha}, {"committed_at", body.commit->committed_at}};
  } else {
    json["commit"] = nullptr;
  }
  return compact(json);
}

std::string metrics_upload_json(const MetricsUpload& upload) {
  // Starts as an explicit array so that an upload without points sends [] and not null.
  nlohmann::ordered_json points = nlohmann::ordered_json::array();
  for (const MetricPoint& point : upload.points) {
    nlohmann::ordered_json json;
    json["sha"] = point.sha;
    json["committed_at"] = point.committed_at;
    json["circular_count"] = point.circular_count;
    json["loc"] = point.loc;
    points.push_back(std::move(json));
  }
  nlohmann::ordered_json json;
  json["owner"] = upload.owner;
  json["project"] = upload.project;
  json["repository_link"] = upload.repository_link;
  json["points"] = std::move(points);
  return compact(json);
}

ClientResult<std::string> api_token() {
  const auto value = settings::setting(kTokenVariable);
  // lossy_utf8 alters only text with invalid bytes, so the comparison is a validity test. Unset,
  // blank and invalid values share one message. Trimming serves the blank test alone: " tok " is
  // returned with its spaces.
  if (!value || text::trim(*value).empty() || text::lossy_utf8(*value) != *value) {
    return std::unexpected(ClientError{std::string(kTokenMissing)});
  }
  // A line break in a header value would let the variable add headers of its own.
  for (const char c : *value) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and every
    // non-ASCII token would be rejected as a control character.
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') {
      return std::unexpected(
          ClientError{"VIRELOOM_API_TOKEN contains control characters; it is not sent"});
    }
  }
  return *value;
}

std::string server_error(const http::Response& response) {
  const std::string status = http::status_text(response.status);
  const std::string body = text::lossy_utf8(response.body);
  // Both fields are needed for the short form. An answer such as {"error":"half"} fails to parse
  // as an ErrorResponse and is quoted whole below.
  if (auto error = serde::from_json<ErrorResponse>(body)) {
    return fmt::format("Server error ({}): {} [{}]", status, error->error, error->error_code);
  }
  return fmt::format("Server error ({}): {}", status, body);
}

ClientResult<void> post_created(const std::optional<std::string>& server, std::string_view path,
                                std::string body) {
  const auto base = base_url(server);
  if (!base) return std::unexpected(base.error());
  // Comes before the destination check, which would otherwise report a missing libcurl as an
  // invalid URL.
  if (auto ready = http_ready(); !ready) return std::unexpected(ready.error());
  const std::string url = fmt::format("{}/{}", *base, path);
  const auto token = api_token();
  if (!token) return std::unexpected(token.error());
  // The last gate before the token enters a request. It looks at the full URL, the same string
  // that is sent.
  if (auto allowed = check_token_destination(url); !allowed) return std::unexpected(allowed.error());

  http::Request request;
  request.method = "POST";
  request.url = url;
  request.headers = {authorization(*token), {"Content-Type", "application/json"}};
  request.body = std::move(body);
  const auto response = http::send(request);
  // An error here means that no usable answer arrived; an answer with a failing status is still a
  // response and is judged by the next line.
  if (!response) return std::unexpected(transport_error(response.error()));
  if (response->status != 201) return std::unexpected(ClientError{server_error(*response)});
  return {};
}

ClientResult<void> upload_workspace_to_server(const std::optional<std::string>& server,
                                              const RequestBody& body) {
  log::info("Uploading...");
  return post_created(server, "workspaces", request_body_json(body));
}

// Has three outcomes: an error, a success holding nullopt when the service has no metrics, and a
// success holding the bounds. Callers have to test both the expected and the optional inside it.
ClientResult<std::optional<MetricBounds>> fetch_metric_bounds(
    const std::optional<std::string>& server, std::string_view owner, std::string_view project,
    std::string_view repository_link) {
  const auto base = base_url(server);
  if (!base) return std::unexpected(base.error());
  if (auto ready = http_ready(); !ready) return std::unexpected(ready.error());
  std::string url = fmt::format("{}/workspaces/metrics", *base);
  // Parsed before the query is added, so that the message shows the short URL without the encoded
  // parameters.
  if (!http::parse_url(url)) return std::unexpected(ClientError{fmt::format("invalid URL: {}", url)});
  url += url.find('?') == std::string::npos ? '?' : '&';
  // Encoding keeps an & or = inside a value from splitting the query; "my shop" becomes my+shop.
  url += fmt::format("owner={}&project={}&repository_link={}", http::form_urlencode(owner),
                     http::form_urlencode(project), http::form_urlencode(repository_link));
  const auto token = api_token();
  if (!token) return std::unexpected(token.error());
  if (auto allowed = check_token_destination(url); !allowed) return std::unexpected(allowed.error());

  http::Request request;
  request.url = url;
  request.headers = {authorization(*token)};
  const auto response = http::send(request);
  if (!response) return std::unexpected(transport_error(response.error()));
  // Decided before any parsing, so a body sent along with 204 is ignored.
  if (response->status == 204) return std::nullopt;
  if (response->status != 200) return std::unexpected(ClientError{server_error(*response)});
  auto bounds = serde::from_json<MetricBounds>(text::lossy_utf8(response->body));
  if (!bounds) {
    return std::unexpected(
        ClientError{fmt::format("error decoding response body: {}", bounds.error().message())});
  }
  return *bounds;
}

ClientResult<void> upload_metrics_to_server(const std::optional<std::string>& server,
                                            const MetricsUpload& upload) {
  log::info("Uploading {} history point(s)...", upload.points.size());
  return post_created(server, "workspaces/metrics", metrics_upload_json(upload));
}

}  // namespace vireloom::cli::upload::client
