/*
 * Runs the JSON and YAML record readers over three record types and checks the values they fill in
 * and the exact texts of their errors. Each type has a read_value overload that hands a static
 * field table to read_record; from_json and from_yaml reach the overloads through the argument
 * types, so an overload has to sit in the namespace of its record. The table tests turn each
 * outcome into one string, by json_error or yaml_error, and compare it with the expected text. The
 * other tests look at decoded values and at the caps on depth and alias expansion.
 */
#include "core/serde/record_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vireloom::serde::Presence;
using vireloom::serde::Result;
using vireloom::serde::Source;

// x has no Presence argument and so must be given: {"width":1} fails with "missing field `x`",
// while an x alone leaves width empty.
struct Inner {
  std::int32_t x = 0;
  std::optional<std::int32_t> width;
};

Result read_value(Source& source, Inner& out) {
  // Built on the first call and shared by later ones. The field order is also that of the JSON
  // array form, where [2, -3] sets x to 2 and width to -3. The second text shows up in length
  // errors, so its count has to follow the field list.
  static const vireloom::serde::RecordSpec<Inner> spec{
      "struct Inner",
      "struct Inner with 2 elements",
      {vireloom::serde::field("x", &Inner::x),
       vireloom::serde::field("width", &Inner::width, Presence::Defaulted)}};
  return vireloom::serde::read_record(source, out, spec);
}

// One field of every kind the records of the system use.
struct Sample {
  std::string name;
  std::optional<std::string> note;
  std::vector<std::string> tags;
  // Unlike the Defaulted fields, this one may be left out of an object but not out of an array:
  // ["a"] gets defaults for note and tags, then fails at index 3 with "invalid length 3", while
  // ["a", null, [], 5] reads.
  std::optional<std::uint32_t> size;
  std::map<std::string, Inner> nodes;
  bool flag = false;
  std::uint64_t count = 0;
};

Result read_value(Source& source, Sample& out) {
  using vireloom::serde::field;
  static const vireloom::serde::RecordSpec<Sample> spec{
      "struct Sample",
      "struct Sample with 7 elements",
      {field("name", &Sample::name), field("note", &Sample::note, Presence::Defaulted),
       field("tags", &Sample::tags, Presence::Defaulted),
       field("size", &Sample::size, Presence::AbsentWhenMissing),
       field("nodes", &Sample::nodes, Presence::Defaulted),
       field("flag", &Sample::flag, Presence::Defaulted),
       field("count", &Sample::count, Presence::Defaulted)}};
  return vireloom::serde::read_record(source, out, spec);
}

// Nests without bound, to reach the depth caps.
struct Tree {
  // std::vector accepts the still incomplete Tree as its element type, which lets the record hold
  // its own kind by value. Being Defaulted, kids may be missing, so {} is a leaf.
  std::vector<Tree> kids;
};

Result read_value(Source& source, Tree& out) {
  static const vireloom::serde::RecordSpec<Tree> spec{
      "struct Tree",
      "struct Tree with 1 elements",
      {vireloom::serde::field("kids", &Tree::kids, Presence::Defaulted)}};
  return vireloom::serde::read_record(source, out, spec);
}

// Flattens the result so that success and failure fit the same table column. message() carries the
// position as well as the text, so a case pins both.
std::string json_error(std::string_view text) {
  auto read = vireloom::serde::from_json<Sample>(text);
  return read ? "ok" : read.error().message();
}

std::string yaml_error(std::string_view text) {
  auto read = vireloom::serde::from_yaml<Sample>(text);
  return read ? "ok" : read.error().message();
}

struct Case {
  // Being a C string, an input ends at its first zero byte, so no case can hold one.
  const char* text;
  const char* expected;  // "ok" or the full message
};

