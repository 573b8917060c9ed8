// The preflight commands: `context`, `placement`, `check-import`,
// `check-dependency`, `explain-dependency` and `would-create-cycle`. Each runs
// its operation and prints the Markdown, or the result record for exactly
// `--format json`; any other format value prints the Markdown.

#include "apps/cli/analysis.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "analysis/preflight.h"
#include "apps/cli/commands.h"
#include "apps/cli/validation/output.h"
#include "core/log.h"

namespace vireloom::cli::analysis {
namespace {

namespace preflight = vireloom::analysis::preflight;

// The comparison is case-sensitive, so "JSON" also ends in Markdown.
bool wants_json(const std::string& format) { return format == "json"; }

// Prints the report and answers `status`; 2 when the JSON answer could not be
// written.
template <typename Report>
int print_report(const Report& report, const nlohmann::ordered_json& record, const std::string& format,
                 int status) {
  // `record` has been built by the caller in either case; on this path it goes unused.
  if (!wants_json(format)) {
    print_stdout(report.markdown);
    return status;
  }
  // A failed write replaces `status`, even one that stands for findings, because the reader did
  // not get the answer that status belongs to.
  return print_json(record) ? status : kExitFailure;
}

}  // namespace

bool print_json(const nlohmann::ordered_json& record, std::string_view failure_prefix, std::FILE* out) {
  // The whole text is made before anything is written, so a record that cannot be serialised
  // leaves `out` untouched.
  const auto text = pretty_json(record);
  if (!text) {
    log::error("{}{}", failure_prefix, text.error());
    return false;
  }
  // Joining the line end to the text lets one length check cover both.
  const std::string line = *text + "\n";
  // `fwrite` need not set `errno` on a short write; without the reset an old value could be logged
  // as the reason.
  errno = 0;
  // `fwrite` may merely fill the stream's buffer and succeed, with the error appearing when the
  // buffer is emptied. Flushing here brings it out while the function can still answer false.
  const bool written = std::fwrite(line.data(), 1, line.size(), out) == line.size() && std::fflush(out) == 0;
  if (!written) {
    // An `errno` still at 0 means that the system gave no reason, and "short write" is logged
    // instead.
    log::error("Failed to write JSON to standard output: {}", errno ? std::strerror(errno) : "short write");
    // Told here; the run's final check of the stream must not tell it twice.
    std::clearerr(out);
    return false;
  }
  return true;
}

// Shows the pattern shared by the commands below: run the operation, let `report_analysis_error`
// turn an error into the exit code, otherwise print. A context is information, not a judgement, so
// success is its status.
int run_context(const GlobalOptions& globals, const ContextCommand& options) {
  auto report = preflight::block_context(globals.workspace_path(), globals.language, globals.ignores, options.node);
  if (!report) return report_analysis_error(report.error());
  return print_report(*report, block_context::to_json(report->context), options.format, kExitSuccess);
}

int run_placement(const GlobalOptions& globals, const PlacementCommand& options) {
  // Takes the workspace path and the node alone; the global language and ignore paths do not reach
  // this operation.
  auto report = preflight::placement(globals.workspace_path(), options.node);
  if (!report) return report_analysis_error(report.error());
  return print_report(*report, vireloom::validation::to_json(report->placement), options.format, kExitSuccess);
}

int run_check_import(const GlobalOptions& globals, const CheckImportCommand& options) {
  auto report = preflight::check_import(globals.workspace_path(), globals.language, globals.ignores, options.from,
                                        options.to);
  if (!report) return report_analysis_error(report.error());
  // `findings_status` expects true when there is something to report, hence the negation of
  // `allowed`.
  return print_report(*report, preflight::to_json(*report), options.format,
                      findings_status(!report->allowed, options.ci));
}

int run_check_dependency(const GlobalOptions& globals, const CheckDependencyCommand& options) {
  // As with placement, the global language and ignore paths are not passed on, so giving them does
  // not change the verdict.
  auto report = preflight::check_dependency(globals.workspace_path(), options.from, options.to);
  if (!report) return report_analysis_error(report.error());
  return print_report(*report, vireloom::validation::to_json(report->verdict), options.format,
                      findings_status(!report->verdict.allowed, options.ci));
}

int run_explain_dependency(const GlobalOptions& globals, const ExplainDependencyCommand& options) {
  auto report = preflight::explain_dependency(globals.workspace_path(), globals.language, globals.ignores,
                                              options.from, options.to);
  if (!report) return report_analysis_error(report.error());
  // Evidence is printed with the success status whatever it shows; this command has no `ci` option
  // to pass on.
  return print_report(*report, dependency_evidence::to_json(report->evidence), options.format, kExitSuccess);
}

int run_would_create_cycle(const GlobalOptions& globals, const WouldCreateCycleCommand& options) {
  auto report = preflight::would_create_cycle(globals.workspace_path(), globals.language, globals.ignores,
                                              options.from, options.to);
  if (!report) return report_analysis_error(report.error());
  // `creates_cycle` already names the finding, so it goes in without the negation the two checks
  // above need.
  return print_report(*report, vireloom::validation::to_json(report->verdict), options.format,
                      findings_status(report->verdict.creates_cycle, options.ci));
}

}  // namespace vireloom::cli::analysis
