// End-to-end tests of the front end's own commands (scan, validate,
// check-circles, validate-rules, diff): the real program over small fixture
// workspaces, with exit statuses as continuous integration sees them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using vireloom::testing::TempDir;
using vireloom::testing::contains;
using vireloom::testing::mask_durations;
using vireloom::testing::run;
using vireloom::testing::RunResult;

const fs::path kFixtures = fs::path(VIRELOOM_FIXTURES) / "commands";

// Builds the path without checking that it exists; some tests rely on this to name a directory or
// file that is missing on purpose.
std::string fixture(const std::string& name) { return (kFixtures / name).string(); }

// --- Exit statuses -----------------------------------------------------------

struct StatusCase {
  std::string name;
  std::vector<std::string> args;
  // In these tables 0 is a completed run, 1 is findings under --ci, 2 is a run that could not be
  // carried out, and 3 is an unreadable configuration in the validation commands.
  int status;
  // Pieces the standard error must hold (log lines and direct messages).
  std::vector<std::string> err;
};

TEST(CommandsTest, ExitStatuses) {
  // layered holds one forbidden dependency, db to web, and a cycle across the two packages. clean
  // has one allowed dependency and no cycle. module-cycle has a cycle inside the package shop and
  // no configuration file. Other tests count on these exact numbers, so a change to a fixture
  // shows up in several places.
  const std::string layered = fixture("layered");
  const std::string clean = fixture("clean");
  const std::string cycle = fixture("module-cycle");
  const std::string broken = fixture("broken-config");
  const std::string nothing = fixture("no-language");
  const std::vector<StatusCase> cases = {
      // Findings fail a run only with --ci.
      {"validate findings", {"-p", layered, "validate"}, 0, {}},
      {"validate findings --ci", {"-p", layered, "validate", "--ci"}, 1, {}},
      {"validate clean --ci", {"-p", clean, "validate", "--ci"}, 0, {}},
      {"validate json --ci", {"-p", layered, "validate", "--ci", "--format", "json"}, 1, {}},
      {"validate pretty --ci", {"-p", layered, "validate", "--ci", "--pretty"}, 1, {}},
      {"check-circles findings", {"-p", cycle, "check-circles"}, 0, {}},
      {"check-circles findings --ci", {"-p", cycle, "check-circles", "--ci"}, 1, {}},
      {"check-circles cross-package --ci", {"-p", layered, "check-circles", "--ci"}, 1, {}},
      {"check-circles clean --ci", {"-p", clean, "check-circles", "--ci"}, 0, {}},
      {"validate-rules findings --ci",
       {"-l", "javascript", "-p", layered, "validate-rules", "--ci"}, 1, {}},
      {"validate-rules clean --ci", {"-l", "javascript", "-p", clean, "validate-rules", "--ci"}, 0, {}},
      // A cycle is no rule violation.
      {"validate-rules cycle only --ci", {"-l", "js", "-p", cycle, "validate-rules", "--ci"}, 0, {}},
      // Configuration failures: 3 in the validation commands, 2 in scan.
      {"validate broken config", {"-p", broken, "validate"}, 3, {"ERROR Failed to load configuration: "}},
      {"check-circles broken config", {"-p", broken, "check-circles"}, 3,
       {"ERROR Failed to load configuration: "}},
      {"validate-rules broken config", {"-l", "javascript", "-p", broken, "validate-rules"}, 3,
       {"ERROR Error loading config: "}},
      {"scan broken config", {"-p", broken, "scan"}, 2, {"ERROR Error loading config: "}},
      // Scan failures: 2 everywhere.
      {"validate nothing to scan", {"-p", nothing, "validate"}, 2,
       {"ERROR Failed to scan workspace: No supported language detected in workspace: "}},
      {"check-circles nothing to scan", {"-p", nothing, "check-circles", "--ci"}, 2,
       {"ERROR Failed to scan workspace: No supported language detected in workspace: "}},
      {"scan nothing to scan", {"-p", nothing, "scan"}, 2,
       {"ERROR Error scanning workspace: No supported language detected in workspace: "}},
      {"validate-rules without language", {"-p", layered, "validate-rules"}, 2,
       {"ERROR --language is required for validate-rules command\n"}},
      // A broken configuration outranks an unknown format: the format is read last.
      {"broken config before format", {"-p", broken, "validate", "--format", "xml"}, 3,
       {"ERROR Failed to load configuration: "}},
  };
  for (const auto& c : cases) {
    const RunResult result = run(c.args);
    EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.err;
    // Pieces are searched for anywhere in the log, so other log lines do not disturb the match. An
    // empty list makes no demand on standard error, and a failing status check prints it for
    // diagnosis.
    for (const auto& piece : c.err) {
      EXPECT_TRUE(contains(result.err, piece)) << c.name << "\n" << result.err;
    }
    // A run that fails with 2 or 3 must not leave part of a report on standard output. Statuses 0
    // and 1 do print a report, so they are left out of this check.
    if (c.status >= 2) {
      EXPECT_EQ(result.out, "") << c.name;
    }
  }
}

