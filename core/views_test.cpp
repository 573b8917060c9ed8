/*
 * Checks the readers and writers of saved views and the graph settings nested in them. Read cases
 * pair a JSON or YAML text with a record or an error text and go through check_cases; writer tests
 * compare exact output, and the last test sends writer output back through the readers. Texts and
 * expected records are built around one shared graph setting, kept as text in kGraph and as a
 * value in kGraphValue, which must be changed together.
 */
#include "core/views.h"

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/serde/yaml_emitter.h"
#include "core/visualization.h"

namespace vireloom {
namespace {

using serde::Format;

template <typename T>
struct ReadCase {
  Format format;
  std::string text;
  std::variant<T, std::string> expected;  // the record, or the error text
};

// Both branches yield the same expected type, so one table can mix the formats.
template <typename T>
std::expected<T, serde::ReadError> read(Format format, std::string_view text) {
  return format == Format::Json ? serde::from_json<T>(text) : serde::from_yaml<T>(text);
}

// The ASSERT macros return from this function, so a wrong outcome skips the remaining cases, while
// a mismatched record or error text does not.
template <typename T>
void check_cases(const std::vector<ReadCase<T>>& cases) {
  for (const ReadCase<T>& c : cases) {
    SCOPED_TRACE((c.format == Format::Json ? "JSON: " : "YAML: ") + c.text);
    auto result = read<T>(c.format, c.text);
    // A non-null pointer means the case expects a record; otherwise the variant holds the error
    // text.
    if (const T* expected = std::get_if<T>(&c.expected)) {
      ASSERT_TRUE(result.has_value()) << result.error().message();
      EXPECT_EQ(*result, *expected);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().text(), std::get<std::string>(c.expected));
    }
  }
}

// Keys stand in declared order without spaces, because the writer tests compare this text with
// dump() output. It also serves inside YAML cases, where it parses as a flow mapping.
constexpr const char* kGraph =
    R"({"crossPackages":true,"local":false,"deduplicateEdges":true,"enableEdgePropagation":false})";
const DependencyGraphConfig kGraphValue{true, false, true, false};

// Sets the two required members and leaves the others at their defaults, so tests state just what
// differs.
ViewConfig view_config(std::uint32_t depth) {
  ViewConfig config;
  config.depth = depth;
  config.dependency_config = kGraphValue;
  return config;
}

TEST(DependencyGraphConfigReader, Cases) {
  using E = std::string;
  // All four flags are required. With two of them missing, the error names `local`, the earlier in
  // declared order, but a wrong type met while reading wins over a missing field. The snake_case
  // key is unknown and so leaves crossPackages missing. The array form is accepted in JSON and
  // rejected in YAML.
  check_cases<DependencyGraphConfig>({
      {Format::Json, kGraph, kGraphValue},
      {Format::Json, "[true, false, true, false]", kGraphValue},
      {Format::Json, "[true]",
       E("invalid length 1, expected struct DependencyGraphConfig with 4 elements")},
      {Format::Json, R"({"crossPackages":true,"deduplicateEdges":true})",
       E("missing field `local`")},
      {Format::Json, R"({"crossPackages":1,"local":false})",
       E("invalid type: integer `1`, expected a boolean")},
      {Format::Json, R"({"crossPackages":null})", E("invalid type: null, expected a boolean")},
      {Format::Json, R"({"local":true,"local":true})", E("duplicate field `local`")},
      {Format::Yaml,
       "crossPackages: true\nlocal: false\ndeduplicateEdges: true\nenableEdgePropagation: false\n",
       kGraphValue},
      {Format::Yaml, "[true, false, true, false]\n",
       E("invalid type: sequence, expected struct DependencyGraphConfig")},
      {Format::Yaml, "cross_packages: true\n", E("missing field `crossPackages`")},
  });
}

TEST(ViewConfigReader, Cases) {
  using E = std::string;
  // A std::string lets + join it to the raw literals below; two plain character pointers could not
  // be added.
  const std::string graph = kGraph;
  ViewConfig full = view_config(3);
  full.selected_packages = {"a", "b"};
  full.deselected_nodes = std::vector<ViewNode>{{"a", "x"}};
  // The minimum exceeds the maximum on purpose of the case: the reader takes both numbers without
  // comparing them.
  full.min_loc = 10;
  full.max_loc = 5;
  full.show_only_circular_deps = true;
  // Present but empty, which differs from the absent list that view_config leaves.
  full.expanded_nodes = std::vector<ViewNode>{};
  // Expected from the seven-element array below, where the third element [] gives a present, empty
  // list and the missing eighth leaves the expanded nodes absent.
  ViewConfig seven = view_config(1);
  seven.deselected_nodes = std::vector<ViewNode>{};
  // In array form, missing elements take defaults until a required one is reached. So [1] reports
  // length 6, not 1: the five members after depth are defaulted, and the graph config at index 6
  // has no default. A default covers a missing key, not a null: null fails for selectedPackages
  // and showOnlyCircularDeps but means absent for the optional members. A blank YAML value works
  // for the list, yet fails for the boolean and for depth. Numbers must be unquoted integers from
  // 0 to 4294967295.
  check_cases<ViewConfig>({
      {Format::Json, R"({"depth":2,"dependencyConfig":)" + graph + "}", view_config(2)},
      {Format::Json,
       R"({"depth":3,"selectedPackages":["a","b"],"deselectedNodes":[["a","x"]],"minLoc":10,)"
       R"("maxLoc":5,"showOnlyCircularDeps":true,"dependencyConfig":)" +
           graph + R"(,"expandedNodes":[],"Depth":99})",
       full},
      {Format::Json,
       R"({"depth":2,"selectedPackages":[],"deselectedNodes":null,"minLoc":null,)"
       R"("dependencyConfig":)" + graph + "}",
       view_config(2)},
      {Format::Json, R"([1,[],[],null,null,false,)" + graph + "]", seven},
      {Format::Json, R"([1,[],[],null,null,false])",
       E("invalid length 6, expected struct ViewConfig with 8 elements")},
      {Format::Json, R"([1])", E("invalid length 6, expected struct ViewConfig with 8 elements")},
      {Format::Json, R"({"dependencyConfig":)" + graph + "}", E("missing field `depth`")},
      {Format::Json, R"({"Depth":2,"dependencyConfig":)" + graph + "}", E("missing field `depth`")},
      {Format::Json, R"({"depth":2})", E("missing field `dependencyConfig`")},
      {Format::Json, R"({"depth":-1,"dependencyConfig":)" + graph + "}",
       E("invalid value: integer `-1`, expected u32")},
      {Format::Json, R"({"depth":4294967296,"dependencyConfig":)" + graph + "}",
       E("invalid value: integer `4294967296`, expected u32")},
      {Format::Json, R"({"depth":2.0,"dependencyConfig":)" + graph + "}",
       E("invalid type: floating point `2.0`, expected u32")},
      {Format::Json, R"({"depth":2,"minLoc":-1,"dependencyConfig":)" + graph + "}",
       E("invalid value: integer `-1`, expected u32")},
      {Format::Json, R"({"depth":2,"showOnlyCircularDeps":null,"dependencyConfig":)" + graph + "}",
       E("invalid type: null, expected a boolean")},
      {Format::Json, R"({"depth":2,"selectedPackages":null,"dependencyConfig":)" + graph + "}",
       E("invalid type: null, expected a sequence")},
      {Format::Json,
       R"({"depth":2,"showOnlyCircularDeps":true,"showOnlyCircularDeps":false,"dependencyConfig":)" +
           graph + "}",
       E("duplicate field `showOnlyCircularDeps`")},
      {Format::Yaml,
       "depth: 2\nselectedPackages:\ndeselectedNodes: ~\ndependencyConfig: {crossPackages: true, "
       "local: false, deduplicateEdges: true, enableEdgePropagation: false}\n",
       view_config(2)},
      {Format::Yaml, "depth: 2\nselectedPackages: ~\ndependencyConfig: {}\n",
       E("invalid type: unit value, expected a sequence")},
      {Format::Yaml, "depth: 2\nshowOnlyCircularDeps:\ndependencyConfig: " + graph + "\n",
       E("invalid type: unit value, expected a boolean")},
      {Format::Yaml, "depth:\ndependencyConfig: " + graph + "\n",
       E("invalid type: unit value, expected u32")},
      {Format::Yaml, "depth: 2.5\ndependencyConfig: " + graph + "\n",
       E("invalid type: floating point `2.5`, expected u32")},
      {Format::Yaml, "depth: '2'\ndependencyConfig: " + graph + "\n",
       E("invalid type: string \"2\", expected u32")},
      {Format::Yaml, "depth: 2\ndependencyConfig: [true, false, true, false]\n",
       E("invalid type: sequence, expected struct DependencyGraphConfig")},
  });
}

TEST(SavedViewReader, Cases) {
  using E = std::string;
  const std::string graph = kGraph;
  // A blank YAML config is read as an empty record, so the error names its first required field,
  // `depth`, not `config`. For the name, ~ is kept as the text "~" and a blank value becomes an
  // empty string, since a string member takes the scalar as written.
  check_cases<SavedView>({
      {Format::Json, R"({"name":"v","config":{"depth":2,"dependencyConfig":)" + graph + "}}",
       SavedView{"v", view_config(2)}},
      {Format::Json, R"(["v",[2,[],null,null,null,false,)" + graph + "]]",
       SavedView{"v", view_config(2)}},
      {Format::Json, R"({})", E("missing field `name`")},
      {Format::Json, R"(["v"])", E("invalid length 1, expected struct SavedView with 2 elements")},
      {Format::Json, R"({"name":"v"})", E("missing field `config`")},
      {Format::Yaml, "name: v\nconfig:\n", E("missing field `depth`")},
      {Format::Yaml, "name: ~\nconfig:\n  depth: 2\n  dependencyConfig: " + graph + "\n",
       SavedView{"~", view_config(2)}},
      {Format::Yaml, "name:\nconfig:\n  depth: 2\n  dependencyConfig: " + graph + "\n",
       SavedView{"", view_config(2)}},
  });
}

TEST(ViewWriters, DefaultsAndOmissions) {
  // The flag is written even when false, whereas empty or absent lists and limits are left out.
  EXPECT_EQ(to_json(view_config(2)).dump(),
            R"({"depth":2,"showOnlyCircularDeps":false,"dependencyConfig":)" +
                std::string(kGraph) + "}");
  // Both lists are empty, but just the optional one appears in the output, because its presence
  // carries meaning.
  ViewConfig empty_lists = view_config(2);
  empty_lists.deselected_nodes = std::vector<ViewNode>{};
  empty_lists.selected_packages = {};
  EXPECT_EQ(to_json(empty_lists).dump(),
            R"({"depth":2,"deselectedNodes":[],"showOnlyCircularDeps":false,"dependencyConfig":)" +
                std::string(kGraph) + "}");
  // Fills every member, so the dump below fixes the complete key order, with the expanded nodes
  // after the graph config.
  ViewConfig full = view_config(0);
  full.selected_packages = {"p"};
  full.deselected_nodes = std::vector<ViewNode>{{"a", "b"}};
  full.min_loc = 9;
  full.max_loc = 1;
  full.show_only_circular_deps = true;
  full.expanded_nodes = std::vector<ViewNode>{{"c"}};
  EXPECT_EQ(to_json(full).dump(),
            R"({"depth":0,"selectedPackages":["p"],"deselectedNodes":[["a","b"]],"minLoc":9,)"
            R"("maxLoc":1,"showOnlyCircularDeps":true,"dependencyConfig":)" +
                std::string(kGraph) + R"(,"expandedNodes":[["c"]]})");
  // The same record with sorted keys: the nested graph config is sorted as well, which moves
  // `local` to its end.
  EXPECT_EQ(to_generic_json(full).dump(),
            R"({"dependencyConfig":{"crossPackages":true,"deduplicateEdges":true,)"
            R"("enableEdgePropagation":false,"local":false},"depth":0,"deselectedNodes":[["a","b"]],)"
            R"("expandedNodes":[["c"]],"maxLoc":1,"minLoc":9,"selectedPackages":["p"],)"
            R"("showOnlyCircularDeps":true})");
  // The first ten characters are enough to show that `config` now precedes `name`.
  EXPECT_EQ(to_generic_json(SavedView{"n", view_config(1)}).dump().substr(0, 10), R"({"config":)");
}

TEST(ViewWriters, YamlForm) {
  // Nested records become indented blocks in declared order, and a name with an inner space needs
  // no quotes.
  EXPECT_EQ(serde::emit_yaml(to_json(SavedView{"main view", view_config(2)})).value(),
            "name: main view\n"
            "config:\n"
            "  depth: 2\n"
            "  showOnlyCircularDeps: false\n"
            "  dependencyConfig:\n"
            "    crossPackages: true\n"
            "    local: false\n"
            "    deduplicateEdges: true\n"
            "    enableEdgePropagation: false\n");
}

template <typename T>
void expect_round_trip(const T& record) {
  // Indented output is used here, so the reader is also exercised on text with line breaks and
  // spaces.
  const std::string json = to_json(record).dump(2);
  auto from_json = serde::from_json<T>(json);
  // Guards the dereference that follows; a failure prints the produced text next to the reader's
  // message.
  ASSERT_TRUE(from_json.has_value()) << json << "\n" << from_json.error().message();
  EXPECT_EQ(*from_json, record) << json;
  auto yaml = serde::emit_yaml(to_json(record));
  // A failed emit has no text to read back, so the test of this record ends here.
  ASSERT_TRUE(yaml.has_value()) << yaml.error();
  auto from_yaml = serde::from_yaml<T>(*yaml);
  ASSERT_TRUE(from_yaml.has_value()) << *yaml << "\n" << from_yaml.error().message();
  EXPECT_EQ(*from_yaml, record) << *yaml;
}

TEST(ViewWriters, RoundTrip) {
  // The largest u32 value, which a signed 32-bit path would not carry through.
  ViewConfig full = view_config(4294967295u);
  // An empty string and the word null must survive as list items, which in YAML takes quoting.
  full.selected_packages = {"null", "", "a b"};
  // The first node has no segments and must stay in the list as an empty entry.
  full.deselected_nodes = std::vector<ViewNode>{{}, {"x", "~"}};
  // Zero is a present limit, so a writer testing the value instead of its presence would lose it.
  full.min_loc = 0;
  full.max_loc = 4294967295u;
  full.show_only_circular_deps = true;
  full.expanded_nodes = std::vector<ViewNode>{};
  // Wrapping the config in a saved view tests both levels in one pass.
  expect_round_trip(SavedView{"v", full});
  expect_round_trip(SavedView{"", view_config(0)});
  expect_round_trip(DependencyGraphConfig{false, true, false, true});
}

}  // namespace
}  // namespace vireloom
