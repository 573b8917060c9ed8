// End-to-end tests of when the program loads libcurl and libgit2: only the
// commands that use them pay for loading them, and a machine where they cannot
// be loaded gets a failed command with the reason, not a crash.

#include <dlfcn.h>
#include <yaml.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "git_repository.h"
#include "http_server.h"
#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using vireloom::testing::HttpServer;
using vireloom::testing::Repository;
using vireloom::testing::RunOptions;
using vireloom::testing::RunResult;
using vireloom::testing::run_vireloom;
using Env = std::map<std::string, std::optional<std::string>>;

// Both names come from the build as macros. They serve as file names for the planted links and as
// text expected in messages and in the loader trace, so they must match what the program asks the
// loader for, letter by letter.
const std::string kCurl = VIRELOOM_CURL_SONAME;
const std::string kGit = VIRELOOM_GIT2_SONAME;

// A private folder that goes with the test.
class Folder {
 public:
  // The process id keeps test processes running side by side apart. Within one process the name
  // alone tells folders apart: a second Folder of the same name would empty the first one.
  explicit Folder(const std::string& name)
      : path_(fs::temp_directory_path() /
              ("vireloom-e2e-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~Folder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

RunResult run(const fs::path& dir, std::vector<std::string> args, Env env) {
  RunOptions options;
  options.args = {"-p", dir.string()};
  options.args.insert(options.args.end(), args.begin(), args.end());
  // emplace leaves an existing entry alone, so a test that sets NO_COLOR itself keeps its value.
  env.emplace("NO_COLOR", "1");
  options.env = std::move(env);
  return run_vireloom(options);
}

// What the dynamic loader reports of the files it opens during one run.
struct Traced {
  RunResult result;
  std::string trace;
};

Traced run_traced(const fs::path& dir, std::vector<std::string> args, Env env) {
  const Folder traces("loader-trace");
  env["LD_DEBUG"] = "files";
  env["LD_DEBUG_OUTPUT"] = (traces.path() / "trace").string();
  Traced traced{run(dir, std::move(args), std::move(env)), ""};
  for (const auto& entry : fs::directory_iterator(traces.path())) {
    std::ifstream in(entry.path());
    std::ostringstream text;
    text << in.rdbuf();
    traced.trace += text.str();
  }
  return traced;
}

// The loader writes "dynamically loaded by" for dlopen and "needed by" for a library linked at
// build time, so a link dependency does not pass here. The two spaces are part of its format.
bool loaded_on_demand(const std::string& trace, const std::string& soname) {
  return trace.find("file=" + soname + " [0];  dynamically loaded by") != std::string::npos;
}

void write_shop(Repository& repo) {
  repo.write("package.json", R"({ "name": "shop" })");
  repo.write("src/cart.ts", "import { price } from \"./pricing\";\nexport const total = () => price();\n");
  repo.write("src/pricing.ts", "import { total } from \"./cart\";\nexport const price = () => 1;\n");
  repo.git("remote add origin https://github.com/acme/shop.git");
  repo.commit("first", 1);
}

TEST(OnDemandLibraries, OnlyTheNetworkCommandsLoadCurlAndGit) {
  Repository repo;
  write_shop(repo);
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"check-circles"}, {"-q", "scan"}, {"-l", "javascript", "scan"}}) {
    const Traced traced = run_traced(repo.dir(), args, {});
    // The commands may end with different statuses; this loop is about what they load.
    EXPECT_NE(traced.result.status, -1) << args.back();
    // Without this check an empty trace would pass the two absence checks below.
    EXPECT_NE(traced.trace.find("libc.so"), std::string::npos) << "no loader trace: " << args.back();
    EXPECT_EQ(traced.trace.find("libcurl"), std::string::npos) << args.back();
    EXPECT_EQ(traced.trace.find("libgit2"), std::string::npos) << args.back();
  }

  HttpServer server({{201, "Created", ""}});
  const Traced upload = run_traced(repo.dir(), {"upload", "--server", server.url()},
                                   {{"VIRELOOM_API_TOKEN", "tok"}});
  EXPECT_EQ(upload.result.status, 0) << upload.result.err;
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(loaded_on_demand(upload.trace, kCurl)) << upload.trace;
  EXPECT_TRUE(loaded_on_demand(upload.trace, kGit)) << upload.trace;
}

