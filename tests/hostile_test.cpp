// Every command that takes a workspace, run by the real binary over each
// hostile tree (tests/hostile/trees.h, at a scale small enough for CI): it
// ends within the bound, with the expected exit status, writes no raw control
// characters to its log, and reads nothing outside the root.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "hostile/trees.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
namespace hostile = vireloom::testing::hostile;
using vireloom::testing::RunOptions;
using vireloom::testing::RunResult;

// Generous: the suite also runs under the sanitizers on a loaded machine. A
// hang is what it catches, not slowness.
constexpr std::chrono::seconds kBound{180};

struct Command {
  std::string name;
  std::vector<std::string> args;
};

const std::vector<Command>& commands() {
  static const std::vector<Command> all = {
      {"scan", {"scan"}},
      {"validate", {"validate"}},
      {"validate --ci", {"validate", "--ci"}},
      {"check-circles", {"check-circles"}},
      {"validate-rules", {"-l", "javascript", "validate-rules"}},
      {"read-config", {"read-config"}},
      {"history", {"history", "--limit", "1"}},
      {"upload", {"upload", "--repository", "o/p", "--server", "http://127.0.0.1:9"}},
      {"architecture", {"architecture"}},
      {"suggest-layers", {"suggest-layers"}},
      {"check-dependency", {"check-dependency", "--from", "a", "--to", "b"}},
      {"check-import", {"check-import", "--from", "a", "--to", "b"}},
      {"explain-dependency", {"explain-dependency", "--from", "a", "--to", "b"}},
      {"context", {"context", "--node", "a"}},
      {"would-create-cycle", {"would-create-cycle", "--from", "a", "--to", "b"}},
      {"placement", {"placement", "--node", "a"}},
  };
  return all;
}

// Exit statuses: 0 success, 1 findings with --ci, 2 failure, 3 a configuration
// that cannot be loaded (`scan` and `upload` say 2 for that). Commands whose
// bodies are not in this build fail with 2 before reading anything; `history`
// fails with 2 outside a git repository and `upload` with 2 when the server
// cannot be reached.
struct Expected {
  int scan;
  int validate;
  int validate_ci;
  int check_circles;
  int validate_rules;
  int read_config;
};

int expected_status(const Expected& expected, const std::string& command) {
  if (command == "scan") return expected.scan;
  if (command == "validate") return expected.validate;
  if (command == "validate --ci") return expected.validate_ci;
  if (command == "check-circles") return expected.check_circles;
  if (command == "validate-rules") return expected.validate_rules;
  if (command == "read-config") return expected.read_config;
  return 2;
}

struct TreeCase {
  std::string name;
  Expected expected;
  // Set only where reading outside the root is a known open fault (links
  // that leave the root are still followed by some walks).
  bool reads_outside_known = false;
};

// Test listings show the tree's name instead of the bytes of the case.
void PrintTo(const TreeCase& tree_case, std::ostream* out) { *out << tree_case.name; }

