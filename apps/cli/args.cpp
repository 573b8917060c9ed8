/*
 * Turns the words of a command line into a `Cli` record with its chosen `SubCommand`, and builds
 * the usage, help and error texts. Static tables of `Field` rows drive both `parse_level` and
 * `help_text`, so an option is described in one place. `Cli::from_args` parses the top level until
 * an argument names a command; `TopLevelCommands` then passes the rest to that command's row,
 * which runs `parse_level` again on its own table. Help and errors alike travel back as
 * `EarlyExit`, and nothing is printed here. The command table follows the order of the
 * alternatives in `SubCommand`, which lets a variant index select a row.
 */
#include "apps/cli/args.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.h"

namespace vireloom::cli {

namespace {

// Counted with the two-space indent of `help_entry`, so names of 18 characters or more no longer
// fit beside their description.
constexpr std::size_t kDescriptionColumn = 20;
// The longest line that wrapping aims for, inclusive. A single word that is too long still
// overruns it, because words are not split.
constexpr std::size_t kWrapWidth = 80;

// ---------------------------------------------------------------------------
// Descriptors.

// Where a parsed value goes in its record; the member's type decides how the
// argument is read (a `bool` member is a switch).
template <class R>
using Target = std::variant<bool R::*, std::string R::*, std::optional<std::string> R::*,
                            std::filesystem::path R::*, std::optional<std::filesystem::path> R::*,
                            std::optional<Language> R::*, std::uint64_t R::*, std::uint8_t R::*>;

// One row of an options table, read by the parser, the usage line and the help text. The tables
// fill it by position, so reordering the members changes the meaning of existing rows.
template <class R>
struct Field {
  // The record's field name; shown as "<name>" (underscores as hyphens) in the
  // usage line and as the name of a positional argument.
  std::string_view name;
  // "--format"; empty for a positional argument.
  std::string_view long_name;
  // "-f"; empty when there is none.
  std::string_view short_name;
  // Checked by `missing_requirements` after parsing. In the usage line it decides the brackets
  // around an option; a positional is shown as "<name>" whatever this says.
  bool required;
  std::string_view help;
  // A pointer to member names no particular record, so one static table serves any number of
  // parses.
  Target<R> target;