// The language is asked for before anything is read: not even a missing
// directory is reported.
TEST(CommandsTest, ValidateRulesWithoutLanguageReadsNothing) {
  // Three things are wrong at once: the directory is missing, the format is unknown and no
  // language is given. The checks below show that the last one alone is reported, which fixes the
  // order of the tests inside the command.
  const RunResult result = run({"-p", fixture("does-not-exist"), "validate-rules", "--format", "xml"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.ends_with("ERROR --language is required for validate-rules command\n")) << result.err;
  EXPECT_FALSE(contains(result.err, "Error loading config")) << result.err;
  EXPECT_FALSE(contains(result.err, "Unknown format")) << result.err;
}

// Format names are matched exactly here: "JSON" and "md" are both refused. The message is written
// without the "ERROR" level word and survives -q, unlike the failures that pass through the log.
TEST(CommandsTest, UnknownFormatGoesStraightToStandardErrorEvenWhenQuiet) {
  const std::string layered = fixture("layered");
  const std::vector<std::vector<std::string>> calls = {
      {"-q", "-p", layered, "validate", "--format", "JSON"},
      {"-q", "-p", layered, "check-circles", "--format", "md"},
      {"-q", "-l", "javascript", "-p", layered, "validate-rules", "--format", "JSON"},
  };
  for (const auto& args : calls) {
    const RunResult result = run(args);
    // Takes the last argument as the format value, and the third from the end as the command name
    // for failure output. New calls therefore have to end with the command, --format and the
    // value.
    const std::string value = args.back();
    EXPECT_EQ(result.status, 2) << args[args.size() - 3];
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Unknown format: '" + value + "'. Expected 'markdown' or 'json'.\n");
  }
}

// With --pretty the value of --format is not judged, so "xml" causes neither a message nor a
// failing status.
TEST(CommandsTest, PrettyWinsOverAnUnknownFormat) {
  const RunResult result = run({"-q", "-p", fixture("clean"), "validate", "--pretty", "--format", "xml"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(contains(result.out, "Validation Summary")) << result.out;
}

TEST(CommandsTest, QuietFailingScanWritesNothing) {
  const RunResult result = run({"-q", "-p", fixture("no-language"), "scan"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

// Failures that go through the log vanish under -q; only the status tells.
TEST(CommandsTest, QuietHidesEveryLoggedFailure) {
  const std::string broken = fixture("broken-config");
  const std::string nothing = fixture("no-language");
  // Repeats failures from ExitStatuses with -q in front, and the statuses must stay the same: 3
  // for a bad configuration in the validation commands, 2 for the rest. "js" is taken as another
  // spelling of "javascript".
  const std::vector<StatusCase> cases = {
      {"validate broken config", {"-q", "-p", broken, "validate", "--format", "json"}, 3, {}},
      {"check-circles broken config", {"-q", "-p", broken, "check-circles", "--pretty"}, 3, {}},
      {"validate-rules broken config", {"-q", "-l", "js", "-p", broken, "validate-rules"}, 3, {}},
      {"scan broken config", {"-q", "-p", broken, "scan"}, 2, {}},
      {"validate nothing to scan", {"-q", "-p", nothing, "validate", "--pretty"}, 2, {}},
      {"check-circles nothing to scan", {"-q", "-p", nothing, "check-circles"}, 2, {}},
      {"validate-rules nothing to scan", {"-q", "-l", "js", "-p", nothing, "validate-rules"}, 2, {}},
      {"validate-rules without language", {"-q", "-p", nothing, "validate-rules"}, 2, {}},
  };
  for (const auto& c : cases) {
    const RunResult result = run(c.args);
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_EQ(result.err, "") << c.name;
  }
}

// --- scan --------------------------------------------------------------------

TEST(CommandsTest, ScanOfAnEmptyDirectoryFails) {
  TempDir empty;
  const RunResult result = run({"-p", empty.path().string(), "scan"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  // The message quotes the path as it was given, so the expected text is built from the temporary
  // directory's own name.
  EXPECT_TRUE(contains(result.err, "ERROR Error scanning workspace: No supported language detected in workspace: " +
                                       empty.path().string()))
      << result.err;
}

TEST(CommandsTest, ScanPrintsCompactOrPrettyDocumentsOfTheSameWorkspace) {
  const std::string layered = fixture("layered");
  const RunResult compact = run({"-q", "-p", layered, "scan"});
  const RunResult pretty = run({"-q", "-p", layered, "scan", "--format", "json-pretty"});
  // The pretty format is recognised in lower case alone. In capitals it counts as an unknown word
  // and yields the compact document, which is compared further down.
  const RunResult shouting = run({"-q", "-p", layered, "scan", "--format", "JSON-PRETTY"});
  ASSERT_EQ(compact.status, 0) << compact.err;
  ASSERT_EQ(pretty.status, 0) << pretty.err;
  ASSERT_EQ(shouting.status, 0) << shouting.err;
  // No value is rejected: "json" and unknown words give the compact form too.
  for (const std::string word : {"json", "yaml", ""}) {
    const RunResult other = run({"-q", "-p", layered, "scan", "--format", word});
    EXPECT_EQ(other.status, 0) << word << other.err;
    EXPECT_EQ(other.out, compact.out) << word;
  }

  // Exactly one newline after each document; only the pretty one spans lines.
  ASSERT_TRUE(compact.out.ends_with("}\n"));
  // The first newline found is also the last character, which proves in one comparison that the
  // compact document has a single line and a single newline at its end.
  EXPECT_EQ(compact.out.find('\n'), compact.out.size() - 1);
  ASSERT_TRUE(pretty.out.ends_with("}\n"));
  EXPECT_FALSE(pretty.out.ends_with("\n\n"));
  EXPECT_TRUE(pretty.out.starts_with("{\n  \"roots\": [")) << pretty.out.substr(0, 40);
  EXPECT_EQ(shouting.out, compact.out);

  const auto document = nlohmann::json::parse(compact.out);
  // Parsing removes the layout, so equality here means that both formats carry the same data.
  EXPECT_EQ(document, nlohmann::json::parse(pretty.out));
  std::vector<std::string> names;
  // A lambda held in a variable declared with auto could not call itself by name, so a
  // std::function captured by reference does the recursion.
  std::function<void(const nlohmann::json&)> collect = [&](const nlohmann::json& blocks) {
    for (const auto& block : blocks) {
      if (block["kind"] == "Package") names.push_back(block["name"]);
      // The children are visited whatever the kind of the block, so a package nested under another
      // sort of block is found too.
      collect(block["children"]);
    }
  };
  collect(document["roots"]);
  EXPECT_NE(std::find(names.begin(), names.end(), "web"), names.end()) << compact.out;
  EXPECT_NE(std::find(names.begin(), names.end(), "db"), names.end()) << compact.out;
}

// Names of the blocks anywhere in a printed workspace document.
std::vector<std::string> block_names(const std::string& document_text) {
  std::vector<std::string> names;
  // Lists a block before its children, so the result keeps document order and can be compared as a
  // whole, such as shop, cart, pricing. The blocks are read as const, where nlohmann's operator[]
  // needs the key to exist: each block must have "name" and "children".
  std::function<void(const nlohmann::json&)> collect = [&](const nlohmann::json& blocks) {
    for (const auto& block : blocks) {
      names.push_back(block["name"]);
      collect(block["children"]);
    }
  };
  // The parsed document is a temporary, but it lives until the end of this full expression and so
  // through the whole recursive walk. The names are copied out before it is destroyed.
  collect(nlohmann::json::parse(document_text)["roots"]);
  return names;
}

// A substring match, so it does not depend on how the rest of a block name is formed. Choose the
// piece with care: "old" would also match a block called "folder".
bool has_name_containing(const std::vector<std::string>& names, const std::string& piece) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return contains(name, piece); });
}

TEST(CommandsTest, ScanHonoursCommandLineAndConfigurationIgnorePaths) {
  // No configuration: the command-line list alone.
  const std::string cycle = fixture("module-cycle");
  const RunResult whole = run({"-q", "-p", cycle, "scan"});
  // The list is split at commas, and neither the blanks around "src" nor the empty entry after the
  // comma may matter. With src ignored, cart and pricing vanish and the package block shop stays.
  const RunResult trimmed = run({"-q", "-p", cycle, "-i", " src ,", "scan"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(trimmed.status, 0) << trimmed.err;
  EXPECT_EQ(block_names(whole.out), (std::vector<std::string>{"shop", "cart", "pricing"})) << whole.out;
  EXPECT_EQ(block_names(trimmed.out), std::vector<std::string>{"shop"}) << trimmed.out;

  // The configuration's list, then the command line's on top of it.
  const std::string configured = fixture("ignored-by-config");
  const RunResult by_config = run({"-q", "-p", configured, "scan"});
  // Ignoring src on the command line must add to the configured list, not replace it. If it
  // replaced the list, "old" could come back, which is why both names are checked for this run.
  const RunResult both = run({"-q", "-p", configured, "-i", "src", "scan"});
  ASSERT_EQ(by_config.status, 0) << by_config.err;
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_FALSE(has_name_containing(block_names(by_config.out), "old")) << by_config.out;
  EXPECT_TRUE(has_name_containing(block_names(by_config.out), "main")) << by_config.out;
  EXPECT_FALSE(has_name_containing(block_names(both.out), "old")) << both.out;
  EXPECT_FALSE(has_name_containing(block_names(both.out), "main")) << both.out;
}

// The number counts root blocks alone: the workspace has three blocks, shop with cart and pricing
// below it, and the log says 1.
TEST(CommandsTest, ScanLogsTheNumberOfRootBlocks) {
  const RunResult result = run({"-p", fixture("module-cycle"), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.err, " INFO Successfully scanned workspace with 1 packages\n")) << result.err;
}

// --- validate, check-circles, validate-rules outputs --------------------------

TEST(CommandsTest, ValidateJsonKeepsRecordOrderAndEndsWithOneNewline) {
  const RunResult result = run({"-q", "-p", fixture("layered"), "validate", "--format", "json"});
  ASSERT_EQ(result.status, 0) << result.err;
  ASSERT_TRUE(result.out.starts_with("{\n  \"rule_violations\": [")) << result.out;
  ASSERT_TRUE(result.out.ends_with("\n}\n"));
  // ordered_json keeps the keys as they stand in the text. Plain nlohmann::json sorts them, which
  // would hide the order this test is about.
  const auto document = nlohmann::ordered_json::parse(result.out);
  ASSERT_EQ(document.size(), 2u);
  EXPECT_EQ(document.begin().key(), "rule_violations");
  ASSERT_EQ(document["rule_violations"].size(), 1u) << result.out;
  EXPECT_EQ(document["rule_violations"][0]["from"]["package"], "db");
  EXPECT_EQ(document["rule_violations"][0]["to"]["package"], "web");
  ASSERT_EQ(document["circles"].size(), 1u) << result.out;
  // A cycle that crosses packages belongs to none of them, so its package is null. A cycle within
  // one package carries that package's name, as the check-circles test shows with "shop".
  EXPECT_TRUE(document["circles"][0]["package"].is_null());
}

TEST(CommandsTest, CheckCirclesJsonHasSortedKeys) {
  const RunResult result = run({"-q", "-p", fixture("module-cycle"), "check-circles", "--format", "json"});
  ASSERT_EQ(result.status, 0) << result.err;
  ASSERT_TRUE(result.out.starts_with("{\n  \"circles\": [\n    {\n      \"cycle\": [")) << result.out;
  const auto document = nlohmann::ordered_json::parse(result.out);
  ASSERT_EQ(document["circles"].size(), 1u);
  // Collects the keys in printed order. This works because the document was parsed as
  // ordered_json; a sorting container would make the check below pass for any output.
  std::vector<std::string> keys;
  for (const auto& [key, value] : document["circles"][0].items()) keys.push_back(key);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << result.out;
  EXPECT_EQ(document["circles"][0]["package"], "shop");

  // An empty list is printed as [] on the line of its key, even though the document is otherwise
  // indented.
  const RunResult clean = run({"-q", "-p", fixture("clean"), "check-circles", "--format", "json"});
  EXPECT_EQ(clean.out, "{\n  \"circles\": []\n}\n");
}

// The workspace does have a cycle, but this command looks at rules alone. It still prints the
// circles key, so its document has the same two lists as that of validate.
TEST(CommandsTest, ValidateRulesJsonHasAnEmptyCirclesList) {
  const RunResult result =
      run({"-q", "-l", "javascript", "-p", fixture("layered"), "validate-rules", "--format", "json"});
  ASSERT_EQ(result.status, 0) << result.err;
  const auto document = nlohmann::ordered_json::parse(result.out);
  EXPECT_EQ(document["rule_violations"].size(), 1u);
  EXPECT_EQ(document["circles"], nlohmann::json::array());
  EXPECT_TRUE(result.out.ends_with("  \"circles\": []\n}\n")) << result.out;
}

// The rendered text may end with one newline, but printing must not add a second one, which would
// leave a blank line at the end.
TEST(CommandsTest, MarkdownIsPrintedAsRendered) {
  const RunResult rules =
      run({"-q", "-l", "javascript", "-p", fixture("clean"), "validate-rules"});
  ASSERT_EQ(rules.status, 0) << rules.err;
  EXPECT_TRUE(rules.out.starts_with("# Rule Validation\n\n")) << rules.out;
  EXPECT_FALSE(rules.out.ends_with("\n\n")) << rules.out;

  const RunResult validate = run({"-q", "-p", fixture("layered"), "validate"});
  ASSERT_EQ(validate.status, 0) << validate.err;
  EXPECT_TRUE(contains(validate.out, "db")) << validate.out;
  EXPECT_FALSE(validate.out.ends_with("\n\n")) << validate.out;
}

// Without a configuration there are no rules, so the count of checked dependencies is 0 rather
// than the number found in the sources. Cycles need no rules and are reported all the same.
TEST(CommandsTest, PrettyValidateWithoutConfigurationSaysSoAndChecksNothing) {
  const RunResult result = run({"-q", "-p", fixture("module-cycle"), "validate", "--pretty"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string out = mask_durations(result.out);
  EXPECT_TRUE(out.starts_with("No rule configuration file found, skipping rule validation.\n"
                              "📋 Validating dependency rules...\n"
                              "\n"
                              "   Checked 0 dependencies\n"
                              "✅ All 0 dependencies are allowed by rules (<duration>)\n"
                              "🔄 Checking for circular dependencies...\n"
                              "🧩 Module-level circular dependencies (1):\n"
                              "  📁 shop (1 cycles):\n"))
      << out;
  // The box says FAILED while the status is 0: the verdict follows the findings, and the exit
  // status follows them only under --ci.
  EXPECT_TRUE(contains(out, "│  Status                                       FAILED  │\n")) << out;

  // Without --pretty there is no notice.
  const RunResult markdown = run({"-q", "-p", fixture("module-cycle"), "validate"});
  EXPECT_FALSE(contains(markdown.out, "No rule configuration file found")) << markdown.out;
}

// The duration row's padding depends on the duration's length: keep the row
// but drop what varies.
std::string mask_duration_row(const std::string& text) {
  // Finds the first such row. If there is none the text comes back unchanged, and the comparison
  // in the caller then fails visibly.
  const std::string label = "│  Total duration";
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return text;
  // The row is expected to end in a newline, as a box row does with the bottom border below it.
  // The newline is not part of the row, so it stays in the text after the replacement.
  const std::size_t end = text.find('\n', at);
  const std::string row = text.substr(at, end - at);
  // Counts characters by skipping UTF-8 continuation bytes. A bar takes three bytes, so a correct
  // row whose inner text is plain ASCII has 57 characters but 61 bytes, and size() would give the
  // wrong width.
  const std::size_t characters = static_cast<std::size_t>(
      std::count_if(row.begin(), row.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  // 55 inner characters and two bars, whatever the duration.
  const std::string shown = characters == 57 && row.ends_with("  │") ? "<duration row>" : row;
  // A row of the wrong width, or without its closing bar, is put back as it was, so a layout error
  // is not masked away and still reaches the comparison.
  return text.substr(0, at) + shown + text.substr(end);
}

TEST(CommandsTest, PrettyValidateOfACleanWorkspaceIsTheWholeReport) {
  // --ci is given on purpose: a workspace without findings must end with 0 even in that mode.
  const RunResult result = run({"-q", "-p", fixture("clean"), "validate", "--pretty", "--ci"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The row has to be masked before the durations. Putting a placeholder of another length into
  // the row first would change the width that mask_duration_row measures, and the row would no
  // longer be recognised.
  EXPECT_EQ(mask_durations(mask_duration_row(result.out)),
            "📋 Validating dependency rules...\n"
            "\n"
            "   Checked 1 dependencies\n"
            "✅ All 1 dependencies are allowed by rules (<duration>)\n"
            "🔄 Checking for circular dependencies...\n"
            "✅ No circular dependencies found! (<duration>)\n"
            "\n"
            "╭───────────────────────────────────────────────────────╮\n"
            "│                  Validation Summary                   │\n"
            "├───────────────────────────────────────────────────────┤\n"
            "│  Status                                       PASSED  │\n"
            "│  Rule violations                                   0  │\n"
            "│    ↳ dependencies checked                          1  │\n"
            "│    ↳ dependencies allowed                          1  │\n"
            "│  Circular dependencies                             0  │\n"
            "│    ↳ cross-package                                 0  │\n"
            "│    ↳ within-package                                0  │\n"
            "<duration row>\n"
            "╰───────────────────────────────────────────────────────╯\n"
            "\n");
}

TEST(CommandsTest, PrettyValidateShowsTheViolationWithItsStatement) {
  const RunResult result = run({"-q", "-p", fixture("layered"), "validate", "--pretty"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string out = mask_durations(result.out);
  // The heading counts single violations while the section title counts distinct package edges.
  // Both are 1 here, but they are separate numbers.
  EXPECT_TRUE(contains(out, "❌ Found 1 rule violations (<duration>)\n"
                            "\n"
                            "   Disallowed package dependencies (1 unique edge):\n"
                            "     db  →  web  (1 violation)\n"))
      << out;
  EXPECT_TRUE(contains(out, " | import { render } from \"web\";\n")) << out;
  EXPECT_TRUE(contains(out, "📦 Cross-package circular dependencies (1):\n")) << out;
  EXPECT_TRUE(contains(out, "│  Rule violations                                   1  │\n")) << out;
  // Looks for any escape byte at all, which is possible because this run must be without colour.
  // Tests that force colour have to search for particular sequences instead.
  EXPECT_EQ(out.find("\x1b["), std::string::npos) << "NO_COLOR=1 must keep the report plain";
}

// A second language in a repository must not switch the top-level rules off:
// a language group without a `workspaces` entry of its own is checked with them.
TEST(CommandsTest, TopLevelRulesCheckEveryLanguageGroupWithoutAnEntry) {
  // A workspace with two languages, Go packages and a JavaScript site, whose rules stand at the
  // top level of one configuration file.
  const std::string both = fixture("go-with-site");
  const RunResult markdown = run({"-q", "-p", both, "validate", "--ci"});
  EXPECT_EQ(markdown.status, 1) << markdown.err;
  // The same import appears twice: as a rule violation from db to web, and as one half of the
  // cycle between the two packages. Line numbers are part of the expected text, so moving a line
  // in the fixture's Go files changes the result.
  EXPECT_EQ(markdown.out,
            "# Validation\n\n"
            "## Rules\n\n"
            "Found 1 rule violations across 1 disallowed edge.\n\n"
            "### Disallowed edges\n"
            "- db → web (1 violation)\n\n"
            "### Violations\n"
            "- db::store::store → web::render\n"
            "  - db/store/store.go:3\n\n"
            "## Circular dependencies\n\n"
            "Found 1 circular dependency.\n\n"
            "- db::store → web::render → db::store (cross-package)\n"
            "  - db/store/store.go:3\n"
            "  - web/render/render.go:3\n");

  // Both groups take part: the Go references and the site's own one, as
  // many as the two languages checked one at a time.
  const struct {
    std::vector<std::string> language;
    std::string checked;
  } counts[] = {{{}, "   Checked 3 dependencies\n❌ Found 1 rule violations"},
                {{"-l", "go"}, "   Checked 2 dependencies\n❌ Found 1 rule violations"},
                {{"-l", "javascript"}, "   Checked 1 dependencies\n✅ All 1 dependencies"}};
  // An empty language list scans both groups together, and its count must be the sum of the other
  // two: 2 for Go plus 1 for the site makes 3. The line after the count is matched too, so the one
  // violation is tied to the Go group.
  for (const auto& c : counts) {
    std::vector<std::string> args = {"-q", "-p", both};
    args.insert(args.end(), c.language.begin(), c.language.end());
    args.insert(args.end(), {"validate", "--pretty"});
    const RunResult result = run(args);
    EXPECT_TRUE(contains(result.out, c.checked)) << c.checked << "\n" << result.out;
  }

  // A group with an entry of its own is checked with that entry alone: an
  // empty one for Go leaves only the site's reference to check.
  TempDir with_entry;
  fs::copy(both, with_entry.path(), fs::copy_options::recursive);
  // Opened for appending, so the copied top-level rules stay and the new section follows them. The
  // stream is a temporary that is destroyed at the end of the statement, so the text is on disk
  // before the program starts.
  std::ofstream(with_entry.path() / "vireloom.yaml", std::ios::app) << "workspaces:\n  go: {}\n";
  const RunResult entry = run({"-q", "-p", with_entry.path().string(), "validate", "--pretty", "--ci"});
  EXPECT_EQ(entry.status, 1) << "the cycle still counts";
  // Of the three references one is left: the empty entry takes the place of the top-level rules
  // for Go, so its two are no longer checked and the violation disappears.
  EXPECT_TRUE(contains(entry.out, "   Checked 1 dependencies\n✅ All 1 dependencies")) << entry.out;

  // The preflight check and the summary read the same rules for each group.
  const RunResult denied = run({"-q", "-p", both, "check-import", "--from", "db::store", "--to", "web::render", "--ci"});
  EXPECT_EQ(denied.status, 1) << denied.err;
  EXPECT_TRUE(contains(denied.out, "`db::store` is in layer `data`; `web::render` is in layer `ui`. "
                                   "No rule permits data → ui.")) << denied.out;
  const RunResult summary = run({"-q", "-p", both, "architecture"});
  EXPECT_EQ(summary.status, 0) << summary.err;
  // In the summary too, the Go group shows the layers from the top-level configuration, and the
  // site gets listed as a package outside them. The figure of 4 LOC follows the site's sources, so
  // editing them changes this text.
  EXPECT_TRUE(contains(summary.out, "# Workspace: Go\n\n## Layers\n- **ui**\n  - web\n- **data**\n  - db\n"))
      << summary.out;
  EXPECT_TRUE(contains(summary.out, "## Packages\n- site (docs, 4 LOC)\n")) << summary.out;
}

// The closing hint points at the file the rules were read from.
TEST(CommandsTest, PrettyRulesHintNamesTheConfigurationFileRead) {
  TempDir json_config;
  fs::copy(fixture("layered"), json_config.path(), fs::copy_options::recursive);
  // The YAML file has to go, so that the JSON file written next is the one configuration in the
  // copy and the hint must name it.
  fs::remove(json_config.path() / "vireloom.yaml");
  // Two layers and one rule, from ui to data. The import from db to web runs the other way, so it
  // stays forbidden and the hint is printed.
  json_config.write("vireloom.json",
                    R"({"layers": [{"name": "ui", "workspace_paths": [["web"]]},)"
                    R"( {"name": "data", "workspace_paths": [["db"]]}],)"
                    R"( "rules": [{"from": {"layer": "ui"}, "to": {"layer": "data"}}]})");
  const struct {
    std::string workspace;
    std::string file;
  } cases[] = {{fixture("layered"), "vireloom.yaml"}, {json_config.path().string(), "vireloom.json"}};
  // Two configuration files times two commands give four runs. The language stands in front of
  // validate-rules, because it is a global option and that command requires it.
  for (const auto& c : cases) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"validate", "--pretty"},
          std::vector<std::string>{"-l", "javascript", "validate-rules", "--pretty"}}) {
      std::vector<std::string> args = {"-q", "-p", c.workspace};
      args.insert(args.end(), command.begin(), command.end());
      const RunResult result = run(args);
      ASSERT_EQ(result.status, 0) << result.err;
      EXPECT_TRUE(contains(result.out, "\n💡 Add rules to '" + c.file + "' to allow these dependencies,\n"
                                       "   or refactor the code to remove the disallowed dependencies.\n"))
          << c.file << "\n" << result.out;
    }
  }
}

TEST(CommandsTest, ForcedColourPaintsTheReport) {
  // Both variables are set to "1", so the colours seen below show that forcing wins over NO_COLOR.
  const RunResult result = run({"-q", "-p", fixture("layered"), "validate", "--pretty"},
                               {{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string out = mask_durations(result.out);
  EXPECT_TRUE(out.starts_with("\x1b[1;34m📋 Validating dependency rules...\x1b[0m\n")) << out;
  EXPECT_TRUE(contains(out, "\x1b[1;31m❌ Found 1 rule violations (<duration>)\x1b[0m\n")) << out;
  EXPECT_TRUE(contains(out, "     \x1b[36mdb\x1b[0m  \x1b[2m→\x1b[0m  \x1b[36mweb\x1b[0m  \x1b[2m(1 violation)\x1b[0m\n"))
      << out;
  // The padding is measured on visible characters: 2 blanks, 6 for Status, 39 blanks, 6 for FAILED
  // and 2 blanks make the 55 inside the box. Escape sequences take no room on screen and must not
  // be counted, or the right-hand bar would move.
  EXPECT_TRUE(contains(out, "\x1b[2m│\x1b[0m  Status" + std::string(39, ' ') +
                                "\x1b[1;31mFAILED\x1b[0m  \x1b[2m│\x1b[0m\n"))
      << out;

  const RunResult circles = run({"-q", "-p", fixture("clean"), "check-circles", "--pretty"},
                                 {{"CLICOLOR_FORCE", "1"}});
  EXPECT_EQ(mask_durations(circles.out),
            "\x1b[1;34m🔄 Checking for circular dependencies...\x1b[0m\n"
            "\x1b[1;32m✅ No circular dependencies found! (<duration>)\x1b[0m\n");

  // The value need not be "1": "yes" forces colour as well. diff ends with 1 here without --ci,
  // because a new issue is reason enough for it.
  const RunResult diff = run({"diff", fixture("diff/base.json"), fixture("diff/worse.json"), "--pretty"},
                             {{"CLICOLOR_FORCE", "yes"}});
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(diff.out,
            "\n"
            "❌ \x1b[1;31mNew Issues Introduced\x1b[0m\n"
            "\n"
            "\x1b[1;34m📊 Summary:\x1b[0m\n"
            "  \x1b[1;31m+\x1b[0m \x1b[31m1\x1b[0m new circular dependency\n"
            "\n"
            "\x1b[1;31m❌ New Circular Dependencies:\x1b[0m\n"
            "  \x1b[31m🔄\x1b[0m \x1b[33mshop::src::cart → shop::src::pricing → shop::src::cart\x1b[0m\n"
            "\n"
            "\x1b[33m⚠️  2 existing issue(s) unchanged\x1b[0m\n"
            "\n");

  // CLICOLOR_FORCE=0 forces nothing: NO_COLOR then keeps it plain.
  const RunResult plain = run({"-q", "-p", fixture("layered"), "validate", "--pretty"},
                              {{"CLICOLOR_FORCE", "0"}, {"NO_COLOR", ""}});
  EXPECT_EQ(plain.out.find("\x1b["), std::string::npos) << plain.out;
}

// A scanned repository is untrusted: its statements must not reach the
// terminal as control sequences (this one clears the screen and retitles the
// window).
TEST(CommandsTest, PrettyReportsEscapeControlCharactersFromTheRepository) {
  const std::string escaped = "import {\\u{a}  render, // \\u{1b}[2J\\u{1b}]0;owned\\u{7}\\u{a}} from \"web\";";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"-q", "-p", fixture("hostile"), "validate", "--pretty"},
           {"-q", "-p", fixture("hostile"), "check-circles", "--pretty"},
           {"-q", "-l", "javascript", "-p", fixture("hostile"), "validate-rules", "--pretty"}}) {
    // Colour is forced, so the report rightly holds escape bytes of its own. The checks below
    // therefore look for the repository's clear-screen sequence and bell, not for escape bytes in
    // general.
    const RunResult result = run(args, {{"CLICOLOR_FORCE", "1"}});
    EXPECT_EQ(result.status, 0) << args[args.size() - 2] << result.err;
    EXPECT_TRUE(contains(result.out, escaped)) << args[args.size() - 2] << "\n" << result.out;
    EXPECT_FALSE(contains(result.out, "\x1b[2J")) << args[args.size() - 2];
    EXPECT_FALSE(contains(result.out, "\x07")) << args[args.size() - 2];
  }
  // JSON keeps the statement exactly, as JSON escapes.
  const RunResult json = run({"-q", "-p", fixture("hostile"), "validate", "--format", "json"});
  EXPECT_TRUE(contains(json.out, "// \\u001b[2J\\u001b]0;owned\\u0007\\n}")) << json.out;
}

TEST(CommandsTest, PrettyCheckCirclesHasNoRulesAndNoBox) {
  const RunResult result = run({"-q", "-p", fixture("clean"), "check-circles", "--pretty"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(mask_durations(result.out),
            "🔄 Checking for circular dependencies...\n"
            "✅ No circular dependencies found! (<duration>)\n");
}

// This workspace has a cycle, yet --ci ends with 0: the command checks rules alone, and with no
// configuration there are none to break.
TEST(CommandsTest, PrettyValidateRulesWithoutConfigurationChecksNothing) {
  const RunResult result = run({"-q", "-l", "javascript", "-p", fixture("module-cycle"), "validate-rules",
                                "--pretty", "--ci"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(mask_durations(result.out),
            "No rule configuration file found, skipping rule validation.\n"
            "📋 Validating dependency rules...\n"
            "\n"
            "   Checked 0 dependencies\n"
            "✅ All 0 dependencies are allowed by rules (<duration>)\n");
}

TEST(CommandsTest, PrettyCheckCirclesShowsModuleLevelTanglesWithTheirStatements) {
  const RunResult result = run({"-q", "-p", fixture("module-cycle"), "check-circles", "--pretty", "--ci"});
  EXPECT_EQ(result.status, 1) << result.err;
  const std::string out = mask_durations(result.out);
  // The expected text stops after "shop::", so it leaves open which of the two modules the loop is
  // printed from.
  EXPECT_TRUE(out.starts_with("🔄 Checking for circular dependencies...\n"
                              "🧩 Module-level circular dependencies (1):\n"
                              "  📁 shop (1 cycles):\n"
                              "    🔄 shop::"))
      << out;
  // Both imports have to appear, since either of them could be the one to remove to break the
  // loop.
  EXPECT_TRUE(contains(out, "             import { price } from \"./pricing\";\n")) << out;
  EXPECT_TRUE(contains(out, "             import { total } from \"./cart\";\n")) << out;
  EXPECT_TRUE(out.ends_with("\n\n❌ Found 1 circular dependencies (<duration>)\n")) << out;
  EXPECT_FALSE(contains(out, "Validation Summary"));
}

// --- diff --------------------------------------------------------------------

struct DiffCase {
  std::string name;
  // File names below the diff fixture directory, the earlier report first. Swapping base and head
  // would turn added issues into fixed ones.
  std::string base;
  std::string head;
  std::string status_text;
  int status;
};

// The exit status follows from what was added: worsened and mixed end with 1, while improved and
// unchanged end with 0, even though unchanged still has open issues. No --ci is needed for this.
TEST(CommandsTest, DiffStatusesAndExitStatuses) {
  const std::vector<DiffCase> cases = {
      {"clean", "empty.json", "empty.json", "clean", 0},
      {"worsened", "base.json", "worse.json", "worsened", 1},
      {"improved", "base.json", "improved.json", "improved", 0},
      {"unchanged", "base.json", "base.json", "unchanged", 0},
      {"mixed", "base.json", "mixed.json", "mixed", 1},
  };
  for (const auto& c : cases) {
    const RunResult result =
        run({"diff", fixture("diff/" + c.base), fixture("diff/" + c.head)});
    EXPECT_EQ(result.status, c.status) << c.name << result.err;
    // An ASSERT, because parsing text that is no document would throw and hide the real cause.
    ASSERT_TRUE(result.out.ends_with("}\n")) << c.name << result.out;
    const auto document = nlohmann::ordered_json::parse(result.out);
    std::vector<std::string> keys;
    for (const auto& [key, value] : document.items()) keys.push_back(key);
    // The order of the keys is compared as well as their names, which works because ordered_json
    // keeps the printed order.
    EXPECT_EQ(keys, (std::vector<std::string>{"rule_violations_added", "rule_violations_removed",
                                              "rule_violations_unchanged", "circles_added", "circles_removed",
                                              "circles_unchanged", "summary"}))
        << c.name;
    EXPECT_EQ(document["summary"].begin().key(), "status") << c.name;
    EXPECT_EQ(document["summary"]["status"], c.status_text) << c.name;
  }
}

// The base holds one rule violation and one cycle. The head drops the violation, keeps the cycle
// and brings a second one, which gives one removed, one added and one unchanged.
TEST(CommandsTest, DiffMixedJsonCountsWhatChanged) {
  const RunResult result = run({"diff", fixture("diff/base.json"), fixture("diff/mixed.json")});
  ASSERT_EQ(result.status, 1);
  const auto document = nlohmann::ordered_json::parse(result.out);
  // dump() without an argument gives one compact line in stored order, so a single comparison
  // covers names, values and order of the summary.
  EXPECT_EQ(document["summary"].dump(),
            R"({"status":"mixed","rule_violations_added_count":0,"rule_violations_removed_count":1,)"
            R"("circles_added_count":1,"circles_removed_count":0})");
  EXPECT_EQ(document["circles_added"][0]["cycle"][1], "shop::src::pricing");
  EXPECT_EQ(document["circles_unchanged"].size(), 1u);
}

TEST(CommandsTest, DiffPrettyReport) {
  const RunResult result = run({"diff", fixture("diff/base.json"), fixture("diff/mixed.json"), "--pretty"});
  EXPECT_EQ(result.status, 1);
  // Summary lines appear just for counts above zero, with a minus for fixed and a plus for new.
  // Fixed issues are listed before new ones. The carets lie under the word web inside its quotes.
  EXPECT_EQ(result.out,
            "\n"
            "🔄 Mixed Changes\n"
            "\n"
            "📊 Summary:\n"
            "  - 1 rule violation(s) fixed\n"
            "  + 1 new circular dependency\n"
            "\n"
            "✅ Fixed Rule Violations:\n"
            "  ✗ db::src::index -> web::render\n"
            "      --> layered/packages/db/src/index.ts:1\n"
            "      |\n"
            "    1 | import { render } from \"web\";\n"
            "      |                         ^^^\n"
            "      |\n"
            "\n"
            "❌ New Circular Dependencies:\n"
            "  🔄 shop::src::cart → shop::src::pricing → shop::src::cart\n"
            "\n"
            "⚠️  1 existing issue(s) unchanged\n"
            "\n");

  // With nothing to compare, the Summary heading is still printed with no lines below it, and the
  // closing line about existing issues is left out.
  const RunResult clean = run({"diff", fixture("diff/empty.json"), fixture("diff/empty.json"), "--pretty"});
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.out, "\n✅ No Issues Found\n\n📊 Summary:\n\n");
}

// Also shows that -q does not silence the report: the flag hides the log, while the answer on
// standard output stays complete.
TEST(CommandsTest, DiffPrettyImprovedAndUnchanged) {
  const RunResult improved =
      run({"-q", "diff", fixture("diff/base.json"), fixture("diff/improved.json"), "--pretty"});
  EXPECT_EQ(improved.status, 0);
  EXPECT_EQ(improved.out,
            "\n"
            "🎉 Issues Fixed\n"
            "\n"
            "📊 Summary:\n"
            "  - 1 rule violation(s) fixed\n"
            "\n"
            "✅ Fixed Rule Violations:\n"
            "  ✗ db::src::index -> web::render\n"
            "      --> layered/packages/db/src/index.ts:1\n"
            "      |\n"
            "    1 | import { render } from \"web\";\n"
            "      |                         ^^^\n"
            "      |\n"
            "\n"
            "⚠️  1 existing issue(s) unchanged\n"
            "\n");

  // Only unchanged issues: no count lines, no sections, their total at the end.
  const RunResult unchanged =
      run({"-q", "diff", fixture("diff/base.json"), fixture("diff/base.json"), "--pretty"},
          {{"CLICOLOR_FORCE", "1"}});
  EXPECT_EQ(unchanged.status, 0);
  // The 2 is the sum over both kinds, one rule violation and one cycle. In the title the sign
  // stays outside the colour codes and only the words are painted.
  EXPECT_EQ(unchanged.out,
            "\n"
            "⚠️ \x1b[1;33mExisting Issues Unchanged\x1b[0m\n"
            "\n"
            "\x1b[1;34m📊 Summary:\x1b[0m\n"
            "\n"
            "\x1b[33m⚠️  2 existing issue(s) unchanged\x1b[0m\n"
            "\n");
}

TEST(CommandsTest, DiffInputFailuresGoStraightToStandardError) {
  // Neither file exists, so the message shows which one is tried first. The number in brackets is
  // the system's error code, 2 for a missing file on Linux.
  const std::string missing = fixture("diff/missing.json");
  const RunResult no_base = run({"-q", "diff", missing, fixture("diff/also-missing.json")});
  EXPECT_EQ(no_base.status, 2);
  EXPECT_EQ(no_base.out, "");
  // Only the base is reported: the head is never opened.
  EXPECT_EQ(no_base.err, "Error reading file '" + missing + "': No such file or directory (os error 2)\n");

  // A well-formed JSON document of the wrong kind. It parses as JSON but lacks the lists of a
  // validation report, so the first required field is named as missing.
  const std::string workspace = fixture("diff/workspace.json");
  const RunResult wrong_document = run({"-q", "diff", workspace, fixture("diff/empty.json")});
  EXPECT_EQ(wrong_document.status, 2);
  EXPECT_EQ(wrong_document.out, "");
  EXPECT_TRUE(wrong_document.err.starts_with("Error parsing JSON '" + workspace + "': ")) << wrong_document.err;
  EXPECT_TRUE(contains(wrong_document.err, "missing field `rule_violations`")) << wrong_document.err;

  const std::string directory = fixture("diff");
  // The base is a valid report here, so the failure comes from the head. A directory needs its own
  // case because it does exist; Linux reports error 21 when it is read as a file.
  const RunResult not_a_file = run({"-q", "diff", fixture("diff/empty.json"), directory});
  EXPECT_EQ(not_a_file.status, 2);
  EXPECT_EQ(not_a_file.err, "Error reading file '" + directory + "': Is a directory (os error 21)\n");
}

// An import that adds a loop to a tangle keeps the tangle's loop text; the
// diff tells the copies apart by their members. Base: app::a and app::b use
// each other. Head: app::a also uses app::c, which uses app::a.
TEST(CommandsTest, DiffTellsATangleThatGrewOrShrankByItsMembers) {
  // Holds the reports written by the lambda below. It has to live until the last diff has run,
  // since base and head are just paths into it.
  TempDir saved;
  // Runs the real validate on a source tree and saves its output, so the diff is tested on what
  // the program itself writes. The check is an EXPECT because an ASSERT returns without a value,
  // which does not compile in a lambda that returns a string.
  auto validate = [&](const std::string& tree) {
    const RunResult result =
        run({"-q", "-p", fixture("tangle-growth/" + tree), "validate", "--format", "json"});
    EXPECT_EQ(result.status, 0) << tree << result.err;
    return saved.write(tree + ".json", result.out).string();
  };
  const std::string base = validate("base");
  const std::string head = validate("head");
  // A stored report whose cycles carry no member list, so that the diff has nothing but the loop
  // text to go by.
  const std::string bare = fixture("tangle-growth/base-without-members.json");

  using Members = std::vector<std::vector<std::string>>;
  const std::vector<std::string> pair = {"app::a", "app::b"};
  const std::vector<std::string> triple = {"app::a", "app::b", "app::c"};
  struct Case {
    std::string name;
    std::string base;
    std::string head;
    int status;
    std::string summary;
    // One inner list per cycle: the members of the tangle, not the loop text, which is the same in
    // all of these cases.
    Members added;
    Members removed;
    Members unchanged;
  };
  // When the tangle grows, the head's three-member copy counts as new and the status is 1. When it
  // shrinks, the three-member copy is removed and the two-member copy counts as unchanged, not as
  // new, so the status is 0. In the last case the unchanged entry shows three members although the
  // base had none, so the copy printed is the one from the head.
  const std::vector<Case> cases = {
      // The base copy lies inside the head's: it is in no list.
      {"grown", base, head, 1,
       R"({"status":"worsened","rule_violations_added_count":0,"rule_violations_removed_count":0,)"
       R"("circles_added_count":1,"circles_removed_count":0})",
       {triple}, {}, {}},
      {"shrunk", head, base, 0,
       R"({"status":"improved","rule_violations_added_count":0,"rule_violations_removed_count":0,)"
       R"("circles_added_count":0,"circles_removed_count":1})",
       {}, {triple}, {pair}},
      // Saved without members: the loop text alone identifies it.
      {"base without members", bare, head, 0,
       R"({"status":"unchanged","rule_violations_added_count":0,"rule_violations_removed_count":0,)"
       R"("circles_added_count":0,"circles_removed_count":0})",
       {}, {}, {triple}},
  };
  // Checks the loop text of each cycle on the way and returns the member lists, the one thing that
  // differs between the copies. An empty list of cycles gives an empty result, which matches the
  // {} in the table.
  auto members_of = [](const nlohmann::ordered_json& circles) {
    Members members;
    for (const auto& circle : circles) {
      EXPECT_EQ(circle["cycle"], nlohmann::ordered_json({"app::a", "app::b", "app::a"}));
      members.push_back(circle["members"].get<std::vector<std::string>>());
    }
    return members;
  };
  for (const auto& c : cases) {
    const RunResult result = run({"-q", "diff", c.base, c.head});
    EXPECT_EQ(result.status, c.status) << c.name << result.err;
    EXPECT_EQ(result.err, "") << c.name;
    const auto document = nlohmann::ordered_json::parse(result.out);
    EXPECT_EQ(document["summary"].dump(), c.summary) << c.name;
    EXPECT_EQ(members_of(document["circles_added"]), c.added) << c.name;
    EXPECT_EQ(members_of(document["circles_removed"]), c.removed) << c.name;
    EXPECT_EQ(members_of(document["circles_unchanged"]), c.unchanged) << c.name;
  }

  const RunResult grown = run({"-q", "diff", base, head, "--pretty"});
  EXPECT_EQ(grown.status, 1);
  // The pretty report prints the loop text without the members, so app::c, the module that made
  // the tangle grow, does not appear. The smaller base copy is not counted as existing either, so
  // there is no closing line.
  EXPECT_EQ(grown.out,
            "\n"
            "❌ New Issues Introduced\n"
            "\n"
            "📊 Summary:\n"
            "  + 1 new circular dependency\n"
            "\n"
            "❌ New Circular Dependencies:\n"
            "  🔄 app::a → app::b → app::a\n"
            "\n");
  const RunResult shrunk = run({"-q", "diff", head, base, "--pretty"});
  EXPECT_EQ(shrunk.status, 0);
  // The fixed cycle and the one still open share the same loop text, so the report names it once
  // as fixed and counts the remaining copy in the closing line.
  EXPECT_EQ(shrunk.out,
            "\n"
            "🎉 Issues Fixed\n"
            "\n"
            "📊 Summary:\n"
            "  - 1 circular dependency fixed\n"
            "\n"
            "✅ Fixed Circular Dependencies:\n"
            "  🔄 app::a → app::b → app::a\n"
            "\n"
            "⚠️  1 existing issue(s) unchanged\n"
            "\n");
}

}  // namespace
