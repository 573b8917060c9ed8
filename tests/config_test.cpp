// End-to-end tests of `read-config` and `write-config`: what each prints,
// logs and leaves on disk, and the statuses a calling tool relies on.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using vireloom::testing::read_text;
using vireloom::testing::TempDir;
using vireloom::testing::RunOptions;
using vireloom::testing::RunResult;
using vireloom::testing::run_vireloom;

// VIRELOOM_FIXTURES must be defined as a string when this file is compiled; the path is used as it
// stands, so the fixture folders have to exist where it points.
const fs::path kFixtures = fs::path(VIRELOOM_FIXTURES);

// Replaces a file that is already there. The parent folder must exist, and the temporary stream
// closes at the end of the statement, so the text is written before the program under test starts.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh directory per test, removed afterwards.

RunResult run_in(const fs::path& cwd, std::vector<std::string> args) {
  RunOptions options;
  options.args = std::move(args);
  // Runs without -p work on this directory and report the file relative to it, as ./vireloom.yaml.
  options.cwd = cwd;
  return run_vireloom(options);
}

// Rows fill this by position, so the order output, errors, status must stay.
struct Expected {
  std::string out;
  std::string err;
  int status;
};

// Both streams are compared whole, so an extra log line fails a case. EXPECT rather than ASSERT
// lets a mismatch show all three values and the remaining rows still run; the name tells which row
// failed.
void expect_result(const RunResult& result, const Expected& expected, const std::string& name) {
  EXPECT_EQ(result.out, expected.out) << name;
  EXPECT_EQ(result.err, expected.err) << name;
  EXPECT_EQ(result.status, expected.status) << name;
}

// The output is built from the parsed configuration, not copied from the file: the YAML comment is
// gone, and layers comes before ignore_paths although the file has them the other way round.
TEST(ReadConfig, PrintsTheConfigurationAsReadBackOrNull) {
  TempDir dir;
  write_file(dir.path() / "vireloom.yaml",
             "# comments and unknown keys are not carried over\n"
             "ignore_paths: [dist]\n"
             "layers:\n"
             "  - name: ui\n"
             "    workspace_paths: [[web]]\n");
  const std::string missing = (dir.path() / "missing").string();
  struct Row {
    std::string name;
    std::vector<std::string> args;
    Expected expected;
  };
  // Absence is no error: a folder without a configuration and a folder that does not exist both
  // give null and status 0. A broken file gives status 3, and -q silences its message but keeps
  // the status.
  const std::vector<Row> rows = {
      {"YAML printed as pretty JSON",
       {"-p", dir.path().string(), "read-config"},
       {"{\n"
        "  \"layers\": [\n"
        "    {\n"
        "      \"name\": \"ui\",\n"
        "      \"workspace_paths\": [\n"
        "        [\n"
        "          \"web\"\n"
        "        ]\n"
        "      ]\n"
        "    }\n"
        "  ],\n"
        "  \"ignore_paths\": [\n"
        "    \"dist\"\n"
        "  ]\n"
        "}\n",
        "", 0}},
      {"no configuration file", {"-p", (kFixtures / "config" / "none").string(), "read-config"},
       {"null\n", "", 0}},
      {"a directory that does not exist", {"-p", missing, "read-config"}, {"null\n", "", 0}},
      {"an invalid configuration",
       {"-p", (kFixtures / "commands" / "broken-config").string(), "read-config"},
       {"",
        "ERROR Failed to load configuration: did not find expected node content at line 2 "
        "column 1, while parsing a flow node\n",
        3}},
      {"an invalid configuration, quiet",
       {"-q", "-p", (kFixtures / "commands" / "broken-config").string(), "read-config"},
       {"", "", 3}},
  };
  // The working directory holds a valid vireloom.yaml, so a run that ignored its -p value would
  // print that configuration instead of the expected null or error.
  for (const Row& row : rows) expect_result(run_in(dir.path(), row.args), row.expected, row.name);
}

TEST(WriteConfig, InitWritesTheEmptyConfigurationAndRefusesToReplaceOne) {
  TempDir dir;
  expect_result(run_in(dir.path(), {"write-config", "--init"}),
                {"{\"path\":\"./vireloom.yaml\"}\n",
                 " INFO Created default configuration at: ./vireloom.yaml\n", 0},
                "first --init");
  EXPECT_EQ(read_text(dir.path() / "vireloom.yaml"), "{}\n");

  // A second run must not wipe a configuration the user has since filled in.
  write_file(dir.path() / "vireloom.yaml", "ignore_paths: [dist]\n");
  // The format asked for is JSON while the file present is YAML: a configuration in the other
  // format is enough to refuse.
  expect_result(run_in(dir.path(), {"write-config", "--init", "-f", "JSON"}),
                {"",
                 "ERROR Failed to create default configuration: Config file already exists: "
                 "./vireloom.yaml\n",
                 2},
                "second --init");
  EXPECT_EQ(read_text(dir.path() / "vireloom.yaml"), "ignore_paths: [dist]\n");

  // The format is checked before anything else, also with --init.
  TempDir fresh;
  expect_result(run_in(fresh.path(), {"write-config", "--init", "-f", "toml"}),
                {"", "ERROR Unknown format: 'toml'. Use 'yaml' or 'json'\n", 3}, "bad format");
  // This success also shows that the rejected format left no configuration behind, since --init
  // refuses when one exists.
  expect_result(run_in(fresh.path(), {"-q", "write-config", "--init"}),
                {"{\"path\":\"./vireloom.yaml\"}\n", "", 0}, "quiet --init");
}

