#include "scanner/php/file_scanner.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scanner/php/test_support.h"

namespace vireloom::scanner::php::file_scanner {
namespace {

using testing::describe_all;
using testing::ScratchDir;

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
      "class Controller { use Concerns\\Traceable; }\n";
  EXPECT_EQ(declarations_of(source),
            (std::vector<UseDeclaration>{
                {3, "use App\\Models\\User;", {"App\\Models\\User"}},
                {4,
                 "use App\\Models\\Post as Article, \\App\\Models\\Tag;",
                 {"App\\Models\\Post", "\\App\\Models\\Tag"}},
                {5,
                 "use App\\Models\\{Comment, Reply as Answer, Concerns\\HasSlug};",
                 {"App\\Models\\Comment", "App\\Models\\Reply", "App\\Models\\Concerns\\HasSlug"}},
                {6,
                 "use function App\\Support\\{format_date, parse_date};",
                 {"App\\Support\\format_date", "App\\Support\\parse_date"}},
                {7,
                 "use App\\Support\\{function helper, const LIMIT, Str};",
                 {"App\\Support\\helper", "App\\Support\\LIMIT", "App\\Support\\Str"}},
                {8, "use const App\\Support\\VERSION;", {"App\\Support\\VERSION"}},
                // A name of one piece, outside a group, names no namespace.
                {9, "use Exception;", {}},
                {10, "use App\\Models\\Invoice\n    as Bill;", {"App\\Models\\Invoice"}},
            }));
}

TEST(PhpFileScanner, DeclarationsTheGrammarMisreadsStillGiveTheirNames) {
  const std::string source =
      "<?php\n"
      "namespace App;\n"
      "use \\App\\{Lead\\One, function two as Two};\n"
      "use App\\{\n    Multi\\Line,\n    Trailing,\n};\n";
  EXPECT_EQ(declarations_of(source),
            (std::vector<UseDeclaration>{
                {3, "use \\App\\{Lead\\One, function two as Two};", {"\\App\\Lead\\One", "\\App\\two"}},
                {4,
                 "use App\\{\n    Multi\\Line,\n    Trailing,\n};",
                 {"App\\Multi\\Line", "App\\Trailing"}},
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

TEST(PhpFileScanner, UsedNamesResolveByPrefixThenNamespaceThenNestedScan) {
  FileContext direct{"/repo", "blog", {{"App", {"src"}}, {"Acme\\Blog", {""}}}, false};
  FileContext nested = direct;
  nested.nested_scan = true;
  FileContext web_only{"/repo", "blog", {{"App\\Web", {"src/Web/"}}}, false};
  FileContext no_prefixes{"/repo", "blog", {}, false};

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
      {"Other\\Support\\Str", &direct, "none"},
      {"Other\\Support\\Str", &nested, "unknown|Other::Support::Str"},
      {"App\\Models\\User", &web_only, "blog|App::Models::User"},
      {"App\\Web\\Home", &web_only, "blog|src::Web::Home"},
      // The namespace rule wants two pieces and the same first piece.
      {"App", &web_only, "none"},
      {"Apps\\Models\\User", &web_only, "none"},
      {"App\\Models\\User", &no_prefixes, "blog|App::Models::User"},
      {"\\", &nested, "none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolved(c.name, "App\\Controllers", *c.context), c.expected) << c.name;
  }
}

TEST(PhpFileScanner, APrefixWithSeveralDirectoriesResolvesToTheOneHoldingTheClass) {
  ScratchDir dir;
  dir.write("src/Illuminate/Support/Str.php", "<?php\n");
  dir.write("src/Illuminate/Macroable/Traits/Macroable.php", "<?php\n");
  dir.write("src/Illuminate/Collections/Collection.php", "<?php\n");
  ScratchDir outside;
  outside.write("Secret.php", "<?php\n");
  std::filesystem::create_directories(dir.path() / "extra");
  std::filesystem::create_directory_symlink(outside.path(), dir.path() / "extra" / "Outside");
  const FileContext context{
      dir.path(),
      "framework",
      {{"Illuminate", {"src/Illuminate/"}},
       {"Illuminate\\Support", {"src/Illuminate/Macroable/", "src/Illuminate/Collections/"}},
       {"Lib", {"lib", "extra"}}},
      false};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Illuminate\\Support\\Traits\\Macroable", "framework|src::Illuminate::Macroable::Traits::Macroable"},
      {"Illuminate\\Support\\Collection", "framework|src::Illuminate::Collections::Collection"},
      // Neither directory of the longer prefix holds it: the shorter prefix does.
      {"Illuminate\\Support\\Str", "framework|src::Illuminate::Support::Str"},
      // Found nowhere: the longest prefix's first directory.
      {"Lib\\Missing", "framework|lib::Missing"},
      // Found only through a link that leads out of the root: not found.
      {"Lib\\Outside\\Secret", "framework|lib::Outside::Secret"},
      {"Lib", "framework|lib"},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(resolved(name, "Illuminate\\Http", context), expected) << name;
  }
}

TEST(PhpFileScanner, AFileBecomesAModuleWithLocatedReferences) {
  ScratchDir dir;
  const std::filesystem::path file = dir.write(
      "src/Http/Kernel.PHP",
      "<?php\n\nnamespace App\\Http;\n\nuse App\\Models\\{User, Post as P};\nuse Vendor\\Lib\\Thing;\n"
      "use App\\Models\\User;\nuse App\\Models\\User;\n\nclass Kernel {}\n");
  const FileContext context{dir.path(), "blog", {{"App", {"src/"}}}, false};
  std::optional<FileModule> module = scan_php_file(file, dir.path() / "src" / "Http", context);
  ASSERT_TRUE(module);
  EXPECT_EQ(module->loc, 7u);
  const BuildingBlock& block = module->block;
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
  const FileContext context{dir.path(), "blog", {{"App", {"src"}}}, true};
  const auto scan = [&](std::string_view name, std::string_view text) {
    return scan_php_file(dir.write(name, text), dir.path(), context);
  };

  std::optional<FileModule> global = scan("global.php", "<?php\nuse App\\Models\\User;\n");
  ASSERT_TRUE(global);
  EXPECT_TRUE(global->block.dependencies.empty());

  std::optional<FileModule> blank = scan("blank.php", "\n  \n");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->block.loc, 0u);

  // A syntax error leaves the rest of the tree, declarations included.
  std::optional<FileModule> broken =
      scan("broken.php", "<?php\nnamespace App;\nuse App\\Models\\User;\nclass {{{\n");
  ASSERT_TRUE(broken);
  EXPECT_EQ(describe_all(broken->block.dependencies),
            (std::vector<std::string>{"blog|src::Models::User|@broken.php:3|use App\\Models\\User;"}));

  EXPECT_FALSE(scan("latin1.php", "<?php\n// caf\xe9\n"));
  EXPECT_FALSE(scan("notes.txt", "<?php\n"));
  EXPECT_FALSE(scan_php_file(dir.path() / "missing.php", dir.path(), context));
}

}  // namespace
}  // namespace vireloom::scanner::php::file_scanner
