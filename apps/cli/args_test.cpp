/*
 * Drives the command-line parser with literal argument lists and compares the resulting records,
 * error texts and help texts character for character. Command lines mostly go through three
 * helpers: one builds the spans for the parser, one reduces a failing parse to its text, and one
 * unwraps a successful parse to a single command record. Other tests call the building blocks
 * directly: the command table, the usage lines, the help layout, the name suggestions and the
 * preparation of argv. The tests share no state, so they can run in any order. Exact texts are
 * repeated here by hand, so a change of wording in the parser needs the same change here.
 */
#include "apps/cli/args.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vireloom::cli {
namespace {

// Takes the arguments by value so that callers can pass a braced list. The parser sees them
// through spans, and both vectors outlive the call. The program word is fixed here, which is why
// the expected usage lines begin with it.
std::expected<Cli, EarlyExit> parse(std::vector<std::string> args) {
  const std::vector<std::string> words{"vireloom"};
  return Cli::from_args(words, args);
}

// The error text of a command line that must fail.
std::string error_of(std::vector<std::string> args) {
  auto cli = parse(std::move(args));
  // The two placeholders in angle brackets keep an unexpected success or a help request apart from
  // an error text, so a failed comparison shows which outcome occurred.
  if (cli) return "<parsed>";
  if (cli.error().kind != EarlyExit::Kind::Error) return "<help>";
  return cli.error().output;
}

// R must be one of the alternatives of SubCommand, and default constructible. Failures are
// recorded with EXPECT because the ASSERT macros return without a value and so need a void
// function. The caller then goes on with a default record and may report further mismatches.
template <class R>
R command_of(std::vector<std::string> args) {
  auto cli = parse(std::move(args));
  EXPECT_TRUE(cli.has_value()) << (cli ? "" : cli.error().output);
  // Both levels are tested before the dereferences below: a failed parse holds no Cli, and a
  // successful one may still hold no command.
  if (!cli || !cli->command) return R{};
  EXPECT_TRUE(std::holds_alternative<R>(*cli->command));
  // The alternative is tested again because std::get throws on a mismatch, whereas here the
  // mismatch is already recorded and a default record is enough.
  return std::holds_alternative<R>(*cli->command) ? std::get<R>(*cli->command) : R{};
}

TEST(CommandTable, NamesFollowTheTableOrder) {
  // Comparing whole vectors checks the count and the order as well as the spelling, so a command
  // added, removed or moved in the table must be changed here too.
  const std::vector<std::string_view> expected = {
      "read-config",    "write-config",     "upload",           "scan",
      "validate",       "diff",             "check-circles",    "history",
      "validate-rules", "architecture",     "suggest-layers",   "check-dependency",
      "check-import",   "explain-dependency", "context",        "would-create-cycle",
      "placement"};
  EXPECT_EQ(command_names(), expected);
  // These lookups go the other way, from a record to its name. The records are default
  // constructed, so the name has to follow from the type alone; the seventh and the last entry are
  // sampled.
  EXPECT_EQ(command_name(SubCommand(CheckCirclesCommand{})), "check-circles");
  EXPECT_EQ(command_name(SubCommand(PlacementCommand{})), "placement");
}

TEST(CommandTable, UsageLinesAreGeneratedFromTheDescriptors) {
  // Required parts stand bare and optional ones in square brackets, with positionals first. An
  // option that has a short form is shown by it, as -f is for write-config, while --init has none
  // and appears in full. The sequence within a line is part of the expectation.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"read-config", ""},
      {"write-config", "[--init] [-f <format>] [-c <config>]"},
      {"upload",
       "[--repository <repository>] [--description <description>] [--categories <categories>] "
       "[--server <server>]"},
      {"scan", "[--format <format>]"},
      {"validate", "[--ci] [--pretty] [--format <format>]"},
      {"diff", "<base> <head> [--pretty]"},
      {"check-circles", "[--ci] [--pretty] [--format <format>]"},
      {"history",
       "[--since <since>] [--limit <limit>] [--all] [--upload] [--fresh] [--repository "
       "<repository>] [--server <server>]"},
      {"validate-rules", "[--ci] [--pretty] [--format <format>]"},
      {"architecture", "[--format <format>] [--depth <depth>]"},
      {"suggest-layers", "[--format <format>]"},
      {"check-dependency", "--from <from> --to <to> [--ci] [--format <format>]"},
      {"check-import", "--from <from> --to <to> [--ci] [--format <format>]"},
      {"explain-dependency", "--from <from> --to <to> [--format <format>]"},
      {"context", "--node <node> [--format <format>]"},
      {"would-create-cycle", "--from <from> --to <to> [--ci] [--format <format>]"},
      {"placement", "--node <node> [--format <format>]"},
  };
  for (const auto& [name, usage] : cases) EXPECT_EQ(command_usage(name), usage) << name;
}

