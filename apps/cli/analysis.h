#pragma once
// What the six preflight front ends share: printing a result record as JSON.

#include <cstdio>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vireloom::cli::analysis {

// Prints the record as pretty JSON and one "\n". A record that cannot be
// serialised (logged at ERROR after `failure_prefix`), or a stream that does
// not take the text, answers false: a run that printed no answer must not
// pass as a clean one.
bool print_json(const nlohmann::ordered_json& record,
                std::string_view failure_prefix = "Failed to serialize verdict to JSON: ", std::FILE* out = stdout);

}  // namespace vireloom::cli::analysis