TEST(OnDemandLibraries, AnUnloadableLibraryFailsTheCommandWithItsReason) {
  Repository repo;
  write_shop(repo);
  HttpServer server({{201, "Created", ""}});

  // Found first on the search path: a file that is no library, and a library
  // that is not the one asked for (libyaml, which the program links anyway).
  const Folder broken("broken-libraries");
  const fs::path not_a_library = broken.path() / "no-elf";
  std::ofstream(not_a_library) << std::string(200, '#') << "\n";
  Dl_info yaml{};
  // dladdr returns 0 on failure. On success it names the file from which this test process itself
  // loaded libyaml.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&yaml_get_version_string), &yaml), 0);
  // An absolute path is needed, because a relative link target would be looked up from the link's
  // own folder.
  const fs::path other_library = fs::canonical(yaml.dli_fname);

  // A case sets one of the two files; an empty path leaves that library to the normal search. The
  // expected line starts with a newline, so ERROR must open a line.
  struct Case {
    std::string name;
    fs::path git_file;
    fs::path curl_file;
    std::string expected_line;
  };
  // "cannot load" covers a file the loader refuses, "has no function" one that opens but lacks the
  // first symbol looked up. The refused cases stop at the colon, leaving the loader's own wording
  // open.
  const std::vector<Case> cases = {
      {"git is not a library", not_a_library, {},
       "\nERROR Failed to extract Git repository info: cannot load " + kGit + ": " +
           (broken.path() / "git" / kGit).string() + ": "},
      {"git lacks its functions", other_library, {},
       "\nERROR Failed to extract Git repository info: " + kGit +
           " has no function git_libgit2_init\n"},
      {"curl is not a library", {}, not_a_library,
       "\nERROR Failed to upload workspace: cannot load " + kCurl + ": " +
           (broken.path() / "curl" / kCurl).string() + ": "},
      {"curl lacks its functions", {}, other_library,
       "\nERROR Failed to upload workspace: " + kCurl + " has no function curl_global_init\n"},
  };
  for (const Case& c : cases) {
    const fs::path dir = broken.path() / (c.git_file.empty() ? "curl" : "git");
    // Two cases share each folder, so the link of the earlier one has to go first.
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (!c.git_file.empty()) fs::create_symlink(c.git_file, dir / kGit);
    if (!c.curl_file.empty()) fs::create_symlink(c.curl_file, dir / kCurl);
    const RunResult result =
        run(repo.dir(), {"upload", "--server", server.url()},
            {{"VIRELOOM_API_TOKEN", "tok"}, {"LD_LIBRARY_PATH", dir.string()}});
    EXPECT_EQ(result.status, 2) << c.name << "\n" << result.err;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_NE(result.err.find(c.expected_line), std::string::npos) << c.name << "\n" << result.err;
  }
  // One check covers the four uploads: none of them got as far as sending a request.
  EXPECT_TRUE(server.requests().empty());

  // The usage event is best effort: without libcurl the command's own result stands.
  const fs::path dir = broken.path() / "curl";
  // The curl folder still holds the link from the last case, libyaml under libcurl's name, so the
  // order of the cases matters here. The events point at the same server, where a sent one would
  // be counted.
  const Env analytics = {{"VIRELOOM_ANALYTICS_URL", server.url()},
                         {"VIRELOOM_ANALYTICS_CLIENT_ID", "id"},
                         {"VIRELOOM_ANALYTICS_CLIENT_SECRET", "secret"},
                         {"LD_LIBRARY_PATH", dir.string()}};
  const RunResult plain = run(repo.dir(), {"check-circles"}, {});
  const RunResult tracked = run(repo.dir(), {"check-circles"}, analytics);
  EXPECT_EQ(tracked.status, plain.status);
  EXPECT_EQ(tracked.out, plain.out);
  // The failed load must not even be mentioned to the user.
  EXPECT_EQ(tracked.err.find("curl"), std::string::npos) << tracked.err;
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
