#pragma once
// What the six preflight front ends share: printing a result record as JSON.

#include <cstdio>

#include <nlohmann/json.hpp>

namespace vireloom::cli::analysis {

// Prints the record as pretty JSON and one "\n". A record that cannot be
// serialised, or a stream that does not take the text, is logged at ERROR and
// answers false: a run that printed no answer must not pass as a clean one.
bool print_json(const nlohmann::ordered_json& record, std::FILE* out = stdout);

}  // namespace vireloom::cli::analysis
