/*
 * Reads settings from the environment on each call and keeps no copy, treating an empty variable
 * like an unset one.
 */
#include "apps/cli/settings.h"

#include <cstdlib>

namespace vireloom::cli::settings {

std::optional<std::string> setting(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<AnalyticsSettings> analytics_settings() {
  auto url = setting(kAnalyticsUrl);
  auto id = setting(kAnalyticsClientId);
  auto secret = setting(kAnalyticsClientSecret);
  // All or nothing: with a URL and an id but no secret, the result is none.
  if (!url || !id || !secret) return std::nullopt;
  return AnalyticsSettings{std::move(*url), std::move(*id), std::move(*secret)};
}

}  // namespace vireloom::cli::settings