  // An empty long name is the sole mark of a positional, so an option cannot be described by a
  // short name alone.
  bool positional() const { return long_name.empty(); }
  bool is_switch() const { return std::holds_alternative<bool R::*>(target); }
};

// Describes one parser level: the program itself or one command. `fields` is a view and does not
// own its rows, so the table behind it needs static storage.
template <class R>
struct Level {
  // `entry_for` copies this into the command table. `help_text` does not read it, but prints the
  // words it is handed.
  std::string_view name;  // the command name; empty for the top level
  std::string_view description;
  std::span<const Field<R>> fields;
  // Usage pieces after the fields' own (the top level's command and its arguments).
  std::string_view usage_tail = {};
};

constexpr std::string_view kFormatHelp =
    "output format: \"markdown\" (default) or \"json\"";

// ---- the top level ----

const std::array<Field<Cli>, 5> kCliFields = {{
    {"language", "--language", "-l", false,
     "the programming language of the workspace. This is required to determine which parser "
     "to use.",
     &Cli::language},
    {"path", "--path", "-p", false,
     "path to the workspace to analyze. Defaults to current working directory.", &Cli::path},
    {"ignore_paths", "--ignore-paths", "-i", false,
     "comma-separated list of directory names to be ignored during the scan (e.g., "
     "\"examples,benchmarks\")",
     &Cli::ignore_paths},
    {"quiet", "--quiet", "-q", false,
     "suppress all logging output. Only print the results to stdout (recommended for "
     "programmatic use)",
     &Cli::quiet},
    {"version", "--version", "-V", false, "print version and exit", &Cli::version},
}};

// The command is not a field, since `CommandHook` handles it, so the usage line gets it from the
// tail.
const Level<Cli> kCliLevel{"", "A CLI tool for validating dependencies in workspaces", kCliFields,
                           "[<command>] [<args>]"};

// ---- the commands, in table order ----

template <class R>
struct LevelOf;

// With no fields the usage text is empty, and any option or positional is refused; `--help` and
// `help` still work because `parse_level` handles them itself.
template <>
struct LevelOf<ReadConfigCommand> {
  static constexpr std::span<const Field<ReadConfigCommand>> fields{};
  static Level<ReadConfigCommand> get() {
    return {"read-config", "Read and display configuration file", fields};
  }
};

// To the parser all three options are optional and independent, so the tie between `--config` and
// `--init` that the help describes is not enforced here.
template <>
struct LevelOf<WriteConfigCommand> {
  using R = WriteConfigCommand;
  // Static because `get` returns a `Level` that merely points at these rows; a local array would
  // be gone by the time the parser read them.
  static inline const std::array<Field<R>, 3> fields = {{
      {"init", "--init", "", false,
       "create a new default configuration file (creates vireloom.yaml with example content)",
       &R::init},
      {"format", "--format", "-f", false, "output format: 'yaml' (default) or 'json'",
       &R::format},
      {"config", "--config", "-c", false,
       "configuration content as JSON string (required unless --init is used)", &R::config},
  }};
  static Level<R> get() { return {"write-config", "Write or initialize a configuration file", fields}; }
};

// `Target` has no list type, so the comma-separated categories are stored as one unsplit text.
template <>
struct LevelOf<UploadCommand> {
  using R = UploadCommand;
  static inline const std::array<Field<R>, 4> fields = {{
      {"repository", "--repository", "", false,
       "repository in format \"owner/project\" or \"group/subgroup/project\" for nested GitLab "
       "groups (optional, will be extracted from Git if not provided)",
       &R::repository},
      {"description", "--description", "", false, "project description (optional)",
       &R::description},
      {"categories", "--categories", "", false,
       "categories for the project, comma-separated (e.g., \"ui,cli,database\")",
       &R::categories},
      {"server", "--server", "", false, "server URL, for testing purposes only", &R::server},
  }};
  static Level<R> get() { return {"upload", "Upload scan results to the Vireloom server", fields}; }
};

// The parser stores the format as typed. A value outside the two named in the help is not refused
// at this stage.
template <>
struct LevelOf<ScanCommand> {
  using R = ScanCommand;
  static inline const std::array<Field<R>, 1> fields = {{
      {"format", "--format", "", false,
       "output format: \"json\" (default) or \"json-pretty\"", &R::format},
  }};
  static Level<R> get() {
    return {"scan", "Scan the codebase and print the resulting dependency graph as JSON", fields};
  }
};

// `validate`, `check-circles` and `validate-rules` share their options; only
// the help of `--ci` differs.
template <class R>
std::array<Field<R>, 3> validation_fields(std::string_view ci_help) {
  // `ci_help` is kept as a view in the returned row, so callers must pass text that lasts as long
  // as their static table, such as a literal.
  return {{
      {"ci", "--ci", "", false, ci_help, &R::ci},
      {"pretty", "--pretty", "", false,
       "print colorized human-readable output (overrides --format)", &R::pretty},
      {"format", "--format", "", false,
       "output format when --pretty is not set: \"markdown\" (default) or \"json\"", &R::format},
  }};
}
constexpr std::string_view kViolationsCiHelp =
    "exit with error code when violations are found (for CI/CD pipelines)";

template <>
struct LevelOf<ValidateCommand> {
  static inline const auto fields = validation_fields<ValidateCommand>(kViolationsCiHelp);
  static Level<ValidateCommand> get() {
    return {"validate",
            "Validate dependencies against architectural rules and regarding circular "
            "dependencies",
            fields};
  }
};

// Positionals are filled in row order, so `diff a.json b.json` puts a.json in `base` and b.json in
// `head`; swapping the two rows would swap the comparison. A third one is reported as
// unrecognized.
template <>
struct LevelOf<DiffCommand> {
  using R = DiffCommand;
  static inline const std::array<Field<R>, 3> fields = {{
      {"base", "", "", true, "path to the base validation output (JSON file)", &R::base},
      {"head", "", "", true, "path to the head validation output (JSON file)", &R::head},
      {"pretty", "--pretty", "", false,
       "print the results in a human-readable format (default is JSON)", &R::pretty},
  }};
  static Level<R> get() { return {"diff", "Compare two validation outputs and show the diff", fields}; }
};

template <>
struct LevelOf<CheckCirclesCommand> {
  static inline const auto fields = validation_fields<CheckCirclesCommand>(
      "exit with error code when circular dependencies are found (for CI/CD pipelines)");
  static Level<CheckCirclesCommand> get() {
    return {"check-circles", "Check the workspace for circular dependencies", fields};
  }
};

// Rows are checked one by one, so the parser accepts `--fresh` without `--upload`; the link
// between them exists here in the help text alone.
template <>
struct LevelOf<HistoryCommand> {
  using R = HistoryCommand;
  static inline const std::array<Field<R>, 7> fields = {{
      {"since", "--since", "", false,
       "how far back to look; any date git understands, e.g. \"12 months ago\" or "
       "\"2025-01-01\"",
       &R::since},
      {"limit", "--limit", "", false, "maximum number of commits to consider", &R::limit},
      {"all", "--all", "", false,
       "print every scanned commit, not only those where the count changed", &R::all},
      {"upload", "--upload", "", false,
       "also send the points to the Vireloom server as the trend of an already uploaded "
       "project (needs VIRELOOM_API_TOKEN); commits the server already covers are skipped, so "
       "rerunning with an earlier --since or after new commits scans only what's missing",
       &R::upload},
      {"fresh", "--fresh", "", false,
       "with --upload: ignore what the server already has and rescan the whole range given by "
       "--since",
       &R::fresh},
      {"repository", "--repository", "", false,
       "repository in format \"owner/project\" (optional, extracted from Git if not provided)",
       &R::repository},
      {"server", "--server", "", false, "server URL, for testing purposes only", &R::server},
  }};
  static Level<R> get() {
    return {"history", "Show how the circular-dependency count evolved over the git history",
            fields};
  }
};

template <>
struct LevelOf<ValidateRulesCommand> {
  static inline const auto fields = validation_fields<ValidateRulesCommand>(kViolationsCiHelp);
  static Level<ValidateRulesCommand> get() {
    return {"validate-rules",
            "Validate dependencies against architectural rules only (no circular dependency "
            "check)",
            fields};
  }
};

// The cap named in the help is not applied while parsing: `--depth 9` is stored as 9, and
// `run_architecture` compares it with the maximum.
template <>
struct LevelOf<ArchitectureCommand> {
  using R = ArchitectureCommand;
  static inline const std::array<Field<R>, 2> fields = {{
      {"format", "--format", "", false, kFormatHelp, &R::format},
      {"depth", "--depth", "", false,
       "drill-down depth: 0 = packages only (default), 1 = top-level modules, 2+ = "
       "sub-modules. Capped at 4.",
       &R::depth},
  }};
  static Level<R> get() {
    return {"architecture", "Print a compact architecture summary suitable as LLM context.",
            fields};
  }
};

template <>
struct LevelOf<SuggestLayersCommand> {
  using R = SuggestLayersCommand;
  static inline const std::array<Field<R>, 1> fields = {{
      {"format", "--format", "", false, kFormatHelp, &R::format},
  }};
  static Level<R> get() {
    return {"suggest-layers",
            "Suggest a layered architecture inferred from the actual package dependency graph: "
            "proposed layers, rules for observed dependencies only, and per-package evidence. "
            "Read-only — apply via `write-config` or the UI.",
            fields};
  }
};

// `check-dependency`, `check-import` and `would-create-cycle`: two endpoints,
// a verdict that `--ci` can turn into a failing status, and a format.
template <class R>
std::array<Field<R>, 4> verdict_fields(std::string_view from_help, std::string_view to_help,
                                       std::string_view ci_help) {
  // Both endpoints are required, so the usage line shows "--from <from> --to <to>" without
  // brackets, and leaving both out gets them listed in one message.
  return {{
      {"from", "--from", "", true, from_help, &R::from},
      {"to", "--to", "", true, to_help, &R::to},
      {"ci", "--ci", "", false, ci_help, &R::ci},
      {"format", "--format", "", false, kFormatHelp, &R::format},
  }};
}

template <>
struct LevelOf<CheckDependencyCommand> {
  static inline const auto fields = verdict_fields<CheckDependencyCommand>(
      "source endpoint: a workspace path like `apps::web` or a layer name like `Apps`",
      "target endpoint: a workspace path like `adapters::postgres` or a layer name",
      "exit with error code when the dependency is not allowed (for CI / agent guardrails)");
  static Level<CheckDependencyCommand> get() {
    return {"check-dependency",
            "Check whether a dependency edge is allowed by the architectural rules. Config-only "
            "— does not scan the workspace.",
            fields};
  }
};

// The endpoints are kept as typed; telling a file path from a `pkg::module` name is not done
// during parsing.
template <>
struct LevelOf<CheckImportCommand> {
  static inline const auto fields = verdict_fields<CheckImportCommand>(
      "the file gaining the import (path relative to the workspace root) or its `pkg::module` "
      "name",
      "the file/module being imported (path relative to the workspace root) or its "
      "`pkg::module` name",
      "exit with error code when the import is denied (for CI / agent guardrails)");
  static Level<CheckImportCommand> get() {
    return {"check-import",
            "Combined preflight for one import: rule check + cycle check, one verdict. "
            "Endpoints accept `pkg::module` names or source-file paths.",
            fields};
  }
};

// Has its own rows instead of using `verdict_fields`, which would add a `--ci` option that this
// command does not take.
template <>
struct LevelOf<ExplainDependencyCommand> {
  using R = ExplainDependencyCommand;
  static inline const std::array<Field<R>, 3> fields = {{
      {"from", "--from", "", true,
       "source endpoint: a `pkg::module` prefix (package segment may be omitted) or a "
       "source-file path",
       &R::from},
      {"to", "--to", "", true,
       "target endpoint: a `pkg::module` prefix, a source-file path, or an external package "
       "name",
       &R::to},
      {"format", "--format", "", false, kFormatHelp, &R::format},
  }};
  static Level<R> get() {
    return {"explain-dependency",
            "Explain one dependency: list every reference behind it — imported items, source "
            "file:line, and the exact statement.",
            fields};
  }
};

// The node is a required option, not a positional, so `context foo` fails with "Unrecognized
// argument: foo".
template <>
struct LevelOf<ContextCommand> {
  using R = ContextCommand;
  static inline const std::array<Field<R>, 2> fields = {{
      {"node", "--node", "", true,
       "the block: a `pkg::module` qualified name or a source-file path", &R::node},
      {"format", "--format", "", false, kFormatHelp, &R::format},
  }};
  static Level<R> get() {
    return {"context",
            "Show one block's full context: layer, applicable rules, actual in/out edges, "
            "transitive dependents (blast radius), and cycle participation.",
            fields};
  }
};

template <>
struct LevelOf<WouldCreateCycleCommand> {
  static inline const auto fields = verdict_fields<WouldCreateCycleCommand>(
      "source `pkg::module` path (or bare package name) that would gain a dependency",
      "target `pkg::module` path (or bare package name) being depended on",
      "exit with error code when a cycle would be created (for CI / agent guardrails)");
  static Level<WouldCreateCycleCommand> get() {
    return {"would-create-cycle",
            "Check whether adding a dependency would create a circular dependency.", fields};
  }
};

template <>
struct LevelOf<PlacementCommand> {
  using R = PlacementCommand;
  static inline const std::array<Field<R>, 2> fields = {{
      {"node", "--node", "", true,
       "the node to place: a workspace path like `apps::web` or a layer name like `Apps`",
       &R::node},
      {"format", "--format", "", false, kFormatHelp, &R::format},
  }};
  static Level<R> get() {
    return {"placement",
            "Show where a node belongs and its full allowed dependency neighbourhood. "
            "Config-only — does not scan the workspace.",
            fields};
  }
};

// ---------------------------------------------------------------------------
// Value conversion.

// Unsigned decimal text of the given width; the messages are those a user of
// the flag sees after "Error parsing option ...".
template <class T>
std::expected<T, std::string> parse_unsigned(std::string_view text) {
  // Empty text gets its own message. `all_of` is true for an empty range, so without this test it
  // would pass the digit check below.
  if (text.empty()) return std::unexpected("cannot parse integer from empty string");
  std::string_view digits = text;
  // `std::from_chars` does not accept a leading plus, so one is removed first: "+5" gives 5, while
  // "+" and "++5" are refused.
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty()) return std::unexpected("invalid digit found in string");
  }
  // Refuses minus signs, blanks and any other non-digit up front, so that a failure of the
  // conversion below can only mean overflow.
  if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::unexpected("invalid digit found in string");
  }
  T value{};
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The limit follows from `T`: for `std::uint8_t`, "255" is accepted and "256" is out of range.
  // Leading zeros do no harm, so "007" gives 7.
  if (error == std::errc::result_out_of_range || end != digits.data() + digits.size()) {
    return std::unexpected("number too large to fit in target type");
  }
  return value;
}

