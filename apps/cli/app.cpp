/*
 * Runs the program from raw arguments to exit code. `run_program` reads and parses the arguments,
 * answers help, version and usage errors itself, then sets up logging, sends the usage event and
 * dispatches the command. The dispatcher maps each command type to the function that carries it
 * out, and its status passes through `finish_output` on the way out.
 */
#include "apps/cli/app.h"

#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>

#include "apps/cli/analytics.h"
#include "apps/cli/args.h"
#include "apps/cli/logging.h"
#include "apps/cli/validation/output.h"
#include "core/text.h"

namespace vireloom::cli {

namespace {

// Writes by length, so the text needs no terminating zero. The result of the write is not looked
// at here.
void write_to(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

// The visitor for `SubCommand`. `std::visit` needs a matching overload for each alternative, so a
// command added without one does not compile.
struct Dispatcher {
  // Held by reference, so the options must outlive the visit; `dispatch` builds the object just
  // for that one call.
  const GlobalOptions& globals;

  int operator()(const ReadConfigCommand& c) const { return config::read_config(globals, c); }
  int operator()(const WriteConfigCommand& c) const { return config::write_config(globals, c); }
  int operator()(const UploadCommand& c) const { return run_upload(globals, c); }
  int operator()(const ScanCommand& c) const { return scan::scan(globals, c); }
  int operator()(const ValidateCommand& c) const {
    return validation::run_validation(globals, c);
  }
  int operator()(const DiffCommand& c) const { return validation::diff::run_diff(globals, c); }
  int operator()(const CheckCirclesCommand& c) const {
    return validation::circles::run_check_circles(globals, c);
  }
  int operator()(const HistoryCommand& c) const {
    // History runs without ignore paths even when some were given. `globals` is const, so the
    // reset is done on a copy.
    GlobalOptions without_ignores = globals;
    without_ignores.ignores.reset();
    return history::run_history(without_ignores, c);
  }
  int operator()(const ValidateRulesCommand& c) const {
    return validation::rules::run_validate_rules(globals, c);
  }
  int operator()(const ArchitectureCommand& c) const {
    return architecture::run_architecture(globals, c);
  }
  int operator()(const SuggestLayersCommand& c) const {
    return architecture::run_suggest_layers(globals, c);
  }
  int operator()(const CheckDependencyCommand& c) const {
    return analysis::run_check_dependency(globals, c);
  }
  int operator()(const CheckImportCommand& c) const {
    return analysis::run_check_import(globals, c);
  }
  int operator()(const ExplainDependencyCommand& c) const {
    return analysis::run_explain_dependency(globals, c);
  }
  int operator()(const ContextCommand& c) const { return analysis::run_context(globals, c); }
  int operator()(const WouldCreateCycleCommand& c) const {
    return analysis::run_would_create_cycle(globals, c);
  }
  int operator()(const PlacementCommand& c) const {
    return analysis::run_placement(globals, c);
  }
};

// The top-level help with the program name fixed to "vireloom", whatever
// name the program was started under.
std::string top_level_help() {
  const std::vector<std::string> words{"vireloom"};
  const std::vector<std::string> args{"--help"};
  // The parser delivers help as an early exit, so the wanted text sits in the error. A successful
  // parse has no help to give and yields an empty string.
  auto parsed = Cli::from_args(words, args);
  return parsed ? std::string() : parsed.error().output;
}

}  // namespace

std::vector<std::string> split_comma_list(std::string_view rest) {
  std::vector<std::string> pieces;
  while (true) {
    const std::size_t comma = rest.find(',');
    // For the last piece `comma` is `npos`, and `substr` then takes all that is left. "a, ,b"
    // gives "a" and "b": the blank middle piece is trimmed to nothing and dropped.
    const std::string_view piece = text::trim(rest.substr(0, comma));
    if (!piece.empty()) pieces.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return pieces;
}

IgnoreList split_ignore_paths(const std::optional<std::string>& ignore_paths) {
  // An option that was not given stays distinct from one that names no path: "," yields an empty
  // list, not `nullopt`.
  if (!ignore_paths) return std::nullopt;
  return split_comma_list(*ignore_paths);
}

int dispatch(const SubCommand& command, const GlobalOptions& globals) {
  return std::visit(Dispatcher{globals}, command);
}

void send_usage_event(const SubCommand& command) {
  analytics::track("CLI Command", analytics::command_properties(command_name(command)));
}

int run_program(int argc, const char* const* argv) {
  auto arguments = read_program_arguments(argc, argv);
  if (!arguments) {
    write_to(stderr, arguments.error() + "\n");
    return kExitFindings;
  }
  const std::vector<std::string> words{arguments->program_name};
  auto cli = Cli::from_args(words, arguments->args);
  if (!cli) {
    // Help that was asked for is an answer, so it goes to standard output with success; real parse
    // errors go to standard error.
    if (cli.error().kind == EarlyExit::Kind::Help) {
      write_to(stdout, cli.error().output + "\n");
      return kExitSuccess;
    }
    write_to(stderr, parse_error_report(cli.error(), arguments->program_name));
    return kExitFindings;
  }

  // Tested before the command, so that asking for the version works without naming one.
  if (cli->version) {
    write_to(stdout, fmt::format("{}\n", kVersion));
    return kExitSuccess;
  }
  if (!cli->command) {
    write_to(stderr, top_level_help() + "\n");
    return kExitFailure;
  }

  // Quiet drops both the log output and the banner. The banner also needs a terminal on standard
  // error, so redirected logs do not contain it.
  if (!cli->quiet) {
    install_log_subscriber(ColourEnvironment::from_process());
    if (isatty(STDERR_FILENO) == 1) write_to(stderr, banner());
  }
  // Comes after the log subscriber is installed, so its debug lines have somewhere to go, and
  // before the dispatch, so a command that fails is reported as well.
  send_usage_event(*cli->command);

  GlobalOptions globals{cli->language, cli->path, split_ignore_paths(cli->ignore_paths),
                        cli->quiet};
  return finish_output(dispatch(*cli->command, globals));
}

}  // namespace vireloom::cli
