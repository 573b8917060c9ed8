#include "apps/cli/validation/output.h"

#include <cstdio>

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

void print_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::optional<OutputFormat> parse_output_format(std::string_view value) {
  if (value == "markdown") return OutputFormat::Markdown;
  if (value == "json") return OutputFormat::Json;
  return std::nullopt;
}

int report_unknown_format(std::string_view value) {
  print_stderr(fmt::format("Unknown format: '{}'. Expected 'markdown' or 'json'.\n", value));
  return kExitFailure;
}

int report_analysis_error(const analysis::AnalysisError& error) {
  log::error("{}", error.message());
  return error.kind == analysis::AnalysisErrorKind::Config ? kExitConfig : kExitFailure;
}

int findings_status(bool found, bool ci) { return found && ci ? kExitFindings : kExitSuccess; }

std::expected<std::string, std::string> pretty_json(const nlohmann::ordered_json& value) {
  return dump_pretty(value);
}

std::expected<std::string, std::string> pretty_json(const nlohmann::json& value) {
  return dump_pretty(value);
}

int print_json_document(const std::expected<std::string, std::string>& document,
                        std::string_view failure_prefix, int status) {
  if (!document) {
    print_stderr(fmt::format("{}{}\n", failure_prefix, document.error()));
    return kExitFailure;
  }
  print_stdout(*document);
  print_stdout("\n");
  return status;
}

void print_stdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::chrono::nanoseconds elapsed_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace vireloom::cli