TEST(HelpEntry, PadsNamesToColumnTwentyOne) {
  // Two spaces and the four characters of --ci make 6, so 14 spaces follow to fill 20 columns. The
  // 14 characters of the second name leave 4.
  EXPECT_EQ(help_entry("--ci", "exit"), "  --ci              exit\n");
  EXPECT_EQ(help_entry("-l, --language", "x y"), "  -l, --language    x y\n");
}

TEST(HelpEntry, NamesOfEighteenCharactersOrMorePushTheDescriptionDown) {
  // "  " + 17 characters ends in column 19: the description still fits.
  EXPECT_EQ(help_entry("12345678901234567", "d"), "  12345678901234567 d\n");
  // This name has 18 characters, so with the indent it fills all 20 columns and leaves no room for
  // a separating space. The description moves to a line of its own, indented by 20, and the name
  // line gets no trailing space.
  EXPECT_EQ(help_entry("-i, --ignore-paths", "d"),
            "  -i, --ignore-paths\n                    d\n");
  EXPECT_EQ(help_entry("explain-dependency", "d"),
            "  explain-dependency\n                    d\n");
  // With 20 characters the name ends in column 22, past the description column. The rule is the
  // same as for 18, and the padding width must not go negative.
  EXPECT_EQ(help_entry("would-create-cycle-x", "d"),
            "  would-create-cycle-x\n                    d\n");
}

TEST(HelpEntry, FillsLinesUpToEightyCharacters) {
  const std::string indent(20, ' ');
  // 20 + 58 + 1 + 1 = 80: the last word fits exactly; one more character does not.
  const std::string long_word(58, 'a');
  // The 17 spaces come from the one-character name: 2 + 1 + 17 = 20.
  EXPECT_EQ(help_entry("x", long_word + " b"), "  x" + std::string(17, ' ') + long_word + " b\n");
  const std::string longer_word(59, 'a');
  // Here 20 + 59 + 1 + 1 = 81, one over the limit, so the last word wraps and takes the 20-space
  // indent. The space at the break is dropped.
  EXPECT_EQ(help_entry("x", longer_word + " b"),
            "  x" + std::string(17, ' ') + longer_word + "\n" + indent + "b\n");
  // A word longer than a line is placed alone rather than split.
  const std::string huge(100, 'h');
  // The long word reaches column 120 on its own line. The word after it must start a new line as
  // well, since the current one is already over the limit.
  EXPECT_EQ(help_entry("x", "a " + huge + " b"),
            "  x" + std::string(17, ' ') + "a\n" + indent + huge + "\n" + indent + "b\n");
}

TEST(HelpEntry, CountsCharactersNotBytes) {
  // "—" is three bytes but one character: 20 + 58 + 1 + 1 = 80 still fits.
  const std::string word(58, 'a');
  // Counted in bytes the line would be 20 + 58 + 1 + 3 = 82 long and the dash would wrap, so this
  // fails if the width is taken from the string size.
  EXPECT_EQ(help_entry("x", word + " \u2014"),
            "  x" + std::string(17, ' ') + word + " \u2014\n");
}

TEST(HelpEntry, EmptyPiecesFromDoubleSpacesAreKept) {
  // Split at each space, the text gives "a", an empty piece and "b". Joining them with single
  // spaces restores both spaces, which would be lost if empty pieces were skipped.
  EXPECT_EQ(help_entry("x", "a  b"), "  x" + std::string(17, ' ') + "a  b\n");
}

