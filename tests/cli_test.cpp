// End-to-end tests of the command line: the real program, its exact standard
// output, standard error and exit status.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using vireloom::testing::fixture_area;
using vireloom::testing::RunOptions;
using vireloom::testing::RunResult;
using vireloom::testing::Stream;
using vireloom::testing::run_vireloom;
using vireloom::testing::read_text;

// A namespace-scope path built during static initialisation. That is early enough, because
// help_text is called from inside test bodies, which gtest runs from main.
const std::filesystem::path kFixtures = std::filesystem::path(VIRELOOM_FIXTURES) / "cli";

// The help text of a level as stored in tests/fixtures/cli/help/.
std::string help_text(const std::string& level) {
  // The level "vireloom" reads vireloom.txt, the text of the top level; a command name reads that
  // command's text. The tests append one "\n" before comparing, so the returned text has to stop
  // one newline short of what the program prints.
  return read_text(kFixtures / "help" / (level + ".txt"));
}

// The escapes are bold magenta for the diamond (the three bytes are U+25C6 in UTF-8), bold for the
// name and dim for the version. The version number is spelled out again in
// VersionAndMissingCommand, so a version change has to touch both places.
const std::string kBanner =
    "\x1b[1;35m\xe2\x97\x86\x1b[0m \x1b[1mVireloom\x1b[0m \x1b[2mv0.22.0\x1b[0m\n";
// A scan of a directory that does not exist fails the same way on every machine.
const std::string kMissingDir = "/nonexistent/vireloom-test";
// The path is written out again instead of being taken from kMissingDir, so the two have to change
// together. The level word "ERROR" is left out because the tests put it in front themselves,
// coloured or plain.
const std::string kMissingDirError =
    "Error scanning workspace: Workspace path does not exist: /nonexistent/vireloom-test\n";
const std::string kRunHelp = "Run vireloom --help for more information.\n";
// Ends without a newline: the cases append a blank line and kRunHelp, as the parser does after its
// own message.
const std::string kUnknownLanguage =
    "Unknown language: ts. Supported: rust, javascript, php, python, kotlin, java, go, csharp, "
    "dart";

// The tables fill this by position, so the order name, args, out, err, status is part of the
// contract. Swapping out and err would still compile and would check the wrong streams.
struct Case {
  std::string name;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
};

// The process is started from options alone; c.args is not read here. A caller has to put the same
// arguments into both, as the NO_COLOR test does. The EXPECT form lets one failing case report
// stream and status mismatches together.
void expect_run(const Case& c, const RunOptions& options) {
  const RunResult result = run_vireloom(options);
  EXPECT_EQ(result.out, c.out) << c.name;
  EXPECT_EQ(result.err, c.err) << c.name;
  EXPECT_EQ(result.status, c.status) << c.name;
}

// Each case gets fresh RunOptions, so no environment, directory or stream setting can leak from
// one case into the next.
void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    RunOptions options;
    options.args = c.args;
    expect_run(c, options);
  }
}

// Each name is used twice: as the word typed on the command line and as the base name of a help
// fixture. Adding a command here therefore also needs its text file. The top level is not listed,
// because "vireloom" is no command word.
const std::vector<std::string> kCommands = {
    "read-config",    "write-config",     "upload",           "scan",
    "validate",       "diff",             "check-circles",    "history",
    "validate-rules", "architecture",     "suggest-layers",   "check-dependency",
    "check-import",   "explain-dependency", "context",        "would-create-cycle",
    "placement"};

TEST(CommandLine, HelpOfEveryLevel) {
  std::vector<Case> cases = {
      {"--help", {"--help"}, help_text("vireloom") + "\n", "", 0},
      {"help", {"help"}, help_text("vireloom") + "\n", "", 0},
      {"help after global options", {"-q", "-l", "py", "help"}, help_text("vireloom") + "\n", "", 0},
  };
  for (const auto& command : kCommands) {
    cases.push_back({command + " --help", {command, "--help"}, help_text(command) + "\n", "", 0});
  }
  // "help" works in front of a command as well as behind it. In the next case it stands where the
  // second path of diff would go and is still read as a request for help, not as a file name.
  cases.push_back({"help validate", {"help", "validate"}, help_text("validate") + "\n", "", 0});
  cases.push_back({"diff a help", {"diff", "a", "help"}, help_text("diff") + "\n", "", 0});
  // Without --help these arguments would fail for want of --to, as the "missing option" case in
  // ParseErrors shows. Help has to be recognised before required options are checked.
  cases.push_back({"help wins over a missing option",
                   {"check-dependency", "--from", "a", "--help"},
                   help_text("check-dependency") + "\n",
                   "",
                   0});
  expect_cases(cases);
}

