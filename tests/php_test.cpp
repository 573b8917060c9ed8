// End-to-end tests of PHP workspaces: the real program scans Composer trees,
// finds their cycles and checks their layers, alone, nested and beside
// JavaScript.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using vireloom::testing::read_text;
using vireloom::testing::TempDir;
using vireloom::testing::RunResult;
using vireloom::testing::run_vireloom;

// Each workspace is a folder below this one, and "expected" beside them holds the scan documents
// to compare with.
const fs::path kFixtures = fs::path(VIRELOOM_FIXTURES) / "php";

std::string fixture(const std::string& name) { return (kFixtures / name).string(); }

// The log lines without the one whose duration changes from run to run.
std::vector<std::string> log_lines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  // getline yields no extra empty line for the final newline, so the result can be compared with
  // an exact list. Blank lines inside the log are kept and would fail such a comparison.
  for (std::string line; std::getline(in, line);) {
    if (line.find("Workspace scan completed in") == std::string::npos) lines.push_back(line);
  }
  return lines;
}

TEST(PhpEndToEnd, ScanPrintsTheWorkspaceDocument) {
  const RunResult result = run_vireloom({"-p", fixture("blog"), "scan", "--format", "json-pretty"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The pretty format is compared byte for byte, so key order, indentation and the final newline
  // count too.
  EXPECT_EQ(result.out, read_text(kFixtures / "expected" / "blog.json"));
  EXPECT_EQ(log_lines(result.err),
            (std::vector<std::string>{" INFO Detected languages: [Php]",
                                      " INFO Successfully scanned workspace with 1 packages"}));

  const RunResult compact = run_vireloom({"-q", "-l", "php", "-p", fixture("blog"), "scan"});
  EXPECT_EQ(compact.status, 0);
  // The default format is laid out differently from the stored file, so both sides are parsed and
  // compared as values. Naming the language with -l must give the same document as detecting it.
  EXPECT_EQ(nlohmann::json::parse(compact.out),
            nlohmann::json::parse(read_text(kFixtures / "expected" / "blog.json")));
}

TEST(PhpEndToEnd, MappingsThatLeaveTheRootAreSkippedWithAWarning) {
  const RunResult result =
      run_vireloom({"-p", fixture("overlap"), "scan", "--format", "json-pretty"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, read_text(kFixtures / "expected" / "overlap.json"));
  // The three mappings leave the root in different ways: an absolute path, a path that goes one
  // folder down and two up, and a direct step to the parent. They cost a warning each but not the
  // scan, which still ends with status 0. The list also fixes the order of the warnings.
  EXPECT_EQ(log_lines(result.err),
            (std::vector<std::string>{
                " INFO Detected languages: [Php]",
                " WARN Skipping PSR-4 directory \"/etc\" of namespace \"Absolute\": it leads outside "
                "the workspace",
                " WARN Skipping PSR-4 directory \"src/../../outside\" of namespace \"Climb\": it leads "
                "outside the workspace",
                " WARN Skipping PSR-4 directory \"../outside\" of namespace \"Escape\": it leads "
                "outside the workspace",
                " INFO Successfully scanned workspace with 1 packages"}));
}

// "Acme\\" maps to src/, and a library installed under vendor/ declares
// classes below "Acme\\Pcre\\": those have no file in src/ and are not the
// package's modules. A function keeps its prefix.
TEST(PhpEndToEnd, ClassesOfAnotherPackageSharingThePrefixAreOutside) {
  const RunResult result = run_vireloom({"-q", "-l", "php", "-p", fixture("shared-prefix"), "scan"});
  ASSERT_EQ(result.status, 0) << result.err;
  // With -q nothing is logged, so a name that is left out must not cause an error line either.
  EXPECT_EQ(result.err, "");
  const nlohmann::json document = nlohmann::json::parse(result.out);
  // The steps lead from the package to src and on to src/Command. The path checks below stop the
  // test if the tree has another shape, before its references are read from the wrong block.
  const nlohmann::json& command = document["roots"][0]["children"][0]["children"][0];
  ASSERT_EQ(command["path"], "src/Command");
  const nlohmann::json& run = command["children"][0];
  ASSERT_EQ(run["path"], "src/Command/Run.php");
  std::vector<std::string> references;
  for (const nlohmann::json& reference : run["dependencies"]) {
    references.push_back(reference["package"].get<std::string>() + "|" +
                         reference["module_path"].get<std::string>() + "|" +
                         std::to_string(reference["location"]["line"].get<int>()));
  }
  // The list is exact, so a reference to a class of the installed library would show up as an
  // extra entry. preg_quote is a function and stays, although its namespace is the one the library
  // shares.
  EXPECT_EQ(references, (std::vector<std::string>{"tool|src::Json::JsonFile|5",
                                                  "tool|src::Pcre::preg_quote|7",
                                                  "tool|src::Json::encode|8"}));
}

TEST(PhpEndToEnd, CheckCirclesFindsTheLoopBetweenTwoModules) {
  const RunResult result = run_vireloom({"-q", "-p", fixture("shop"), "check-circles"});
  EXPECT_EQ(result.status, 0);
  // Invoice.php:4 appears twice because its single use statement imports two names, Order and
  // OrderLine, and each import is its own piece of evidence.
  EXPECT_EQ(result.out,
            "# Circular Dependencies\n"
            "\n"
            "Found 1 circular dependency.\n"
            "\n"
            "- shop::src::Billing → shop::src::Orders → shop::src::Billing (within `shop`)\n"
            "  - src/Billing/Invoice.php:4\n"
            "  - src/Billing/Invoice.php:4\n"
            "  - src/Orders/Order.php:4\n");
  // A circle alone leaves the status at 0, as checked above; --ci turns it into 1. The nested
  // workspace has no circle, so the same flag gives 0 there.
  EXPECT_EQ(run_vireloom({"-q", "-p", fixture("shop"), "check-circles", "--ci"}).status, 1);
  EXPECT_EQ(run_vireloom({"-q", "-p", fixture("nested"), "check-circles", "--ci"}).status, 0);

  const RunResult json =
      run_vireloom({"-q", "-p", fixture("shop"), "check-circles", "--format", "json"});
  // The value is copied out of the parsed document, which is a temporary. A reference would dangle
  // after this statement.
  const nlohmann::json circles = nlohmann::json::parse(json.out)["circles"];
  ASSERT_EQ(circles.size(), 1u);
  // A braced list of plain strings becomes a JSON array, while the list of key and value pairs
  // below becomes an object.
  EXPECT_EQ(circles[0]["members"],
            (nlohmann::json{"shop::src::Billing", "shop::src::Orders"}));
  // The statement is reported as written in the source, with its braces, not split into one import
  // per name.
  EXPECT_EQ(circles[0]["evidence"][0]["locations"][0],
            (nlohmann::json{{"file", "src/Billing/Invoice.php"},
                            {"line", 4},
                            {"statement", "use App\\Orders\\{Order, OrderLine};"}}));
}

TEST(PhpEndToEnd, ValidateChecksLayersOfModules) {
  const RunResult result = run_vireloom({"-q", "-p", fixture("shop"), "validate"});
  EXPECT_EQ(result.status, 0);
  // An edge joins packages and a violation joins modules, so two imports from Billing to Orders
  // count as 2 violations on the single edge shop → shop. The way back, Order.php:4, breaks no
  // rule and shows up in the circle alone.
  EXPECT_EQ(result.out,
            "# Validation\n"
            "\n"
            "## Rules\n"
            "\n"
            "Found 2 rule violations across 1 disallowed edge.\n"
            "\n"
            "### Disallowed edges\n"
            "- shop → shop (2 violations)\n"
            "\n"
            "### Violations\n"
            "- shop::src::Billing::Invoice → shop::src::Orders::Order\n"
            "  - src/Billing/Invoice.php:4\n"
            "- shop::src::Billing::Invoice → shop::src::Orders::OrderLine\n"
            "  - src/Billing/Invoice.php:4\n"
            "\n"
            "## Circular dependencies\n"
            "\n"
            "Found 1 circular dependency.\n"
            "\n"
            "- shop::src::Billing → shop::src::Orders → shop::src::Billing (within `shop`)\n"
            "  - src/Billing/Invoice.php:4\n"
            "  - src/Billing/Invoice.php:4\n"
            "  - src/Orders/Order.php:4\n");
  // The workspace breaks rules and has a circle, so this status does not tell which of the two
  // caused it.
  EXPECT_EQ(run_vireloom({"-q", "-p", fixture("shop"), "validate", "--ci"}).status, 1);

  const RunResult rules = run_vireloom(
      {"-q", "-l", "php", "-p", fixture("shop"), "validate-rules", "--format", "json"});
  EXPECT_EQ(rules.status, 0);
  const nlohmann::json output = nlohmann::json::parse(rules.out);
  // validate-rules leaves out the circle that validate reports for the same workspace, yet keeps
  // the key with an empty array.
  EXPECT_EQ(output["circles"], nlohmann::json::array());
  ASSERT_EQ(output["rule_violations"].size(), 2u);
  // Index 1 is the second name of the group import, so violations follow the order of the names.
  // An import of a whole class leaves "item" empty.
  EXPECT_EQ(output["rule_violations"][1]["to"],
            (nlohmann::json{{"package", "shop"}, {"module", "src::Orders::OrderLine"}, {"item", ""}}));
}

TEST(PhpEndToEnd, PhpBesideJavaScriptScansAsTwoGroups) {
  const RunResult result = run_vireloom({"-p", fixture("mixed"), "scan"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(log_lines(result.err),
            (std::vector<std::string>{" INFO Detected languages: [JavaScript, Php]",
                                      " INFO Successfully scanned workspace with 2 packages"}));
  const nlohmann::json roots = nlohmann::json::parse(result.out)["roots"];
  ASSERT_EQ(roots.size(), 2u);
  // With two languages the roots are language groups with an empty path, and the packages sit one
  // level lower. In a workspace of PHP alone the root is the package itself, so tests that index
  // into roots differ in depth.
  for (const auto& [index, language, package] :
       {std::tuple{0, "javascript", "portal-web"}, std::tuple{1, "php", "portal"}}) {
    EXPECT_EQ(roots[index]["name"], language);
    EXPECT_EQ(roots[index]["kind"], "Workspace");
    EXPECT_EQ(roots[index]["path"], "");
    // ASSERT stops the test here, before children[0] is read from a list that may be empty.
    ASSERT_EQ(roots[index]["children"].size(), 1u);
    EXPECT_EQ(roots[index]["children"][0]["name"], package);
  }
  EXPECT_EQ(run_vireloom({"-q", "-p", fixture("mixed"), "check-circles", "--ci"}).status, 0);
}

TEST(PhpEndToEnd, EachLanguageGroupIsValidatedAgainstItsOwnEntry) {
  // The JavaScript entry allows its one import; the PHP entry has a layer and
  // no rule, so its one reference is a violation.
  const RunResult result = run_vireloom({"-q", "-p", fixture("mixed"), "validate"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "# Validation\n"
            "\n"
            "## Rules\n"
            "\n"
            "Found 1 rule violations across 1 disallowed edge.\n"
            "\n"
            "### Disallowed edges\n"
            "- portal → portal (1 violation)\n"
            "\n"
            "### Violations\n"
            "- portal::src::Api::Endpoint → portal::src::Api::Serializer\n"
            "  - src/Api/Endpoint.php:4\n"
            "\n"
            "## Circular dependencies\n"
            "\n"
            "No circular dependencies found.\n");
  // The JavaScript group has no violation, so one failing group is enough for status 1.
  EXPECT_EQ(run_vireloom({"-q", "-p", fixture("mixed"), "validate", "--ci"}).status, 1);
}

TEST(PhpEndToEnd, NestedRootsArePrefixedWithTheirPaths) {
  const RunResult result = run_vireloom({"-p", fixture("nested"), "scan"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(log_lines(result.err),
            (std::vector<std::string>{
                " INFO Detected languages: [Php]",
                " INFO Found 2 nested PHP workspaces under " + fixture("nested"),
                " INFO Successfully scanned workspace with 2 packages"}));
  const nlohmann::json roots = nlohmann::json::parse(result.out)["roots"];
  ASSERT_EQ(roots.size(), 2u);
  // This root is the package in admin/, and the second of its children is its src folder.
  const nlohmann::json& dashboard = roots[0]["children"][1]["children"][0];
  EXPECT_EQ(dashboard["path"], "admin/src/Dashboard.php");
  // The file is given from the scanned folder and so starts with admin/, while the module path is
  // relative to its package: "admin" plus "lib::Report".
  EXPECT_EQ(dashboard["dependencies"],
            nlohmann::json::parse(R"([{"package": "admin", "module_path": "lib::Report", "item": "",
              "location": {"file": "admin/src/Dashboard.php", "line": 4,
                           "statement": "use Admin\\Tools\\Report;"}}])"));
}

// Every reference of the scan document as "file:line package|module path",
// in document order.
std::vector<std::string> located_references(const nlohmann::json& block) {
  // A block's own references come before those of its children. Blocks need both keys, even when
  // the lists are empty, because operator[] on a const json cannot add a missing one.
  std::vector<std::string> out;
  for (const nlohmann::json& reference : block["dependencies"]) {
    out.push_back(reference["location"]["file"].get<std::string>() + ":" +
                  std::to_string(reference["location"]["line"].get<int>()) + " " +
                  reference["package"].get<std::string>() + "|" +
                  reference["module_path"].get<std::string>());
  }
  for (const nlohmann::json& child : block["children"]) {
    // The loop variable is a plain reference so that the strings can be moved out of the returned
    // vector, which lives until the loop ends.
    for (std::string& each : located_references(child)) out.push_back(std::move(each));
  }
  return out;
}

// Three Composer roots side by side, one of them without a "name" (so its
// package is "unknown"): a name of a sibling root that shares the file's
// top-level namespace, a name of no root at all and a mapped name without a
// file all give no reference; a file without a namespace resolves its `use`
// names through the prefixes.
TEST(PhpEndToEnd, NamesOfNoRootGiveNoReferenceInANestedScan) {
  const RunResult scan = run_vireloom({"-q", "-p", fixture("monorepo"), "scan"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  std::vector<std::string> references;
  const nlohmann::json document = nlohmann::json::parse(scan.out);
  for (const nlohmann::json& root : document["roots"]) {
    for (std::string& each : located_references(root)) references.push_back(std::move(each));
  }
  // Two references are left from three roots, and the exact list proves that the root called
  // "unknown" gives none.
  EXPECT_EQ(references, (std::vector<std::string>{"core/src/bootstrap.php:3 core|src::Mail::Mailer",
                                                  "tags/src/Tag.php:4 tags|src::Label"}));

  const RunResult architecture = run_vireloom({"-q", "-p", fixture("monorepo"), "architecture"});
  ASSERT_EQ(architecture.status, 0) << architecture.err;
  EXPECT_TRUE(vireloom::testing::contains(architecture.out,
                                          "- core (7 LOC)\n- tags (9 LOC)\n- unknown (4 LOC)\n"))
      << architecture.out;
  // An arrow would stand for a dependency between packages. Both references stay inside their
  // package, core to core and tags to tags, so none may be drawn.
  EXPECT_FALSE(vireloom::testing::contains(architecture.out, "→")) << architecture.out;

  const RunResult context = run_vireloom(
      {"-q", "-p", fixture("monorepo"), "context", "--node", "core/src/Mail/Mailer.php"});
  ASSERT_EQ(context.status, 0) << context.err;
  // This is the bootstrap reference from the list above, seen from its target.
  EXPECT_TRUE(vireloom::testing::contains(context.out,
                                          "## Incoming (1)\n\n- core::src::bootstrap (1 reference)\n"))
      << context.out;
}

// Each module of the scan document as "path", indented by depth below the
// package.
std::vector<std::string> module_paths(const nlohmann::json& block, int depth = 0) {
  // The block passed in is not listed, so its direct children have depth 0. Sub/Bar.php lies one
  // level deeper and gets two spaces in front.
  std::vector<std::string> out;
  for (const nlohmann::json& child : block["children"]) {
    out.push_back(std::string(depth * 2, ' ') + child["path"].get<std::string>());
    for (std::string& each : module_paths(child, depth + 1)) out.push_back(std::move(each));
  }
  return out;
}

// "Acme\\" mapped to the package's own folder: its files and folders are the
// package's modules, and the loop between them is found.
TEST(PhpEndToEnd, APrefixMappedToThePackagesOwnFolderGivesItsModules) {
  const RunResult scan = run_vireloom({"-q", "-p", fixture("root-mapped"), "scan"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  // A single PHP package is the root itself, so its modules are its direct children.
  const nlohmann::json package = nlohmann::json::parse(scan.out)["roots"][0];
  EXPECT_EQ(package["name"], "root");
  // The prefix maps to the package folder, so paths and module names start without a src part.
  EXPECT_EQ(module_paths(package), (std::vector<std::string>{"Foo.php", "Sub", "  Sub/Bar.php"}));
  EXPECT_EQ(located_references(package),
            (std::vector<std::string>{"Foo.php:1 root|Sub::Bar", "Sub/Bar.php:1 root|Foo"}));

  const RunResult circles =
      run_vireloom({"-q", "-p", fixture("root-mapped"), "check-circles", "--ci"});
  EXPECT_EQ(circles.status, 1);
  // The circle is told between neighbours in the tree: the reference to Sub::Bar counts for the
  // folder Sub, which stands beside Foo. The evidence still names the file, Sub/Bar.php.
  EXPECT_EQ(circles.out,
            "# Circular Dependencies\n"
            "\n"
            "Found 1 circular dependency.\n"
            "\n"
            "- root::Foo → root::Sub → root::Foo (within `root`)\n"
            "  - Foo.php:1\n"
            "  - Sub/Bar.php:1\n");
}

// A component laid out as a framework lays out each of its packages: beside
// its classes, its package folder holds tests Composer leaves out of the
// class map, a benchmark folder of the dev mappings, installed libraries and
// a package of its own. Only the classes are modules; the use of a test
// fixture, whose file is left out, names a module no file gives.
TEST(PhpEndToEnd, TheWalkOfThePackagesOwnFolderKeepsOnlyItsClasses) {
  const RunResult scan = run_vireloom({"-p", fixture("root-mapped-component"), "scan"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  // The run goes without -q so that a warning about one of the skipped folders would show up as an
  // extra line.
  EXPECT_EQ(log_lines(scan.err),
            (std::vector<std::string>{" INFO Detected languages: [Php]",
                                      " INFO Successfully scanned workspace with 1 packages"}));
  const nlohmann::json roots = nlohmann::json::parse(scan.out)["roots"];
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(module_paths(roots[0]),
            (std::vector<std::string>{"Application.php", "Command", "  Command/Command.php"}));
  EXPECT_EQ(located_references(roots[0]),
            (std::vector<std::string>{
                "Application.php:5 console|Command::Command",
                "Command/Command.php:5 console|Application",
                "Command/Command.php:6 console|Tests::Fixtures::DummyCommand"}));

  const RunResult circles =
      run_vireloom({"-q", "-p", fixture("root-mapped-component"), "check-circles", "--ci"});
  EXPECT_EQ(circles.status, 1);
  EXPECT_EQ(circles.out,
            "# Circular Dependencies\n"
            "\n"
            "Found 1 circular dependency.\n"
            "\n"
            "- console::Application → console::Command → console::Application "
            "(within `console`)\n"
            "  - Application.php:5\n"
            "  - Command/Command.php:5\n");

  // -i leaves a folder out of the package's own walk as out of any other.
  const RunResult ignored = run_vireloom(
      {"-q", "-p", fixture("root-mapped-component"), "-i", "Command", "check-circles", "--ci"});
  // With Command ignored, Application has no partner left to form a loop, so even --ci ends with
  // 0.
  EXPECT_EQ(ignored.status, 0);
  EXPECT_EQ(ignored.out, "# Circular Dependencies\n\nNo circular dependencies found.\n");
}

// A latin-1 byte in a string, which PHP accepts as it is: the file is scanned
// as any other, with U+FFFD in the byte's place.
TEST(PhpEndToEnd, AFileThatIsNotUtf8IsScanned) {
  TempDir tree;
  tree.write("composer.json", R"({"name": "acme/shop", "autoload": {"psr-4": {"Shop\\": "src/"}}})");
  tree.write("src/Catalog.php", "<?php\nnamespace Shop;\n\nclass Catalog {}\n");
  // The quote right after \xe9 ends the escape; a hex digit in its place would be read as part of
  // it. As a lone byte before an ASCII character, 0xE9 is not valid UTF-8.
  tree.write("src/Cart.php",
             "<?php\nnamespace Shop;\n\nuse Shop\\Catalog;\n\nconst LABEL = 'caf\xe9';\n");
  const RunResult scan = run_vireloom({"-q", "-p", tree.path(), "scan"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  const nlohmann::json document = nlohmann::json::parse(scan.out);
  EXPECT_EQ(located_references(document["roots"][0]),
            (std::vector<std::string>{"src/Cart.php:4 shop|src::Catalog"}));
  // Blank lines do not count: Catalog.php has 3 lines of code and Cart.php has 4, which gives 7. A
  // skipped Cart.php would leave 3.
  EXPECT_EQ(document["roots"][0]["loc"], 7);

  const RunResult context =
      run_vireloom({"-q", "-p", tree.path(), "context", "--node", "src/Catalog.php"});
  ASSERT_EQ(context.status, 0) << context.err;
  // The incoming reference shows that the file with the odd byte takes part in the graph, not just
  // in the line count.
  EXPECT_TRUE(vireloom::testing::contains(context.out,
                                          "## Incoming (1)\n\n- shop::src::Cart (1 reference)\n"))
      << context.out;
}

TEST(PhpEndToEnd, BrokenManifestsFailTheScanWithTheirMessage) {
  // The first manifest is cut off after 16 characters, hence column 16; the empty one fails at
  // column 0. The third cannot be decoded, so it fails on reading, before parsing. It is built
  // with its length, 10, because a plain literal would end at the first zero byte. The last is
  // valid JSON whose mapping is empty.
  struct Case {
    std::string manifest;
    std::string message;
  };
  // {} stands for the manifest's path.
  const std::vector<Case> cases = {
      {"{\"name\": \"x/y\", ", "Failed to parse {}: EOF while parsing a value at line 1 column 16"},
      {"", "Failed to parse {}: EOF while parsing a value at line 1 column 0"},
      {std::string("\x89PNG\r\n\x1a\n\0\0", 10),
       "Failed to read {}: stream did not contain valid UTF-8"},
      {R"({"name": "x/y", "autoload": {"psr-4": {}}})",
       "No PSR-4 autoload mappings found in composer.json"},
  };
  for (const Case& c : cases) {
    TempDir tree;
    tree.write("composer.json", c.manifest);
    std::string message = c.message;
    // The message about missing mappings has no placeholder and is compared as it stands.
    if (const std::size_t at = message.find("{}"); at != std::string::npos) {
      message.replace(at, 2, (fs::path(tree.path()) / "composer.json").string());
    }
    const RunResult scan = run_vireloom({"-p", tree.path(), "scan"});
    EXPECT_EQ(scan.status, 2);
    EXPECT_EQ(scan.out, "");
    // The language is logged even for a manifest that cannot be read, so detection does not depend
    // on its content.
    EXPECT_EQ(log_lines(scan.err),
              (std::vector<std::string>{" INFO Detected languages: [Php]",
                                        "ERROR Error scanning workspace: " + message}));
    // A command that builds on the scan must fail with it. Status 2 and empty output keep a broken
    // manifest from passing for a workspace without circles.
    const RunResult circles = run_vireloom({"-q", "-p", tree.path(), "check-circles"});
    EXPECT_EQ(circles.status, 2);
    EXPECT_EQ(circles.out, "");
  }
}

}  // namespace
