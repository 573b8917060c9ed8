#pragma once
// The client of the service that stores uploaded workspaces and their metric
// history: three requests, each authenticated with the bearer token from
// VIRELOOM_API_TOKEN, each failure one message.
//
// The token goes only where it cannot be read on the way: over https, or over
// plain http to this machine's own loopback address. Redirects are never
// followed, every request has time limits and an answer is read only up to a
// bound.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/cli/http.h"
#include "core/serde/record_reader.h"
#include "core/workspace.h"

namespace vireloom::cli::upload::client {

struct CommitRef {
  std::string sha;
  std::string committed_at;
};

struct RequestBody {
  std::string owner;
  std::string project;
  std::optional<std::string> description;
  std::string repository_link;
  Workspace workspace;
  std::optional<std::vector<std::string>> categories;
  std::optional<nlohmann::json> config;
  std::optional<CommitRef> commit;
};

struct MetricPoint {
  std::string sha;
  std::string committed_at;
  std::int32_t circular_count = 0;
  std::int32_t loc = 0;

  bool operator==(const MetricPoint&) const = default;
};

struct MetricsUpload {
  std::string owner;
  std::string project;
  std::string repository_link;
  std::vector<MetricPoint> points;
};

struct MetricRef {
  std::string sha;
  std::string committed_at;
  std::int32_t circular_count = 0;

  bool operator==(const MetricRef&) const = default;
};

// The stretch of history the service holds already.
struct MetricBounds {
  MetricRef oldest;
  MetricRef newest;

  bool operator==(const MetricBounds&) const = default;
};

struct ErrorResponse {
  std::string error;
  std::string error_code;
};

serde::Result read_value(serde::Source& source, MetricRef& out);
serde::Result read_value(serde::Source& source, MetricBounds& out);
serde::Result read_value(serde::Source& source, ErrorResponse& out);

struct ClientError {
  std::string message;

  bool operator==(const ClientError&) const = default;
};

template <typename T>
using ClientResult = std::expected<T, ClientError>;

// The bodies as sent: compact, keys in declared order, absent values null.
std::string request_body_json(const RequestBody& body);
std::string metrics_upload_json(const MetricsUpload& upload);

// VIRELOOM_API_TOKEN exactly as set, when it holds something besides white
// space and no control character.
ClientResult<std::string> api_token();

// POST {base}/{path} with the JSON body; only 201 is success.
ClientResult<void> post_created(const std::optional<std::string>& server, std::string_view path,
                                std::string body);

ClientResult<void> upload_workspace_to_server(const std::optional<std::string>& server,
                                              const RequestBody& body);

// GET {base}/workspaces/metrics?owner=..&project=..&repository_link=..; none
// when the service holds nothing (204).
ClientResult<std::optional<MetricBounds>> fetch_metric_bounds(
    const std::optional<std::string>& server, std::string_view owner, std::string_view project,
    std::string_view repository_link);

ClientResult<void> upload_metrics_to_server(const std::optional<std::string>& server,
                                            const MetricsUpload& upload);

// "Server error ({status}): {error} [{error_code}]" for an error object,
// "Server error ({status}): {body}" for any other answer.
std::string server_error(const http::Response& response);

}  // namespace vireloom::cli::upload::client