TEST(CommandLine, HelpGoldensFollowTheLayout) {
  // A cheap guard on the goldens themselves: every entry line of every help
  // text fits in 80 characters, and descriptions start in column 21.
  for (const auto& level : [] {
         // The top level is added to a copy, since kCommands must hold nothing but command words.
         // The range-based for keeps the returned vector alive for the whole loop.
         auto levels = kCommands;
         levels.push_back("vireloom");
         return levels;
       }()) {
    std::istringstream lines(help_text(level));
    std::string line;
    // Usage and description lines above the first heading are free text and are not measured. Once
    // set, the flag stays set to the end of the text, so whatever follows the first heading has to
    // keep the entry layout.
    bool in_entries = false;
    while (std::getline(lines, line)) {
      if (line == "Options:" || line == "Commands:" || line == "Positional Arguments:") {
        in_entries = true;
        continue;
      }
      if (!in_entries || line.empty()) continue;
      std::size_t chars = 0;
      // Counts characters, not bytes: UTF-8 continuation bytes have the form 10xxxxxx and are
      // skipped. A two-byte letter such as C3 A9 adds 1 for C3 and 0 for A9.
      for (const char ch : line) chars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
      EXPECT_LE(chars, 80u) << level << ": " << line;
      EXPECT_TRUE(line.starts_with("  ")) << level << ": " << line;
      // The length test comes first and keeps both index reads in range. A space at index 2 marks
      // a wrapped description line, which has no name of its own. On the others index 19, which is
      // column 20, must be blank so that the description can begin in column 21.
      if (line.size() > 20 && line[2] != ' ') {
        EXPECT_EQ(line[19], ' ') << level << ": " << line;
      }
    }
  }
}

// Asking for the version ends the run with status 0 before a command starts, even with the bad
// format value behind scan. Leaving out the command prints the same help text as --help, but on
// standard error and with status 2, so a script can tell the two apart.
TEST(CommandLine, VersionAndMissingCommand) {
  expect_cases({
      {"-V", {"-V"}, "0.22.0\n", "", 0},
      {"--version", {"--version"}, "0.22.0\n", "", 0},
      {"-V with a command runs nothing", {"-V", "history"}, "0.22.0\n", "", 0},
      {"-V after -q", {"-q", "-V", "scan", "--format", "x"}, "0.22.0\n", "", 0},
      {"no arguments", {}, "", help_text("vireloom") + "\n", 2},
      {"only global options", {"-q", "-l", "PYTHON", "-p", "x"}, "", help_text("vireloom") + "\n", 2},
  });
}

