#include "scanner/php/file_scanner.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/php/test_support.h"

namespace vireloom::scanner::php::file_scanner {
namespace {

using testing::describe_all;
using testing::ScratchDir;

UsedName type(std::string name) { return {std::move(name), UseKind::ClassOrNamespace}; }
UsedName symbol(std::string name) { return {std::move(name), UseKind::FunctionOrConst}; }

std::vector<UseDeclaration> declarations_of(std::string_view source) {
  auto tree = parse_php(source);
  if (!tree) return {};
  return use_declarations(*tree, source).value();
}

// "package|module path" of the name, or "none".
std::string resolved(std::string_view name, std::string_view space, const FileContext& context) {
  std::optional<DependencyReference> reference = parse_use_statement(name, space, context);
  if (!reference) return "none";
  EXPECT_EQ(reference->item, "");
  EXPECT_FALSE(reference->location.has_value());
  return reference->package + "|" + reference->module_path.value_or("-");
}

TEST(PhpFileScanner, PhpFilesAreKnownByAThreeLetterExtensionInAnyCase) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"src/User.php", true},  {"src/User.PHP", true},   {"User.Php", true},
      {"User.phtml", false},   {"User.php5", false},     {"helpers.inc", false},
      {"php", false},          {"User.php.bak", false},  {"dir.php/User", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(is_php_file(path), expected) << path;
}

TEST(PhpFileScanner, EveryNonBlankLineCounts) {
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"", 0},
      {"\n\n  \t\n", 0},
      {"<?php\n// a comment\n/* block */\n<p>html</p>\n", 4},
      {"<?php\r\n\r\nclass A {}\r\n", 2},
      {"<?php\nclass A {}   \n   \nreturn;", 3},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(count_lines(text), expected) << text;
}

TEST(PhpFileScanner, UseDeclarationsGiveEveryImportedNameInFull) {
  const std::string source =
      "<?php\n"
      "namespace App\\Http;\n"
      "use App\\Models\\User;\n"
      "use App\\Models\\Post as Article, \\App\\Models\\Tag;\n"
      "use App\\Models\\{Comment, Reply as Answer, Concerns\\HasSlug};\n"
      "use function App\\Support\\{format_date, parse_date};\n"
      "use App\\Support\\{function helper, const LIMIT, Str};\n"
      "use const App\\Support\\VERSION;\n"
      "use Exception;\n"
      "use App\\Models\\Invoice\n"
      "    as Bill;\n"
      "use FUNCTION App\\Support\\first, App\\Support\\last;\n"
      "class Controller { use Concerns\\Traceable; }\n";
  EXPECT_EQ(declarations_of(source),
            (std::vector<UseDeclaration>{
                {3, "use App\\Models\\User;", {type("App\\Models\\User")}},
                {4,
                 "use App\\Models\\Post as Article, \\App\\Models\\Tag;",
                 {type("App\\Models\\Post"), type("\\App\\Models\\Tag")}},
                {5,
                 "use App\\Models\\{Comment, Reply as Answer, Concerns\\HasSlug};",
                 {type("App\\Models\\Comment"), type("App\\Models\\Reply"),
                  type("App\\Models\\Concerns\\HasSlug")}},
                {6,
                 "use function App\\Support\\{format_date, parse_date};",
                 {symbol("App\\Support\\format_date"), symbol("App\\Support\\parse_date")}},
                {7,
                 "use App\\Support\\{function helper, const LIMIT, Str};",
                 {symbol("App\\Support\\helper"), symbol("App\\Support\\LIMIT"),
                  type("App\\Support\\Str")}},
                {8, "use const App\\Support\\VERSION;", {symbol("App\\Support\\VERSION")}},
                // A name of one piece, outside a group, names no namespace.
                {9, "use Exception;", {}},
                {10, "use App\\Models\\Invoice\n    as Bill;", {type("App\\Models\\Invoice")}},
                {12, "use FUNCTION App\\Support\\first, App\\Support\\last;",
                 {symbol("App\\Support\\first"), symbol("App\\Support\\last")}},
            }));
}

