/*
 * Checks how script elements are cut out of Vue and Svelte text and how their imports are
 * numbered. The first tests look at the marker and at the blocks alone; the import tests then run
 * the same kind of text through the full extraction, with an ExtractionFixture supplying the
 * resolution context. Warnings are collected in a list that the tests expect to stay empty, even
 * for broken markup.
 */
#include "scanner/javascript/script_block.h"

#include <gtest/gtest.h>

#include "scanner/javascript/svelte.h"
#include "scanner/javascript/test_support.h"
#include "scanner/javascript/vue.h"

namespace vireloom::scanner::javascript {
namespace {

using module_pass::Warnings;
using testing::describe_all;

// Each miss differs in one respect: another value, blanks around the equals sign, upper case, no
// quotes, or no attribute at all.
TEST(TypeScriptMarker, OnlyTheFourExactAttributeTexts) {
  const std::pair<std::string_view, bool> cases[] = {
      {"<script lang=\"ts\">", true},          {"<script lang='ts'>", true},
      {"<script lang=\"typescript\">", true},  {"<script setup lang='typescript'>", true},
      {"<script lang=\"tsx\">", false},        {"<script lang = \"ts\">", false},
      {"<script lang=\"TS\">", false},         {"<script lang=ts>", false},
      {"<script>", false},
  };
  for (auto [tag, expected] : cases) EXPECT_EQ(has_typescript_marker(tag), expected) << tag;
}

TEST(VueScriptBlocks, BlocksInFileOrderWithTheirStartLines) {
  const std::string_view text =
      "<template>\n<div/>\n</template>\n"
      "<script>\nexport default {}\n</script>\n"
      "<script setup lang=\"ts\">import a from 'a'\n</script>\n";
  const std::vector<ScriptBlock> blocks = vue::extract_script_blocks(text);
  EXPECT_EQ(blocks, (std::vector<ScriptBlock>{{"\nexport default {}\n", 4, false},
                                              {"import a from 'a'\n", 7, true}}));
}

// The first text lacks the closing tag and the second the end of the opening tag; either one ends
// the search without a block.
TEST(VueScriptBlocks, MalformedMarkupGivesFewerBlocks) {
  EXPECT_TRUE(vue::extract_script_blocks("<script>\nimport a from 'a'\n").empty());
  EXPECT_TRUE(vue::extract_script_blocks("<script lang=\"ts\"").empty());
  // A longer tag name that begins with "script" counts too.
  EXPECT_EQ(vue::extract_script_blocks("<scripts>x</script>").size(), 1u);
  // The first block stands; the unclosed second ends the search.
  EXPECT_EQ(vue::extract_script_blocks("<script>a</script><script>b").size(), 1u);
}

// `context` is built from the fields above it, and fields are initialised in the order of
// declaration, so it has to stay last. It describes the importing module as web::src::App, which
// is why './useThing' resolves to src::useThing.
struct ExtractionFixture {
  PackageNameSet workspace{"web"};
  PackageNameSet declared{};
  std::filesystem::path root = testing::fixture("resolution");
  module_scanner::ResolutionContext context{"web::src::App", "web", workspace, declared, root, ""};
};

TEST(VueImports, LinesCountInTheWholeFile) {
  ExtractionFixture f;
  std::string text;
  for (int i = 1; i <= 9; ++i) text += "<!-- line -->\n";
  text +=
      "<script setup lang=\"ts\">\n"
      "import { useThing } from './useThing'\n"
      "</script>\n"
      "<style>\n@import './theme.css';\n</style>\n";
  Warnings warnings;
  // The stylesheet's `@import` lies outside the script element and must not appear among the
  // references.
  EXPECT_EQ(describe_all(extract_imports_from_vue(text, f.context, "src/App.vue", warnings)),
            (std::vector<std::string>{
                "web|src::useThing|useThing@src/App.vue:11|import { useThing } from './useThing'"}));
  EXPECT_EQ(warnings, Warnings{});
}

TEST(VueImports, TsxLangIsReadAsJavaScript) {
  ExtractionFixture f;
  Warnings warnings;
  // `import type` is TypeScript only: the JavaScript grammar yields no clean import.
  const std::string_view text =
      "<script lang=\"tsx\">\nimport x from 'x'\nconst a: number = 1\n</script>\n";
  // The import is still found although the type annotation on the following line is no JavaScript,
  // and nothing is logged for it.
  EXPECT_EQ(describe_all(extract_imports_from_vue(text, f.context, "src/App.vue", warnings)),
            (std::vector<std::string>{"x|-|default@src/App.vue:2|import x from 'x'"}));
  EXPECT_EQ(warnings, Warnings{});
  EXPECT_TRUE(vue::extract_script_blocks(text).front().is_typescript == false);
}

TEST(SvelteScriptBlocks, ModuleAndInstanceScripts) {
  const std::string_view text =
      "<script context=\"module\" lang=\"ts\">\n"
      "  import type { Load } from './types';\n"
      "</script>\n"
      "\n"
      "<script>\n"
      "  import { user } from '$lib/stores';\n"
      "</script>\n"
      "<style>\n  @import './page.css';\n</style>\n"
      "<h1>{user}</h1>\n";
  Warnings warnings;
  const auto found = svelte::extract_script_blocks(text, warnings);
  ASSERT_TRUE(found.has_value());
  const std::vector<ScriptBlock>& blocks = *found;
  ASSERT_EQ(blocks.size(), 2u);
  // The dialect belongs to the single element: the TypeScript marker of the first script does not
  // carry over to the second.
  EXPECT_TRUE(blocks[0].is_typescript);
  EXPECT_EQ(blocks[0].start_line, 1u);
  EXPECT_FALSE(blocks[1].is_typescript);
  EXPECT_EQ(blocks[1].start_line, 5u);

  ExtractionFixture f;
  // The same warnings list is passed on from the first extraction, so the check at the end covers
  // both runs.
  EXPECT_EQ(describe_all(extract_imports_from_svelte(text, f.context, "src/Page.svelte", warnings)),
            (std::vector<std::string>{
                "web|src::types|Load@src/Page.svelte:2|  import type { Load } from './types';",
                "web|lib::stores::index|user@src/Page.svelte:6|  import { user } from "
                "'$lib/stores';"}));
  EXPECT_EQ(warnings, Warnings{});
}

TEST(SvelteScriptBlocks, EmptyScriptGivesNoImportsAndLaterOnesStillCount) {
  const std::string_view text = "<script></script>\n<div>\n<script>\nimport a from 'a';\n</script>\n";
  Warnings warnings;
  const auto found = svelte::extract_script_blocks(text, warnings);
  ASSERT_TRUE(found.has_value());
  const std::vector<ScriptBlock>& blocks = *found;
  // This grammar gives an empty script a zero-width raw_text: at most an empty block.
  ASSERT_FALSE(blocks.empty());
  // Every block before the last must be empty, which accepts an empty script that yields a block
  // as well as one that yields none. The last block is the one inside the unclosed div.
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) EXPECT_EQ(blocks[i].content, "");
  EXPECT_EQ(blocks.back(), (ScriptBlock{"\nimport a from 'a';\n", 3, false}));
}

TEST(SvelteScriptBlocks, InvalidSvelteIsReadWithoutWarnings) {
  Warnings warnings;
  // The template blocks around the script do not match up, yet the script element between them has
  // to be found.
  const std::string_view text = "{#if}<<<\n<script>\nimport a from 'a';\n</script>\n{/each}";
  const auto blocks = svelte::extract_script_blocks(text, warnings);
  ASSERT_TRUE(blocks.has_value());
  EXPECT_EQ(blocks->size(), 1u);
  EXPECT_EQ(warnings, Warnings{});
}

}  // namespace
}  // namespace vireloom::scanner::javascript
