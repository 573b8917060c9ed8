/*
 * Checks the YAML writer in two ways: by comparing its output with exact text, and by reading that
 * output back through from_yaml. Inputs are ordered JSON values, so keys in the expected text
 * follow the order of insertion. The tests on single scalars call yaml_scalar and
 * yaml_needs_quotes directly, while those on layout, long keys and round trips go through
 * emit_yaml, which writes keys and string values by the same quoting rules.
 */
#include "core/serde/yaml_emitter.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/serde/record_reader.h"

namespace vireloom::serde {
namespace {

using Json = nlohmann::ordered_json;

TEST(YamlEmitter, WritesNestedBlocksWithoutMarkers) {
  Json value = Json::object();
  // Json::array is spelled out because a braced list of pairs that begin with strings becomes an
  // object: {{"core", "domain"}} would turn into a mapping from core to domain.
  value["layers"] = Json::array({Json{{"name", "core"},
                                      {"workspace_paths", Json::array({Json::array({"core", "domain"}),
                                                                       Json::array({"shared"})})}},
                                 Json{{"name", "ui"}}});
  value["rules"] = Json::array({Json{{"from", Json{{"layer", "ui"}}}, {"to", Json::object()}}});
  value["layout"] = Json{{"nodes", Json{{"a", Json{{"x", -1}, {"y", 2}}}}}};
  // on and off are boolean words in YAML 1.1, and keys are quoted by the same rule as values, so
  // both come out in quotes.
  value["flags"] = Json{{"on", true}, {"off", false}, {"empty", Json::array()}};

  auto text = emit_yaml(value);
  ASSERT_TRUE(text.has_value()) << text.error();
  // A mapping under a key moves two columns in; a sequence stays at the key's column. An item
  // starts on the line of its dash and goes on two columns further in, so after "  - - core" the
  // next inner dash stands at column four.
  EXPECT_EQ(*text,
            "layers:\n"
            "- name: core\n"
            "  workspace_paths:\n"
            "  - - core\n"
            "    - domain\n"
            "  - - shared\n"
            "- name: ui\n"
            "rules:\n"
            "- from:\n"
            "    layer: ui\n"
            "  to: {}\n"
            "layout:\n"
            "  nodes:\n"
            "    a:\n"
            "      x: -1\n"
            "      y: 2\n"
            "flags:\n"
            "  \"on\": true\n"
            "  \"off\": false\n"
            "  empty: []\n");
}

TEST(YamlEmitter, EmptyObjectIsBracesAndLineBreak) {
  // Empty collections do not count as blocks; they take the scalar path, where run() adds the line
  // break itself.
  EXPECT_EQ(emit_yaml(Json::object()).value(), "{}\n");
  EXPECT_EQ(emit_yaml(Json::array()).value(), "[]\n");
}

TEST(YamlEmitter, NonAsciiIsWrittenAsIs) {
  EXPECT_EQ(emit_yaml(Json{{"name", "Größe 日本"}}).value(), "name: Größe 日本\n");
}

TEST(YamlEmitter, LongLinesAreNotFolded) {
  const std::string long_text(300, 'a');
  const std::string spaced = std::string(200, 'b') + " " + std::string(200, 'c');
  auto text = emit_yaml(Json{{"k", long_text}, {"s", spaced}}).value();
  EXPECT_EQ(text, "k: " + long_text + "\ns: " + spaced + "\n");
}

TEST(YamlEmitter, InvalidUtf8IsAnError) {
  auto text = emit_yaml(Json{{"name", std::string("a\xff")}});
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), "string is not valid UTF-8");
  // C0 AF is an overlong form of the slash. It stands as a key here, so the failure has to come
  // through write_key as well.
  EXPECT_FALSE(emit_yaml(Json{{std::string("\xc0\xaf"), 1}}).has_value());
  // A surrogate, a code point above U+10FFFF and a cut-off sequence.
  for (const std::string bad : {"\xed\xa0\x80", "\xf4\x90\x80\x80", "ok\xe2\x82"}) {
    // In the last text E2 announces three bytes and only two are there; the valid start does not
    // rescue it.
    EXPECT_FALSE(yaml_scalar(bad).has_value()) << bad;
  }
}

