#pragma once
// The program's one pass: parse the command line, answer `-V`, report a
// missing command, set up logging, split the ignore list and run the command.

#include <optional>
#include <string>
#include <string_view>

#include "apps/cli/commands.h"

namespace vireloom::cli {

inline constexpr std::string_view kVersion = "0.22.0";

// Runs the program on the process arguments; the result is the exit status.
// Help and version go to standard output, parse errors and the usage text of
// a missing command to standard error.
int run_program(int argc, const char* const* argv);

// A comma-separated option value split at ",": pieces trimmed of Unicode
// white space, empty pieces dropped, order kept.
std::vector<std::string> split_comma_list(std::string_view text);

// `--ignore-paths` split as above. Absent stays absent; a value of commas and
// blanks only gives a present, empty list.
IgnoreList split_ignore_paths(const std::optional<std::string>& ignore_paths);

// Runs the command's handler and returns its exit status.
int dispatch(const SubCommand& command, const GlobalOptions& globals);

// Where the usage event is sent, once per run, after logging is set up and
// before the command runs.
void send_usage_event(const SubCommand& command);

}  // namespace vireloom::cli