TEST(ClosestName, PicksASensibleNeighbour) {
  // Long names stand before their short forms, as the ranking expects of its caller, because
  // position settles ties. With "-h", both "--help" and "help" begin with h at distance 3, and the
  // earlier one is chosen.
  const std::vector<std::string_view> top = {"--language", "-l", "--path", "-p",
                                             "--ignore-paths", "-i", "--quiet", "-q",
                                             "--version", "-V", "--help", "help"};
  // "-v" gives "-V" because equality without case beats the longer name that begins with v.
  // "--qiuet" is one swap away from quiet. A lone "-" becomes an empty text that begins every
  // name, so the shortest forms win at distance 1, and "-l" is the first of them.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"-h", "--help"},        {"-v", "-V"},          {"-L", "-l"},
      {"--lang", "--language"}, {"--pth", "--path"},  {"--qiuet", "--quiet"},
      {"--verison", "--version"}, {"--ignore", "--ignore-paths"}, {"-", "-l"},
      {"--Path", "--path"},
  };
  for (const auto& [given, expected] : cases) {
    EXPECT_EQ(closest_name(given, top), expected) << given;
  }
  const std::vector<std::string_view> validate = {"--ci", "--pretty", "--format", "--help",
                                                  "help"};
  // A command's candidates are its own options plus the help names. Swapped letters and one wrong
  // letter both cost 1, while "--c" is settled earlier because ci begins with c.
  EXPECT_EQ(closest_name("--fromat", validate), "--format");
  EXPECT_EQ(closest_name("--pretyy", validate), "--pretty");
  EXPECT_EQ(closest_name("--c", validate), "--ci");
}

TEST(Parse, GlobalOptionsAndCommand) {
  // Global options have to come before the command name. The same -l after scan is an error, as
  // the error table below shows.
  auto cli = parse({"-l", "PYTHON", "-p", "some/dir", "-i", "a,b", "-q", "scan"});
  // ASSERT stops the test here, since reading the fields of a failed result would be undefined
  // behaviour.
  ASSERT_TRUE(cli.has_value()) << cli.error().output;
  EXPECT_EQ(cli->language, Language::Python);
  EXPECT_EQ(cli->path, std::filesystem::path("some/dir"));
  EXPECT_EQ(cli->ignore_paths, "a,b");
  EXPECT_TRUE(cli->quiet);
  EXPECT_FALSE(cli->version);
  ASSERT_TRUE(cli->command.has_value());
  // No format was given, so this is the default of scan; other commands have other defaults.
  EXPECT_EQ(std::get<ScanCommand>(*cli->command).format, "json");
}

TEST(Parse, LanguageAliasesIgnoreCase) {
  const std::vector<std::pair<std::string, Language>> cases = {
      {"js", Language::JavaScript}, {"Py", Language::Python}, {"KT", Language::Kotlin},
      {"golang", Language::Go},     {"C#", Language::CSharp}, {"flutter", Language::Dart},
      {"rust", Language::Rust},     {"CSHARP", Language::CSharp}};
  // An alias and a full name may lead to the same value, as C# and CSHARP do. Case is ignored for
  // languages but not for command names.
  for (const auto& [text, language] : cases) {
    auto cli = parse({"--language", text});
    ASSERT_TRUE(cli.has_value()) << text;
    EXPECT_EQ(cli->language, language) << text;
    // Global options without a command still parse successfully, so callers must check the command
    // before using it.
    EXPECT_FALSE(cli->command.has_value());
  }
}

TEST(Parse, NoArgumentsGiveNoCommand) {
  // An empty command line is not an error. The optional fields stay unset, which lets a caller
  // tell an option that was not given from one that was.
  auto cli = parse({});
  ASSERT_TRUE(cli.has_value());
  EXPECT_FALSE(cli->command.has_value());
  EXPECT_FALSE(cli->language.has_value());
  EXPECT_FALSE(cli->path.has_value());
  EXPECT_FALSE(cli->ignore_paths.has_value());
}

