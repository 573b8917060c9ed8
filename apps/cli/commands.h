#pragma once
// The options record of every command and the handlers the dispatcher calls.
//
// The records are plain values filled by the command-line parser
// (apps/cli/args.h); their default member initialisers are the defaults the
// help text promises, so a parsed record never lacks a defaulted field.
// Each handler receives the global options and its record and returns the
// process exit status, which `main` returns once standard output is flushed.
// No handler ends the process itself (`std::exit`, `std::_Exit`): that keeps
// them callable from tests, and what a handler holds (a scanned workspace, its
// findings) is freed as it returns.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "apps/cli/terminal.h"
#include "core/language.h"

namespace vireloom::cli {

// Exit statuses shared by every command.
inline constexpr int kExitSuccess = 0;
// Parse errors; findings under `--ci`; a diff whose head adds something.
inline constexpr int kExitFindings = 1;
// Missing command, scan failures, unknown `--format`, every other error.
inline constexpr int kExitFailure = 2;
// A configuration file that cannot be loaded (where the command says so).
inline constexpr int kExitConfig = 3;

// ---------------------------------------------------------------------------
// Options records, in command-table order.

struct ReadConfigCommand {};

struct WriteConfigCommand {
  bool init = false;
  std::string format = "yaml";
  std::optional<std::string> config;
};

struct UploadCommand {
  std::optional<std::string> repository;
  std::optional<std::string> description;
  std::optional<std::string> categories;
  std::optional<std::string> server;
};

struct ScanCommand {
  std::string format = "json";
};

struct ValidateCommand {
  bool ci = false;
  bool pretty = false;
  std::string format = "markdown";
};

struct DiffCommand {
  std::filesystem::path base;
  std::filesystem::path head;
  bool pretty = false;
};

struct CheckCirclesCommand {
  bool ci = false;
  bool pretty = false;
  std::string format = "markdown";
};

struct HistoryCommand {
  std::string since = "12 months ago";
  std::uint64_t limit = 5000;
  bool all = false;
  bool upload = false;
  bool fresh = false;
  std::optional<std::string> repository;
  std::optional<std::string> server;
};

struct ValidateRulesCommand {
  bool ci = false;
  bool pretty = false;
  std::string format = "markdown";
};

struct ArchitectureCommand {
  std::string format = "markdown";
  // The parser accepts 0 to 255; the command itself caps the depth at 4.
  std::uint8_t depth = 0;
};

struct SuggestLayersCommand {
  std::string format = "markdown";
};

struct CheckDependencyCommand {
  std::string from;
  std::string to;
  bool ci = false;
  std::string format = "markdown";
};

struct CheckImportCommand {
  std::string from;
  std::string to;
  bool ci = false;
  std::string format = "markdown";
};

struct ExplainDependencyCommand {
  std::string from;
  std::string to;
  std::string format = "markdown";
};

struct ContextCommand {
  std::string node;
  std::string format = "markdown";
};

struct WouldCreateCycleCommand {
  std::string from;
  std::string to;
  bool ci = false;
  std::string format = "markdown";
};

struct PlacementCommand {
  std::string node;
  std::string format = "markdown";
};

// Exactly one command; the alternatives follow the command table, and the
// usage event and the dispatcher are keyed by this order.
using SubCommand =
    std::variant<ReadConfigCommand, WriteConfigCommand, UploadCommand, ScanCommand,
                 ValidateCommand, DiffCommand, CheckCirclesCommand, HistoryCommand,
                 ValidateRulesCommand, ArchitectureCommand, SuggestLayersCommand,
                 CheckDependencyCommand, CheckImportCommand, ExplainDependencyCommand,
                 ContextCommand, WouldCreateCycleCommand, PlacementCommand>;

// The `--ignore-paths` pieces. Absent when the option was not given; present
// but empty when it held only commas and blanks. Handlers must keep the two apart.
using IgnoreList = std::optional<std::vector<std::string>>;

// What every handler may need of the global options.
struct GlobalOptions {
  std::optional<Language> language;
  // The `-p` value as given; `workspace_path()` applies the "." default.
  std::optional<std::filesystem::path> path;
  IgnoreList ignores;
  bool quiet = false;

  std::filesystem::path workspace_path() const { return path.value_or("."); }
};

// ---------------------------------------------------------------------------
// Handlers. Each returns the exit status (0 to 255).

// Commands of the front end itself, each in the module of its command
// (apps/cli/scan.cpp and apps/cli/validation/). Inside `vireloom::cli`,
// `validation::` names these command modules, so code here spells the core
// records `vireloom::validation::`.
namespace scan {
int scan(const GlobalOptions& globals, const ScanCommand& options);
}  // namespace scan

namespace validation {
int run_validation(const GlobalOptions& globals, const ValidateCommand& options);

namespace circles {
int run_check_circles(const GlobalOptions& globals, const CheckCirclesCommand& options);
}  // namespace circles

namespace rules {
int run_validate_rules(const GlobalOptions& globals, const ValidateRulesCommand& options);
}  // namespace rules

namespace diff {
int run_diff(const GlobalOptions& globals, const DiffCommand& options);
}  // namespace diff
}  // namespace validation

// Configuration, upload, history and analysis commands, each in the module
// of its front end. As with `validation::` above, `analysis::` inside
// `vireloom::cli` names the front-end module; the analysis library is
// `vireloom::analysis::`.
namespace config {
int read_config(const GlobalOptions& globals, const ReadConfigCommand& options);
int write_config(const GlobalOptions& globals, const WriteConfigCommand& options);
}  // namespace config

int run_upload(const GlobalOptions& globals, const UploadCommand& options);

namespace history {
// The history walk scans every commit without an ignore list: the dispatcher
// passes `ignores` as absent.
int run_history(const GlobalOptions& globals, const HistoryCommand& options);
}  // namespace history

namespace architecture {
int run_architecture(const GlobalOptions& globals, const ArchitectureCommand& options);
int run_suggest_layers(const GlobalOptions& globals, const SuggestLayersCommand& options);
}  // namespace architecture

namespace analysis {
int run_check_dependency(const GlobalOptions& globals, const CheckDependencyCommand& options);
int run_check_import(const GlobalOptions& globals, const CheckImportCommand& options);
int run_explain_dependency(const GlobalOptions& globals,
                           const ExplainDependencyCommand& options);
int run_context(const GlobalOptions& globals, const ContextCommand& options);
int run_would_create_cycle(const GlobalOptions& globals, const WouldCreateCycleCommand& options);
int run_placement(const GlobalOptions& globals, const PlacementCommand& options);
}  // namespace analysis

}  // namespace vireloom::cli