TEST(PhpFileScanner, DeclarationsTheGrammarMisreadsStillGiveTheirNames) {
  const std::string source =
      "<?php\n"
      "namespace App;\n"
      "use \\App\\{Lead\\One, function two as Two};\n"
      "use App\\{\n    Multi\\Line,\n    Trailing,\n};\n"
      "use function \\App\\{three, four};\n";
  EXPECT_EQ(declarations_of(source),
            (std::vector<UseDeclaration>{
                {3,
                 "use \\App\\{Lead\\One, function two as Two};",
                 {type("\\App\\Lead\\One"), symbol("\\App\\two")}},
                {4,
                 "use App\\{\n    Multi\\Line,\n    Trailing,\n};",
                 {type("App\\Multi\\Line"), type("App\\Trailing")}},
                {8, "use function \\App\\{three, four};", {symbol("\\App\\three"), symbol("\\App\\four")}},
            }));
}

TEST(PhpFileScanner, OnlyTheFirstNamespaceCounts) {
  const std::string two = "<?php\nnamespace First\\Space;\nclass A {}\nnamespace Second;\n";
  auto tree = parse_php(two);
  ASSERT_TRUE(tree);
  EXPECT_EQ(file_namespace(*tree, two).value(), "First\\Space");

  const std::string braced = "<?php\nnamespace Braced\\Name { class A {} }\n";
  tree = parse_php(braced);
  ASSERT_TRUE(tree);
  EXPECT_EQ(file_namespace(*tree, braced).value(), "Braced\\Name");

  const std::string global = "<?php\nnamespace { class A {} }\nuse App\\X;\n";
  tree = parse_php(global);
  ASSERT_TRUE(tree);
  EXPECT_EQ(file_namespace(*tree, global).value(), std::nullopt);
}

TEST(PhpFileScanner, UsedNamesResolveByPrefixThenNamespace) {
  ScratchDir dir;
  dir.write("src/Models/User.php", "<?php\n");
  dir.write("src/Web/Home.php", "<?php\n");
  dir.write("Post.php", "<?php\n");
  // What the namespace rule can name below the root: a file and a folder.
  dir.write("App/Models/Tag.php", "<?php\n");
  dir.write("App/Jobs/Send.php", "<?php\n");
  FileContext direct{dir.path(), "blog", {{"App", {"src"}}, {"Acme\\Blog", {""}}}};
  FileContext web_only{dir.path(), "blog", {{"App\\Web", {"src/Web/"}}}};
  FileContext no_prefixes{dir.path(), "blog", {}};

  struct Case {
    std::string name;
    const FileContext* context;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"App\\Models\\User", &direct, "blog|src::Models::User"},
      {"\\App\\Models\\User", &direct, "blog|src::Models::User"},
      {"Acme\\Blog\\Post", &direct, "blog|Post"},
      {"Acme\\Blog", &direct, "blog|."},
      {"App", &direct, "blog|src"},
      // A namespace: its folder.
      {"App\\Models", &direct, "blog|src::Models"},
      {"Other\\Support\\Str", &direct, "none"},
      {"App\\Web\\Home", &web_only, "blog|src::Web::Home"},
      // No prefix covers the name: the file's namespace does, where the root
      // holds its file or its folder.
      {"App\\Models\\Tag", &web_only, "blog|App::Models::Tag"},
      {"App\\Jobs", &web_only, "blog|App::Jobs"},
      {"App\\Models\\Tag", &no_prefixes, "blog|App::Models::Tag"},
      // Neither is there: another package's name, such as a sibling's in a
      // monorepo.
      {"App\\Models\\User", &web_only, "none"},
      {"App\\Contracts\\Mailer", &no_prefixes, "none"},
      // A file named in another letter case is another name.
      {"App\\Models\\tag", &no_prefixes, "none"},
      // The namespace rule wants two pieces and the same first piece.
      {"App", &web_only, "none"},
      {"Apps\\Models\\Tag", &web_only, "none"},
      {"\\", &direct, "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolved(c.name, "App\\Controllers", *c.context), c.expected) << c.name;
  }
  // A file without a namespace has the prefixes only.
  EXPECT_EQ(resolved("App\\Models\\User", "", direct), "blog|src::Models::User");
  EXPECT_EQ(resolved("App\\Models\\Tag", "", no_prefixes), "none");
}