TEST(Parse, DefaultsAreFilledIn) {
  const auto history = command_of<HistoryCommand>({"history"});
  // Options with a default hold a plain value, while repository and server stay empty optionals
  // when they are not given.
  EXPECT_EQ(history.since, "12 months ago");
  EXPECT_EQ(history.limit, 5000u);
  EXPECT_FALSE(history.all || history.upload || history.fresh);
  EXPECT_FALSE(history.repository || history.server);
  const auto write = command_of<WriteConfigCommand>({"write-config"});
  // The default format belongs to each command: yaml here, markdown for validate and json for
  // scan.
  EXPECT_EQ(write.format, "yaml");
  EXPECT_FALSE(write.init);
  EXPECT_FALSE(write.config.has_value());
  EXPECT_EQ(command_of<ValidateCommand>({"validate"}).format, "markdown");
  EXPECT_EQ(command_of<ArchitectureCommand>({"architecture"}).depth, 0);
}

TEST(Parse, CommandOptions) {
  const auto write = command_of<WriteConfigCommand>({"write-config", "-f", "json", "--init", "-c", "{}"});
  EXPECT_EQ(write.format, "json");
  EXPECT_TRUE(write.init);
  EXPECT_EQ(write.config, "{}");

  // Repeating a switch is harmless because it sets the same flag again. Repeating an option that
  // takes a value is an error instead.
  const auto validate = command_of<ValidateCommand>({"validate", "--ci", "--ci", "--pretty"});
  EXPECT_TRUE(validate.ci);
  EXPECT_TRUE(validate.pretty);

  // A leading plus sign is accepted in a number, so "+7" is read as 7.
  const auto history = command_of<HistoryCommand>(
      {"history", "--limit", "+7", "--since", "2025-01-01", "--upload", "--repository", "o/p"});
  EXPECT_EQ(history.limit, 7u);
  EXPECT_EQ(history.since, "2025-01-01");
  EXPECT_TRUE(history.upload);
  EXPECT_EQ(history.repository, "o/p");

  EXPECT_EQ(command_of<ArchitectureCommand>({"architecture", "--depth", "9"}).depth, 9);
  // 255 is the largest depth accepted; 256 is rejected in the error table below.
  EXPECT_EQ(command_of<ArchitectureCommand>({"architecture", "--depth", "255"}).depth, 255);

  // Options are matched by name, so --to may come before --from although the usage line lists them
  // the other way round.
  const auto check = command_of<CheckImportCommand>({"check-import", "--to", "b", "--from", "a"});
  EXPECT_EQ(check.from, "a");
  EXPECT_EQ(check.to, "b");
  EXPECT_EQ(check.format, "markdown");

  const auto context = command_of<ContextCommand>({"context", "--node", "pkg::m", "--format", "json"});
  EXPECT_EQ(context.node, "pkg::m");
  EXPECT_EQ(context.format, "json");
}

TEST(Parse, AValueIsTakenWhateverItLooksLike) {
  // The argument after a valued option is consumed before it is looked at, so "--help" becomes the
  // format and asks for no help. It also shows that parsing accepts a format it does not know.
  EXPECT_EQ(command_of<ScanCommand>({"scan", "--format", "--help"}).format, "--help");
  // The first scan is the value of -p, which leaves validate as the command.
  auto cli = parse({"-p", "scan", "validate"});
  ASSERT_TRUE(cli.has_value());
  EXPECT_EQ(cli->path, std::filesystem::path("scan"));
  EXPECT_TRUE(std::holds_alternative<ValidateCommand>(*cli->command));
}

TEST(Parse, PositionalsOfDiff) {
  const auto diff = command_of<DiffCommand>({"diff", "base.json", "head.json", "--pretty"});
  EXPECT_EQ(diff.base, std::filesystem::path("base.json"));
  EXPECT_EQ(diff.head, std::filesystem::path("head.json"));
  EXPECT_TRUE(diff.pretty);
  // After "--" every argument is positional, dashes and "help" included.
  const auto dashed = command_of<DiffCommand>({"diff", "--", "-a", "help"});
  // Without the "--", the word help would ask for the help text, as "diff help" does in a later
  // test.
  EXPECT_EQ(dashed.base, std::filesystem::path("-a"));
  EXPECT_EQ(dashed.head, std::filesystem::path("help"));
}

