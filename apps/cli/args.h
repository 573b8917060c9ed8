#pragma once
// The command line: the global options, the table of seventeen commands, the
// generated help texts and the parse-error texts.
//
// One descriptor list per options record drives its parsing, its help text
// and its usage line, and the command table (name, description, record) is the
// single source of command names; nothing is spelt twice.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/cli/commands.h"
#include "core/language.h"

namespace vireloom::cli {

// Why parsing stopped early: help was asked for (printed on standard output,
// status 0) or the command line is wrong (standard error, status 1).
struct EarlyExit {
  enum class Kind { Help, Error };
  Kind kind = Kind::Error;
  // The help text, or the error text (without the "Run ... --help" line).
  std::string output;
};

// The parsed global options and the one command.
struct Cli {
  std::optional<Language> language;
  std::optional<std::filesystem::path> path;
  std::optional<std::string> ignore_paths;
  bool quiet = false;
  bool version = false;
  std::optional<SubCommand> command;

  // `words` are the program-name words the help text starts its usage line
  // with (["vireloom"]); `args` are the arguments after the program name.
  static std::expected<Cli, EarlyExit> from_args(std::span<const std::string> words,
                                                 std::span<const std::string> args);
};

// The process arguments made ready for `Cli::from_args`, or the message of a
// failure that comes before parsing ("Invalid utf8: ...", "No program name,
// argv is empty").
struct ProgramArguments {
  std::string program_name;
  std::vector<std::string> args;
};
std::expected<ProgramArguments, std::string> read_program_arguments(int argc,
                                                                    const char* const* argv);

// The last path component of the invoked name, or the whole text when it has
// none ("/usr/bin/vireloom" gives "vireloom").
std::string program_name_from(std::string_view argv0);

// What the process writes on standard error for a parse error.
std::string parse_error_report(const EarlyExit& error, std::string_view program_name);

// The command's name as in the command table ("check-circles").
std::string_view command_name(const SubCommand& command);

// The names of all commands, in table order.
std::vector<std::string_view> command_names();

// The usage line of a command after "Usage: vireloom <name> " ("[--format
// <format>]"), generated from its descriptors; empty for a command without
// options. An unknown name gives an empty text.
std::string command_usage(std::string_view name);

// One help entry: two spaces and `names`, the description from column 21,
// filled to 80 characters; each line ends with "\n".
std::string help_entry(std::string_view names, std::string_view description);

// The closest of `candidates` to `given`, for "Did you mean ...?". Ranking:
// with leading dashes dropped and ASCII case ignored, an equal name first,
// then names that begin with the given text, then everything else; within
// each group the smallest edit distance between those dash-less forms
// (adjacent transposition counted once); earlier candidates win ties, and the
// caller lists long names before short ones. `candidates` must not be empty.
std::string_view closest_name(std::string_view given, std::span<const std::string_view> candidates);

}  // namespace vireloom::cli