// Errors found while parsing leave standard output empty and exit with 1, while failures of a
// command that has started use 2 in this file. Arguments with a dash are quoted and get a
// suggestion; stray words get neither. Global options are unknown behind the command, so "-l"
// there is matched against the command's own options. For a repeated option the message names the
// second value. Depth 256 is one more than an unsigned 8-bit number can hold.
TEST(CommandLine, ParseErrors) {
  expect_cases({
      {"unknown short option", {"-h"}, "",
       "Unrecognized argument: \"-h\". Did you mean \"--help\"?\n\n" + kRunHelp, 1},
      {"misspelt long option", {"--qiuet", "scan"}, "",
       "Unrecognized argument: \"--qiuet\". Did you mean \"--quiet\"?\n\n" + kRunHelp, 1},
      {"option of a command", {"validate", "--fromat", "json"}, "",
       "Unrecognized argument: \"--fromat\". Did you mean \"--format\"?\n\n" + kRunHelp, 1},
      {"global option after the command", {"scan", "-l", "python"}, "",
       "Unrecognized argument: \"-l\". Did you mean \"--help\"?\n\n" + kRunHelp, 1},
      {"-V after the command", {"scan", "-V"}, "",
       "Unrecognized argument: \"-V\". Did you mean \"--help\"?\n\n" + kRunHelp, 1},
      {"misspelt command", {"valdiate"}, "", "Unrecognized argument: valdiate\n\n" + kRunHelp, 1},
      {"command names are exact", {"Check-Circles"}, "",
       "Unrecognized argument: Check-Circles\n\n" + kRunHelp, 1},
      {"positional without a place", {"scan", "extra"}, "",
       "Unrecognized argument: extra\n\n" + kRunHelp, 1},
      {"third path of diff", {"diff", "a", "b", "c"}, "", "Unrecognized argument: c\n\n" + kRunHelp, 1},
      {"unknown language", {"-l", "ts", "scan"}, "",
       "Error parsing option '-l' with value 'ts': " + kUnknownLanguage + "\n\n" + kRunHelp, 1},
      {"messages quote the option as written", {"--language", "ts"}, "",
       "Error parsing option '--language' with value 'ts': " + kUnknownLanguage + "\n\n" +
           kRunHelp,
       1},
      {"option without its value", {"-p"}, "",
       "No value provided for option '-p'.\n\n" + kRunHelp, 1},
      {"command option without its value", {"check-import", "--from", "a", "--to"}, "",
       "No value provided for option '--to'.\n\n" + kRunHelp, 1},
      {"repeated value option", {"validate", "--format", "json", "--format", "markdown"}, "",
       "Error parsing option '--format' with value 'markdown': duplicate values provided\n\n" +
           kRunHelp,
       1},
      {"depth too large", {"architecture", "--depth", "256"}, "",
       "Error parsing option '--depth' with value '256': number too large to fit in target "
       "type\n\n" +
           kRunHelp,
       1},
      {"limit not a number", {"history", "--limit", "ten"}, "",
       "Error parsing option '--limit' with value 'ten': invalid digit found in string\n\n" +
           kRunHelp,
       1},
      {"missing positional", {"diff", "base.json"}, "",
       "Required positional arguments not provided:\n    head\n\n" + kRunHelp, 1},
      {"missing option", {"check-dependency", "--from", "a"}, "",
       "Required options not provided:\n    --to\n\n" + kRunHelp, 1},
      {"missing options", {"placement"}, "", "Required options not provided:\n    --node\n\n" + kRunHelp, 1},
      {"option after help", {"--help", "-q"}, "",
       "Trailing arguments are not allowed after `help`.\n" + kRunHelp, 1},
      {"option after a command's help", {"validate", "help", "--ci"}, "",
       "Trailing arguments are not allowed after `help`.\n" + kRunHelp, 1},
  });
}

TEST(CommandLine, InvalidUtf8Argument) {
  // The literal is split because a hex escape takes as many hex digits as follow it, and "b" is
  // one: unsplit, it would be read as \xffb. The message shows the bad byte as EF BF BD, the
  // replacement character U+FFFD.
  expect_cases({
      {"invalid utf8", {"-p", "a\xff" "b", "scan"}, "", "Invalid utf8: a\xef\xbf\xbd" "b\n", 1},
  });
}

TEST(CommandLine, ErrorsNameTheInvokedProgram) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vireloom-cli-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto link = dir / "vl";
  // create_symlink throws if the name exists, so a link left by an aborted run with the same
  // process id has to go first.
  std::filesystem::remove(link);
  std::filesystem::create_symlink(VIRELOOM_BINARY, link);

  // Starts the program through the link, so that the name it sees itself called by is "vl" and not
  // the name of the real binary.
  auto run = [&](std::vector<std::string> args) {
    RunOptions options;
    options.args = std::move(args);
    return vireloom::testing::run_program(link.string(), options);
  };
  const RunResult error = run({"validate", "--pretyy"});
  EXPECT_EQ(error.err,
            "Unrecognized argument: \"--pretyy\". Did you mean \"--pretty\"?\n\n"
            "Run vl --help for more information.\n");
  EXPECT_EQ(error.status, 1);

  const RunResult help = run({"scan", "--help"});
  EXPECT_TRUE(help.out.starts_with("Usage: vl scan [--format <format>]\n\n")) << help.out;
  EXPECT_EQ(help.status, 0);

  // The usage text of a missing command always says "vireloom".
  const RunResult missing = run({});
  EXPECT_EQ(missing.err, help_text("vireloom") + "\n");
  EXPECT_EQ(missing.status, 2);
  // remove_all deletes the link itself and does not follow it, so the real binary survives.
  std::filesystem::remove_all(dir);
}