TEST(Parse, ErrorTexts) {
  // The outer part quotes the option as it was typed, so -l is not expanded to its long name. The
  // part after the value is the reason given by the conversion.
  const std::string unknown_language =
      "Error parsing option '-l' with value 'ts': Unknown language: ts. Supported: rust, "
      "javascript, php, python, kotlin, java, go, csharp, dart\n";
  // Words with a leading dash are quoted and get a suggestion, plain words do not. "-p a --path b"
  // shows that both spellings count as one option, and the second is the one reported.
  // 18446744073709551616 is 2 to the power 64, one more than an unsigned 64-bit limit can hold.
  // Missing requirements are listed together, each indented by four spaces. The message about
  // trailing arguments is the one text without a final newline, which matters when the report is
  // built.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-l", "ts", "scan"}, unknown_language},
      {{"scan", "-l", "python"}, "Unrecognized argument: \"-l\". Did you mean \"--help\"?\n"},
      {{"-h"}, "Unrecognized argument: \"-h\". Did you mean \"--help\"?\n"},
      {{"--verbose"}, "Unrecognized argument: \"--verbose\". Did you mean \"--version\"?\n"},
      {{"valdiate"}, "Unrecognized argument: valdiate\n"},
      {{"Scan"}, "Unrecognized argument: Scan\n"},
      {{"scan", "extra"}, "Unrecognized argument: extra\n"},
      {{"diff", "a", "b", "c"}, "Unrecognized argument: c\n"},
      {{"validate", "--fromat", "json"},
       "Unrecognized argument: \"--fromat\". Did you mean \"--format\"?\n"},
      {{"-p"}, "No value provided for option '-p'.\n"},
      {{"validate", "--format"}, "No value provided for option '--format'.\n"},
      {{"validate", "--format", "json", "--format", "markdown"},
       "Error parsing option '--format' with value 'markdown': duplicate values provided\n"},
      {{"-p", "a", "--path", "b"},
       "Error parsing option '--path' with value 'b': duplicate values provided\n"},
      {{"architecture", "--depth", "256"},
       "Error parsing option '--depth' with value '256': number too large to fit in target "
       "type\n"},
      {{"architecture", "--depth", "-1"},
       "Error parsing option '--depth' with value '-1': invalid digit found in string\n"},
      {{"architecture", "--depth", ""},
       "Error parsing option '--depth' with value '': cannot parse integer from empty string\n"},
      {{"history", "--limit", "18446744073709551616"},
       "Error parsing option '--limit' with value '18446744073709551616': number too large to "
       "fit in target type\n"},
      {{"history", "--limit", "1e3"},
       "Error parsing option '--limit' with value '1e3': invalid digit found in string\n"},
      {{"diff", "a"}, "Required positional arguments not provided:\n    head\n"},
      {{"diff"}, "Required positional arguments not provided:\n    base\n    head\n"},
      {{"check-dependency", "--from", "a"}, "Required options not provided:\n    --to\n"},
      {{"would-create-cycle"}, "Required options not provided:\n    --from\n    --to\n"},
      {{"context", "--format", "json"}, "Required options not provided:\n    --node\n"},
      {{"--help", "-q"}, "Trailing arguments are not allowed after `help`."},
      {{"validate", "help", "--ci"}, "Trailing arguments are not allowed after `help`."},
      {{"help", "validate", "--ci"}, "Trailing arguments are not allowed after `help`."},
  };
  for (const auto& [args, expected] : cases) {
    // The joined arguments name the failing row, since several rows expect the same text.
    EXPECT_EQ(error_of(args), expected) << fmt::format("{}", fmt::join(args, " "));
  }
}