// Converts `value` and assigns it to the member that `target` points at. `std::visit` finds the
// member pointer held, and `if constexpr` compiles just the branch that suits its type. On failure
// the record is left unchanged and the bare reason is returned, for `parse_level` to wrap with the
// name of the argument.
template <class R>
std::expected<void, std::string> store_value(R& record, const Target<R>& target,
                                             std::string_view value) {
  return std::visit(
      [&](auto member) -> std::expected<void, std::string> {
        using Member = std::remove_cvref_t<decltype(record.*member)>;
        if constexpr (std::is_same_v<Member, bool>) {
          // The value is ignored, so a switch can be turned on but never off, and giving it twice
          // changes nothing.
          record.*member = true;
        } else if constexpr (std::is_same_v<Member, std::string> ||
                             std::is_same_v<Member, std::optional<std::string>>) {
          // Copies the text, because `value` is a view into the caller's arguments and the record
          // may outlive them.
          record.*member = std::string(value);
        } else if constexpr (std::is_same_v<Member, std::filesystem::path> ||
                             std::is_same_v<Member, std::optional<std::filesystem::path>>) {
          record.*member = std::filesystem::path(std::string(value));
        } else if constexpr (std::is_same_v<Member, std::optional<Language>>) {
          auto language = parse_language_argument(value);
          if (!language) return std::unexpected(std::move(language.error()));
          record.*member = *language;
        } else {
          // Takes whatever the branches above leave over, at present the two unsigned widths. A
          // new alternative in `Target` needs a branch of its own unless `parse_unsigned` suits
          // it.
          auto number = parse_unsigned<Member>(value);
          if (!number) return std::unexpected(std::move(number.error()));
          record.*member = *number;
        }
        return {};
      },
      target);
}

