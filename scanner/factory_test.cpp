/*
 * Checks language detection, the assembly of scan results and the block-rewriting helpers against
 * small directory trees made on disk. A typical test fills a TempTree, gives a FakeTable one
 * lambda per language it needs, runs ScannerFactory, and compares the returned blocks with the
 * calls the fakes recorded and the lines CapturedLog collected. The log hook is installed through
 * free functions, so a CapturedLog has to be in scope before the call whose lines it should see.
 * The later tests drop the fakes and run the program's own scanner table, first over temporary
 * trees and then over the fixture trees of the repository.
 */
#include "scanner/factory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "scanner/performance/directory_index.h"
#include "scanner/testing/unprivileged.h"

namespace vireloom::scanner {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Test support: temporary trees, captured log lines, scanners that answer what
// a test tells them.

class TempTree {
 public:
  // The process id keeps test processes that run side by side apart, and the counter keeps several
  // trees of one process apart. A leftover directory from an earlier process with the same id is
  // removed first, so a tree starts out empty. These calls throw when they fail, which fails the
  // test before it can check a half-made tree.
  TempTree() {
    static int counter = 0;
    root_ = fs::temp_directory_path() /
            ("vireloom-factory-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ~TempTree() {
    std::error_code ec;
    // The overload with an error code is used because an exception leaving a destructor would end
    // the whole test program.
    fs::remove_all(root_, ec);
  }
  // A copy would delete the directory from under the original when it went out of scope. Declaring
  // this also keeps the class from being moved.
  TempTree(const TempTree&) = delete;

  const fs::path& root() const { return root_; }
  fs::path operator/(std::string_view relative) const { return root_ / relative; }

  // "a/b/" makes a directory, anything else a file.
  void add(std::string_view relative, std::string_view contents = "") const {
    if (relative.ends_with('/')) {
      fs::create_directories(root_ / relative);
      return;
    }
    // An output stream does not create directories, so the parents come first:
    // "app/src/main/java/A.java" makes four directories and then the file.
    fs::create_directories((root_ / relative).parent_path());
    // Binary mode writes the bytes as given. The stream is a temporary, closed at the end of the
    // statement, so the contents are on disk before a scan can read them.
    std::ofstream(root_ / relative, std::ios::binary) << contents;
  }
  void add_all(const std::vector<std::string>& files) const {
    for (const std::string& file : files) add(file);
  }

 private:
  fs::path root_;
};

// The defaulted equality compares level and text, which lets whole vectors of lines be compared
// with EXPECT_EQ. The stream operator below is what GoogleTest prints when such a comparison
// fails.
struct LogLine {
  log::Level level;
  std::string text;
  bool operator==(const LogLine&) const = default;
};

std::ostream& operator<<(std::ostream& out, const LogLine& line) {
  // The names are looked up by the level's numeric value, so their order has to follow the
  // declaration of log::Level.
  static constexpr const char* kNames[] = {"ERROR", "WARN", "INFO", "DEBUG"};
  return out << kNames[static_cast<int>(line.level)] << " " << line.text;
}

// Collects log lines for as long as it lives. The installed callback holds a pointer to this
// object, so it must stay where it is; the mutex member already rules out copying and moving.
class CapturedLog {
 public:
  CapturedLog() {
    log::install([this](log::Level level, std::string_view text) {
      // The lock lets lines logged from different threads be collected. The text arrives as a
      // view, so it is copied into a string of its own before it is kept.
      std::lock_guard lock(mutex_);
      lines_.push_back({level, std::string(text)});
    });
  }
  // The callback is taken out in the destructor body, which runs before the members are destroyed,
  // so a later log line cannot reach a dead vector.
  ~CapturedLog() { log::uninstall(); }