TEST(Parse, TheFirstErrorFromTheLeftWins) {
  // Parsing stops at the bad language value, so the unknown -x behind it is not mentioned.
  EXPECT_EQ(error_of({"-l", "ts", "-x"}),
            "Error parsing option '-l' with value 'ts': Unknown language: ts. Supported: rust, "
            "javascript, php, python, kotlin, java, go, csharp, dart\n");
  // Both required options are missing too, but that check comes after the arguments have been
  // read, so the unknown option is reported. The suggestion is the nearest name by distance: bogus
  // is 4 edits from to and 5 from from.
  EXPECT_EQ(error_of({"check-dependency", "--bogus"}),
            "Unrecognized argument: \"--bogus\". Did you mean \"--to\"?\n");
}

TEST(Help, HelpAndDashDashHelpGiveTheSameText) {
  auto help = parse({"help"});
  auto dashed = parse({"--help"});
  ASSERT_FALSE(help.has_value());
  ASSERT_FALSE(dashed.has_value());
  EXPECT_EQ(help.error().kind, EarlyExit::Kind::Help);
  EXPECT_EQ(help.error().output, dashed.error().output);
  // Comparing the beginning pins the usage line, the description and the first heading, so the
  // entries below can be reworded without breaking this test.
  EXPECT_TRUE(help.error().output.starts_with(
      "Usage: vireloom [-l <language>] [-p <path>] [-i <ignore-paths>] [-q] [-V] [<command>] "
      "[<args>]\n\nA CLI tool for validating dependencies in workspaces\n\nOptions:\n"));
}

TEST(Help, CommandHelpNamesTheCommand) {
  // The first element spells out its type because the compiler cannot deduce the element type from
  // bare braces. The rows put the help word before the command, after it and after one of its
  // options, and all must give the same beginning.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"validate", "--help"}, {"validate", "help"},
        {"help", "validate"}, {"--help", "validate"}, {"validate", "--ci", "help"}}) {
    auto cli = parse(args);
    ASSERT_FALSE(cli.has_value());
    EXPECT_EQ(cli.error().kind, EarlyExit::Kind::Help);
    EXPECT_TRUE(cli.error().output.starts_with(
        "Usage: vireloom validate [--ci] [--pretty] [--format <format>]\n\n"))
        << cli.error().output;
  }
}

TEST(Help, HelpWinsOverMissingRequirements) {
  // The help request ends parsing before missing options are checked; otherwise this would report
  // --from and --to.
  auto cli = parse({"check-dependency", "--help"});
  ASSERT_FALSE(cli.has_value());
  EXPECT_EQ(cli.error().kind, EarlyExit::Kind::Help);
  // The word help is recognised even where a positional is expected, so it is not taken as the
  // base path.
  auto diff = parse({"diff", "help"});
  ASSERT_FALSE(diff.has_value());
  EXPECT_EQ(diff.error().kind, EarlyExit::Kind::Help);
}

TEST(Help, UsesTheProgramWordsGiven) {
  // This calls the parser directly because the shared helper fixes the program word. The usage
  // line must start with the word passed in rather than a built-in name.
  const std::vector<std::string> words{"vl"};
  const std::vector<std::string> args{"scan", "--help"};
  auto cli = Cli::from_args(words, args);
  ASSERT_FALSE(cli.has_value());
  EXPECT_EQ(cli.error().output,
            "Usage: vl scan [--format <format>]\n\n"
            "Scan the codebase and print the resulting dependency graph as JSON\n\n"
            "Options:\n"
            "  --format          output format: \"json\" (default) or \"json-pretty\"\n"
            "  --help, help      display usage information\n");
}

TEST(Help, ACommandWithoutOptionsHasABareUsageLine) {
  auto cli = parse({"read-config", "--help"});
  ASSERT_FALSE(cli.has_value());
  // No space is left behind the command name when its usage is empty. The options section still
  // appears, because the help entry is listed even for a command without options of its own.
  EXPECT_EQ(cli.error().output,
            "Usage: vireloom read-config\n\n"
            "Read and display configuration file\n\n"
            "Options:\n"
            "  --help, help      display usage information\n");
}