// ---------------------------------------------------------------------------
// Help text.

std::string joined_words(std::span<const std::string> words) {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

std::string value_placeholder(std::string_view field_name) {
  // Used for usage lines only; help entries and error messages print a positional's name with its
  // underscores.
  std::string placeholder(field_name);
  std::ranges::replace(placeholder, '_', '-');
  return placeholder;
}

// Builds the part of the usage line after the program and command words. For the top level,
// `language` becomes "[-l <language>]", `ignore_paths` becomes "[-i <ignore-paths>]" and the
// switch `quiet` becomes "[-q]".
template <class R>
std::string usage_of(const Level<R>& level) {
  std::vector<std::string> pieces;
  // Two passes put the positionals ahead of the options wherever they stand in the table.
  for (const auto& field : level.fields) {
    if (field.positional()) pieces.push_back(fmt::format("<{}>", value_placeholder(field.name)));
  }
  for (const auto& field : level.fields) {
    if (field.positional()) continue;
    const std::string_view shown = field.short_name.empty() ? field.long_name : field.short_name;
    std::string piece(shown);
    if (!field.is_switch()) piece += fmt::format(" <{}>", value_placeholder(field.name));
    pieces.push_back(field.required ? piece : fmt::format("[{}]", piece));
  }
  if (!level.usage_tail.empty()) pieces.emplace_back(level.usage_tail);
  // Empty when there are neither fields nor a tail, as for `read-config`; `help_text` tests for
  // that.
  return fmt::format("{}", fmt::join(pieces, " "));
}

template <class R>
std::string option_names(const Field<R>& field) {
  if (field.short_name.empty()) return std::string(field.long_name);
  return fmt::format("{}, {}", field.short_name, field.long_name);
}

using CommandParser = std::expected<SubCommand, EarlyExit> (*)(std::span<const std::string> words,
                                                                std::span<const std::string> args);
using UsageFunction = std::string (*)();

// One row of the command table; the rows come from the options records.
struct CommandEntry {
  // This and the description are views of the string literals in the `LevelOf` specializations, so
  // they stay valid for the whole run.
  std::string_view name;
  std::string_view description;
  // A plain function pointer hides the record type, so commands with different options can share
  // one array.
  CommandParser parse;
  UsageFunction usage;
};

// Declared ahead of its definition because the two depend on each other: the help text lists the
// table's rows, and the rows point to parsers that produce help text.
std::span<const CommandEntry> command_table();

// Puts together the whole help page. `words` is the path to this level, so the page for a command
// opens like "Usage: vireloom diff <base> <head>". `list_commands` is set for the top level, the
// one that has a command hook.
template <class R>
std::string help_text(const Level<R>& level, std::span<const std::string> words,
                      bool list_commands) {
  const std::string usage = usage_of(level);
  std::string out = fmt::format("Usage: {}", joined_words(words));
  // Skipping an empty usage avoids a trailing space after the command words.
  if (!usage.empty()) out += fmt::format(" {}", usage);
  out += fmt::format("\n\n{}\n", level.description);

  const bool has_positionals =
      std::ranges::any_of(level.fields, [](const auto& field) { return field.positional(); });
  if (has_positionals) {
    out += "\nPositional Arguments:\n";
    for (const auto& field : level.fields) {
      if (field.positional()) out += help_entry(field.name, field.help);
    }
  }
  out += "\nOptions:\n";
  for (const auto& field : level.fields) {
    if (!field.positional()) out += help_entry(option_names(field), field.help);
  }
  // Help is no `Field`, since `parse_level` recognizes it directly, so its entry is added by hand
  // here and in `suggestion_candidates`.
  out += help_entry("--help, help", "display usage information");
  if (list_commands) {
    out += "\nCommands:\n";
    for (const auto& command : command_table()) {
      out += help_entry(command.name, command.description);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Parsing.

EarlyExit error_exit(std::string text) { return EarlyExit{EarlyExit::Kind::Error, std::move(text)}; }

// The two spellings of help are added for any level, so the list is never empty even when the
// table is. `closest_name` depends on that, as it indexes the list without a check.
template <class R>
std::vector<std::string_view> suggestion_candidates(const Level<R>& level) {
  std::vector<std::string_view> names;
  for (const auto& field : level.fields) {
    if (field.positional()) continue;
    names.push_back(field.long_name);
    if (!field.short_name.empty()) names.push_back(field.short_name);
  }
  names.push_back("--help");
  names.push_back("help");
  return names;
}

// Matches whole arguments exactly: "--format=json" and joined short options such as "-qp" find
// nothing. The result points into `level.fields`, which lets `parse_level` turn it back into an
// index, and is null when there is no match.
template <class R>
const Field<R>* find_option(const Level<R>& level, std::string_view arg) {
  for (const auto& field : level.fields) {
    if (field.positional()) continue;
    if (field.long_name == arg || (!field.short_name.empty() && field.short_name == arg)) {
      return &field;
    }
  }
  return nullptr;
}

// Lists the required fields not yet given, with positionals and options under separate headings.
// `seen` runs parallel to `level.fields`. An empty result means nothing is missing; `diff a.json`
// yields "Required positional arguments not provided:", then "head" indented on its own line.
template <class R>
std::string missing_requirements(const Level<R>& level, const std::vector<bool>& seen) {
  std::string positionals;
  std::string options;
  for (std::size_t i = 0; i < level.fields.size(); ++i) {
    const auto& field = level.fields[i];
    if (!field.required || seen[i]) continue;
    if (field.positional()) {
      positionals += fmt::format("\n    {}", field.name);
    } else {
      options += fmt::format("\n    {}", field.long_name);
    }
  }
  if (positionals.empty() && options.empty()) return {};
  std::string out;
  if (!positionals.empty()) out += "Required positional arguments not provided:" + positionals;
  if (!options.empty()) {
    // Needed when both groups are present, because the first block does not end with a line break.
    if (!out.empty()) out += '\n';
    out += "Required options not provided:" + options;
  }
  out += '\n';
  return out;
}

// What the top level does with a non-option argument: the first one that
// names a command takes every argument after it.
struct CommandHook {
  // Absent when `arg` names no command; else how parsing the command went.
  virtual std::optional<std::expected<void, EarlyExit>> take(
      std::string_view arg, bool help, std::span<const std::string> words,
      std::span<const std::string> rest) = 0;
  virtual ~CommandHook() = default;
};

// Reads the arguments once from left to right, storing values as it goes. A bad argument ends the
// parse at once, while a request for help is only noted, since a command name may still follow.
// After the loop help is answered first, then missing requirements are reported, and only then is
// the record returned. `commands` is null when the level has no commands of its own.
template <class R>
std::expected<R, EarlyExit> parse_level(const Level<R>& level, std::span<const std::string> words,
                                        std::span<const std::string> args, CommandHook* commands) {
  R record{};
  std::vector<bool> seen(level.fields.size(), false);
  // Maps the nth positional to its row in the table; for `diff` this is {0, 1}.
  std::vector<std::size_t> positional_slots;
  for (std::size_t i = 0; i < level.fields.size(); ++i) {
    if (level.fields[i].positional()) positional_slots.push_back(i);
  }
  std::size_t next_positional = 0;
  bool help = false;
  bool options_ended = false;

  for (std::size_t at = 0; at < args.size();) {
    // `at` moves on immediately, so from here it marks the argument after `arg`: either an
    // option's value or the start of a command's own arguments.
    const std::string_view arg = args[at++];
    // Tested before anything else, so the bare word `help` cannot be a positional unless it
    // follows "--". It can still be an option's value, because values are consumed further down
    // without passing this test.
    if (!options_ended && (arg == "--help" || arg == "help")) {
      help = true;
      continue;
    }
    if (!options_ended && arg.starts_with('-')) {
      // After "--" a leading dash has no special meaning, so a file name such as "-x" can be given
      // as a positional. A lone "-" does not end the options; it is looked up as one and fails.
      if (arg == "--") {
        options_ended = true;
        continue;
      }
      // Options after help are refused, but words without a dash go on, so that `help scan` can
      // reach the command hook.
      if (help) return std::unexpected(error_exit("Trailing arguments are not allowed after `help`."));
      const Field<R>* field = find_option(level, arg);
      if (field == nullptr) {
        const auto candidates = suggestion_candidates(level);
        return std::unexpected(error_exit(fmt::format(
            "Unrecognized argument: \"{}\". Did you mean \"{}\"?\n", arg,
            closest_name(arg, candidates))));
      }
      // The distance from the first row is the field's index, which is also its place in `seen`.
      const auto index = static_cast<std::size_t>(field - level.fields.data());
      if (field->is_switch()) {
        (void)store_value(record, field->target, "");
        seen[index] = true;
        continue;
      }
      // `at` already points past the option, so reaching the end means that its value is missing.
      if (at == args.size()) {
        return std::unexpected(error_exit(fmt::format("No value provided for option '{}'.\n", arg)));
      }
      // The next argument is the value whatever it looks like: `--format --pretty` stores
      // "--pretty" as the format.
      const std::string_view value = args[at++];
      // Checked after the value is read so that the message can quote it. Switches have already
      // left the loop body above and may be repeated.
      if (seen[index]) {
        return std::unexpected(error_exit(fmt::format(
            "Error parsing option '{}' with value '{}': duplicate values provided\n", arg, value)));
      }
      if (auto stored = store_value(record, field->target, value); !stored) {
        return std::unexpected(error_exit(fmt::format(
            "Error parsing option '{}' with value '{}': {}\n", arg, value, stored.error())));
      }
      seen[index] = true;
      continue;
    }
    // Commands are tried before positionals, and a word that names no command falls through to the
    // code below.
    if (commands != nullptr) {
      if (auto taken = commands->take(arg, help, words, args.subspan(at))) {
        if (!*taken) return std::unexpected(std::move(taken->error()));
        help = false;
        // The command has consumed all remaining arguments. Top-level options must therefore come
        // before its name: in `scan -q`, the `-q` is looked up in the table of `scan` and refused.
        break;
      }
    }
    // The top level has no positionals, so a mistyped command name also ends here.
    if (next_positional == positional_slots.size()) {
      return std::unexpected(error_exit(fmt::format("Unrecognized argument: {}\n", arg)));
    }
    const std::size_t index = positional_slots[next_positional++];
    if (auto stored = store_value(record, level.fields[index].target, arg); !stored) {
      return std::unexpected(error_exit(fmt::format(
          "Error parsing positional argument '{}' with value '{}': {}\n", level.fields[index].name,
          arg, stored.error())));
    }
    seen[index] = true;
  }

  // Comes after the loop, so an invalid argument is reported in preference to help, and before the
  // check for missing fields, so `diff --help` works without the two files.
  if (help) {
    return std::unexpected(
        EarlyExit{EarlyExit::Kind::Help, help_text(level, words, commands != nullptr)});
  }
  if (auto missing = missing_requirements(level, seen); !missing.empty()) {
    return std::unexpected(error_exit(std::move(missing)));
  }
  return record;
}

// ---------------------------------------------------------------------------
// The command table.

template <class R>
std::expected<SubCommand, EarlyExit> parse_command(std::span<const std::string> words,
                                                   std::span<const std::string> args) {
  // The null hook means that a command cannot have commands nested below it.
  auto record = parse_level(LevelOf<R>::get(), words, args, nullptr);
  if (!record) return std::unexpected(std::move(record.error()));
  // Naming the alternative outright keeps the variant's index equal to this command's row, with no
  // reliance on implicit conversions.
  return SubCommand(std::in_place_type<R>, std::move(*record));
}

template <class R>
std::string command_usage_of() {
  return usage_of(LevelOf<R>::get());
}

// Makes the row from a temporary `Level`. Its two views point at literals and the rest are
// function pointers, so nothing in the row depends on that temporary.
template <class R>
CommandEntry entry_for() {
  const auto level = LevelOf<R>::get();
  return CommandEntry{level.name, level.description, &parse_command<R>, &command_usage_of<R>};
}

template <std::size_t... I>
std::array<CommandEntry, sizeof...(I)> make_command_table(std::index_sequence<I...>) {
  return {entry_for<std::variant_alternative_t<I, SubCommand>>()...};
}

std::span<const CommandEntry> command_table() {
  // Built on the first call and kept until the program ends, so the returned span and the names in
  // it may be held freely.
  static const auto table =
      make_command_table(std::make_index_sequence<std::variant_size_v<SubCommand>>());
  return table;
}

// Connects the generic `parse_level` to the command table. The parser's return value has room for
// the top-level record alone, so the parsed command waits here until `Cli::from_args` moves it
// out.
class TopLevelCommands final : public CommandHook {
 public:
  // Has three outcomes: an absent result when the word is no command, an error that holds the
  // command's own `EarlyExit`, or success with `command` filled.
  std::optional<std::expected<void, EarlyExit>> take(std::string_view arg, bool help,
                                                     std::span<const std::string> words,
                                                     std::span<const std::string> rest) override {
    const auto table = command_table();
    // The name must match exactly, including case; abbreviations are not accepted.
    const auto found = std::ranges::find(table, arg, &CommandEntry::name);
    if (found == table.end()) return std::nullopt;
    // Extends a copy of the caller's words, so the command's help shows both the program and the
    // command after "Usage:".
    std::vector<std::string> command_words(words.begin(), words.end());
    command_words.emplace_back(found->name);
    // "help <command> ..." shows that command's help: the command parses
    // its arguments as if they began with "help".
    std::vector<std::string> command_args;
    if (help) command_args.emplace_back("help");
    command_args.insert(command_args.end(), rest.begin(), rest.end());
    auto parsed = found->parse(command_words, command_args);
    // Requested help arrives here too, since it is an `EarlyExit` like any error: `vireloom help
    // diff` runs the parser of `diff` on {"help"} and passes its help page up.
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    command = std::move(*parsed);
    // Spelled out because the outer optional must hold a value; an empty optional would tell
    // `parse_level` that the word was not a command.
    return std::expected<void, EarlyExit>();
  }

  // Stays absent until `take` succeeds, so a command line without a command leaves it empty.
  std::optional<SubCommand> command;
};

// Optimal string alignment distance: insertions, deletions, substitutions and
// adjacent transpositions each cost one.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // `d[i][j]` is the distance between the first i bytes of `a` and the first j bytes of `b`; the
  // extra row and column stand for the empty prefix.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Handles two swapped neighbours, and the bounds keep i - 2 and j - 2 from wrapping. For
      // "sacn" and "scan", at i = 3 and j = 3 the pairs cross, so `d[1][1] + 1` gives 1 where two
      // substitutions would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Removes all leading dashes, so a name made of dashes alone becomes empty; `closest_name` allows
// for that.
std::string_view without_dashes(std::string_view name) {
  while (name.starts_with('-')) name.remove_prefix(1);
  return name;
}

// Changes A to Z only, so the result does not depend on the locale and the bytes of multi-byte
// UTF-8 characters are left alone.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------

std::expected<Cli, EarlyExit> Cli::from_args(std::span<const std::string> words,
                                             std::span<const std::string> args) {
  // Has to outlive the call below, which fills it through a pointer.
  TopLevelCommands commands;
  auto cli = parse_level(kCliLevel, words, args, &commands);
  if (!cli) return cli;
  // Remains absent when no command was named. That is not an error here, so the caller has to
  // check for it.
  cli->command = std::move(commands.command);
  return cli;
}

// Takes the last component of the path: "/opt/bin/vireloom" and "/opt/bin/vireloom/" both give
// "vireloom". The loop keeps at least one character, so "/" survives it, is cut to nothing by
// `substr`, and comes back unchanged through the fallback below.
std::string program_name_from(std::string_view argv0) {
  std::string_view name = argv0;
  while (name.size() > 1 && name.ends_with('/')) name.remove_suffix(1);
  if (const auto slash = name.rfind('/'); slash != std::string_view::npos) {
    name = name.substr(slash + 1);
  }
  // These name a directory or nothing at all, so the original text is used instead.
  if (name.empty() || name == "." || name == "..") return std::string(argv0);
  return std::string(name);
}

std::expected<ProgramArguments, std::string> read_program_arguments(int argc,
                                                                    const char* const* argv) {
  // `argv[0]` is needed for the program name, so an empty or null argument vector is an error, not
  // an empty result.
  if (argc <= 0 || argv == nullptr || argv[0] == nullptr) {
    return std::unexpected("No program name, argv is empty");
  }
  ProgramArguments arguments;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // One malformed argument, the program name included, refuses the whole command line, and the
    // first one found is the one reported.
    if (!text::is_valid_utf8(arg)) {
      return std::unexpected(fmt::format("Invalid utf8: {}", text::lossy_utf8(arg)));
    }
    if (i == 0) {
      arguments.program_name = program_name_from(arg);
    } else {
      arguments.args.emplace_back(arg);
    }
  }
  return arguments;
}

// Adds a line break after the message, so an error text that already ends in one is followed by a
// blank line before the hint.
std::string parse_error_report(const EarlyExit& error, std::string_view program_name) {
  return fmt::format("{}\nRun {} --help for more information.\n", error.output, program_name);
}

// The variant's index is the row number, as `make_command_table` sets it up. The variant must hold
// a value, since the index is not checked.
std::string_view command_name(const SubCommand& command) {
  return command_table()[command.index()].name;
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto& command : command_table()) names.push_back(command.name);
  return names;
}

// An empty result has two meanings: the name is unknown, or the command takes no arguments, as
// with `read-config`.
std::string command_usage(std::string_view name) {
  const auto table = command_table();
  const auto found = std::ranges::find(table, name, &CommandEntry::name);
  return found == table.end() ? std::string() : found->usage();
}

// Formats one help entry: the names, then the description wrapped word by word in a column of its
// own. Text collects in `line`, and `finish_line` moves it to `out`, so whatever is still in
// `line` must be flushed before returning.
std::string help_entry(std::string_view names, std::string_view description) {
  std::string out;
  std::string line = fmt::format("  {}", names);
  // Widths are counted in characters, not bytes, so non-ASCII text such as a dash in a description
  // stays aligned. On a fresh line this writes the full indent.
  const auto pad_to_column = [&line] {
    const std::size_t length = text::char_count(line);
    if (length < kDescriptionColumn) line.append(kDescriptionColumn - length, ' ');
  };
  const auto finish_line = [&out, &line] {
    out += line;
    out += '\n';
    line.clear();
  };
  if (description.empty()) {
    finish_line();
    return out;
  }
  // "  -l, --language" has 16 characters and is padded by 4, but "  -i, --ignore-paths" has
  // exactly 20, so its description starts on the next line.
  if (text::char_count(line) >= kDescriptionColumn) finish_line();

  std::size_t start = 0;
  bool line_has_words = false;
  // Allowing `start` to equal the size lets a trailing space yield a final empty word; the loop
  // really ends at the break, when no further space is found.
  while (start <= description.size()) {
    const std::size_t space = description.find(' ', start);
    const std::size_t end = space == std::string_view::npos ? description.size() : space;
    const std::string_view word = description.substr(start, end - start);
    if (!line_has_words) {
      pad_to_column();
      line += word;
      // The first word is placed without a width test, so that a very long one cannot leave an
      // empty line before it.
      line_has_words = true;
    } else if (text::char_count(line) + 1 + text::char_count(word) <= kWrapWidth) {
      // The 1 in the test stands for this space, so a line may be filled to exactly `kWrapWidth`
      // characters.
      line += ' ';
      line += word;
    } else {
      finish_line();
      pad_to_column();
      line += word;
    }
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  // The loop leaves its last line unfinished, so it is flushed here.
  finish_line();
  return out;
}

// Ranks the candidates by how they match and then by edit distance, and returns the best one in
// its original spelling, dashes included. `candidates` must not be empty, and the result is a view
// of the same text as the chosen entry.
std::string_view closest_name(std::string_view given,
                              std::span<const std::string_view> candidates) {
  // Dashes and ASCII case are left out of the comparison, so "-Format" counts as an exact match
  // for "--format".
  const std::string bare_given = ascii_lower(without_dashes(given));
  std::size_t best = 0;
  // Category 3 is worse than any that the loop assigns, so the first candidate always replaces
  // this starting rank.
  std::tuple<int, std::size_t> best_rank{3, 0};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::string bare = ascii_lower(without_dashes(candidates[i]));
    int category = 2;
    // When the argument was nothing but dashes, both tests are skipped; every name starts with the
    // empty text, so all of them would count as prefix matches.
    if (!bare_given.empty() && bare == bare_given) {
      category = 0;
    } else if (!bare_given.empty() && bare.starts_with(bare_given)) {
      category = 1;
    }
    // The category is compared first, so a prefix match beats a closer spelling: "--form" has
    // distance 2 to "--format" but still wins over an unrelated name at distance 1.
    const std::tuple<int, std::size_t> rank{category, edit_distance(bare_given, bare)};
    // The strict comparison lets the earlier candidate win a tie. For "-h", both "--help" and
    // "help" rank as prefix matches at distance 3, and "--help" is suggested because it was listed
    // first.
    if (rank < best_rank) {
      best_rank = rank;
      best = i;
    }
  }
  return candidates[best];
}

}  // namespace vireloom::cli