TEST(WriteConfig, SavesTheGivenJsonInTheChosenFormat) {
  struct Row {
    std::string name;
    std::vector<std::string> options;  // after "write-config"
    std::string file;                  // written inside the directory
    std::string text;
  };
  // The keys are given with ignore_paths first, while the expected texts below have layers first:
  // the order written does not follow the input.
  const std::string config = R"({"ignore_paths":["dist"],"layers":[{"name":"ui"}]})";
  // The format picks both the file name and the ending: YAML goes to vireloom.yaml with a final
  // newline, JSON to vireloom.json without one.
  const std::vector<Row> rows = {
      {"default format", {"-c", "{}"}, "vireloom.yaml", "{}\n"},
      {"json in any case", {"-f", "Json", "-c", "{}"}, "vireloom.json", "{}"},
      {"yml", {"-f", "yml", "-c", config}, "vireloom.yaml",
       "layers:\n- name: ui\nignore_paths:\n- dist\n"},
      {"json with content", {"--format", "json", "--config", config}, "vireloom.json",
       "{\n  \"layers\": [\n    {\n      \"name\": \"ui\"\n    }\n  ],\n"
       "  \"ignore_paths\": [\n    \"dist\"\n  ]\n}"},
  };
  for (const Row& row : rows) {
    // A new directory for each row, because several rows write the same file name and one could
    // otherwise pass on an earlier row's file.
    TempDir dir;
    std::vector<std::string> args = {"-p", dir.path().string(), "write-config"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    const fs::path written = dir.path() / row.file;
    expect_result(run_in(dir.path(), args),
                  {"{\"path\":\"" + written.string() + "\"}\n",
                   " INFO Saved configuration to: " + written.string() + "\n", 0},
                  row.name);
    EXPECT_EQ(read_text(written), row.text) << row.name;
  }
}

// The file does not exist beforehand, and -f alone decides its content: custom.yml ends up holding
// JSON.
TEST(WriteConfig, APathThatIsNoDirectoryIsTheFileWrittenWhateverItsExtension) {
  TempDir dir;
  const fs::path custom = dir.path() / "custom.yml";
  expect_result(run_in(dir.path(), {"-p", custom.string(), "write-config", "-f", "json", "-c",
                                    R"({"ignore_paths":["x"]})"}),
                {"{\"path\":\"" + custom.string() + "\"}\n",
                 " INFO Saved configuration to: " + custom.string() + "\n", 0},
                "custom.yml");
  EXPECT_EQ(read_text(custom), "{\n  \"ignore_paths\": [\n    \"x\"\n  ]\n}");
}

TEST(WriteConfig, BadInputLeavesNoFileBehind) {
  TempDir dir;
  // The rows with -f json would overwrite this file if bad input got as far as writing; those with
  // the default format would create vireloom.yaml. The two checks after the loop cover both.
  write_file(dir.path() / "vireloom.json", "{\"ignore_paths\":[\"kept\"]}");
  struct Row {
    std::string name;
    std::vector<std::string> options;
    Expected expected;
  };
  // Columns count from 1: in {"layers": 5} the key with its quotes takes columns 2 to 9, the colon
  // 10 and the space 11, so the 5 stands at column 12.
  const std::vector<Row> rows = {
      {"no options", {}, {"", "ERROR Either --init or --config must be provided\n", 3}},
      {"not JSON",
       {"-f", "json", "-c", "layers: []"},
       {"", "ERROR Failed to parse configuration JSON: expected value at line 1 column 1\n", 3}},
      {"a wrong type",
       {"-f", "json", "-c", R"({"layers": 5})"},
       {"",
        "ERROR Failed to parse configuration JSON: invalid type: integer `5`, expected a "
        "sequence at line 1 column 12\n",
        3}},
      {"quiet", {"-c", "["}, {"", "", 3}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = {"write-config"};
    // The flag goes before the subcommand, whereas row options are appended after it, so the row
    // is picked by its name. Renaming the row drops the flag.
    if (row.name == "quiet") args.insert(args.begin(), "-q");
    args.insert(args.end(), row.options.begin(), row.options.end());
    expect_result(run_in(dir.path(), args), row.expected, row.name);
  }
  EXPECT_EQ(read_text(dir.path() / "vireloom.json"), "{\"ignore_paths\":[\"kept\"]}");
  EXPECT_FALSE(fs::exists(dir.path() / "vireloom.yaml"));
}

// A repository can hold a link named like its configuration file. Writing
// must not follow it out of the workspace, whether its target exists or not,
// and says so in the words reading uses; a link inside is written through.
TEST(WriteConfig, RefusesALinkThatLeadsOutsideTheWorkspace) {
  struct Row {
    std::string name;
    std::string link;                // below the workspace
    std::string target;              // what the link holds; "@" stands for the outside folder
    std::vector<std::string> where;  // the -p value below the workspace; the workspace itself when empty
  };
  // The relative target is resolved from the link's own folder, so ../outside leads from repo to
  // its sibling. In the hop.yaml row the first step stays in the workspace and only the second
  // leaves it, so looking at one step is not enough.
  const std::vector<Row> rows = {
      {"to a file outside", "vireloom.yaml", "@/victim.yaml", {}},
      {"dangling, to a file outside", "vireloom.yaml", "@/created.yaml", {}},
      {"dangling and relative, climbing out", "vireloom.yaml", "../outside/created.yaml", {}},
      {"through a link inside that leads out", "vireloom.yaml", "hop.yaml", {}},
      {"named as the file to write", "custom.yml", "@/victim.yaml", {"custom.yml"}},
  };
  for (const Row& row : rows) {
    TempDir root;
    const fs::path workspace = root.path() / "repo";
    const fs::path outside = root.path() / "outside";
    fs::create_directories(workspace);
    fs::create_directories(outside);
    write_file(outside / "victim.yaml", "precious: true\n");
    fs::create_symlink(outside / "victim.yaml", workspace / "hop.yaml");
    std::string target = row.target;
    // Only the "@" is cut off and the slash stays: "@/victim.yaml" becomes the outside folder
    // followed by "/victim.yaml".
    if (target.starts_with("@")) target = outside.string() + target.substr(1);
    fs::create_symlink(target, workspace / row.link);

    const fs::path path = row.where.empty() ? workspace : workspace / row.where[0];
    const fs::path link = workspace / row.link;
    // The message names the link, not the place it leads to.
    const std::string refusal = "Config file " + link.string() + " is a link that leads outside the workspace\n";
    expect_result(run_in(root.path(), {"-p", path.string(), "write-config", "-c", R"({"ignore_paths":["x"]})"}),
                  {"", "ERROR Failed to save configuration: " + refusal, 2}, row.name);
    EXPECT_EQ(read_text(outside / "victim.yaml"), "precious: true\n") << row.name;
    EXPECT_FALSE(fs::exists(outside / "created.yaml")) << row.name;
    // victim.yaml must be the sole entry, which also catches a file created there under an
    // unexpected name.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1) << row.name;
    // is_symlink looks at the link itself, so this fails if the link was replaced by a regular
    // file.
    EXPECT_TRUE(fs::is_symlink(link)) << row.name;
    // exists follows links and is false for a dangling one, so the read runs for the direct link
    // to victim.yaml and for the one through hop.yaml. Reading fails with status 3, writing with
    // 2.
    if (row.where.empty() && fs::exists(link)) {
      // Reading the same link is refused in the same words (a dangling one
      // counts as no configuration file at all).
      expect_result(run_in(root.path(), {"-p", path.string(), "read-config"}),
                    {"", "ERROR Failed to load configuration: " + refusal, 3}, row.name + ", read");
    }
  }
}

TEST(WriteConfig, WritesThroughALinkThatStaysInsideTheWorkspace) {
  for (const bool dangling : {false, true}) {
    TempDir dir;
    fs::create_directories(dir.path() / "config");
    // The config folder exists in both rounds; only the file is missing in the dangling one, so
    // writing has to create it through the link.
    if (!dangling) write_file(dir.path() / "config" / "main.yaml", "old: true\n");
    fs::create_symlink("config/main.yaml", dir.path() / "vireloom.yaml");
    // The path reported is that of the link, although the text lands in config/main.yaml.
    const fs::path written = dir.path() / "vireloom.yaml";
    expect_result(run_in(dir.path(), {"-q", "-p", dir.path().string(), "write-config", "-c", R"({"ignore_paths":["x"]})"}),
                  {"{\"path\":\"" + written.string() + "\"}\n", "", 0}, dangling ? "dangling" : "existing");
    EXPECT_TRUE(fs::is_symlink(written));
    EXPECT_EQ(read_text(dir.path() / "config" / "main.yaml"), "ignore_paths:\n- x\n");
  }
}

TEST(WriteConfig, AFileThatCannotBeWrittenIsAFailure) {
  TempDir dir;
  // The parent folder is never made, so the file cannot be created there.
  const fs::path target = dir.path() / "no-such-dir" / "vireloom.yaml";
  const RunResult result =
      run_in(dir.path(), {"-p", target.string(), "write-config", "-c", "{}"});
  EXPECT_EQ(result.out, "");
  // Only the start of the message is fixed here; the reason after it may vary.
  EXPECT_TRUE(result.err.starts_with("ERROR Failed to save configuration: ")) << result.err;
  EXPECT_EQ(result.status, 2);
}

}  // namespace