struct QuoteCase {
  std::string text;
  bool quoted;
};

TEST(YamlEmitter, QuotesOnlyWhatWouldReadBackDifferently) {
  // Near pairs mark the edges of the rules. Past the first character, a colon counts only before a
  // space or at the end, so a:b is plain while "a: b" and "ends:" are quoted; a hash counts only
  // after a space, and brackets do not count, which leaves src/[id].ts plain. -.Inf loses its sign
  // and case before it is compared with .inf.
  const std::vector<QuoteCase> cases = {
      {"core", false},           {"core/domain", false},   {"a b", false},
      {"a:b", false},            {"a#b", false},           {"a-b", false},
      {"Größe", false},          {"src/[id].ts", false},   {"v1", false},
      {"", true},                {"null", true},           {"Null", true},
      {"NULL", true},            {"~", true},              {"true", true},
      {"False", true},           {"yes", true},            {"off", true},
      {"y", false},              {"N", false},             {"123", true},
      {"-5", true},              {"+1", true},             {"1.5", true},
      {".5", true},              {"0x1F", true},           {"1e3", true},
      {".inf", true},            {"-.Inf", true},          {".NaN", true},
      {" lead", true},           {"trail ", true},         {"a: b", true},
      {"a #b", true},            {"ends:", true},          {"#comment", true},
      {"-dash", true},           {"- item", true},         {"?q", true},
      {":colon", true},          {"[x", true},             {"]x", true},
      {"{x", true},              {"}x", true},             {",x", true},
      {"&anchor", true},         {"*alias", true},         {"!tag", true},
      {"|block", true},          {">fold", true},          {"'q", true},
      {"\"q", true},             {"%dir", true},           {"@at", true},
      {"`tick", true},           {"---", true},            {"...", true},
      {"<<", true},              {"=", true},              {"line\nbreak", true},
      {"tab\there", true},       {"bell\a", true},         {"nel\xc2\x85", true},
      {"ls\xe2\x80\xa8", true},  {"bom\xef\xbb\xbf", true},
  };
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(yaml_needs_quotes(c.text), c.quoted) << "text: [" << c.text << "]";
  }
}

TEST(YamlEmitter, DoubleQuotedEscapes) {
  EXPECT_EQ(yaml_scalar("").value(), "\"\"");
  // Quotes and backslashes past the first character mean nothing special in a plain scalar, so
  // this text stays as it is; the leading quote in the next one forces quoting.
  EXPECT_EQ(yaml_scalar("say \"hi\" \\o/").value(), "say \"hi\" \\o/");
  EXPECT_EQ(yaml_scalar("\"hi\"").value(), "\"\\\"hi\\\"\"");
  EXPECT_EQ(yaml_scalar("a\nb\tc\r").value(), "\"a\\nb\\tc\\r\"");
  // The length is given because building the string from the bare literal would stop at the zero
  // byte.
  EXPECT_EQ(yaml_scalar(std::string("nul\0x", 5)).value(), "\"nul\\0x\"");
  EXPECT_EQ(yaml_scalar("\x01\x7f").value(), "\"\\x01\\x7F\"");
  EXPECT_EQ(yaml_scalar("\xc2\x85\xe2\x80\xa8\xe2\x80\xa9").value(), "\"\\N\\L\\P\"");
  EXPECT_EQ(yaml_scalar("\xef\xbb\xbf").value(), "\"\\uFEFF\"");
  EXPECT_EQ(yaml_scalar(" é ").value(), "\" é \"");
  // Characters of every encoded length stay as they are inside quotes.
  EXPECT_EQ(yaml_scalar("\x01 é € 😀").value(), "\"\\x01 é € 😀\"");
}

