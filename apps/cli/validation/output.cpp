#include "apps/cli/validation/output.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "apps/cli/commands.h"
#include "core/log.h"

namespace vireloom::cli {
namespace {

template <typename Json>
std::expected<std::string, std::string> dump_pretty(const Json& value) {
  try {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

void write_to(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedExit = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
constexpr bool kSanitizedExit = true;
#else
constexpr bool kSanitizedExit = false;
#endif
#else
constexpr bool kSanitizedExit = false;
#endif

}  // namespace

int end_after_output(const GlobalOptions& globals, int status) {
  if (!globals.end_process_after_output || kSanitizedExit) return status;
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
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

std::chrono::nanoseconds elapsed_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace vireloom::cli
