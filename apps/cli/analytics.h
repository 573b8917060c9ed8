#pragma once
// The one usage event of a run: which command, on which system, which
// version. Sent only when the three analytics settings are present, waited
// for at most 2 seconds, its outcome logged at DEBUG alone; it never changes
// what a command prints or returns.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vireloom::cli::analytics {

// The operating system the program was built for: "linux", "macos" or "windows".
std::string_view build_os();

// {"payload":{"name":...,"properties":...},"type":"track"}, keys ascending.
nlohmann::json event(std::string_view name, const nlohmann::json& properties);

// The properties of the "CLI Command" event of one command.
nlohmann::json command_properties(std::string_view command);

// Posts the event to "{VIRELOOM_ANALYTICS_URL}/track"; does nothing when a
// setting is missing.
void track(std::string_view name, const nlohmann::json& properties);

}  // namespace vireloom::cli::analytics