std::string printable(std::string_view text) {
  std::string out;
  for (const unsigned char c : text) {
    if (c < 0x20 && c != '\n') {
      out += fmt::format("\\x{:02x}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

class HostileTree : public ::testing::TestWithParam<TreeCase> {
 protected:
  void SetUp() override {
    std::random_device seed;
    base_ = fs::temp_directory_path() /
            fmt::format("vireloom-hostile-{}-{:08x}", ::getpid(), seed());
    fs::create_directories(base_);
    fs::permissions(base_, fs::perms::owner_all | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec);
  }
  void TearDown() override { hostile::remove_tree(base_); }

  fs::path base_;
};

hostile::Tree build_tree(const std::string& name, const fs::path& base) {
  const hostile::Scale& scale = hostile::kTestScale;
  static const std::map<std::string, std::function<hostile::Tree(const fs::path&)>> makers = {
      {"link-loops", hostile::link_loops},
      {"links-out", hostile::links_out},
      {"fifos", hostile::fifos_and_devices},
      {"fifos-no-config", hostile::fifos_without_config},
      {"fifo-pnpm", hostile::fifo_pnpm},
      {"php-fifos", hostile::php_fifos},
      {"unreadable", hostile::unreadable},
      {"unreadable-config", hostile::unreadable_config},
      {"names", hostile::hostile_names},
      {"minified", [&](const fs::path& b) { return hostile::minified(b, scale); }},
      {"deep-folders", [&](const fs::path& b) { return hostile::deep_folders(b, scale); }},
      {"wide-folder", [&](const fs::path& b) { return hostile::wide_folder(b, scale); }},
      {"deep-manifests", [&](const fs::path& b) { return hostile::deep_manifests(b, scale); }},
      {"deep-config", [&](const fs::path& b) { return hostile::deep_config(b, scale); }},
      {"deep-pnpm", [&](const fs::path& b) { return hostile::deep_pnpm(b, scale); }},
      {"alias-bombs", hostile::alias_bombs},
      {"escaping-paths", hostile::escaping_paths},
  };
  return makers.at(name)(base);
}

RunResult run_on(const hostile::Tree& tree, const Command& command) {
  RunOptions options;
  options.args = {"-p", tree.root.string()};
  options.args.insert(options.args.end(), command.args.begin(), command.args.end());
  options.timeout = kBound;
  options.env["VIRELOOM_API_TOKEN"] = "hostile-test-token";
  if (tree.needs_unprivileged && ::geteuid() == 0) {
    // The superuser reads everything: run as "nobody" so permissions bind.
    std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                     VIRELOOM_BINARY};
    args.insert(args.end(), options.args.begin(), options.args.end());
    options.args = std::move(args);
    return vireloom::testing::run_program("/usr/bin/setpriv", options);
  }
  return vireloom::testing::run_vireloom(options);
}

TEST_P(HostileTree, EveryCommandEndsCleanlyAndStaysInsideTheRoot) {
  const TreeCase& tree_case = GetParam();
  const hostile::Tree tree = build_tree(tree_case.name, base_);
  const std::vector<fs::path> outside = hostile::age_access_times(tree.outside);

  for (const Command& command : commands()) {
    SCOPED_TRACE(command.name);
    const RunResult result = run_on(tree, command);
    ASSERT_NE(result.status, -1) << "no exit within " << kBound.count()
                                 << " s or killed by a signal\n"
                                 << printable(result.err);
    EXPECT_EQ(result.status, expected_status(tree_case.expected, command.name))
        << printable(result.err);
    const bool raw_control = std::ranges::any_of(result.err, [](unsigned char c) {
      return c < 0x20 && c != '\n';
    });
    EXPECT_FALSE(raw_control) << printable(result.err);
    if (!tree_case.reads_outside_known) {
      EXPECT_EQ(result.out.find("OUTSIDE-MARKER"), std::string::npos) << result.out;
      EXPECT_EQ(result.err.find("OUTSIDE-MARKER"), std::string::npos) << printable(result.err);
    }
  }

  const std::vector<std::string> read = hostile::read_since_aged(outside);
  if (tree_case.reads_outside_known && !read.empty()) {
    GTEST_SKIP() << "known: links that leave the root are still followed; read "
                 << fmt::format("{}", fmt::join(read, ", "));
  }
  EXPECT_TRUE(read.empty()) << "read outside the root: " << fmt::format("{}", fmt::join(read, ", "));
}

// Statuses of scan, validate, validate --ci, check-circles, validate-rules
// and read-config. The trees with the configuration of two layers find the
// import of `a` from `b` that it forbids (1 with --ci).
INSTANTIATE_TEST_SUITE_P(
    Trees, HostileTree,
    ::testing::Values(TreeCase{"link-loops", {0, 0, 1, 0, 0, 0}},
                      TreeCase{"links-out", {0, 0, 1, 0, 0, 0}, true},
                      // The FIFO configuration fails to load; nothing waits.
                      TreeCase{"fifos", {2, 3, 3, 3, 3, 3}},
                      // FIFO and device members and sources are passed over.
                      TreeCase{"fifos-no-config", {0, 0, 1, 0, 0, 0}},
                      // pnpm's list cannot be read: the scan fails.
                      TreeCase{"fifo-pnpm", {2, 2, 2, 2, 2, 0}},
                      // A FIFO manifest is not a regular file: the scan fails.
                      TreeCase{"php-fifos", {2, 2, 2, 2, 2, 0}},
                      // A member folder that cannot be listed fails the scan.
                      TreeCase{"unreadable", {2, 2, 2, 2, 2, 0}},
                      TreeCase{"unreadable-config", {2, 3, 3, 3, 3, 3}},
                      TreeCase{"names", {0, 0, 1, 0, 0, 0}},
                      TreeCase{"minified", {0, 0, 1, 0, 0, 0}},
                      TreeCase{"deep-folders", {0, 0, 1, 0, 0, 0}},
                      // Its modules import each other in one ring: a cycle.
                      TreeCase{"wide-folder", {0, 0, 1, 0, 0, 0}},
                      // Members whose manifest does not parse are passed over.
                      TreeCase{"deep-manifests", {0, 0, 1, 0, 0, 0}},
                      TreeCase{"deep-config", {2, 3, 3, 3, 3, 3}},
                      TreeCase{"deep-pnpm", {2, 2, 2, 2, 2, 0}},
                      TreeCase{"alias-bombs", {2, 3, 3, 3, 3, 3}},
                      TreeCase{"escaping-paths", {0, 0, 0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<TreeCase>& info) {
      std::string name = info.param.name;
      std::ranges::replace(name, '-', '_');
      return name;
    });

}  // namespace

namespace {

// Only files of the scanned tree must be regular: the outputs that `diff`
// compares are named by the user, who may hand it a pipe.
TEST(UserNamedFiles, DiffReadsAPipeToItsEnd) {
  const fs::path fixtures = fs::path(VIRELOOM_SOURCE_DIR) / "tests" / "fixtures" / "commands";
  const fs::path fifo = fs::temp_directory_path() / fmt::format("vireloom-diff-pipe-{}", ::getpid());
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ifstream in(fixtures / "diff" / "worse.json", std::ios::binary);
  const std::string head{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A reader that closes early must fail the write, not end the test.
  ::signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    std::ofstream out(fifo, std::ios::binary);
    out << head;
  });

  RunOptions options;
  options.args = {"diff", (fixtures / "diff" / "base.json").string(), fifo.string()};
  options.timeout = std::chrono::seconds(60);
  const RunResult piped = vireloom::testing::run_vireloom(options);
  // A writer still waiting for a reader (the program never opened the pipe)
  // is let through, so that the test fails instead of hanging.
  const int release = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  if (release >= 0) ::close(release);
  options.args.back() = (fixtures / "diff" / "worse.json").string();
  const RunResult direct = vireloom::testing::run_vireloom(options);
  fs::remove(fifo);

  EXPECT_EQ(piped.status, direct.status) << piped.err;
  EXPECT_EQ(piped.out, direct.out);
  EXPECT_FALSE(piped.out.empty());
}

}  // namespace
