/*
 * Checks how rule and layout records are read from JSON and YAML text and written back. Reading is
 * table-driven: a test lists texts with the expected record or error, and check_cases passes them
 * to read, which picks the reader for the format. Writing is checked against exact dumps, so key
 * order and omitted members count. The round-trip test joins both sides by feeding writer output
 * to the readers and comparing the records with operator==.
 */
#include "core/validation/rules.h"

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/serde/yaml_emitter.h"

namespace vireloom::validation {
namespace {

using serde::Format;

// One reader case: the text, and either the record it gives or the error text
// (without its position) it fails with.
template <typename T>
struct ReadCase {
  Format format;
  std::string text;
  // The alternative held selects the check: a T means the read must succeed, a string means it
  // must fail with that text. T cannot be std::string, because std::get_if<T> needs its type to
  // occur exactly once in the variant.
  std::variant<T, std::string> expected;
};

// T appears in no parameter, so callers must name it, as check_cases does with read<T>. A format
// other than Json goes to the YAML reader.
template <typename T>
std::expected<T, serde::ReadError> read(Format format, std::string_view text) {
  return format == Format::Json ? serde::from_json<T>(text) : serde::from_yaml<T>(text);
}

// Returns void because the ASSERT macros return from the enclosing function. A case that succeeds
// where it should fail, or the reverse, ends the table early; a differing record or message is
// recorded and the next case still runs.
template <typename T>
void check_cases(const std::vector<ReadCase<T>>& cases) {
  for (const ReadCase<T>& c : cases) {
    // Lives for one pass of the loop and adds the input to a failure message; without it, failures
    // of different cases would point to the same assertion.
    SCOPED_TRACE((c.format == Format::Json ? "JSON: " : "YAML: ") + c.text);
    auto result = read<T>(c.format, c.text);
    if (const T* expected = std::get_if<T>(&c.expected)) {
      // Must precede the dereference below, since a failed read leaves no record in result.
      ASSERT_TRUE(result.has_value()) << result.error().message();
      EXPECT_EQ(*result, *expected);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().text(), std::get<std::string>(c.expected));
      // The compared text leaves the position out, so its presence needs a check of its own; the
      // tables do not pin its value.
      EXPECT_TRUE(result.error().position().has_value());
    }
  }
}

Layer layer(std::string name, std::optional<std::string> description = std::nullopt,
            std::vector<PathSegments> paths = {}) {
  return Layer{std::move(name), std::move(description), std::move(paths)};
}

// The empty braces leave the workspace path absent, which is not equal to a present path with no
// segments.
DependencySelector of_layer(std::string name) { return DependencySelector{std::move(name), {}}; }

TEST(LayerReader, Cases) {
  using E = std::string;
  // The JSON array form is positional: ["core"] fills the name and lets the rest default, [] fails
  // at length 0, and a fourth element is an error. YAML rejects a sequence here. A blank YAML
  // value for workspace_paths gives an empty list, but an explicit ~ fails, as null does in JSON.
  // YAML scalars such as 123 and true are taken as text for string members. Unknown keys are
  // skipped with their whole value, so the name inside "base" does not count as a duplicate.
  check_cases<Layer>({
      {Format::Json, R"({"name":"core"})", layer("core")},
      {Format::Json, R"({"workspace_paths":[["core","domain"],[]],"description":"d","name":"c"})",
       layer("c", "d", {{"core", "domain"}, {}})},
      {Format::Json, R"({"name":"a","color":{"nested":[1,2]}})", layer("a")},
      {Format::Json, R"({"name":"a","description":null})", layer("a")},
      {Format::Json, R"({})", E("missing field `name`")},
      {Format::Json, R"({"description":"d"})", E("missing field `name`")},
      {Format::Json, R"({"name":"a","name":"b"})", E("duplicate field `name`")},
      {Format::Json, R"({"Name":"a"})", E("missing field `name`")},
      {Format::Json, R"({"name":"a","workspace_paths":null})",
       E("invalid type: null, expected a sequence")},
      {Format::Json, R"({"name":"a","workspace_paths":["core"]})",
       E("invalid type: string \"core\", expected a sequence")},
      {Format::Json, R"({"name":5})", E("invalid type: integer `5`, expected a string")},
      {Format::Json, R"({"name":null})", E("invalid type: null, expected a string")},
      {Format::Json, R"(["core"])", layer("core")},
      {Format::Json, R"(["core",null,[["x"]]])", layer("core", std::nullopt, {{"x"}})},
      {Format::Json, R"([])", E("invalid length 0, expected struct Layer with 3 elements")},
      {Format::Json, R"(["a",null,[],"extra"])", E("trailing characters")},
      {Format::Json, R"(5)", E("invalid type: integer `5`, expected struct Layer")},
      {Format::Json, R"("core")", E("invalid type: string \"core\", expected struct Layer")},
      {Format::Json, R"(null)", E("invalid type: null, expected struct Layer")},
      {Format::Yaml, "name: core\n", layer("core")},
      {Format::Yaml, "name: core\ndescription: The core\nworkspace_paths:\n- [core, domain]\n",
       layer("core", "The core", {{"core", "domain"}})},
      {Format::Yaml, "name: a\ndescription: ~\n", layer("a")},
      {Format::Yaml, "name: a\ndescription:\n", layer("a")},
      {Format::Yaml, "name: a\nworkspace_paths:\n", layer("a")},
      {Format::Yaml, "name: 123\ndescription: true\n", layer("123", "true")},
      {Format::Yaml, "name: a\nworkspace_paths: ~\n",
       E("invalid type: unit value, expected a sequence")},
      {Format::Yaml, "- name\n", E("invalid type: sequence, expected struct Layer")},
      {Format::Yaml, "core\n", E("invalid type: string \"core\", expected struct Layer")},
      {Format::Yaml, "", E("missing field `name`")},
      {Format::Yaml, "description: x\n", E("missing field `name`")},
      {Format::Yaml, "name: a\nname: b\n", E("duplicate field `name`")},
      {Format::Yaml, "? [a]\n: 1\nname: x\n",
       E("invalid type: sequence, expected field identifier")},
      {Format::Yaml, "base: &b {name: shared}\nname: x\n", layer("x")},
  });
}

TEST(DependencyRuleReader, Cases) {
  using E = std::string;
  // Shared by the object, array and YAML cases, which must all give this same record.
  const DependencyRule ui_to_core{of_layer("ui"), of_layer("core"), std::nullopt};
  const DependencyRule empty_rule{};
  // Both selectors are required but may be empty: {}, [] and a blank YAML value each give an empty
  // one. When several members are missing, the first in declared order is named, so {} reports
  // `from`. The description may be left out in object and array form alike.
  check_cases<DependencyRule>({
      {Format::Json, R"({"from":{"layer":"ui"},"to":{"layer":"core"}})", ui_to_core},
      {Format::Json, R"({"from":{"layer":"ui"},"to":{"layer":"core"},"description":null})",
       ui_to_core},
      {Format::Json, R"({"from":{},"to":[]})", empty_rule},
      {Format::Json, R"([{"layer":"ui"},["core"]])", ui_to_core},
      {Format::Json, R"({"from":{"layer":"ui"}})", E("missing field `to`")},
      {Format::Json, R"({})", E("missing field `from`")},
      {Format::Json, R"({"to":{}})", E("missing field `from`")},
      {Format::Json, R"([{"layer":"ui"}])",
       E("invalid length 1, expected struct DependencyRule with 3 elements")},
      {Format::Json, R"([])", E("invalid length 0, expected struct DependencyRule with 3 elements")},
      {Format::Json, R"({"from":5,"to":{}})",
       E("invalid type: integer `5`, expected struct DependencySelector")},
      {Format::Json, R"({"from":null,"to":{}})",
       E("invalid type: null, expected struct DependencySelector")},
      {Format::Json, R"({"from":{},"to":{},"from":{}})", E("duplicate field `from`")},
      {Format::Yaml, "from:\n  layer: ui\nto:\n  layer: core\n", ui_to_core},
      {Format::Yaml, "from:\nto:\n", empty_rule},
      {Format::Yaml, "from: [ui]\nto: {}\n",
       E("invalid type: sequence, expected struct DependencySelector")},
      {Format::Yaml, "to: {}\n", E("missing field `from`")},
  });
}

TEST(DependencySelectorReader, Cases) {
  using E = std::string;
  // Neither member is required, so even [] is a complete selector. An empty path list stays a
  // present, empty path, while null and a missing key both mean absent; the expected records keep
  // these apart.
  check_cases<DependencySelector>({
      {Format::Json, R"([])", DependencySelector{}},
      {Format::Json, R"(["core"])", of_layer("core")},
      {Format::Json, R"({"workspace_path":[]})",
       DependencySelector{std::nullopt, PathSegments{}}},
      {Format::Json, R"({"workspace_path":null})", DependencySelector{}},
      {Format::Json, R"({"layer":"a","workspace_path":["x","y"]})",
       DependencySelector{"a", PathSegments{"x", "y"}}},
      {Format::Json, R"(["a",["x"],1])", E("trailing characters")},
      {Format::Json, R"({"layer":"a","layer":"b"})", E("duplicate field `layer`")},
      {Format::Yaml, "{}\n", DependencySelector{}},
      {Format::Yaml, "workspace_path: []\n", DependencySelector{std::nullopt, PathSegments{}}},
      {Format::Yaml, "layer:\n", DependencySelector{}},
      {Format::Yaml, "7\n", E("invalid type: integer `7`, expected struct DependencySelector")},
  });
}

TEST(NodeLayoutReader, Cases) {
  using E = std::string;
  // Coordinates must be integers in the i32 range. 2147483648 is one above the maximum and fails
  // as an invalid value, while 5.0 fails by type although it is a whole number. Width and height
  // may be null or missing, and a negative width is accepted. The array form needs at least x and
  // y, so [1] fails but [1,2] passes.
  check_cases<NodeLayout>({
      {Format::Json, R"({"x":1,"y":-2})", NodeLayout{1, -2, {}, {}}},
      {Format::Json, R"({"x":1,"y":2,"width":-5,"height":null,"color":"red"})",
       NodeLayout{1, 2, -5, {}}},
      {Format::Json, R"([1,2,3,4])", NodeLayout{1, 2, 3, 4}},
      {Format::Json, R"([1,2])", NodeLayout{1, 2, {}, {}}},
      {Format::Json, R"([1])", E("invalid length 1, expected struct NodeLayout with 4 elements")},
      {Format::Json, R"({"x":1})", E("missing field `y`")},
      {Format::Json, R"({})", E("missing field `x`")},
      {Format::Json, R"({"x":1.5,"y":0})", E("invalid type: floating point `1.5`, expected i32")},
      {Format::Json, R"({"x":5.0,"y":0})", E("invalid type: floating point `5.0`, expected i32")},
      {Format::Json, R"({"x":2147483648,"y":0})",
       E("invalid value: integer `2147483648`, expected i32")},
      {Format::Json, R"({"x":-2147483648,"y":2147483647})",
       NodeLayout{-2147483648, 2147483647, {}, {}}},
      {Format::Json, R"({"x":"1","y":0})", E("invalid type: string \"1\", expected i32")},
      {Format::Json, R"({"x":null,"y":0})", E("invalid type: null, expected i32")},
      {Format::Yaml, "x: 1\ny: 2\nwidth: ~\nheight:\n", NodeLayout{1, 2, {}, {}}},
      {Format::Yaml, "x: 1\n", E("missing field `y`")},
      {Format::Yaml, "x: ~\ny: 1\n", E("invalid type: unit value, expected i32")},
  });
}

TEST(EditorLayoutReader, Cases) {
  using E = std::string;
  // The key "1" checks that a plain YAML key that looks like a number is still read as text,
  // giving the same record as the quoted JSON key.
  EditorLayout two{{{"a", NodeLayout{1, 2, {}, {}}}, {"1", NodeLayout{3, 4, 5, 6}}}};
  // Node names are map keys, not record fields, so a repeated one is no error: the later value
  // replaces the earlier, and "a" ends at 1,2 instead of 9,9. An error inside a node, such as a
  // missing y, fails the whole layout.
  check_cases<EditorLayout>({
      {Format::Json, R"({"nodes":{"a":{"x":1,"y":2},"1":[3,4,5,6]}})", two},
      {Format::Json, R"({"nodes":{}})", EditorLayout{}},
      {Format::Json, R"([])", EditorLayout{}},
      {Format::Json, R"({})", EditorLayout{}},
      {Format::Json, R"({"nodes":{"a":{"x":9,"y":9},"a":{"x":1,"y":2}}})",
       EditorLayout{{{"a", NodeLayout{1, 2, {}, {}}}}}},
      {Format::Json, R"({"nodes":null})", E("invalid type: null, expected a map")},
      {Format::Json, R"({"nodes":{"a":{"x":1}}})", E("missing field `y`")},
      {Format::Yaml, "nodes:\n  a: {x: 1, y: 2}\n  1: {x: 3, y: 4, width: 5, height: 6}\n", two},
      {Format::Yaml, "nodes:\n", EditorLayout{}},
      {Format::Yaml, "nodes: ~\n", E("invalid type: unit value, expected a map")},
      {Format::Yaml, "nodes:\n  [a]: {x: 1, y: 2}\n",
       E("invalid type: sequence, expected field identifier")},
  });
}

// Dumps are compared as text, so these cases fix the declared key order as well as the omissions.
TEST(RuleWriters, OmitAbsentMembers) {
  EXPECT_EQ(to_json(layer("core")).dump(), R"({"name":"core"})");
  EXPECT_EQ(to_json(layer("core", "d", {{"a", "b"}})).dump(),
            R"({"name":"core","description":"d","workspace_paths":[["a","b"]]})");
  EXPECT_EQ(to_json(DependencySelector{}).dump(), "{}");
  // A present but empty path is written as [], unlike the empty path list of a layer, which is
  // dropped. Omitting it would make it read back as absent.
  EXPECT_EQ(to_json(DependencySelector{std::nullopt, PathSegments{}}).dump(),
            R"({"workspace_path":[]})");
  // The empty `to` is still written, because the reader requires the key.
  EXPECT_EQ(to_json(DependencyRule{of_layer("ui"), {}, "why"}).dump(),
            R"({"from":{"layer":"ui"},"to":{},"description":"why"})");
  EXPECT_EQ(to_json(NodeLayout{1, 2, {}, {}}).dump(), R"({"x":1,"y":2})");
  EXPECT_EQ(to_json(NodeLayout{1, 2, {}, 7}).dump(), R"({"x":1,"y":2,"height":7})");
  EXPECT_EQ(to_json(EditorLayout{}).dump(), "{}");
}

// nlohmann::json keeps object keys sorted, whereas the ordered form keeps insertion order, so the
// same records give different texts here.
TEST(RuleWriters, GenericValuesSortKeys) {
  EXPECT_EQ(to_generic_json(layer("core", "d", {{"a"}})).dump(),
            R"({"description":"d","name":"core","workspace_paths":[["a"]]})");
  EXPECT_EQ(to_generic_json(DependencyRule{of_layer("ui"), of_layer("core"), "why"}).dump(),
            R"({"description":"why","from":{"layer":"ui"},"to":{"layer":"core"}})");
  EXPECT_EQ(to_generic_json(DependencySelector{"l", PathSegments{"p"}}).dump(),
            R"({"layer":"l","workspace_path":["p"]})");
  EXPECT_EQ(to_generic_json(NodeLayout{1, 2, 3, 4}).dump(),
            R"({"height":4,"width":3,"x":1,"y":2})");
  // The nodes are given as b, a and must come out as a, b: sorting also applies to the inner map.
  EXPECT_EQ(
      to_generic_json(EditorLayout{{{"b", NodeLayout{}}, {"a", NodeLayout{}}}}).dump(),
      R"({"nodes":{"a":{"x":0,"y":0},"b":{"x":0,"y":0}}})");
}

TEST(RuleWriters, YamlForms) {
  EXPECT_EQ(serde::emit_yaml(to_json(layer("core"))).value(), "name: core\n");
  EXPECT_EQ(serde::emit_yaml(to_json(DependencyRule{of_layer("ui"), {}, std::nullopt})).value(),
            "from:\n  layer: ui\nto: {}\n");
  // Without the quotes, the layer name would read back as a null value instead of the four-letter
  // text.
  EXPECT_EQ(serde::emit_yaml(to_json(DependencySelector{"null", PathSegments{}})).value(),
            "layer: \"null\"\nworkspace_path: []\n");
}

// What a writer produces, the reader gives back unchanged, in both formats.
template <typename T>
void expect_round_trip(const T& record) {
  const std::string json = to_json(record).dump(2);
  auto from_json = serde::from_json<T>(json);
  // Stops here on failure, since the next line dereferences the result; the YAML half is then not
  // run for this record.
  ASSERT_TRUE(from_json.has_value()) << json << "\n" << from_json.error().message();
  EXPECT_EQ(*from_json, record) << json;

  auto yaml = serde::emit_yaml(to_json(record));
  // Emitting can itself fail, so its error is reported before the text is used.
  ASSERT_TRUE(yaml.has_value()) << yaml.error();
  auto from_yaml = serde::from_yaml<T>(*yaml);
  ASSERT_TRUE(from_yaml.has_value()) << *yaml << "\n" << from_yaml.error().message();
  EXPECT_EQ(*from_yaml, record) << *yaml;
}

TEST(RuleWriters, RoundTrip) {
  expect_round_trip(layer("core"));
  // An empty description must stay present, and an empty inner path must not vanish. The other
  // strings would change meaning as plain YAML: null, a number, a mapping, or text stripped of its
  // outer spaces.
  expect_round_trip(layer("", "", {{}, {"~", "null", "1"}, {"a: b", " x "}}));
  // Covers non-ASCII text and a line break inside a string.
  expect_round_trip(layer("Größe", "multi\nline", {{"core", "domain"}}));
  expect_round_trip(DependencyRule{{}, {}, std::nullopt});
  // The path segments look like a boolean and a list marker, and an unquoted #why would start a
  // comment.
  expect_round_trip(DependencyRule{DependencySelector{"ui", PathSegments{}},
                                   DependencySelector{std::nullopt, PathSegments{"true", "-"}},
                                   "#why"});
  // Uses both ends of the i32 range; a height of 0 must come back as present, not absent.
  expect_round_trip(NodeLayout{-2147483648, 2147483647, -5, 0});
  expect_round_trip(EditorLayout{});
  // Node names go through the same quoting as values, here with an empty key, a number and the
  // null sign.
  expect_round_trip(
      EditorLayout{{{"", NodeLayout{}}, {"1", NodeLayout{1, 2, 3, {}}}, {"~", NodeLayout{}}}});
}

}  // namespace
}  // namespace vireloom::validation
