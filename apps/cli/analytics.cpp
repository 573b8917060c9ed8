/*
 * Builds a usage event as JSON and posts it to the configured service. `track` reads the settings
 * first, wraps the name and properties with `event`, and sends a single request without retrying.
 * Each failure ends in a debug line, and since `track` returns nothing, callers cannot tell
 * whether the event arrived.
 */
#include "apps/cli/analytics.h"

#include <chrono>

#include "apps/cli/app.h"
#include "apps/cli/http.h"
#include "apps/cli/settings.h"
#include "core/log.h"
#include "core/text.h"

namespace vireloom::cli::analytics {

// Settled when the program is compiled. Whatever is neither Apple nor Windows answers "linux", so
// a FreeBSD build would too.
std::string_view build_os() {
#if defined(__APPLE__)
  return "macos";
#elif defined(_WIN32)
  return "windows";
#else
  return "linux";
#endif
}

nlohmann::json event(std::string_view name, const nlohmann::json& properties) {
  return {{"type", "track"}, {"payload", {{"name", name}, {"properties", properties}}}};
}

nlohmann::json command_properties(std::string_view command) {
  return {{"command", command}, {"version", kVersion}, {"os", build_os()}};
}

void track(std::string_view name, const nlohmann::json& properties) {
  const auto settings = settings::analytics_settings();
  if (!settings) return;
  http::Request request;
  request.method = "POST";
  request.url = settings->url + "/track";
  request.headers = {{"openpanel-client-id", settings->client_id},
                     {"openpanel-client-secret", settings->client_secret},
                     {"Content-Type", "application/json"}};
  // The -1 asks for compact output. The `replace` handler puts U+FFFD in place of invalid UTF-8,
  // where the default would throw and end the command over a usage event.
  request.body = event(name, properties).dump(-1, ' ', false,
                                              nlohmann::json::error_handler_t::replace);
  // A slow or absent service must not hold the command up.
  request.limits.connect = std::chrono::milliseconds(2000);
  request.limits.total = std::chrono::milliseconds(2000);
  request.limits.max_body = 64 * 1024;
  const auto response = http::send(request);
  if (!response) {
    if (response.error().kind == http::Error::Kind::Timeout) {
      log::debug("analytics timed out");
    } else {
      log::debug("analytics failed: {}", response.error().message);
    }
    return;
  }
  // Any 2xx status passes silently: 204 logs nothing, while 301 or 500 is logged as rejected.
  if (response->status < 200 || response->status > 299) {
    log::debug("analytics rejected: {} {}", http::status_text(response->status),
               text::lossy_utf8(response->body));
  }
}

}  // namespace vireloom::cli::analytics
