#pragma once
// What the three validation commands share between them: the `--format`
// choice, how a failure becomes an exit status, and the findings status.

#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "analysis/error.h"
#include "apps/cli/commands.h"

namespace vireloom::cli {

enum class OutputFormat { Markdown, Json };

// "markdown" or "json", matched exactly; anything else is none.
std::optional<OutputFormat> parse_output_format(std::string_view value);

// Writes the unknown-format message straight to standard error (so `--quiet`
// does not hide it) and answers exit status 2.
int report_unknown_format(std::string_view value);

// Logs the error's display text at ERROR; 3 for a configuration failure, 2
// for any other.
int report_analysis_error(const vireloom::analysis::AnalysisError& error);

// 1 when something was found and `--ci` asks to fail on it, else 0.
int findings_status(bool found, bool ci);

// Pretty JSON text (two-space indentation); the error is the writer's message.
std::expected<std::string, std::string> pretty_json(const nlohmann::ordered_json& value);
std::expected<std::string, std::string> pretty_json(const nlohmann::json& value);

// Prints a serialised document and one "\n" and answers `status`; when
// serialisation failed, writes `failure_prefix` and the message straight to
// standard error and answers 2: a run that printed nothing must not pass as
// a clean one.
int print_json_document(const std::expected<std::string, std::string>& document,
                        std::string_view failure_prefix, int status, std::FILE* out = stdout,
                        std::FILE* err = stderr);

// Writes text to standard output as it is.
void print_stdout(std::string_view text);
// Writes text to standard error as it is, past the log (so `--quiet` keeps it).
void print_stderr(std::string_view text);

// Flushes standard output and answers `status`, or 2 when any of the run's
// answer could not be written there (a full disk, a closed pipe): that is
// logged at ERROR as "Failed to write to standard output: {reason}", since
// a caller that got no answer must not see the run pass.
int finish_output(int status);

// Elapsed wall time since `start`.
std::chrono::nanoseconds elapsed_since(std::chrono::steady_clock::time_point start);

}  // namespace vireloom::cli