  // Answers a copy made under the lock. The two filters below iterate over that copy and take no
  // lock themselves; locking again would deadlock, since std::mutex is not recursive.
  std::vector<LogLine> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<LogLine> at(log::Level level) const {
    std::vector<LogLine> out;
    for (const LogLine& line : lines()) {
      if (line.level == level) out.push_back(line);
    }
    return out;
  }
  std::vector<LogLine> without_timing() const {
    std::vector<LogLine> out;
    for (const LogLine& line : lines()) {
      // Durations differ from run to run, so these lines are dropped where a test compares the
      // full sequence of messages exactly.
      if (!line.text.starts_with("Workspace scan completed in ")) out.push_back(line);
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

// One recorded call. The flag is the configuration's nested_scan: false when the factory scans the
// given directory itself, true when it scans a root that it found below it.
struct ScanCall {
  fs::path root;
  bool nested;
  bool operator==(const ScanCall&) const = default;
};

class FakeScanner final : public Scanner {
 public:
  using ScanFn = std::function<ScanResult<Workspace>(const fs::path&, const ScanConfig&)>;

  explicit FakeScanner(ScanFn scan = {}) : scan_(std::move(scan)) {}

  ScanResult<Workspace> scan_workspace(const fs::path& root,
                                       const ScanConfig& config) const override {
    // Recorded before the answer is worked out, so a call that ends in an error is counted as
    // well.
    calls.push_back({root, config.nested_scan});
    // Calling an empty std::function would throw. Answering an error instead makes a language that
    // the test did not set up appear as an ordinary failed scan with a recognisable message.
    if (!scan_) return std::unexpected(ScanError{"fake scanner has no answer"});
    return scan_(root, config);
  }
  bool is_workspace_root(const fs::path& path) const override {
    // Paths are compared as spelled, so a test has to insert the path the way the factory builds
    // it, such as tree / "apps" / "shop".
    return workspace_roots.contains(path);
  }

  // Mutable because the Scanner contract makes scan_workspace const, while the fake still has to
  // note who called it.
  mutable std::vector<ScanCall> calls;
  std::set<fs::path> workspace_roots;

 private:
  ScanFn scan_;
};

// Owns one fake per language. Assigning a new FakeScanner to an entry also replaces its recorded
// calls and its workspace_roots, so a test has to insert workspace roots after the assignment and
// not before.
struct FakeTable {
  std::array<FakeScanner, kAllLanguages.size()> scanners;
  FakeScanner& operator[](Language language) {
    return scanners[static_cast<std::size_t>(language)];
  }
  // The table holds pointers into this object, so the FakeTable must outlive the scan that uses
  // it. Both the table and operator[] use the language's numeric value as index, which is what
  // ScannerTable asks for.
  ScannerTable table() const {
    ScannerTable table{};
    for (std::size_t i = 0; i < scanners.size(); ++i) table[i] = &scanners[i];
    return table;
  }
};

// The language is JavaScript even when the block is returned by the fake of another language, so
// tests may rely on the language of a group made by the factory but not on that of these blocks.
// An empty path stands for the scanned root itself, and a missing loc stays null.
BuildingBlock package(std::string name, std::string path = "",
                      std::optional<std::uint64_t> loc = std::nullopt) {
  BuildingBlock block = BuildingBlock::with_path(std::move(name), std::move(path),
                                                 BuildingBlockKind::Package, Language::JavaScript);
  block.loc = loc;
  return block;
}

BuildingBlock module(std::string name, std::string path,
                     std::vector<DependencyReference> dependencies = {}) {
  BuildingBlock block = BuildingBlock::with_path(std::move(name), std::move(path),
                                                 BuildingBlockKind::Module, Language::JavaScript);
  block.dependencies = std::move(dependencies);
  return block;
}

// Only the package and the file matter to the tests; the line number and the source text are fixed
// fillers.
DependencyReference located(std::string package, std::string file) {
  return DependencyReference::with_location(
      DependencyReference::make(std::move(package), std::nullopt, "x"),
      SourceLocation{std::move(file), 1, "import x"});
}

// Flattens the trees depth first, a parent before its children, into "name@path". A package at the
// scanned root therefore shows as "core@", with nothing behind the sign.
std::vector<std::string> block_paths(const std::vector<BuildingBlock>& blocks) {
  std::vector<std::string> paths;
  // The lambda has to call itself, which needs a named std::function captured by reference.
  std::function<void(const BuildingBlock&)> visit = [&](const BuildingBlock& block) {
    paths.push_back(block.name + "@" + block.path);
    for (const BuildingBlock& child : block.children) visit(child);
  };
  for (const BuildingBlock& block : blocks) visit(block);
  return paths;
}

std::string shown(const fs::path& path) { return path.string(); }

// "Workspace scan completed in <digits>.<two digits><unit> total".
bool is_timing_line(std::string_view line) {
  constexpr std::string_view kHead = "Workspace scan completed in ";
  constexpr std::string_view kTail = " total";
  if (!line.starts_with(kHead) || !line.ends_with(kTail)) return false;
  // For "Workspace scan completed in 12.35ms total" the value is "12.35ms". The first character
  // that is no digit is the point at index 2, the rest is "35ms", and its first character that is
  // no digit is again at index 2, which leaves the unit "ms".
  std::string_view value = line.substr(kHead.size(), line.size() - kHead.size() - kTail.size());
  std::size_t digits = value.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos || value[digits] != '.') return false;
  std::string_view rest = value.substr(digits + 1);
  // The size test leaves room for two decimals and at least one letter of a unit. The second test
  // wants exactly two decimals, so "1.5s" and "1.500s" are both refused.
  if (rest.size() < 3 || rest.find_first_not_of("0123456789") != 2) return false;
  std::string_view unit = rest.substr(2);
  return unit == "s" || unit == "ms" || unit == "\u00b5s" || unit == "ns";
}

// Nothing ignored, test code included, not a nested scan. The values are positional, so a change
// in the member order of ScanConfig has to be repeated here. No directory index is brought along,
// so each scan that starts from this configuration makes its own listings.
ScanConfig default_config() { return ScanConfig{std::nullopt, std::nullopt, true, false}; }

// ---------------------------------------------------------------------------
// Errors.

TEST(ScannerFactoryError, MessagesAndDebugForms) {
  ScannerFactoryError unsupported = ScannerFactoryError::unsupported_workspace("/tmp/x");
  EXPECT_EQ(unsupported.message(), "No supported language detected in workspace: /tmp/x");
  EXPECT_EQ(unsupported.debug(), "UnsupportedWorkspace(\"/tmp/x\")");
  EXPECT_EQ(unsupported.to_scan_error().message, unsupported.message());

  ScannerFactoryError io =
      ScannerFactoryError::io_error(std::make_error_code(std::errc::permission_denied));
  // The text joins the system's message with the error number, 13 being "permission denied" on
  // Linux and macOS. The cause keeps the error code itself, so a caller can compare it without
  // parsing the message.
  EXPECT_EQ(io.message(), "I/O error during detection: Permission denied (os error 13)");
  EXPECT_EQ(io.cause, std::make_error_code(std::errc::permission_denied));
  EXPECT_TRUE(io.debug().starts_with("IoError("));
}

// ---------------------------------------------------------------------------
// Detection.

struct DetectionCase {
  std::string title;
  std::vector<std::string> files;
  // Expected from the directory's own test, in Language order. Some markers count from one or two
  // levels further down, so this list is not limited to files directly in the directory.
  std::vector<Language> root_languages;
  // Expected from the full detection: the root's languages first, then those that only the walk
  // below finds, in the order it first meets them. Languages already listed are not repeated.
  std::vector<Language> available;
};

class DetectionTest : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(DetectionTest, RootAndAvailableLanguages) {
  const DetectionCase& c = GetParam();
  TempTree tree;
  tree.add_all(c.files);
  auto root = ScannerFactory::detect_root_languages(tree.root());
  // An assertion and not an expectation, since the next line dereferences the result and that
  // needs a value.
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(*root, c.root_languages);
  auto available = ScannerFactory::detect_available_languages(tree.root());
  ASSERT_TRUE(available.has_value());
  EXPECT_EQ(*available, c.available);
}

using L = Language;
// For the tree with Cargo.toml, web/package.json, api/go.mod and zz/Cargo.toml, the root itself
// gives Rust and Go, because a go.mod one level down counts for the parent. The walk then visits
// api, web and zz; only JavaScript is new, so it comes last even though it sits elsewhere in
// Language order. A pubspec.yaml counts for the root down to two levels; at three, only the walk
// finds it. The titles become test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Trees, DetectionTest,
    ::testing::Values(
        DetectionCase{"Empty", {"README.md"}, {}, {}},
        DetectionCase{"CargoLockOnly", {"Cargo.lock"}, {L::Rust}, {L::Rust}},
        DetectionCase{"YarnLockOnly", {"yarn.lock"}, {L::JavaScript}, {L::JavaScript}},
        DetectionCase{"ComposerLockOnly", {"composer.lock"}, {L::Php}, {L::Php}},
        DetectionCase{"LanguageOrderNotListingOrder",
                      {"package.json", "Cargo.toml"}, {L::Rust, L::JavaScript},
                      {L::Rust, L::JavaScript}},
        DetectionCase{"PomAlone", {"pom.xml"}, {}, {}},
        DetectionCase{"SourcesWithoutBuildMarker", {"src/main/java/A.java"}, {}, {}},
        DetectionCase{"GradlewWithJavaInSubproject",
                      {"gradlew", "app/src/main/java/A.java"}, {L::Java}, {L::Java}},
        DetectionCase{"GradleWithBothJvmLanguages",
                      {"build.gradle.kts", "src/main/kotlin/A.kt", "lib/src/main/java/B.java"},
                      {L::Kotlin, L::Java}, {L::Kotlin, L::Java}},
        DetectionCase{"PythonManifest", {"setup.cfg"}, {L::Python}, {L::Python}},
        DetectionCase{"RequirementsWithPythonBelow",
                      {"requirements.txt", "tools/gen/run.py"}, {L::Python}, {L::Python}},
        DetectionCase{"PipfileWithAStubBeside", {"Pipfile", "api.pyi"}, {L::Python}, {L::Python}},
        DetectionCase{"RequirementsOfAGoModuleAreNoPython",
                      {"go.mod", "requirements.txt", "docs/Pipfile", "venv/lib/site.py"},
                      {L::Go}, {L::Go}},
        DetectionCase{"PythonPackageInHiddenSubdirectory",
                      {".venv/__init__.py"}, {L::Python}, {L::Python}},
        DetectionCase{"GoModuleInSubdirectory", {"svc/go.mod"}, {L::Go}, {L::Go}},
        DetectionCase{"SolutionExtensionIsCaseSensitive", {"App.SLN"}, {}, {}},
        DetectionCase{"HiddenSolutionNameHasNoExtension", {".sln"}, {}, {}},
        DetectionCase{"Solution", {"App.slnx"}, {L::CSharp}, {L::CSharp}},
        DetectionCase{"ProjectInSubdirectory", {"src/App.csproj"}, {L::CSharp}, {L::CSharp}},
        DetectionCase{"SolutionInSubdirectoryIsNested",
                      {"src/App.sln"}, {}, {L::CSharp}},
        DetectionCase{"DartTwoLevelsDown", {"a/b/pubspec.yaml"}, {L::Dart}, {L::Dart}},
        DetectionCase{"DartThreeLevelsDownOnlyNested", {"a/b/c/pubspec.yaml"}, {}, {L::Dart}},
        DetectionCase{"NestedAfterRootInFirstMetOrder",
                      {"Cargo.toml", "web/package.json", "api/go.mod", "zz/Cargo.toml"},
                      {L::Rust, L::Go}, {L::Rust, L::Go, L::JavaScript}},
        DetectionCase{"NoDescentBelowADetectedDirectory",
                      {"web/package.json", "web/api/Cargo.toml"}, {}, {L::JavaScript}},
        DetectionCase{"UpperCaseNamesFirst",
                      {"a/Cargo.toml", "B/package.json"}, {}, {L::JavaScript, L::Rust}},
        DetectionCase{"ExcludedDirectoriesAreNotWalked",
                      {"node_modules/x/package.json", ".git/hooks/Cargo.toml",
                       "dist/composer.json", "target/debug/Cargo.toml", "a/build/package.json"},
                      {}, {}},
        DetectionCase{"MarkersInsideExcludedDirectoriesCountForTheParentOnly",
                      {"node_modules/go.mod", "build/App.csproj", ".cache/x/pubspec.yaml",
                       "gradlew", "target/src/main/java/A.java", "dist/__init__.py",
                       "vendor/Cargo.toml"},
                      {L::Python, L::Java, L::Go, L::CSharp, L::Dart},
                      {L::Python, L::Java, L::Go, L::CSharp, L::Dart}},
        DetectionCase{"LanguagesAreListedOnce",
                      {"a/package.json", "b/package.json", "c/Cargo.toml"}, {},
                      {L::JavaScript, L::Rust}}),
    [](const ::testing::TestParamInfo<DetectionCase>& info) { return info.param.title; });

// A lock file is enough to detect a language but not to scan the directory. Many assembly tests
// build on this gap: a lone yarn.lock at the root makes the factory detect JavaScript and then
// search below for package.json files. The pom.xml case shows that a Java build marker alone,
// without sources, is not scannable either.
TEST(Detection, ScannableRootNeedsTheManifestNotALockFile) {
  struct Case {
    std::string file;
    Language language;
    bool scannable;
  };
  const std::vector<Case> cases = {
      {"Cargo.lock", L::Rust, false},        {"Cargo.toml", L::Rust, true},
      {"yarn.lock", L::JavaScript, false},   {"package-lock.json", L::JavaScript, false},
      {"pnpm-lock.yaml", L::JavaScript, false}, {"package.json", L::JavaScript, true},
      {"composer.lock", L::Php, false},      {"composer.json", L::Php, true},
      {"setup.cfg", L::Python, true},        {"go.work", L::Go, true},
      {"x.csproj", L::CSharp, true},         {"pubspec.yaml", L::Dart, true},
      {"pom.xml", L::Java, false},
  };
  for (const Case& c : cases) {
    // A new tree for each case, so that the marker of one case cannot make the next one pass.
    TempTree tree;
    tree.add(c.file);
    auto scannable = ScannerFactory::has_scannable_root(tree.root(), c.language);
    ASSERT_TRUE(scannable.has_value());
    EXPECT_EQ(*scannable, c.scannable) << c.file;
  }
}

// The whole sequence is compared, so an extra line fails the test just as a missing one does. No
// line mentions node_modules, because the walk does not enter it, and the summary is the one
// message at Info level.
TEST(Detection, LogsEveryTestedDirectoryAndTheResult) {
  TempTree tree;
  tree.add_all({"Cargo.toml", "node_modules/p/package.json", "web/package.json"});
  CapturedLog log;
  auto languages = ScannerFactory::detect_available_languages(tree.root());
  ASSERT_TRUE(languages.has_value());
  const std::vector<LogLine> expected = {
      {log::Level::Debug, "Detecting languages in workspace: " + shown(tree.root())},
      {log::Level::Debug, "Rust language detected"},
      {log::Level::Debug, "Detecting languages in workspace: " + shown(tree / "web")},
      {log::Level::Debug, "JavaScript/TypeScript language detected"},
      {log::Level::Info, "Detected languages: [Rust, JavaScript]"},
  };
  EXPECT_EQ(log.lines(), expected);
}

TEST(Detection, NothingFoundLogsAtDebugOnly) {
  TempTree tree;
  tree.add("docs/readme.md");
  CapturedLog log;
  auto languages = ScannerFactory::detect_available_languages(tree.root());
  ASSERT_TRUE(languages.has_value());
  EXPECT_TRUE(languages->empty());
  EXPECT_TRUE(log.at(log::Level::Info).empty());
  // Calling back() on an empty vector is undefined, so this has to stop the test first.
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines().back(), (LogLine{log::Level::Debug, "No supported languages detected"}));
}

TEST(Detection, LinkBackToAnAncestorDoesNotLoop) {
  TempTree tree;
  tree.add_all({"a/b/", "c/d/package.json"});
  // "up" points at the root and "self" at a directory that is already being walked. Sorted names
  // put a/b/up before c, so a walk that followed the link even once would report a/b/up/c/d; the
  // expected single root c/d shows that it did not.
  fs::create_directory_symlink(tree.root(), tree / "a" / "b" / "up");
  fs::create_directory_symlink(tree / "a", tree / "a" / "b" / "self");
  auto languages = ScannerFactory::detect_available_languages(tree.root());
  ASSERT_TRUE(languages.has_value());
  EXPECT_EQ(*languages, std::vector<Language>{L::JavaScript});

  std::vector<fs::path> roots;
  ScannerFactory::walk_for_workspace_roots(tree.root(), tree.root(), L::JavaScript, std::nullopt,
                                           roots);
  EXPECT_EQ(roots, std::vector<fs::path>{tree / "c" / "d"});
}

TEST(Detection, LinksLeadingOutOfTheRootAreNotFollowedButLinksInsideAre) {
  TempTree outside;
  // Each directory outside would add a language if its link were followed: lib gives JavaScript,
  // go gives Go, and pkg gives Python through its __init__.py. The file link inner/go.mod also
  // leads out and must not count for Go, which leaves Rust from the root and Php from inner.
  outside.add_all({"lib/package.json", "go/go.mod", "py/pkg/__init__.py"});
  TempTree tree;
  tree.add_all({"Cargo.toml", "inner/composer.json"});
  fs::create_directory_symlink(outside / "lib", tree / "linked");
  fs::create_directory_symlink(outside / "go", tree / "gomod");
  fs::create_directory_symlink(outside / "py" / "pkg", tree / "pkg");
  fs::create_symlink(outside / "go" / "go.mod", tree / "inner" / "go.mod");
  fs::create_directory_symlink(tree / "inner", tree / "alias");
  CapturedLog log;
  auto languages = ScannerFactory::detect_available_languages(tree.root());
  ASSERT_TRUE(languages.has_value());
  EXPECT_EQ(*languages, (std::vector<Language>{L::Rust, L::Php}));

  // The nested-root search reports each link that leads out and keeps the
  // one that stays inside.
  std::vector<fs::path> roots;
  ScannerFactory::walk_for_workspace_roots(tree.root(), tree.root(), L::Php, std::nullopt, roots);
  // "alias" and "inner" are the same directory, and both are reported under the path they were
  // reached by. The walk refuses links that lead out or back to an ancestor, but it does not merge
  // two siblings that share a target.
  EXPECT_EQ(roots, (std::vector<fs::path>{tree / "alias", tree / "inner"}));
  std::vector<fs::path> js_roots;
  ScannerFactory::walk_for_workspace_roots(tree.root(), tree.root(), L::JavaScript, std::nullopt,
                                           js_roots);
  EXPECT_TRUE(js_roots.empty());
  const std::string warning = fmt::format(
      "Skipping \"{}\": the link leads outside the scanned root", (tree / "linked").string());
  // One warning comes from each of the two nested-root searches. The detection that ran before
  // them under the same captured log adds none.
  EXPECT_EQ(std::ranges::count(log.lines(), LogLine{log::Level::Warn, warning}), 2);
}

TEST(Detection, BrokenLinkBesideAJvmBuildMarkerIsNoError) {
  TempTree tree;
  tree.add_all({"gradlew", "app/src/main/kotlin/A.kt"});
  // A link whose target is absent cannot be listed. The JVM tests look into subdirectories for
  // sources, so they meet it and must treat it as no directory instead of answering an error.
  fs::create_directory_symlink(tree / "missing", tree / "dangling");
  auto java = ScannerFactory::has_java_indicators(tree.root());
  ASSERT_TRUE(java.has_value()) << java.error().message();
  EXPECT_FALSE(*java);
  auto kotlin = ScannerFactory::has_kotlin_indicators(tree.root());
  ASSERT_TRUE(kotlin.has_value());
  EXPECT_TRUE(*kotlin);
}

// Kotlin files in "src/main/java" (where Android Studio puts them) make a
// Kotlin folder; without a Java file beside them they make no Java folder.
TEST(Detection, KotlinFilesInTheJavaSourceFolder) {
  struct Case {
    std::vector<std::string> files;
    bool kotlin;
    bool java;
  };
  // The last two values are the expected Kotlin and Java answers. A build marker is needed for
  // either one, as the case without it shows. With a marker, the folder src/main/java by itself
  // speaks for Java, even when it holds just a README; it stops doing so when it holds Kotlin
  // files and no Java file.
  const Case cases[] = {
      {{"build.gradle.kts", "src/main/java/com/acme/Main.kt"}, true, false},
      {{"gradlew", "app/src/main/java/com/acme/Main.kt"}, true, false},
      {{"gradlew", "app/src/main/java/com/acme/Main.kt", "app/src/main/java/com/acme/Util.java"},
       true, true},
      {{"pom.xml", "src/main/java/com/acme/Main.java"}, false, true},
      {{"pom.xml", "src/main/java/README.md"}, false, true},
      {{"src/main/java/com/acme/Main.kt"}, false, false},
      {{"gradlew", "app/src/main/kotlin/A.kt", "lib/src/main/java/B.kt"}, true, false},
  };
  for (const Case& c : cases) {
    TempTree tree;
    tree.add_all(c.files);
    // The joined file names identify the failing case, since the cases carry no title.
    std::string label;
    for (const std::string& file : c.files) label += file + " ";
    auto kotlin = ScannerFactory::has_kotlin_indicators(tree.root());
    ASSERT_TRUE(kotlin.has_value()) << label;
    EXPECT_EQ(*kotlin, c.kotlin) << label;
    auto java = ScannerFactory::has_java_indicators(tree.root());
    ASSERT_TRUE(java.has_value()) << label;
    EXPECT_EQ(*java, c.java) << label;
  }
}

// The owner keeps full rights on svc so that the temporary tree can still be deleted afterwards.
// The superuser may read a directory whatever its permission bits say, which is why the check goes
// through run_unprivileged.
TEST(Detection, UnreadableJvmDirectoryFailsTheDetection) {
  TempTree tree;
  tree.add("svc/build.gradle");
  // Others may pass through svc (so its marker is seen) but not list it.
  fs::permissions(tree / "svc", fs::perms::owner_all | fs::perms::others_exec);
  // Answers an empty string when everything held and otherwise the first thing that did not, so
  // that the comparison at the end prints the reason.
  const auto check = [&]() -> std::string {
    auto languages = ScannerFactory::detect_available_languages(tree.root());
    if (languages) return "detection succeeded";
    if (languages.error().kind != ScannerFactoryError::Kind::IoError) return "not an IoError";
    if (languages.error().message() != "I/O error during detection: Permission denied (os error 13)") {
      return languages.error().message();
    }
    return "";
  };
  EXPECT_EQ(testing::run_unprivileged(check), "");
}

TEST(Detection, UnreadableScannedRootFailsItsScannableTestWithTheBareError) {
  // A Java build marker without sources beside it makes the scannable test
  // list the directory; when it cannot, the scan answers the I/O error itself
  // (not wrapped as a detection error) and is not timed.
  TempTree tree;
  tree.add("build.gradle");
  fs::permissions(tree.root(), fs::perms::owner_all | fs::perms::others_exec);
  const auto check = [&]() -> std::string {
    FakeTable fakes;
    CapturedLog log;
    auto workspace = ScannerFactory::scan_workspace_with_language(tree.root(), L::Java,
                                                                  default_config(), fakes.table());
    if (workspace) return "scan succeeded";
    if (workspace.error().message != "Permission denied (os error 13)") {
      return workspace.error().message;
    }
    // Shows that the error came from the test of the directory and not from a scanner that had
    // been started.
    if (!fakes[L::Java].calls.empty()) return "the scanner was called";
    if (!log.lines().empty()) return "logged: " + log.lines().front().text;
    return "";
  };
  EXPECT_EQ(testing::run_unprivileged(check), "");
}

// The same unreadable directory that makes detection fail is passed over here.
// walk_for_workspace_roots returns nothing and so cannot report the error; svc is not added to the
// roots, and a search that ends without roots answers the unsupported-workspace message for the
// scanned directory.
TEST(Detection, UnreadableDirectoryOnTheNestedWalkCountsAsNotScannable) {
  TempTree tree;
  tree.add("svc/build.gradle");
  fs::permissions(tree / "svc", fs::perms::owner_all | fs::perms::others_exec);
  const auto check = [&]() -> std::string {
    FakeTable fakes;
    auto workspace = ScannerFactory::scan_workspace_with_language(tree.root(), L::Java,
                                                                  default_config(), fakes.table());
    if (workspace) return "scan succeeded";
    const std::string expected =
        "No supported language detected in workspace: " + shown(tree.root());
    if (workspace.error().message != expected) return workspace.error().message;
    return "";
  };
  EXPECT_EQ(testing::run_unprivileged(check), "");
}

// ---------------------------------------------------------------------------
// Assembly.

TEST(Assembly, MixedLanguagesBecomeOneGroupPerLanguage) {
  // Cargo.toml makes the root itself scannable for Rust. JavaScript has no manifest there, so its
  // root is found below, in web. This gives one direct and one nested scan within a single call.
  TempTree tree;
  tree.add_all({"Cargo.toml", "web/package.json"});
  FakeTable fakes;
  fakes[L::Rust] = FakeScanner([](const fs::path&, const ScanConfig&) -> ScanResult<Workspace> {
    return Workspace{{package("core", "")}};
  });
  fakes[L::JavaScript] =
      FakeScanner([](const fs::path&, const ScanConfig&) -> ScanResult<Workspace> {
        BuildingBlock pkg = package("web", "", 3);
        pkg.children.push_back(module("index", "src/index.ts"));
        return Workspace{{pkg}};
      });
  CapturedLog log;
  auto workspace = ScannerFactory::scan_workspace(tree.root(), default_config(), fakes.table());
  ASSERT_TRUE(workspace.has_value()) << workspace.error().message;

  ASSERT_EQ(workspace->roots.size(), 2u);
  const BuildingBlock& rust = workspace->roots[0];
  const BuildingBlock& javascript = workspace->roots[1];
  EXPECT_EQ(rust.name, "rust");
  EXPECT_EQ(javascript.name, "javascript");
  // A language group is a plain container: no path, no references and no line count, although the
  // web package inside brings loc 3. A multi-package nested root differs in this, since its
  // wrapper does add up the counts of its packages.
  for (const BuildingBlock* group : {&rust, &javascript}) {
    EXPECT_EQ(group->kind, BuildingBlockKind::Workspace);
    EXPECT_EQ(group->path, "");
    EXPECT_EQ(group->loc, std::nullopt);
    EXPECT_TRUE(group->dependencies.empty());
  }
  EXPECT_EQ(rust.language, L::Rust);
  EXPECT_EQ(javascript.language, L::JavaScript);
  // A directly scanned root gets no prefix, so the empty path stays. In the nested root the prefix
  // is "web": "" becomes "web" and "src/index.ts" becomes "web/src/index.ts".
  EXPECT_EQ(block_paths(rust.children), std::vector<std::string>{"core@"});
  EXPECT_EQ(block_paths(javascript.children),
            (std::vector<std::string>{"web@web", "index@web/src/index.ts"}));
  EXPECT_TRUE(workspace->groups().has_value());

  EXPECT_EQ(fakes[L::Rust].calls, (std::vector<ScanCall>{{tree.root(), false}}));
  EXPECT_EQ(fakes[L::JavaScript].calls, (std::vector<ScanCall>{{tree / "web", true}}));

  const std::vector<LogLine> info = log.at(log::Level::Info);
  // Detection, Rust timing, nested roots found, JavaScript timing. Each language is timed on its
  // own, and the "Found" line appears only for a language whose roots were searched for below.
  ASSERT_EQ(info.size(), 4u);
  EXPECT_EQ(info[0].text, "Detected languages: [Rust, JavaScript]");
  EXPECT_TRUE(info[1].text.starts_with("Workspace scan completed in "));
  EXPECT_EQ(info[2].text, "Found 1 nested JavaScript workspaces under " + shown(tree.root()));
  EXPECT_TRUE(info[3].text.starts_with("Workspace scan completed in "));
}

TEST(Assembly, FailingLanguageIsSkippedWithAWarning) {
  TempTree tree;
  tree.add_all({"Cargo.toml", "web/package.json"});
  FakeTable fakes;
  fakes[L::Rust] = FakeScanner([](const fs::path&, const ScanConfig&) -> ScanResult<Workspace> {
    return std::unexpected(ScanError{"Invalid Cargo.toml: no [workspace] or [package] section found"});
  });
  fakes[L::JavaScript] =
      FakeScanner([](const fs::path&, const ScanConfig&) -> ScanResult<Workspace> {
        return Workspace{{package("web", "")}};
      });
  CapturedLog log;
  auto workspace = ScannerFactory::scan_workspace(tree.root(), default_config(), fakes.table());
  ASSERT_TRUE(workspace.has_value());
  // One language is left after the failure, so its blocks are the roots themselves. Groups are
  // made only when several languages scanned successfully, not when several were detected.
  EXPECT_EQ(block_paths(workspace->roots), std::vector<std::string>{"web@web"});
  EXPECT_EQ(log.at(log::Level::Warn),
            (std::vector<LogLine>{{log::Level::Warn,
                                   "Skipping Rust in mixed-language scan of " + shown(tree.root()) +
                                       ": Invalid Cargo.toml: no [workspace] or [package] "
                                       "section found"}}));
}

TEST(Assembly, EveryLanguageFailingAnswersTheFirstFailure) {
  TempTree tree;
  tree.add_all({"Cargo.toml", "package.json"});
  FakeTable fakes;
  fakes[L::Rust] = FakeScanner([](const fs::path&, const ScanConfig&) -> ScanResult<Workspace> {
    return std::unexpected(ScanError{"rust failed"});
  });
  fakes[L::JavaScript] =
      FakeScanner([](const fs::path&, const ScanConfig&) -> ScanResult<Workspace> {
        return std::unexpected(ScanError{"javascript failed"});
      });
  CapturedLog log;
  auto workspace = ScannerFactory::scan_workspace(tree.root(), default_config(), fakes.table());
  ASSERT_FALSE(workspace.has_value());
  // Languages are scanned in the detected order, Rust before JavaScript, so the first error is
  // Rust's. Both failures are still logged as warnings, so the second one is not lost.
  EXPECT_EQ(workspace.error().message, "rust failed");
  EXPECT_EQ(log.at(log::Level::Warn).size(), 2u);
}

TEST(Assembly, SingleLanguageFailureIsAnsweredUnchanged) {
  TempTree tree;
  tree.add("package.json");
  FakeTable fakes;
  fakes[L::JavaScript] =
      FakeScanner([](const fs::path&, const ScanConfig&) -> ScanResult<Workspace> {
        return std::unexpected(ScanError{"package.json is not valid JSON"});
      });
  CapturedLog log;
  auto workspace = ScannerFactory::scan_workspace(tree.root(), default_config(), fakes.table());
  ASSERT_FALSE(workspace.has_value());
  EXPECT_EQ(workspace.error().message, "package.json is not valid JSON");
  // With a single detected language the error goes straight back to the caller. The warning
  // belongs to mixed scans, where an error would otherwise vanish behind the languages that
  // worked.
  EXPECT_TRUE(log.at(log::Level::Warn).empty());
}

TEST(Assembly, NoLanguageIsUnsupported) {
  TempTree tree;
  tree.add("notes.txt");
  FakeTable fakes;
  // None of the fakes has an answer, so if one had been called its own message would come back in
  // place of this one.
  auto workspace = ScannerFactory::scan_workspace(tree.root(), default_config(), fakes.table());
  ASSERT_FALSE(workspace.has_value());
  EXPECT_EQ(workspace.error().message,
            "No supported language detected in workspace: " + shown(tree.root()));
}

TEST(Assembly, NestedRootsAreScannedInOrderWithPrefixedPaths) {
  TempTree tree;
  // yarn.lock makes JavaScript detected without making the root scannable. The files are added
  // with b before a to show that the order comes from sorted names. a/inner holds a manifest too,
  // but the search does not go below a once a is a root.
  tree.add_all({"yarn.lock", "b/package.json", "a/package.json", "a/inner/package.json"});
  FakeTable fakes;
  fakes[L::JavaScript] = FakeScanner(
      [](const fs::path& root, const ScanConfig& config) -> ScanResult<Workspace> {
        // These expectations run inside the scan: the nested configuration differs from the
        // caller's in nested_scan, while include_tests and ignore_paths have to arrive unchanged.
        EXPECT_TRUE(config.nested_scan);
        EXPECT_TRUE(config.include_tests);
        EXPECT_EQ(config.ignore_paths, (std::vector<std::string>{"generated"}));
        const std::string name = root.filename().string();
        BuildingBlock pkg = package(name, "", 10);
        pkg.children.push_back(module("index", "index.js"));
        return Workspace{{pkg}};
      });
  ScanConfig config = default_config();
  config.ignore_paths = std::vector<std::string>{"generated"};
  CapturedLog log;
  auto workspace = ScannerFactory::scan_workspace(tree.root(), config, fakes.table());
  ASSERT_TRUE(workspace.has_value()) << workspace.error().message;
  EXPECT_EQ(block_paths(workspace->roots),
            (std::vector<std::string>{"a@a", "index@a/index.js", "b@b", "index@b/index.js"}));
  EXPECT_EQ(fakes[L::JavaScript].calls,
            (std::vector<ScanCall>{{tree / "a", true}, {tree / "b", true}}));
  const std::vector<LogLine> info = log.at(log::Level::Info);
  // Detection, nested roots found, and one timing line for both roots together, not one for each.
  ASSERT_EQ(info.size(), 3u);
  EXPECT_EQ(info[1].text, "Found 2 nested JavaScript workspaces under " + shown(tree.root()));
  EXPECT_TRUE(info[2].text.starts_with("Workspace scan completed in "));
}

TEST(Assembly, MultiPackageNestedRootIsWrappedInAWorkspaceBlock) {
  TempTree tree;
  tree.add_all({"yarn.lock", "apps/shop/package.json", "tools/package.json"});
  FakeTable fakes;
  fakes[L::JavaScript] =
      FakeScanner([](const fs::path& root, const ScanConfig&) -> ScanResult<Workspace> {
        if (root.filename() == "shop") {
          return Workspace{{package("cart", "packages/cart", 7), package("ui", "packages/ui"),
                            package("api", "packages/api", 5)}};
        }
        return Workspace{{package("tools", "", 2)}};
      });
  // Has to follow the assignment above, which replaced the fake together with its set. The path
  // shop is marked as a workspace root and returns three packages, so it gets a Workspace block of
  // its own; tools returns one package and stays as it is.
  fakes[L::JavaScript].workspace_roots.insert(tree / "apps" / "shop");
  auto workspace = ScannerFactory::scan_workspace(tree.root(), default_config(), fakes.table());
  ASSERT_TRUE(workspace.has_value()) << workspace.error().message;
  ASSERT_EQ(workspace->roots.size(), 2u);
  const BuildingBlock& shop = workspace->roots[0];
  EXPECT_EQ(shop.name, "shop");
  EXPECT_EQ(shop.path, "apps/shop");
  EXPECT_EQ(shop.kind, BuildingBlockKind::Workspace);
  EXPECT_EQ(shop.language, L::JavaScript);
  // 7 for cart plus 5 for api. The ui package has no count and adds nothing, instead of turning
  // the sum into null.
  EXPECT_EQ(shop.loc, std::optional<std::uint64_t>(12));
  EXPECT_EQ(block_paths(shop.children),
            (std::vector<std::string>{"cart@apps/shop/packages/cart", "ui@apps/shop/packages/ui",
                                      "api@apps/shop/packages/api"}));
  EXPECT_EQ(block_paths({workspace->roots[1]}), std::vector<std::string>{"tools@tools"});
  // The wrapped packages still count as the workspace's packages.
  EXPECT_EQ(workspace->packages().size(), 4u);
}

TEST(Assembly, NestedWorkspaceWithoutCountsSumsToZero) {
  TempTree tree;
  tree.add_all({"yarn.lock", "shop/package.json"});
  FakeTable fakes;
  fakes[L::JavaScript] = FakeScanner([](const fs::path&, const ScanConfig&) -> ScanResult<Workspace> {
    return Workspace{{package("a", "a"), package("b", "b")}};
  });
  fakes[L::JavaScript].workspace_roots.insert(tree / "shop");
  auto workspace = ScannerFactory::scan_workspace(tree.root(), default_config(), fakes.table());
  ASSERT_TRUE(workspace.has_value());
  // With no counts to add, the sum is 0 and not null, so a wrapped workspace has a number in any
  // case. A language group, in contrast, keeps null.
  EXPECT_EQ(workspace->roots[0].loc, std::optional<std::uint64_t>(0));
}

TEST(Assembly, NestedScanPrunesReferencesToUnknownPackagesOnly) {
  TempTree tree;
  tree.add_all({"yarn.lock", "a/package.json", "b/package.json"});
  FakeTable fakes;
  fakes[L::JavaScript] =
      FakeScanner([](const fs::path& root, const ScanConfig&) -> ScanResult<Workspace> {
        if (root.filename() == "a") {
          BuildingBlock pkg = package("my-lib", "");
          // After both roots are scanned, references are checked against the packages of the
          // combined result. "b" is defined in the other root and stays, while "react" names no
          // package of either root and goes.
          pkg.dependencies = {DependencyReference::external("b", "b"),
                              DependencyReference::external("react", "react")};
          // "my_lib" is kept here, and in the module of b as well, although the package is called
          // "my-lib": the spelling with an underscore counts as the same package. "lodash" is
          // unknown in both roots and is dropped.
          pkg.children.push_back(module("m", "m.js",
                                        {located("b", "m.js"), located("lodash", "m.js"),
                                         located("my-lib", "m.js"), located("my_lib", "m.js")}));
          return Workspace{{pkg}};
        }
        BuildingBlock pkg = package("b", "");
        pkg.children.push_back(module("n", "n.js", {located("my_lib", "n.js"),
                                                    located("left-pad", "n.js")}));
        return Workspace{{pkg}};
      });
  auto workspace = ScannerFactory::scan_workspace(tree.root(), default_config(), fakes.table());
  ASSERT_TRUE(workspace.has_value());
  auto packages_of = [](const std::vector<DependencyReference>& references) {
    std::vector<std::string> names;
    for (const DependencyReference& reference : references) names.push_back(reference.package);
    return names;
  };
  const BuildingBlock& a = workspace->roots[0];
  const BuildingBlock& b = workspace->roots[1];
  EXPECT_EQ(packages_of(a.dependencies), std::vector<std::string>{"b"});
  EXPECT_EQ(packages_of(a.children[0].dependencies),
            (std::vector<std::string>{"b", "my-lib", "my_lib"}));
  EXPECT_EQ(packages_of(b.children[0].dependencies), std::vector<std::string>{"my_lib"});
}

// Pruning belongs to the nested scan. When the given directory is itself the root, the scanner's
// result keeps external packages such as "react".
TEST(Assembly, DirectlyScannedRootKeepsEveryReference) {
  TempTree tree;
  tree.add("package.json");
  FakeTable fakes;
  fakes[L::JavaScript] = FakeScanner([](const fs::path&, const ScanConfig&) -> ScanResult<Workspace> {
    BuildingBlock pkg = package("app", "");
    pkg.dependencies = {DependencyReference::external("react", "react")};
    return Workspace{{pkg}};
  });
  auto workspace = ScannerFactory::scan_workspace(tree.root(), default_config(), fakes.table());
  ASSERT_TRUE(workspace.has_value());
  EXPECT_EQ(workspace->roots[0].dependencies.size(), 1u);
  EXPECT_EQ(fakes[L::JavaScript].calls, (std::vector<ScanCall>{{tree.root(), false}}));
}

TEST(Assembly, FailingNestedRootIsSkippedWithAWarning) {
  TempTree tree;
  tree.add_all({"yarn.lock", "a/package.json", "b/package.json", "c/package.json"});
  FakeTable fakes;
  fakes[L::JavaScript] =
      FakeScanner([](const fs::path& root, const ScanConfig&) -> ScanResult<Workspace> {
        if (root.filename() == "b") return std::unexpected(ScanError{"b is broken"});
        return Workspace{{package(root.filename().string(), "")}};
      });
  CapturedLog log;
  auto workspace = ScannerFactory::scan_workspace(tree.root(), default_config(), fakes.table());
  ASSERT_TRUE(workspace.has_value()) << workspace.error().message;
  EXPECT_EQ(block_paths(workspace->roots), (std::vector<std::string>{"a@a", "c@c"}));
  // c is scanned although b failed before it, so one broken root does not end the search through
  // the others.
  EXPECT_EQ(fakes[L::JavaScript].calls,
            (std::vector<ScanCall>{{tree / "a", true}, {tree / "b", true}, {tree / "c", true}}));
  EXPECT_EQ(log.at(log::Level::Warn),
            (std::vector<LogLine>{{log::Level::Warn, "Skipping " + shown(tree / "b") +
                                                         " in nested JavaScript scan of " +
                                                         shown(tree.root()) + ": b is broken"}}));
  EXPECT_TRUE(log.at(log::Level::Info).back().text.starts_with("Workspace scan completed in "));
}

TEST(Assembly, EveryNestedRootFailingAnswersTheFirstFailure) {
  TempTree tree;
  tree.add_all({"yarn.lock", "a/package.json", "b/package.json"});
  FakeTable fakes;
  fakes[L::JavaScript] =
      FakeScanner([](const fs::path& root, const ScanConfig&) -> ScanResult<Workspace> {
        return std::unexpected(ScanError{root.filename().string() + " is broken"});
      });
  CapturedLog log;
  auto workspace = ScannerFactory::scan_workspace(tree.root(), default_config(), fakes.table());
  ASSERT_FALSE(workspace.has_value());
  // With no root left there is nothing to assemble, so the scan fails with the error of the first
  // root in sorted order. The timing line checked below is written for such a failed scan too.
  EXPECT_EQ(workspace.error().message, "a is broken");
  EXPECT_EQ(log.at(log::Level::Warn).size(), 2u);
  EXPECT_TRUE(log.at(log::Level::Info).back().text.starts_with("Workspace scan completed in "));
}

TEST(Assembly, ExcludedDirectoriesHoldNoNestedRoots) {
  TempTree tree;
  // yarn.lock gets the scan past detection. Every package.json then lies in a directory that the
  // search must not enter: two at the top are excluded by built-in rules, gen by the configuration
  // alone, and dist one level down, inside a src that is itself walked.
  tree.add_all({"yarn.lock", "node_modules/x/package.json", ".hidden/package.json",
                "gen/package.json", "src/dist/package.json"});
  FakeTable fakes;
  ScanConfig config = default_config();
  config.ignore_paths = std::vector<std::string>{"gen"};
  CapturedLog log;
  auto workspace = ScannerFactory::scan_workspace(tree.root(), config, fakes.table());
  ASSERT_FALSE(workspace.has_value());
  EXPECT_EQ(workspace.error().message,
            "No supported language detected in workspace: " + shown(tree.root()));
  EXPECT_TRUE(fakes[L::JavaScript].calls.empty());
  // The nested search found nothing, yet the scan was timed.
  EXPECT_TRUE(log.at(log::Level::Info).back().text.starts_with("Workspace scan completed in "));
}

// Detection takes no configuration, so it still sees gen/package.json and lists JavaScript. The
// nested search does honour ignore_paths and finds no root, and that shows up as a skipped
// language. Rust then stands alone, so its package is not put into a group.
TEST(Assembly, LanguageOnlyInsideAnIgnoredDirectoryIsSkippedInAMixedScan) {
  TempTree tree;
  tree.add_all({"Cargo.toml", "gen/package.json"});
  FakeTable fakes;
  fakes[L::Rust] = FakeScanner([](const fs::path&, const ScanConfig&) -> ScanResult<Workspace> {
    return Workspace{{package("core", "")}};
  });
  ScanConfig config = default_config();
  config.ignore_paths = std::vector<std::string>{"gen"};
  CapturedLog log;
  auto workspace = ScannerFactory::scan_workspace(tree.root(), config, fakes.table());
  ASSERT_TRUE(workspace.has_value());
  EXPECT_EQ(block_paths(workspace->roots), std::vector<std::string>{"core@"});
  EXPECT_EQ(log.at(log::Level::Warn),
            (std::vector<LogLine>{{log::Level::Warn,
                                   "Skipping JavaScript in mixed-language scan of " +
                                       shown(tree.root()) +
                                       ": No supported language detected in workspace: " +
                                       shown(tree.root())}}));
}

TEST(Assembly, WithLanguageSkipsDetection) {
  TempTree tree;
  tree.add_all({"Cargo.toml", "package.json"});
  FakeTable fakes;
  fakes[L::Rust] = FakeScanner([](const fs::path&, const ScanConfig&) -> ScanResult<Workspace> {
    return Workspace{{package("core", "")}};
  });
  CapturedLog log;
  auto workspace = ScannerFactory::scan_workspace_with_language(tree.root(), L::Rust,
                                                                default_config(), fakes.table());
  ASSERT_TRUE(workspace.has_value());
  EXPECT_TRUE(fakes[L::JavaScript].calls.empty());
  const std::vector<LogLine> lines = log.lines();
  // The timing line is the only one. No detection message means that the file system was not
  // searched for languages, and no "Found" message means that the root was scanned directly.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(is_timing_line(lines[0].text)) << lines[0].text;
}

TEST(Assembly, LocationFilesBecomeRelativeToTheRootsParent) {
  TempTree tree;
  tree.add_all({"proj/Cargo.toml"});
  const fs::path root = tree / "proj";
  FakeTable fakes;
  // Files below the scanned root are recorded under the path the scanner was given, and one file
  // lies elsewhere. The base is the parent of proj, so the first becomes "proj/src/lib.rs",
  // keeping the root's own name, while the other is left alone.
  fakes[L::Rust] = FakeScanner([&](const fs::path& scanned, const ScanConfig&) -> ScanResult<Workspace> {
    BuildingBlock pkg = package("core", "");
    pkg.children.push_back(module("lib", "src/lib.rs",
                                  {located("core", (scanned / "src" / "lib.rs").string()),
                                   located("core", "/elsewhere/x.rs")}));
    return Workspace{{pkg}};
  });
  auto workspace =
      ScannerFactory::scan_workspace_with_language(root, L::Rust, default_config(), fakes.table());
  ASSERT_TRUE(workspace.has_value());
  const auto& refs = workspace->roots[0].children[0].dependencies;
  EXPECT_EQ(refs[0].location->file, "proj/src/lib.rs");
  EXPECT_EQ(refs[1].location->file, "/elsewhere/x.rs");
  // Block paths are relative to the root, not to its parent, so they do not gain the "proj" that
  // location files carry.
  EXPECT_EQ(workspace->roots[0].children[0].path, "src/lib.rs");
}

TEST(Assembly, LocationFilesOfNestedRootsStayApart) {
  // One scanner records files under the path it was given, the other relative
  // to the nested root; both end up relative to the scanned root's parent.
  TempTree tree;
  tree.add_all({"proj/yarn.lock", "proj/a/package.json", "proj/b/package.json"});
  const fs::path root = tree / "proj";
  FakeTable fakes;
  fakes[L::JavaScript] =
      FakeScanner([](const fs::path& nested, const ScanConfig&) -> ScanResult<Workspace> {
        // The scanner of a records "index.js", a relative file, which gets the nested root's
        // prefix and becomes "a/index.js". The scanner of b records an absolute path below its
        // nested root, which is not prefixed; taking the base off its front leaves
        // "proj/b/index.js". Without the prefix, equal relative names from different roots could
        // not be told apart.
        BuildingBlock pkg = package(nested.filename().string(), "");
        if (nested.filename() == "a") {
          pkg.children.push_back(module("index", "index.js", {located("a", "index.js")}));
        } else {
          pkg.children.push_back(
              module("index", "index.js", {located("b", (nested / "index.js").string())}));
        }
        return Workspace{{pkg}};
      });
  auto workspace = ScannerFactory::scan_workspace(root, default_config(), fakes.table());
  ASSERT_TRUE(workspace.has_value()) << workspace.error().message;
  EXPECT_EQ(workspace->roots[0].children[0].dependencies[0].location->file, "a/index.js");
  EXPECT_EQ(workspace->roots[1].children[0].dependencies[0].location->file, "proj/b/index.js");
}

TEST(Assembly, RelativeDotRootAsTheCommandLineGivesIt) {
  TempTree tree;
  tree.add_all({"yarn.lock", "apps/a/package.json"});
  // The working directory belongs to the whole process, so the old one is kept for the tests that
  // follow.
  const fs::path previous = fs::current_path();
  fs::current_path(tree.root());
  FakeTable fakes;
  fakes[L::JavaScript] =
      FakeScanner([](const fs::path& nested, const ScanConfig&) -> ScanResult<Workspace> {
        BuildingBlock pkg = package("a", "");
        pkg.children.push_back(module("index", "src/index.js",
                                      {located("a", "src/index.js"),
                                       located("a", (nested / "src" / "other.js").string())}));
        return Workspace{{pkg}};
      });
  CapturedLog log;
  auto workspace = ScannerFactory::scan_workspace(".", default_config(), fakes.table());
  // Restored before the first assertion, because a failed ASSERT returns from the test and would
  // leave the process inside a directory that is about to be deleted.
  fs::current_path(previous);
  ASSERT_TRUE(workspace.has_value()) << workspace.error().message;
  EXPECT_EQ(fakes[L::JavaScript].calls, (std::vector<ScanCall>{{fs::path("./apps/a"), true}}));
  EXPECT_EQ(block_paths(workspace->roots),
            (std::vector<std::string>{"a@apps/a", "index@apps/a/src/index.js"}));
  const auto& refs = workspace->roots[0].children[0].dependencies;
  // The block prefix is "apps/a" without the leading "./", so the relative file becomes
  // "apps/a/src/index.js". The other file already lies under the nested root "./apps/a" and gets
  // no prefix. The base of "." is empty, so nothing is cut from its front either and its "./"
  // stays.
  EXPECT_EQ(refs[0].location->file, "apps/a/src/index.js");
  EXPECT_EQ(refs[1].location->file, "./apps/a/src/other.js");
  EXPECT_EQ(log.at(log::Level::Info)[1].text, "Found 1 nested JavaScript workspaces under .");
}

// ---------------------------------------------------------------------------
// Block rewriting helpers.

TEST(PrefixBlockPaths, EmptyRelativeAndAbsolutePaths) {
  BuildingBlock root = package("p", "");
  root.children.push_back(module("m", "src/m.ts"));
  root.children.push_back(module("abs", "/abs/x.ts"));
  root.children[0].children.push_back(module("deep", "src/m/deep.ts"));
  prefix_block_paths(root, "web/app");
  // The child of m gets the prefix as well, which shows that the whole tree is rewritten and not
  // just the first level. The absolute path is printed last because the walk finishes m's subtree
  // before it turns to the next sibling.
  EXPECT_EQ(block_paths({root}),
            (std::vector<std::string>{"p@web/app", "m@web/app/src/m.ts",
                                      "deep@web/app/src/m/deep.ts", "abs@/abs/x.ts"}));
}

TEST(RelativizeBlock, TableOfRootsAndFiles) {
  struct Case {
    std::string root;
    std::string file;
    std::string expected;
  };
  // Each case gives root, recorded file and result. "/workspace" begins with the text "/work" but
  // is another path component, so the file is not below the root. A file outside the root keeps
  // its backslashes, while "proj/src\a.rs" lies below it and has them turned. A file equal to the
  // root "/work" has the base "/" and becomes "work".
  const std::vector<Case> cases = {
      {"/work/proj", "/work/proj/src/a.rs", "proj/src/a.rs"},
      {"/work/proj", "/workspace/a.rs", "/workspace/a.rs"},
      {"/work/proj", "/other/x\\y.rs", "/other/x\\y.rs"},
      {"proj", "proj/src\\a.rs", "proj/src/a.rs"},
      {".", "./src/a.rs", "./src/a.rs"},
      {"/work", "/work", "work"},
      // Below the root's parent but not below the root: a file recorded
      // relative to the root (a package "a" inside the root "a/b") stays.
      {"a/b", "a/src/x.ts", "a/src/x.ts"},
      {"a/b", "a/b/src/x.rs", "b/src/x.rs"},
      {"/work/proj", "/work/sibling/x.rs", "/work/sibling/x.rs"},
  };
  for (const Case& c : cases) {
    // The backslash in the block path is there to prove that only location files are rewritten.
    // The second reference, added below, has no location at all; it must be stepped over and must
    // not be given one.
    BuildingBlock block = package("p", "keep\\path");
    block.children.push_back(module("m", "m", {located("p", c.file)}));
    block.children[0].dependencies.push_back(DependencyReference::external("q", "q"));
    relativize_block(block, c.root, location_base(c.root));
    EXPECT_EQ(block.children[0].dependencies[0].location->file, c.expected)
        << c.root << " " << c.file;
    EXPECT_EQ(block.path, "keep\\path");
    EXPECT_FALSE(block.children[0].dependencies[1].location.has_value());
  }
}

TEST(LocationBase, ParentByComponents) {
  struct Case {
    std::string root;
    std::string base;
  };
  // A trailing slash does not count as a component: "/work/proj/" gives "/work", where the
  // standard parent_path would answer "/work/proj". A single relative name and "." both give an
  // empty base, while "./proj" still has "." as its parent.
  const std::vector<Case> cases = {
      {"/work/proj", "/work"}, {"/work/proj/", "/work"}, {"/proj", "/"}, {"/", "/"},
      {".", ""},               {"proj", ""},             {"./proj", "."}, {"a/b", "a"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(location_base(c.root).string(), c.base) << c.root;
  }
}

TEST(PruneExternalReferences, PackageScopeAndWorkspaceBlocks) {
  BuildingBlock group = BuildingBlock::make("javascript", BuildingBlockKind::Workspace,
                                            L::JavaScript);
  group.dependencies = {DependencyReference::external("unknown", "unknown")};
  BuildingBlock pkg = package("app");
  pkg.dependencies = {DependencyReference::external("lib", "lib"),
                      DependencyReference::external("react", "react")};
  // "app" is not in the set of names passed below, so the module's reference to it survives only
  // because the enclosing package block makes "app" the current package. "zod" has neither reason
  // to stay.
  BuildingBlock sub = module("m", "m.ts", {located("app", "m.ts"), located("zod", "m.ts")});
  pkg.children.push_back(sub);
  group.children.push_back(pkg);
  const PackageNameSet names = {"lib"};
  prune_external_references(group, std::nullopt, names);
  EXPECT_EQ(group.dependencies.size(), 1u);  // a Workspace block's own references stay
  ASSERT_EQ(group.children[0].dependencies.size(), 1u);
  EXPECT_EQ(group.children[0].dependencies[0].package, "lib");
  // "app" is the current package for the module: same package, kept.
  ASSERT_EQ(group.children[0].children[0].dependencies.size(), 1u);
  EXPECT_EQ(group.children[0].children[0].dependencies[0].package, "app");
}

TEST(FormatElapsed, UnitsAndRounding) {
  using std::chrono::nanoseconds;
  struct Case {
    std::int64_t nanos;
    std::string text;
  };
  // The unit is chosen before rounding: 999,996 ns is still below a millisecond and prints as
  // "1000.00µs", not "1.00ms". 12,345,678 ns is 12.345678 ms and rounds up to "12.35ms". Seconds
  // are the largest unit, so just over a minute stays "61.00s".
  const std::vector<Case> cases = {
      {0, "0.00ns"},
      {100, "100.00ns"},
      {950'000, "950.00\u00b5s"},
      {1'000, "1.00\u00b5s"},
      {12'345'678, "12.35ms"},
      {1'500'000'000, "1.50s"},
      {999'996, "1000.00\u00b5s"},
      {61'004'999'999, "61.00s"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_elapsed(nanoseconds(c.nanos)), c.text) << c.nanos;
}

// ---------------------------------------------------------------------------
// The program's own table.

TEST(DefaultTable, CargoManifestThatIsAFifoIsNotRead) {
  TempTree tree;
  // Opening a FIFO for reading blocks until somebody writes to it. Code that opened Cargo.toml
  // without checking what kind of file it is would hang here instead of answering false.
  ASSERT_EQ(::mkfifo((tree / "Cargo.toml").c_str(), 0600), 0);
  const Scanner& scanner = *default_scanner_table()[static_cast<std::size_t>(L::Rust)];
  EXPECT_FALSE(scanner.is_workspace_root(tree.root()));
}

TEST(DefaultTable, OneScannerPerLanguage) {
  const ScannerTable& table = default_scanner_table();
  // The size of the array follows kAllLanguages by its type, so a language added there without a
  // scanner leaves a null entry, and this loop finds it.
  for (const Scanner* scanner : table) ASSERT_NE(scanner, nullptr);
  EXPECT_EQ(table.size(), kAllLanguages.size());
}

TEST(DefaultTable, WorkspaceRootAnswers) {
  struct Case {
    std::string title;
    Language language;
    std::vector<std::pair<std::string, std::string>> files;
    bool expected;
  };
  // Rust is decided by the parsed manifest: a top-level workspace key counts, dotted or as a
  // table, but not one inside [package], and a file that is invalid TOML or not UTF-8 answers
  // false. Go asks only whether go.work exists, so even a directory of that name counts. C# goes
  // by a solution file's extension, matched by case. The remaining languages are expected to
  // answer false for their manifests.
  const std::vector<Case> cases = {
      {"cargo workspace", L::Rust, {{"Cargo.toml", "[workspace]\nmembers = [\"a\"]\n"}}, true},
      {"cargo dotted workspace key", L::Rust,
       {{"Cargo.toml", "workspace.members = [\"a\"]\n"}}, true},
      {"cargo package", L::Rust, {{"Cargo.toml", "[package]\nname = \"a\"\n"}}, false},
      {"cargo nested workspace key", L::Rust,
       {{"Cargo.toml", "[package.workspace]\nx = 1\n"}}, false},
      {"cargo invalid", L::Rust, {{"Cargo.toml", "[workspace\n"}}, false},
      {"cargo not utf-8", L::Rust, {{"Cargo.toml", "[workspace]\n# \xff\n"}}, false},
      {"no cargo", L::Rust, {}, false},
      {"cargo directory", L::Rust, {{"Cargo.toml/", ""}}, false},
      {"go.work", L::Go, {{"go.work", "go 1.22\n"}}, true},
      {"go.work directory", L::Go, {{"go.work/", ""}}, true},
      {"go.mod only", L::Go, {{"go.mod", ""}}, false},
      {"sln", L::CSharp, {{"App.sln", ""}}, true},
      {"slnx", L::CSharp, {{"App.slnx", ""}}, true},
      {"upper-case SLN", L::CSharp, {{"App.SLN", ""}}, false},
      {"hidden .sln", L::CSharp, {{".sln", ""}}, false},
      {"csproj only", L::CSharp, {{"App.csproj", ""}}, false},
      {"python", L::Python, {{"pyproject.toml", "[tool.poetry]\n"}}, false},
      {"php", L::Php, {{"composer.json", "{}"}}, false},
      {"java", L::Java, {{"pom.xml", "<project/>"}}, false},
      {"kotlin", L::Kotlin, {{"settings.gradle.kts", ""}}, false},
      {"dart", L::Dart, {{"pubspec.yaml", "name: a\n"}}, false},
  };
  for (const Case& c : cases) {
    TempTree tree;
    // A name that ends in a slash, like "Cargo.toml/", makes a directory, and its contents are
    // ignored.
    for (const auto& [file, contents] : c.files) tree.add(file, contents);
    const Scanner& scanner = *default_scanner_table()[static_cast<std::size_t>(c.language)];
    EXPECT_EQ(scanner.is_workspace_root(tree.root()), c.expected) << c.title;
  }
}

// ---------------------------------------------------------------------------
// The program's own table over fixture trees.

// One line per block, depth-indented: "name@path Kind loc=N" and one line per
// reference, "-> package item file:line".

std::string outline(const std::vector<BuildingBlock>& blocks) {
  std::string out;
  // A missing count prints nothing, so null and a count of 0 can be told apart. References are
  // indented one step deeper than their block and come before its children.
  std::function<void(const BuildingBlock&, int)> visit = [&](const BuildingBlock& block,
                                                             int depth) {
    out += std::string(depth * 2, ' ') + block.name + "@" + block.path + " " +
           std::string(kind_name(block.kind)) +
           (block.loc ? " loc=" + std::to_string(*block.loc) : "") + "\n";
    for (const DependencyReference& reference : block.dependencies) {
      out += std::string(depth * 2 + 2, ' ') + "-> " + reference.package + " " + reference.item;
      if (reference.location) {
        out += " " + reference.location->file + ":" + std::to_string(reference.location->line);
      }
      out += "\n";
    }
    for (const BuildingBlock& child : block.children) visit(child, depth + 1);
  };
  for (const BuildingBlock& block : blocks) visit(block, 0);
  return out;
}

// The build has to define VIRELOOM_SOURCE_DIR. Scans read the fixtures where they lie in the
// source tree, and a test that wants to add files copies them to a TempTree first.
const fs::path kFixtures = fs::path(VIRELOOM_SOURCE_DIR) / "tests" / "fixtures" / "scanner";

TEST(DefaultTableScan, NestedJavaScriptRootsKeepOnlyWorkspaceReferences) {
  CapturedLog log;
  // The overload without a table uses the program's own scanners, so these tests cover detection,
  // real scanning and assembly together.
  auto workspace = ScannerFactory::scan_workspace(kFixtures / "nested-js", default_config());
  ASSERT_TRUE(workspace.has_value()) << workspace.error().message;
  // "left-pad" names no package of the two roots and is gone; each root's
  // files carry the root's path, so the two index.js files stay apart.
  EXPECT_EQ(outline(workspace->roots),
            "a@a Package loc=3\n"
            "  -> b b\n"
            "  index@a/index.js Module loc=3\n"
            "    -> b helper a/index.js:1\n"
            "b@b Package loc=4\n"
            "  index@b/src/index.js Module loc=4\n"
            "    -> a run b/src/index.js:1\n");
  EXPECT_TRUE(log.at(log::Level::Warn).empty());
}

TEST(DefaultTableScan, NestedPnpmWorkspaceIsWrappedAndItsFilesCarryItsPath) {
  CapturedLog log;
  auto workspace = ScannerFactory::scan_workspace(kFixtures / "nested-pnpm", default_config());
  ASSERT_TRUE(workspace.has_value()) << workspace.error().message;
  // apps/shop is a multi-package root: one Workspace block named by its last
  // segment and counting its packages' lines. "lodash" names no package of
  // the combined result and is gone; "tools" (another root) and "cart" (inside
  // the wrapped root) stay.
  EXPECT_EQ(outline(workspace->roots),
            "shop@apps/shop Workspace loc=7\n"
            "  cart@apps/shop/packages/cart Package loc=4\n"
            "    -> tools tools\n"
            "    -> ui ui\n"
            "    cart@apps/shop/packages/cart/src/cart.js Module loc=4\n"
            "      -> ui Button apps/shop/packages/cart/src/cart.js:1\n"
            "      -> tools log apps/shop/packages/cart/src/cart.js:2\n"
            "  ui@apps/shop/packages/ui Package loc=3\n"
            "    button@apps/shop/packages/ui/src/button.js Module loc=3\n"
            "tools@tools Package loc=2\n"
            "  log@tools/src/log.js Module loc=2\n"
            "    -> cart cart tools/src/log.js:1\n");
  // Index 0 is the line about detected languages. The count is 2, for apps/shop and tools; the
  // packages inside shop belong to its workspace and are not roots of their own.
  EXPECT_EQ(log.at(log::Level::Info)[1].text,
            "Found 2 nested JavaScript workspaces under " + shown(kFixtures / "nested-pnpm"));
  EXPECT_TRUE(log.at(log::Level::Warn).empty());
}

TEST(DefaultTableScan, MixedRepositoryScansEachLanguageIntoItsGroup) {
  CapturedLog log;
  const fs::path root = kFixtures / "mixed";
  auto workspace = ScannerFactory::scan_workspace(root, default_config());
  ASSERT_TRUE(workspace.has_value()) << workspace.error().message;
  // The crate at the root has no sources; the nested JavaScript package's
  // reference to the external "react" is dropped by the nested scan.
  EXPECT_EQ(workspace_document(*workspace, JsonStyle::Compact),
            R"({"roots":[)"
            R"({"name":"rust","path":"","loc":null,"kind":"Workspace","language":"rust",)"
            R"("dependencies":[],"children":[)"
            R"({"name":"core","path":"","loc":null,"kind":"Package","language":"rust",)"
            R"("dependencies":[],"children":[]}]},)"
            R"({"name":"javascript","path":"","loc":null,"kind":"Workspace","language":"javascript",)"
            R"("dependencies":[],"children":[)"
            R"({"name":"web","path":"web","loc":4,"kind":"Package","language":"javascript",)"
            R"("dependencies":[],"children":[)"
            R"({"name":"app","path":"web/src/app.js","loc":4,"kind":"Module","language":"javascript",)"
            R"("dependencies":[],"children":[]}]}]}]})");
  // The sequence is compared exactly once the timing lines are gone. Detection tests the root and
  // then web, and of the two scans only JavaScript adds a line, because Rust was scanned at the
  // root itself.
  EXPECT_EQ(log.without_timing(),
            (std::vector<LogLine>{
                {log::Level::Debug, "Detecting languages in workspace: " + shown(root)},
                {log::Level::Debug, "Rust language detected"},
                {log::Level::Debug, "Detecting languages in workspace: " + shown(root / "web")},
                {log::Level::Debug, "JavaScript/TypeScript language detected"},
                {log::Level::Info, "Detected languages: [Rust, JavaScript]"},
                {log::Level::Info,
                 "Found 1 nested JavaScript workspaces under " + shown(root)},
            }));
}

TEST(DefaultTableScan, OneScanListsEveryDirectoryOnce) {
  // Languages only below the root, each in a nested root of its own: the
  // detection, the nested-root searches and the five scanners all read the
  // same directories.
  const fs::path root = kFixtures / "polyglot";
  ScanConfig config = default_config();
  // Made by the test and handed in, so that its listing counts can be read after the scan. An
  // index that the scan made for itself would be out of reach.
  const auto index = std::make_shared<const DirectoryIndex>();
  config.directory_index = index;
  CapturedLog log;
  auto workspace = ScannerFactory::scan_workspace(root, config);
  ASSERT_TRUE(workspace.has_value()) << workspace.error().message;
  std::vector<std::string> blocks;
  for (const BuildingBlock& group : workspace->roots) {
    for (const BuildingBlock& block : group.children) {
      // The members of a nested workspace; a wildcard's members come in the
      // file system's listing order.
      std::set<std::string> members;
      if (block.kind == BuildingBlockKind::Workspace) {
        for (const BuildingBlock& member : block.children) members.insert(member.name);
      }
      blocks.push_back(fmt::format("{}: {}@{} [{}]", group.name, block.name, block.path,
                                   fmt::join(members, ", ")));
    }
  }
  // The groups follow the walk over sorted names (dotnet, go, services, tools, web) and not
  // Language order, since every language was found below the root. A package without a workspace
  // around it shows an empty member list.
  EXPECT_EQ(blocks, (std::vector<std::string>{
                        "csharp: dotnet@dotnet [Gen]", "go: svc@go/svc []",
                        "rust: api@services/api []", "python: tool@tools/py []",
                        "javascript: web@web [cart, ui]"}));
  EXPECT_TRUE(log.at(log::Level::Warn).empty());

  const fs::path canonical_root = fs::canonical(root);
  // Listing counts are kept by path, so a directory reached through two spellings would show one
  // read for each and pass the first check. Grouping by device and inode number brings such
  // spellings together, and the loop below then demands a single one.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::string>> by_directory;
  std::set<std::string> listed;
  for (const auto& [path, reads] : index->listing_counts()) {
    EXPECT_EQ(reads, 1U) << path;
    const std::optional<walk::DirectoryId> id = walk::directory_id(path);
    ASSERT_TRUE(id.has_value()) << path;
    // Both sides are made canonical first, so the result is a plain relative path, and the root
    // itself becomes ".".
    const std::string relative = fs::canonical(path).lexically_relative(canonical_root).string();
    by_directory[{id->device, id->inode}].push_back(path.string());
    listed.insert(relative);
  }
  for (const auto& [id, spellings] : by_directory) {
    EXPECT_EQ(spellings.size(), 1U) << fmt::format("{}", fmt::join(spellings, ", "));
  }
  // Every directory the scan needs, the deep source folders of each
  // language included (only a scanner's walk reaches them), and below the
  // excluded node_modules nothing.
  EXPECT_EQ(listed, (std::set<std::string>{
                        ".",
                        "docs",
                        "dotnet",
                        "dotnet/Gen",
                        "go",
                        "go/svc",
                        "go/svc/internal",
                        "go/svc/internal/db",
                        "node_modules",
                        "services",
                        "services/api",
                        "services/api/src",
                        "services/api/src/handlers",
                        "tools",
                        "tools/py",
                        "tools/py/src",
                        "tools/py/src/tool",
                        "web",
                        "web/packages",
                        "web/packages/cart",
                        "web/packages/cart/src",
                        "web/packages/ui",
                        "web/packages/ui/src",
                    }));
}

TEST(DefaultTableScan, EveryScannerReadsThroughTheScansListings) {
  // An index holds what it read once; a scan given one that already read the
  // tree must not see files added since. A reader that listed a directory on
  // its own would find them.
  TempTree tree;
  // A copy, because files are added to the tree below and the shared fixture must stay as it is.
  fs::copy(kFixtures / "polyglot", tree.root(), fs::copy_options::recursive);
  const auto index = std::make_shared<const DirectoryIndex>();
  ScanConfig config = default_config();
  config.directory_index = index;
  auto first = ScannerFactory::scan_workspace(tree.root(), config);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  const std::string before = workspace_document(*first, JsonStyle::Compact);

  // One new source file for each of the five languages, one new package that only the JavaScript
  // wildcard can find, and one new crate in docs that only the nested-root search can find.
  // Together they reach the detection, the search and every scanner used here.
  tree.add("go/svc/internal/db/extra.go", "package db\n\nfunc Close() {}\n");
  tree.add("services/api/src/extra.rs", "pub fn extra() {}\n");
  tree.add("tools/py/src/tool/extra.py", "def extra():\n    pass\n");
  tree.add("web/packages/ui/src/extra.js", "export const extra = 1;\n");
  tree.add("web/packages/extra/package.json", R"({"name": "extra"})");
  tree.add("docs/extra/Cargo.toml", "[package]\nname = \"extra\"\n");
  tree.add("dotnet/Gen/Extra.cs", "namespace Gen;\n\npublic class Extra {}\n");
  auto again = ScannerFactory::scan_workspace(tree.root(), config);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  // The second scan shares the index of the first, so equal documents mean that no reader went
  // past the index to the disk.
  EXPECT_EQ(workspace_document(*again, JsonStyle::Compact), before);

  // The same tree with listings of its own sees every addition.
  auto fresh = ScannerFactory::scan_workspace(tree.root(), default_config());
  ASSERT_TRUE(fresh.has_value()) << fresh.error().message;
  const std::string after = workspace_document(*fresh, JsonStyle::Compact);
  // A bare "extra" would also match the other additions, so the Python entry names its block
  // together with the path. "Extra" is the C# class file and is told apart by its capital letter.
  for (const char* added : {"extra.go", "extra.rs", R"("name":"extra","path":"tools/py")",
                            "extra.js", "web/packages/extra", "docs/extra", "Extra"}) {
    // Guards the check below: a string that already occurred in the first document would prove
    // nothing when it is found in the fresh one.
    EXPECT_EQ(before.find(added), std::string::npos) << added;
    EXPECT_NE(after.find(added), std::string::npos) << added;
  }
}

}  // namespace
}  // namespace vireloom::scanner