TEST(Help, WriteConfigLinesAsDocumented) {
  // Written out line by line rather than read from a golden: a short option
  // in the usage, a switch without a value, and two wrapped descriptions.
  auto cli = parse({"write-config", "help"});
  ASSERT_FALSE(cli.has_value());
  EXPECT_EQ(cli.error().kind, EarlyExit::Kind::Help);
  // The --init line ends at column 68, and the next word would take it to 68 + 1 + 13 = 82. The
  // first --config line ends exactly at column 80, so it also checks that the limit itself is
  // allowed.
  EXPECT_EQ(cli.error().output,
            "Usage: vireloom write-config [--init] [-f <format>] [-c <config>]\n"
            "\n"
            "Write or initialize a configuration file\n"
            "\n"
            "Options:\n"
            "  --init            create a new default configuration file (creates\n"
            "                    vireloom.yaml with example content)\n"
            "  -f, --format      output format: 'yaml' (default) or 'json'\n"
            "  -c, --config      configuration content as JSON string (required unless --init\n"
            "                    is used)\n"
            "  --help, help      display usage information\n");
}

TEST(Help, DiffListsItsPositionalArgumentsBeforeItsOptions) {
  auto cli = parse({"diff", "--help"});
  ASSERT_FALSE(cli.has_value());
  // Positional names have no dashes but use the same column layout as options. The --pretty line
  // stops at column 76 because the last word would take it to 82.
  EXPECT_EQ(cli.error().output,
            "Usage: vireloom diff <base> <head> [--pretty]\n"
            "\n"
            "Compare two validation outputs and show the diff\n"
            "\n"
            "Positional Arguments:\n"
            "  base              path to the base validation output (JSON file)\n"
            "  head              path to the head validation output (JSON file)\n"
            "\n"
            "Options:\n"
            "  --pretty          print the results in a human-readable format (default is\n"
            "                    JSON)\n"
            "  --help, help      display usage information\n");
}

TEST(ProgramArguments, ProgramNameIsTheLastPathComponent) {
  // A trailing slash is ignored, whereas std::filesystem::path::filename would give an empty name
  // for it. A root path has no last component and is returned whole.
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"vireloom", "vireloom"},        {"/usr/local/bin/vireloom", "vireloom"},
      {"./build/vl", "vl"},            {"bin/vireloom/", "vireloom"},
      {"/", "/"},                       {"..", ".."}};
  for (const auto& [argv0, name] : cases) EXPECT_EQ(program_name_from(argv0), name) << argv0;
}

TEST(ProgramArguments, InvalidUtf8AndEmptyArgv) {
  // The literal is split because a hex escape takes every hex digit that follows, so the b would
  // become part of it. The byte 0xff cannot occur in valid UTF-8.
  const char* bad[] = {"vireloom", "-p", "a\xff" "b"};
  // The array has no terminating null pointer, so the count passed must match its length.
  auto result = read_program_arguments(3, bad);
  ASSERT_FALSE(result.has_value());
  // The message shows the bad byte as the replacement character, which keeps the error text itself
  // valid UTF-8.
  EXPECT_EQ(result.error(), "Invalid utf8: a\uFFFDb");

  // The count has to be checked before argv is read, since the pointer is null here.
  auto empty = read_program_arguments(0, nullptr);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), "No program name, argv is empty");

  const char* good[] = {"/opt/vireloom", "scan"};
  auto ok = read_program_arguments(2, good);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->program_name, "vireloom");
  // The program name is split off, so the remaining list can go to the parser as it is.
  EXPECT_EQ(ok->args, std::vector<std::string>{"scan"});
}

TEST(ProgramArguments, ErrorReportEndsWithTheRunLine) {
  // The report adds a newline before the Run line. This text already ends with one, so a blank
  // line appears between them.
  EXPECT_EQ(parse_error_report(EarlyExit{EarlyExit::Kind::Error, "Unrecognized argument: x\n"}, "vl"),
            "Unrecognized argument: x\n\nRun vl --help for more information.\n");
  // This text has no newline of its own, so the added one merely ends its line and the Run line
  // follows directly.
  EXPECT_EQ(parse_error_report(
                EarlyExit{EarlyExit::Kind::Error, "Trailing arguments are not allowed after `help`."},
                "vireloom"),
            "Trailing arguments are not allowed after `help`.\nRun vireloom --help for more "
            "information.\n");
}

}  // namespace
}  // namespace vireloom::cli