// Another package installed beside this one can share its namespace prefix
// ("App\\Pcre\\Preg" of a library, with "App\\" mapped to src/): a class or
// namespace that the mapping names no file or folder for is an outside name,
// whatever the file's own namespace. Functions and constants have no file of
// their own and keep the prefix.
TEST(PhpFileScanner, MappedNamesWithoutFileOrFolderComeFromOutside) {
  ScratchDir dir;
  dir.write("src/Json/JsonFile.php", "<?php\n");
  dir.write("src/Util/Helpers.php", "<?php\n");
  dir.write("src/Web/Home.php", "<?php\n");
  // The namespace rule would find it, but a mapped name never reaches it.
  dir.write("App/Pcre/Preg.php", "<?php\n");
  FileContext context{dir.path(), "app", {{"App", {"src"}}, {"App\\Web", {"src/Web"}}}};
  struct Case {
    std::string name;
    UseKind kind;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"App\\Json\\JsonFile", UseKind::ClassOrNamespace, "app|src::Json::JsonFile"},
      {"App\\Pcre\\Preg", UseKind::ClassOrNamespace, "none"},
      {"App\\Pcre", UseKind::ClassOrNamespace, "none"},
      // The longer prefix finds nothing and neither does the shorter one.
      {"App\\Web\\Missing", UseKind::ClassOrNamespace, "none"},
      // A file name differing in letter case is another name.
      {"App\\Json\\Jsonfile", UseKind::ClassOrNamespace, "none"},
      {"App\\Util\\format", UseKind::FunctionOrConst, "app|src::Util::format"},
      {"App\\Pcre\\preg_quote", UseKind::FunctionOrConst, "app|src::Pcre::preg_quote"},
  };
  for (const Case& c : cases) {
    std::optional<DependencyReference> reference =
        parse_use_statement(c.name, "App\\Command", context, c.kind);
    EXPECT_EQ(reference ? reference->package + "|" + reference->module_path.value_or("-") : "none",
              c.expected)
        << c.name;
  }
}

// The scan's listings answer presence without the file system: what a
// listing shows counts, even once the file system has changed.
TEST(PhpFileScanner, PresenceComesFromTheScansListings) {
  ScratchDir dir;
  dir.write("src/Models/User.php", "<?php\n");
  dir.write("src/Extra/Note.php", "<?php\n");
  DirectoryIndex index;
  ASSERT_TRUE(index.listing(dir.path() / "src"));
  ASSERT_TRUE(index.listing(dir.path() / "src" / "Models"));
  std::filesystem::remove(dir.path() / "src" / "Models" / "User.php");
  dir.write("src/Models/Post.php", "<?php\n");
  dir.write("src/Late/Comment.php", "<?php\n");
  FileContext context{dir.path(), "blog", {{"App", {"src"}}}};
  context.directory_index = &index;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"App\\Models\\User", "blog|src::Models::User"},
      {"App\\Models\\Post", "none"},
      {"App\\Late\\Comment", "none"},
      // A directory no listing holds yet is asked of the file system.
      {"App\\Extra\\Note", "blog|src::Extra::Note"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(resolved(name, "App", context), expected) << name;
}

TEST(PhpFileScanner, APrefixWithSeveralDirectoriesResolvesToTheOneHoldingTheClass) {
  ScratchDir dir;
  dir.write("src/Illuminate/Support/Str.php", "<?php\n");
  dir.write("src/Illuminate/Macroable/Traits/Macroable.php", "<?php\n");
  dir.write("src/Illuminate/Collections/Collection.php", "<?php\n");
  dir.write("extra/Found.php", "<?php\n");
  ScratchDir outside;
  outside.write("Secret.php", "<?php\n");
  std::filesystem::create_directory_symlink(outside.path(), dir.path() / "extra" / "Outside");
  const FileContext context{
      dir.path(),
      "framework",
      {{"Illuminate", {"src/Illuminate/"}},
       {"Illuminate\\Support", {"src/Illuminate/Macroable/", "src/Illuminate/Collections/"}},
       {"Lib", {"lib", "extra"}}}};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Illuminate\\Support\\Traits\\Macroable", "framework|src::Illuminate::Macroable::Traits::Macroable"},
      {"Illuminate\\Support\\Collection", "framework|src::Illuminate::Collections::Collection"},
      // Neither directory of the longer prefix holds it: the shorter prefix does.
      {"Illuminate\\Support\\Str", "framework|src::Illuminate::Support::Str"},
      {"Lib\\Found", "framework|extra::Found"},
      // Found nowhere: an outside name.
      {"Lib\\Missing", "none"},
      // Found only through a link that leads out of the root: not found.
      {"Lib\\Outside\\Secret", "none"},
      // The prefix itself: the first of its directories that exists.
      {"Lib", "framework|extra"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(resolved(name, "Illuminate\\Http", context), expected) << name;
  }
  // A function keeps the longest prefix's first directory when no file is
  // named after it.
  EXPECT_EQ(parse_use_statement("Lib\\missing", "Lib", context, UseKind::FunctionOrConst)
                ->module_path.value_or("-"),
            "lib::missing");
}