TEST(YamlEmitter, LongKeysUseTheExplicitForm) {
  const std::string key(1500, 'k');
  auto text = emit_yaml(Json{{key, "v"}}).value();
  EXPECT_EQ(text, "? " + key + "\n: v\n");
  auto back = from_yaml<std::map<std::string, std::string>>(text);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(back->at(key), "v");

  // Block values under a long key, nested one level down.
  Json nested = Json::object();
  // The long key's colon and the dashes below it stay at the key's column, two here, and the short
  // key beside it keeps the implicit form.
  nested["outer"][key] = Json::array({"a", "b"});
  nested["outer"]["short"] = Json::array({"c"});
  auto nested_text = emit_yaml(nested).value();
  EXPECT_EQ(nested_text, "outer:\n  ? " + key + "\n  :\n  - a\n  - b\n  short:\n  - c\n");
  auto nested_back =
      from_yaml<std::map<std::string, std::map<std::string, std::vector<std::string>>>>(nested_text);
  ASSERT_TRUE(nested_back.has_value()) << nested_back.error().message();
  EXPECT_EQ(nested_back->at("outer").at(key), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(nested_back->at("outer").at("short"), std::vector<std::string>{"c"});
}

TEST(YamlEmitter, KeysLongOnlyOnceEscapedUseTheExplicitForm) {
  // 600 characters of text, 1,202 as written: too long for an implicit key.
  const std::string key = "r" + std::string(599, '\t');
  auto text = emit_yaml(Json{{"outer", Json{{key, "v"}}}}).value();
  const std::string written = "\"r" + [] {
    std::string tabs;
    // Appends a backslash and a letter t, the escape as it stands in the output, not a tab.
    for (int i = 0; i < 599; ++i) tabs += "\\t";
    return tabs;
  }() + "\"";
  EXPECT_EQ(text, "outer:\n  ? " + written + "\n  : v\n");
  auto back = from_yaml<std::map<std::string, std::map<std::string, std::string>>>(text);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(back->at("outer").at(key), "v");
}

// Every text, whatever it holds, reads back as itself as a value and as a key.
TEST(YamlEmitter, TextsRoundTripThroughTheReader) {
  const std::vector<std::string> texts = {
      "",        "plain",      "null",        "~",           "true",        "No",
      "0",       "-1",         "1.0",         "0o17",        ".inf",        " padded ",
      "a: b",    "x #y",       "trailing:",   "- dash",      "[flow]",      "{map}",
      "*ref",    "&anchor",    "!tag",        "'single'",    "\"double\"",  "%",
      "@",       "`",          "---",         "...",         "<<",          "=",
      "tab\tin", "multi\nline\n", "back\\slash", "日本語",  "ünï cødé",    "\xc2\x85nel",
      "\xe2\x80\xa8", "\xef\xbb\xbf", "ctl\x01\x1b", "#",     "?",           ":",
      "a,b",     "key: value # comment",
  };
  for (const std::string& text : texts) {
    Json value = Json::object();
    value[text] = text;
    auto yaml = emit_yaml(value);
    ASSERT_TRUE(yaml.has_value()) << yaml.error();
    // A string target takes even a plain ~ or true as text, so this loop guards syntax and
    // escapes; which words need quotes is pinned by the QuoteCase table.
    auto back = from_yaml<std::map<std::string, std::string>>(*yaml);
    ASSERT_TRUE(back.has_value()) << "[" << text << "] as " << *yaml << ": " << back.error().message();
    ASSERT_EQ(back->size(), 1u) << *yaml;
    EXPECT_EQ(back->begin()->first, text) << *yaml;
    EXPECT_EQ(back->begin()->second, text) << *yaml;

    // Sequence items are written by a different method than mapping values, so they get a round
    // trip of their own.
    auto list = emit_yaml(Json{{"items", Json::array({text, text})}});
    ASSERT_TRUE(list.has_value());
    auto list_back = from_yaml<std::map<std::string, std::vector<std::string>>>(*list);
    ASSERT_TRUE(list_back.has_value()) << *list << ": " << list_back.error().message();
    EXPECT_EQ(list_back->at("items"), (std::vector<std::string>{text, text})) << *list;
  }
}

TEST(YamlEmitter, ScalarsOfOtherKindsKeepTheirKind) {
  // Numbers and booleans bypass the quoting of strings: 4294967295 is written bare, where the text
  // "123" would be quoted.
  auto text = emit_yaml(Json{{"n", -2147483648LL}, {"u", 4294967295ULL}, {"b", true}}).value();
  EXPECT_EQ(text, "n: -2147483648\nu: 4294967295\nb: true\n");
}

}  // namespace
}  // namespace vireloom::serde