TEST(CommandLine, GlobalOptionsBeforeTheCommandReachIt) {
  // read-config takes the path and leaves language and ignore list aside.
  expect_cases({{"language, path and ignore list",
                 {"-l", "kt", "-p", kMissingDir, "-i", " a, ,b,", "read-config"},
                 "null\n",
                 "",
                 0},
                {"quiet", {"-q", "-p", kMissingDir, "scan"}, "", "", 2}});
}

TEST(Logging, LevelColourUnlessNoColorIsNonEmpty) {
  // The node " :: " consists of a separator between blanks, so it names no segment and the command
  // fails with a log line. The message quotes the argument with its blanks intact.
  const std::string message = "` :: ` is not a valid workspace path (expected something like `apps::web`).\n";
  const std::string coloured = "\x1b[31mERROR\x1b[0m " + message;
  const std::string plain = "ERROR " + message;
  struct ColourCase {
    // nullopt stands for a variable that is not set at all, which differs from one set to an empty
    // string. Both leave the colour on, but they are separate cases.
    std::optional<std::string> no_color;
    std::string err;
  };
  // Only emptiness counts, the value is not interpreted: "false" switches the colour off just as
  // "1" does.
  for (const auto& [no_color, err] : std::vector<ColourCase>{
           {std::nullopt, coloured}, {"", coloured}, {"1", plain}, {"false", plain}}) {
    RunOptions options;
    options.args = {"placement", "--node", " :: "};
    options.env = {{"NO_COLOR", no_color}};
    expect_run({"NO_COLOR=" + no_color.value_or("<unset>"), options.args, "", err, 2}, options);
  }
}

TEST(Logging, ControlCharactersInLoggedTextAreEscaped) {
  // A directory name that would retitle the terminal and ring its bell if
  // written raw; the log shows its control characters as code points.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vireloom-cli-log-" + std::to_string(getpid()));
  // ESC ] 0 ; opens the terminal sequence that sets the window title, and BEL (07) ends it, so a
  // raw print would act on the terminal.
  const std::string name = "evil\x1b]0;owned\x07";
  std::filesystem::create_directories(dir / name);
  RunOptions options;
  // A relative path together with cwd makes the message quote just the directory name. An absolute
  // path would bring the varying temporary directory into the expected text. The directory is
  // empty, which is what makes the scan fail and log its name.
  options.args = {"-p", name, "scan"};
  options.cwd = dir;
  expect_run({"escaped directory name", options.args, "",
              "ERROR Error scanning workspace: No supported language detected in workspace: "
              "evil\\u{1b}]0;owned\\u{7}\n",
              2},
             options);
  std::filesystem::remove_all(dir);
}

TEST(Terminal, BannerOnlyWhenStandardErrorIsATerminal) {
  struct TerminalCase {
    std::string name;
    std::vector<std::string> args;
    std::optional<std::string> no_color;
    std::string err;
    int status;
  };
  // NO_COLOR reaches the log level but not the banner. The banner depends on the terminal, on -q
  // and on a command being about to run: neither the version nor the missing-command help shows
  // it.
  const std::vector<TerminalCase> cases = {
      {"banner then log line", {"-p", kMissingDir, "scan"}, std::nullopt,
       kBanner + "\x1b[31mERROR\x1b[0m " + kMissingDirError, 2},
      {"NO_COLOR keeps the banner coloured", {"-p", kMissingDir, "scan"}, "1",
       kBanner + "ERROR " + kMissingDirError, 2},
      {"quiet: no banner, no log", {"-q", "-p", kMissingDir, "scan"}, std::nullopt, "", 2},
      {"version: no banner", {"-V"}, std::nullopt, "", 0},
      {"missing command: no banner", {}, std::nullopt, help_text("vireloom") + "\n", 2},
  };
  for (const auto& c : cases) {
    RunOptions options;
    options.args = c.args;
    options.env = {{"NO_COLOR", c.no_color}};
    options.stderr_kind = Stream::Terminal;
    const RunResult result = run_vireloom(options);
    EXPECT_EQ(result.err, c.err) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name;
  }
}

// A terminal on standard output must not bring out the banner, since the banner goes to standard
// error.
TEST(Terminal, NoBannerWhenOnlyStandardOutputIsATerminal) {
  RunOptions options;
  options.args = {"-p", kMissingDir, "scan"};
  options.stdout_kind = Stream::Terminal;
  const RunResult result = run_vireloom(options);
  EXPECT_EQ(result.err, "ERROR " + kMissingDirError);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.status, 2);
}

