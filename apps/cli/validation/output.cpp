/*
 * Writes command output to the standard streams and turns outcomes into exit statuses. Text goes
 * through write_to, which flushes after each write and remembers the first error on standard
 * output in a variable shared by the whole process. The printing functions do not report a failed
 * write to their caller; finish_output does that, so it belongs after the last write of a run.
 */
#include "apps/cli/validation/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "apps/cli/commands.h"
#include "config_io/read.h"
#include "core/log.h"
#include "core/text.h"

namespace vireloom::cli {
namespace {

// Serves both the ordered and the sorted JSON type. With the replace handler, invalid UTF-8 in a
// string becomes the replacement character and does not throw; other library exceptions become the
// error value.
template <typename Json>
std::expected<std::string, std::string> dump_pretty(const Json& value) {
  try {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

// The error number of the first write to standard output that failed; the
// stream's error flag stays set, but by the time the run ends `errno` has
// long moved on.
int stdout_write_error = 0;

void write_to(std::FILE* stream, std::string_view text) {
  // Cleared first so that a value left behind by an earlier call is not taken for the cause of
  // this failure.
  errno = 0;
  // The flush is what makes a full disk or closed pipe show up at this write, while errno still
  // describes it. After a short write it is skipped.
  const bool written =
      std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
  // Keeps the first cause only. EIO fills in when errno was left at zero, so a failure noted here
  // is never stored as 0. Other streams are not recorded.
  if (!written && stream == stdout && stdout_write_error == 0) stdout_write_error = errno ? errno : EIO;
}

}  // namespace

int finish_output(int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return status;
  // An error from this last flush wins; otherwise the one saved by write_to is used. If neither
  // exists but the stream's error flag is set, the message falls back to "short write".
  const int error = !flushed && errno != 0 ? errno : stdout_write_error;
  log::error("Failed to write to standard output: {}", error != 0 ? std::strerror(error) : "short write");
  // Said once: a later check of the same run finds the stream clean again.
  std::clearerr(stdout);
  stdout_write_error = 0;
  return kExitFailure;
}

std::optional<OutputFormat> parse_output_format(std::string_view value) {
  if (value == "markdown") return OutputFormat::Markdown;
  if (value == "json") return OutputFormat::Json;
  return std::nullopt;
}

int report_unknown_format(std::string_view value) {
  print_stderr(fmt::format("Unknown format: '{}'. Expected 'markdown' or 'json'.\n", value));
  return kExitFailure;
}

int report_analysis_error(const vireloom::analysis::AnalysisError& error) {
  log::error("{}", error.message());
  return error.kind == vireloom::analysis::AnalysisErrorKind::Config ? kExitConfig : kExitFailure;
}

int findings_status(bool found, bool ci) { return found && ci ? kExitFindings : kExitSuccess; }

std::expected<std::string, std::string> pretty_json(const nlohmann::ordered_json& value) {
  return dump_pretty(value);
}

std::expected<std::string, std::string> pretty_json(const nlohmann::json& value) {
  return dump_pretty(value);
}

int print_json_document(const std::expected<std::string, std::string>& document,
                        std::string_view failure_prefix, int status, std::FILE* out,
                        std::FILE* err) {
  // Checked before anything is written, so a failed document leaves the output stream untouched.
  if (!document) {
    write_to(err, fmt::format("{}{}\n", failure_prefix, document.error()));
    return kExitFailure;
  }
  write_to(out, *document);
  write_to(out, "\n");
  return status;
}

void print_stdout(std::string_view text) { write_to(stdout, text); }

void print_stderr(std::string_view text) { write_to(stderr, text); }

// The steady clock does not jump when the system time is adjusted, so the difference cannot turn
// negative.
std::chrono::nanoseconds elapsed_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace vireloom::cli