TEST(JsonRecordReader, ErrorTextsAndPositions) {
  // For type and range errors the column counts the bytes read so far on the line: the -1 after
  // "size": ends at byte 21. An opening bracket of the wrong type is still unread, so
  // {"name":["a"]} gives 8, not 9. A duplicate key is reported just before its colon, so two
  // blanks after the key move it from column 18 to 20. Bad UTF-8 is noticed at the closing quote,
  // a control character at once. An integer past 64 bits becomes floating point and so gives a
  // type error, not a range error.
  const Case cases[] = {
      {R"({"name":"a"})", "ok"},
      {R"(["a", null, [], 5])", "ok"},
      {R"(["a"])", "invalid length 3, expected struct Sample with 7 elements at line 1 column 5"},
      {R"([])", "invalid length 0, expected struct Sample with 7 elements at line 1 column 2"},
      {R"(["a", null, [], 5, {}, true, 1, 2])", "trailing characters at line 1 column 33"},
      {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
      {R"({"name":"a","name"  :"b"})", "duplicate field `name` at line 1 column 20"},
      {R"({})", "missing field `name` at line 1 column 2"},
      {"{\n  \"note\": \"x\"\n}", "missing field `name` at line 3 column 1"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"name":["a"]})", "invalid type: sequence, expected a string at line 1 column 8"},
      {R"({"name":"a","size":-1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 21"},
      {R"({"name":"a","size":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
      {R"({"name":"a","size":5.0})",
       "invalid type: floating point `5.0`, expected u32 at line 1 column 22"},
      {R"({"name":"a","size":null})", "ok"},
      {R"({"name":"a","tags":null})",
       "invalid type: null, expected a sequence at line 1 column 23"},
      {R"({"name":"a","flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 20"},
      {R"({"name":"a","count":1e20})",
       "invalid type: floating point `1e20`, expected u64 at line 1 column 24"},
      {R"({"name":"a","count":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 40"},
      {R"({"name":"a","count":18446744073709551615})", "ok"},
      {R"({"name":"a","count":-0})",
       "invalid type: floating point `-0.0`, expected u64 at line 1 column 22"},
      {R"({"name":"a","nodes":{"k":{"x":-2147483648}}})", "ok"},
      {R"({"name":"a","nodes":{"k":{"x":-2147483649}}})",
       "invalid value: integer `-2147483649`, expected i32 at line 1 column 41"},
      {R"({"name":"a","nodes":{"k":{"x":2147483648}}})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 40"},
      {R"({"name":"a","nodes":{"k":{"width":1}}})",
       "missing field `x` at line 1 column 36"},
      {R"({"name":"a","nodes":{"k":[]}})",
       "invalid length 0, expected struct Inner with 2 elements at line 1 column 27"},
      {R"({"name":"a","nodes":{"k":"x"}})",
       "invalid type: string \"x\", expected struct Inner at line 1 column 28"},
      {R"({"name":"a","nodes":[]})", "invalid type: sequence, expected a map at line 1 column 20"},
      {R"({"name":"a","extra":{"deep":[1,{"x":null}],"e":-2.5e-3}})", "ok"},
      {"5", "invalid type: integer `5`, expected struct Sample at line 1 column 1"},
      {R"("x\ty")", "invalid type: string \"x\\ty\", expected struct Sample at line 1 column 6"},
      {"null", "invalid type: null, expected struct Sample at line 1 column 4"},
      {R"({"name":"a"} x)", "trailing characters at line 1 column 14"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {R"({"name":"a",})", "trailing comma at line 1 column 13"},
      {R"({"name" "a"})", "expected `:` at line 1 column 9"},
      {R"({name:1})", "key must be a string at line 1 column 2"},
      {R"({"name":"a")", "EOF while parsing an object at line 1 column 11"},
      {R"({"name":"a" "x":1})", "expected `,` or `}` at line 1 column 13"},
      {R"({"name":"a","tags":["x" "y"]})", "expected `,` or `]` at line 1 column 25"},
      {R"({"name":tru})", "expected ident at line 1 column 12"},
      {R"({"name":"a","count":01})", "invalid number at line 1 column 22"},
      {R"({"name":"a","extra":[1,}]})", "expected value at line 1 column 24"},
      {R"({"name":"a\q"})", "invalid escape at line 1 column 12"},
      {"{\"name\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {"{\"name\":\"a\xff\"}", "invalid unicode code point at line 1 column 12"},
      {"{\"name\":\"a\",\"extra\":\"\xff\"}", "invalid unicode code point at line 1 column 23"},
      // Control characters of the text show escaped in the message, others as they are.
      {R"({"name":"a","size":"\u0001\u0085\u00e9\u007f\"\\\t"})",
       "invalid type: string \"\\u{1}\\u{85}\xc3\xa9\\u{7f}\\\"\\\\\\t\", expected u32 at line 1 column 51"},
      {"{\n  \"name\": \"a\",\n  \"count\": 1.5\n}",
       "invalid type: floating point `1.5`, expected u64 at line 3 column 14"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_error(c.text), c.expected) << c.text;
  }
}

TEST(JsonRecordReader, ReadsValuesInBothForms) {
  auto object = vireloom::serde::from_json<Sample>(
      R"({"count": 7, "unknown": {"a": [null, true]}, "name": "n\u00e9\ud83d\ude00",
          "tags": ["a", "b"], "nodes": {"k": {"x": 1}, "j": [2, -3], "k": {"x": 4}},
          "flag": true, "note": null, "size": 4294967295})");
  ASSERT_TRUE(object) << object.error().message();
  EXPECT_EQ(object->name, "n\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(object->count, 7u);
  EXPECT_EQ(object->tags, (std::vector<std::string>{"a", "b"}));
  // The text has three entries but two distinct keys. The count is checked before operator[],
  // which would add a default entry for a missing key.
  ASSERT_EQ(object->nodes.size(), 2u);
  EXPECT_EQ(object->nodes["k"].x, 4);  // the later entry replaces the earlier
  EXPECT_EQ(object->nodes["j"].x, 2);
  EXPECT_EQ(object->nodes["j"].width, -3);
  EXPECT_TRUE(object->flag);
  EXPECT_FALSE(object->note.has_value());
  EXPECT_EQ(object->size, 4294967295u);

  // Four elements are enough: nodes, flag and count come after them and, being Defaulted, keep
  // their defaults. The null stands for an absent size.
  auto array = vireloom::serde::from_json<Sample>(R"(["a", "b", ["t"], null])");
  ASSERT_TRUE(array) << array.error().message();
  EXPECT_EQ(array->note, "b");
  EXPECT_EQ(array->tags, (std::vector<std::string>{"t"}));
  EXPECT_FALSE(array->size.has_value());
  EXPECT_FALSE(array->flag);
}

TEST(JsonRecordReader, CapsNestingDepth) {
  // Each level opens an object and an array, so the bracket depth is twice the argument: 2 gives
  // {"kids":[{"kids":[]}]}, four deep.
  const auto nested = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += R"({"kids":[)";
    for (int i = 0; i < levels; ++i) text += "]}";
    return text;
  };
  EXPECT_TRUE(vireloom::serde::from_json<Tree>(nested(60)));
  auto deep = vireloom::serde::from_json<Tree>(nested(100000));
  ASSERT_FALSE(deep);
  // text() leaves out the position that message() adds, so the test does not depend on where the
  // cap strikes.
  EXPECT_EQ(deep.error().text(), "recursion limit exceeded");
  // A skipped value may nest deeply without harm.
  std::string skipped = R"({"name":"a","extra":)" + std::string(100000, '[') +
                        std::string(100000, ']') + "}";
  EXPECT_EQ(json_error(skipped), "ok");
}

TEST(YamlRecordReader, ErrorTextsAndPositions) {
  // Here type and range errors point at the start of the value: in "size: -1" it begins at column
  // 7. A missing field points at the start of its mapping, a duplicate at the second key. Quoted
  // '5' and 'true' are strings, and so is a plain yes. A sequence cannot stand for a record,
  // though the JSON array form can. Nothing at all after "tags:" is accepted, but a written ~ or
  // null is a unit value and is refused.
  const Case cases[] = {
      {"name: a\n", "ok"},
      {"", "missing field `name` at line 1 column 1"},
      {"# nothing here\n", "missing field `name` at line 1 column 1"},
      {"note: x\n", "missing field `name` at line 1 column 1"},
      {"name: a\ntags:\n", "ok"},
      {"name: a\ntags: ~\n", "invalid type: unit value, expected a sequence at line 2 column 7"},
      {"name: a\ntags: null\n", "invalid type: unit value, expected a sequence at line 2 column 7"},
      {"name: a\ntags: x\n",
       "invalid type: string \"x\", expected a sequence at line 2 column 7"},
      {"name: a\nnodes: 3\n", "invalid type: integer `3`, expected a map at line 2 column 8"},
      {"- a\n", "invalid type: sequence, expected struct Sample at line 1 column 1"},
      {"hello\n", "invalid type: string \"hello\", expected struct Sample at line 1 column 1"},
      {"name: a\nname: b\n", "duplicate field `name` at line 2 column 1"},
      {"name: a\nsize: -1\n", "invalid value: integer `-1`, expected u32 at line 2 column 7"},
      {"name: a\nsize: 5.0\n",
       "invalid type: floating point `5.0`, expected u32 at line 2 column 7"},
      {"name: a\nsize: '5'\n", "invalid type: string \"5\", expected u32 at line 2 column 7"},
      {"name: a\nflag: yes\n",
       "invalid type: string \"yes\", expected a boolean at line 2 column 7"},
      {"name: a\nflag: 'true'\n",
       "invalid type: string \"true\", expected a boolean at line 2 column 7"},
      {"name: a\nflag: ~\n", "invalid type: unit value, expected a boolean at line 2 column 7"},
      {"? [a]\n: 1\nname: a\n",
       "invalid type: sequence, expected field identifier at line 1 column 3"},
      {"name: a\nnodes:\n  k: [1]\n",
       "invalid type: sequence, expected struct Inner at line 3 column 6"},
      {"name: a\nnodes:\n  k:\n    width: 2\n", "missing field `x` at line 4 column 5"},
      {"name: a\n---\nname: b\n",
       "deserializing from YAML containing more than one document is not supported"},
      {"name: [a\n",
       "did not find expected ',' or ']' at line 2 column 1, while parsing a flow sequence at "
       "line 1 column 7"},
      {"name: *nowhere\n", "unknown anchor at line 1 column 7"},
      {"name: a\nextra: {deep: [1, {x: ~}]}\n", "ok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(yaml_error(c.text), c.expected) << c.text;
  }
}

TEST(YamlRecordReader, ScalarsEmptyValuesAndAliases) {
  // The key base is not a field of Sample and is skipped, yet its anchor stays known, so *b under
  // nodes still yields x 1 and width 9.
  auto read = vireloom::serde::from_yaml<Sample>(
      "base: &b {x: 1, width: 9}\n"
      "name: 123\n"
      "note:\n"
      "tags: [~, '', true, 0x1F]\n"
      "size: +0x10\n"
      "nodes:\n"
      "  k: *b\n"
      "  j: {x: -2}\n"
      "  j: {x: 3}\n"
      "  5: {x: 4}\n"
      "flag: True\n"
      "count: 18446744073709551615\n");
  ASSERT_TRUE(read) << read.error().message();
  // A string takes a plain scalar as written, so 123 is text here, and ~, true and 0x1F stay text
  // in tags.
  EXPECT_EQ(read->name, "123");
  EXPECT_FALSE(read->note.has_value());
  EXPECT_EQ(read->tags, (std::vector<std::string>{"~", "", "true", "0x1F"}));
  EXPECT_EQ(read->size, 16u);
  ASSERT_EQ(read->nodes.size(), 3u);
  EXPECT_EQ(read->nodes["k"].x, 1);
  EXPECT_EQ(read->nodes["k"].width, 9);
  EXPECT_EQ(read->nodes["j"].x, 3);
  EXPECT_EQ(read->nodes["5"].x, 4);
  EXPECT_TRUE(read->flag);
  EXPECT_EQ(read->count, 18446744073709551615u);

  // The same ~ is text for the required string but no value for the optional one.
  auto texts = vireloom::serde::from_yaml<Sample>("name: ~\nnote: ~\n");
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->name, "~");
  EXPECT_FALSE(texts->note.has_value());
  auto empty = vireloom::serde::from_yaml<Sample>("name:\n");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->name, "");
}