// Every command that scans refuses a workspace path that names no directory,
// instead of scanning nothing; each says so through its own failure line.
TEST(WorkspacePath, MissingOrNotADirectoryIsAnError) {
  // An existing regular file, so the second path gets past the existence check and fails on being
  // no directory.
  const std::string file = (fixture_area("commands") / "layered" / "package.json").string();
  const struct {
    std::vector<std::string> command;
    std::string prefix;
  } commands[] = {
      {{"scan"}, "Error scanning workspace: "},
      {{"-l", "javascript", "validate-rules"}, "Error scanning workspace: "},
      {{"validate"}, "Failed to scan workspace: "},
      {{"check-circles", "--format", "json"}, "Failed to scan workspace: "},
      {{"architecture"}, "Failed to scan workspace: "},
      {{"suggest-layers"}, "Failed to scan workspace: "},
      {{"would-create-cycle", "--from", "web", "--to", "db"}, "Failed to scan workspace: "},
  };
  const struct {
    std::string path;
    std::string says;
  } paths[] = {
      {kMissingDir, "Workspace path does not exist: " + kMissingDir},
      {file, "Workspace path is not a directory: " + file},
  };
  for (const auto& c : commands) {
    for (const auto& p : paths) {
      for (const bool quiet : {false, true}) {
        // Global options have to come before the command. For validate-rules the result is -p,
        // path, -l, javascript, validate-rules, with -q in front in the quiet round.
        std::vector<std::string> args = {"-p", p.path};
        if (quiet) args.insert(args.begin(), "-q");
        args.insert(args.end(), c.command.begin(), c.command.end());
        const RunResult result = run_vireloom(args);
        const std::string name = c.command.back() + " " + p.path + (quiet ? " -q" : "");
        EXPECT_EQ(result.out, "") << name;
        // Under -q the log line is gone and the status of 2 is the sole sign of failure.
        EXPECT_EQ(result.err, quiet ? "" : "ERROR " + c.prefix + p.says + "\n") << name;
        EXPECT_EQ(result.status, 2) << name;
      }
    }
  }
}

// An answer that cannot be written (here: standard output on a full device)
// fails the run, whatever the command and format, and the log says why.
TEST(StandardOutput, AnAnswerThatCannotBeWrittenFailsTheRun) {
  const std::string layered = (fixture_area("commands") / "layered").string();
  const std::vector<std::vector<std::string>> commands = {
      {"scan"},
      {"validate"},
      {"validate", "--format", "json"},
      {"validate", "--pretty"},
      {"-l", "javascript", "validate-rules"},
      {"check-circles"},
      {"architecture"},
      {"context", "--node", "web"},
      {"read-config"},
  };
  for (const auto& command : commands) {
    for (const bool quiet : {false, true}) {
      RunOptions options;
      // With sh -c the word after the script becomes $0 and the later ones become "$@", so the
      // shell runs the binary with -q, -p and the command. The exec replaces the shell, so the
      // status read here is the program's own. The quotes keep paths with blanks in one piece.
      options.args = {"-c", "exec \"$0\" \"$@\" > /dev/full", VIRELOOM_BINARY};
      if (quiet) options.args.push_back("-q");
      options.args.insert(options.args.end(), {"-p", layered});
      options.args.insert(options.args.end(), command.begin(), command.end());
      const RunResult result = vireloom::testing::run_program("/bin/sh", options);
      std::string name;
      for (const auto& word : command) name += word + " ";
      // Without --ci these commands otherwise end with 0 even when they have findings, so a 2 can
      // come from nothing but the failed write.
      EXPECT_EQ(result.status, 2) << name << (quiet ? "-q" : "");
      if (quiet) {
        EXPECT_EQ(result.err, "") << name;
      } else {
        // Compares the end alone, because other log lines may come before the failure.
        EXPECT_TRUE(result.err.ends_with("ERROR Failed to write to standard output: No space left on device\n"))
            << name << "\n" << result.err;
        // Said once, also where the command ends the process itself.
        EXPECT_EQ(result.err.find("Failed to write"), result.err.rfind("Failed to write")) << name;
      }
    }
  }
}

}  // namespace