TEST(PhpFileScanner, AFileBecomesAModuleWithLocatedReferences) {
  ScratchDir dir;
  const std::filesystem::path file = dir.write(
      "src/Http/Kernel.PHP",
      "<?php\n\nnamespace App\\Http;\n\nuse App\\Models\\{User, Post as P};\nuse Vendor\\Lib\\Thing;\n"
      "use App\\Models\\User;\nuse App\\Models\\User;\n\nclass Kernel {}\n");
  dir.write("src/Models/User.php", "<?php\n");
  dir.write("src/Models/Post.php", "<?php\n");
  const FileContext context{dir.path(), "blog", {{"App", {"src/"}}}};
  const module_pass::FileOutcome outcome = scan_php_file(file, context);
  ASSERT_TRUE(outcome.block);
  EXPECT_TRUE(outcome.warnings.empty());
  const BuildingBlock& block = *outcome.block;
  EXPECT_EQ(block.name, "Kernel");
  EXPECT_EQ(block.path, "src/Http/Kernel.PHP");
  EXPECT_EQ(block.loc, 7u);
  EXPECT_EQ(block.kind, BuildingBlockKind::Module);
  EXPECT_EQ(block.language, Language::Php);
  EXPECT_TRUE(block.children.empty());
  EXPECT_EQ(describe_all(block.dependencies),
            (std::vector<std::string>{
                "blog|src::Models::User|@src/Http/Kernel.PHP:5|use App\\Models\\{User, Post as P};",
                "blog|src::Models::Post|@src/Http/Kernel.PHP:5|use App\\Models\\{User, Post as P};",
                "blog|src::Models::User|@src/Http/Kernel.PHP:7|use App\\Models\\User;",
                "blog|src::Models::User|@src/Http/Kernel.PHP:8|use App\\Models\\User;",
            }));
}

TEST(PhpFileScanner, FilesWithoutNamespaceOrSyntaxStillBecomeModules) {
  ScratchDir dir;
  dir.write("src/Models/User.php", "<?php\n");
  const FileContext context{dir.path(), "blog", {{"App", {"src"}}}};
  // The block of a file that becomes one; no file here warns.
  const auto scan = [&](std::string_view name, std::string_view text) {
    module_pass::FileOutcome outcome = scan_php_file(dir.write(name, text), context);
    EXPECT_TRUE(outcome.warnings.empty()) << name;
    return std::move(outcome.block);
  };

  // Without a namespace, the prefixes still resolve what it uses.
  std::optional<BuildingBlock> global =
      scan("global.php", "<?php\nuse App\\Models\\User;\nuse Vendor\\Thing;\n");
  ASSERT_TRUE(global);
  EXPECT_EQ(describe_all(global->dependencies),
            (std::vector<std::string>{"blog|src::Models::User|@global.php:2|use App\\Models\\User;"}));

  std::optional<BuildingBlock> blank = scan("blank.php", "\n  \n");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->loc, 0u);

  // A syntax error leaves the rest of the tree, declarations included.
  std::optional<BuildingBlock> broken =
      scan("broken.php", "<?php\nnamespace App;\nuse App\\Models\\User;\nclass {{{\n");
  ASSERT_TRUE(broken);
  EXPECT_EQ(describe_all(broken->dependencies),
            (std::vector<std::string>{"blog|src::Models::User|@broken.php:3|use App\\Models\\User;"}));

  // A latin-1 byte, which PHP takes as it is: the file is read with U+FFFD
  // in its place and scanned as any other.
  std::optional<BuildingBlock> latin1 = scan(
      "latin1.php", "<?php\nnamespace App;\n$s = 'caf\xe9';\nuse App\\Models\\User;\n");
  ASSERT_TRUE(latin1);
  EXPECT_EQ(latin1->name, "latin1");
  EXPECT_EQ(latin1->loc, 4u);
  EXPECT_EQ(describe_all(latin1->dependencies),
            (std::vector<std::string>{"blog|src::Models::User|@latin1.php:4|use App\\Models\\User;"}));
  EXPECT_FALSE(scan("notes.txt", "<?php\n"));
  EXPECT_FALSE(scan_php_file(dir.path() / "missing.php", context).block);
}

}  // namespace
}  // namespace vireloom::scanner::php::file_scanner