TEST(YamlRecordReader, CapsAliasExpansionAndDepth) {
  // Each level holds ten aliases of the one before: 10^6 nodes if expanded.
  std::string laughs = "a: &a {kids: []}\n";
  const std::string levels = "abcdefg";
  // Starts at 1 because the leaf a is defined above; the first pass writes the line for b, whose
  // kids are ten times *a.
  for (std::size_t i = 1; i < levels.size(); ++i) {
    laughs += std::string(1, levels[i]) + ": &" + levels[i] + " {kids: [";
    for (int j = 0; j < 10; ++j) laughs += std::string(j ? ", *" : "*") + levels[i - 1];
    laughs += "]}\n";
  }
  // Skipped, the aliases cost nothing.
  EXPECT_TRUE(vireloom::serde::from_yaml<Tree>(laughs + "other: *g\n"));
  // kids is a field, so here *g has to be expanded: six levels of ten make 10^6 leaves, and the
  // read must stop with an error instead.
  auto expanded = vireloom::serde::from_yaml<Tree>(laughs + "kids: [*g]\n");
  ASSERT_FALSE(expanded);
  EXPECT_EQ(expanded.error().text(), "repetition limit exceeded");
  // A few aliases read back as copies.
  auto small = vireloom::serde::from_yaml<Tree>(laughs + "kids: [*b, *b]\n");
  ASSERT_TRUE(small);
  EXPECT_EQ(small->kids.size(), 2u);
  EXPECT_EQ(small->kids[0].kids.size(), 10u);

  // The second bracket already puts a sequence where a Tree mapping belongs, so this also expects
  // the depth cap to be reported ahead of the type error.
  std::string deep(1000, '[');
  deep = "kids: " + deep + std::string(1000, ']') + "\n";
  auto too_deep = vireloom::serde::from_yaml<Tree>(deep);
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().text(), "recursion limit exceeded");
}

TEST(YamlRecordReader, InvalidUtf8IsAnError) {
  // Neither byte can occur in UTF-8. The test asks only for some message, so its wording is not
  // pinned.
  auto read = vireloom::serde::from_yaml<Sample>("name: \xff\xfe\n");
  ASSERT_FALSE(read);
  EXPECT_FALSE(read.error().message().empty());
}

}  // namespace
