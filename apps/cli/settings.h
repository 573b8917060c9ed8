#pragma once
// Run-time settings of the program, read from the environment when they are
// needed. None has a built-in value: a build of the program carries no
// address of a service and no credential.
//
//   VIRELOOM_SERVICE_URL              the service `upload` and `history --upload`
//                                     talk to (`--server` replaces it for a run)
//   VIRELOOM_WEB_APP_URL              the web application a "Browse it at" link
//                                     points into
//   VIRELOOM_ANALYTICS_URL            the usage-analytics service
//   VIRELOOM_ANALYTICS_CLIENT_ID      its client identifier
//   VIRELOOM_ANALYTICS_CLIENT_SECRET  its client secret (never logged)

#include <optional>
#include <string>
#include <string_view>

namespace vireloom::cli::settings {

inline constexpr std::string_view kServiceUrl = "VIRELOOM_SERVICE_URL";
inline constexpr std::string_view kWebAppUrl = "VIRELOOM_WEB_APP_URL";
inline constexpr std::string_view kAnalyticsUrl = "VIRELOOM_ANALYTICS_URL";
inline constexpr std::string_view kAnalyticsClientId = "VIRELOOM_ANALYTICS_CLIENT_ID";
inline constexpr std::string_view kAnalyticsClientSecret = "VIRELOOM_ANALYTICS_CLIENT_SECRET";

// The variable's value, or none when it is unset or empty.
std::optional<std::string> setting(std::string_view name);

struct AnalyticsSettings {
  std::string url;
  std::string client_id;
  std::string client_secret;
};

// All three analytics settings, or none when any of them is missing.
std::optional<AnalyticsSettings> analytics_settings();

}  // namespace vireloom::cli::settings
