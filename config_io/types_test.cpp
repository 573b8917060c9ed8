/*
 * Checks the in-memory configuration from end to end: deriving rule sets and the ignore list,
 * reading JSON and YAML, and writing the record, generic and text forms. Small builders make
 * layers, rules, layouts and views, and one fully populated configuration feeds rule-set, writer
 * and round-trip tests, so a change to it also changes the literal texts expected further down.
 * Reader cases sit in a table where an input is paired with either a value or an exact error
 * message. Configurations are compared by their defaulted equality, so element order, duplicates
 * and present-but-empty values count.
 */
#include "config_io/types.h"

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace vireloom::config_io {
namespace {

using validation::DependencyRule;
using validation::DependencySelector;
using validation::EditorLayout;
using validation::Layer;
using validation::NodeLayout;
using validation::PathSegments;

// With no description and no paths the writers emit just `- name: domain` for such a layer, which
// keeps the expected texts short.
Layer layer(std::string name) { return Layer{std::move(name), std::nullopt, {}}; }

// The `{}` in each selector makes an empty optional, so only `layer` is written. `PathSegments{}`
// in that place would be a present, empty path, written as `workspace_path: []`.
DependencyRule rule(std::string from, std::string to) {
  return DependencyRule{DependencySelector{std::move(from), {}},
                        DependencySelector{std::move(to), {}}, std::nullopt};
}

// The `x` of the single node tells layouts apart: layout_at(1) and layout_at(2) differ in that
// number alone, so a test can see which layout was taken.
EditorLayout layout_at(std::int32_t x) { return EditorLayout{{{"n", NodeLayout{x, 0, {}, {}}}}}; }

// The members not set here keep their defaults, but the writers still emit the false flags, so one
// such view makes nine lines of YAML.
SavedView view(std::string name) {
  SavedView saved;
  saved.name = std::move(name);
  saved.config.depth = 1;
  return saved;
}

// A configuration that uses every member.
ConfigFile full_config() {
  ConfigFile config;
  // The second path of `ui` has no segments. It must stay in the list, as `- []` in YAML, beside
  // the two-segment path `apps`, `web`.
  config.layers = {layer("domain"), Layer{"ui", "Screens", {{"apps", "web"}, {}}}};
  // The second rule holds the edge values of a selector: `from` has a path that is present but
  // empty, while `to` has neither member and is written as `{}`. Reading must keep the two
  // distinct.
  config.rules = {rule("ui", "domain"),
                  DependencyRule{DependencySelector{std::nullopt, PathSegments{}}, {}, "any"}};
  config.layout = layout_at(3);
  // A plain `null` means null to YAML parsers that resolve scalar types, and a plain scalar loses
  // its outer spaces, so the writer has to quote the last two.
  config.ignore_paths = {"dist", "null", " spaced "};
  // Two equal views show that nothing is de-duplicated by name.
  config.views = {view("Overview"), view("Overview")};
  // Entries go in as `rust`, `javascript`, `empty`, but the map hands them out as `empty`,
  // `javascript`, `rust`, the order the writers follow.
  config.workspaces["rust"] = WorkspaceConfig{{layer("engine")}, {}, std::nullopt, {}};
  // `EditorLayout{}` is a layout that is present and empty, unlike the `nullopt` of the `rust`
  // entry. It is written as `layout: {}` and must survive a round trip.
  config.workspaces["javascript"] =
      WorkspaceConfig{{}, {rule("a", "b")}, EditorLayout{}, {view("js")}};
  // An entry without content still counts as an entry, which stops group_rule_config from falling
  // back.
  config.workspaces["empty"] = WorkspaceConfig{};
  return config;
}

// ---------------------------------------------------------------- rule sets

TEST(ConfigFileRuleSets, RuleConfigCopiesTheTopLevel) {
  const ConfigFile config = full_config();
  const validation::RuleConfig rules = config.rule_config();
  EXPECT_EQ(rules.layers, config.layers);
  EXPECT_EQ(rules.rules, config.rules);
  EXPECT_EQ(rules.layout, config.layout);
}

TEST(ConfigFileRuleSets, RuleConfigForMatchesExactlyAndNeverFallsBack) {
  const ConfigFile config = full_config();
  const validation::RuleConfig rust = config.rule_config_for("rust");
  EXPECT_EQ(rust.layers, std::vector<Layer>{layer("engine")});
  EXPECT_TRUE(rust.rules.empty());
  // The entry has no layout; the top-level one is not borrowed.
  EXPECT_FALSE(rust.layout.has_value());

  const validation::RuleConfig javascript = config.rule_config_for("javascript");
  EXPECT_EQ(javascript.rules, std::vector<DependencyRule>{rule("a", "b")});
  // An empty optional does not equal a value, so this also proves that the layout is present.
  EXPECT_EQ(javascript.layout, EditorLayout{});

  // Each name misses the key `rust` for its own reason: case, a trailing space, another word, no
  // text. The top level has two layers, so a fallback would not compare equal to the empty rule
  // set.
  for (std::string_view name : {"Rust", "rust ", "go", ""}) {
    const validation::RuleConfig none = config.rule_config_for(name);
    EXPECT_EQ(none, validation::RuleConfig{}) << name;
  }
}

TEST(ConfigFileRuleSets, GroupRuleConfigFallsBackToTheTopLevelOnlyWithoutAnEntry) {
  const ConfigFile config = full_config();
  // An entry of its own wins, even an empty one.
  EXPECT_EQ(config.group_rule_config("rust"), config.rule_config_for("rust"));
  // What counts is whether the key exists, not whether the entry holds rules. Deciding by
  // emptiness would return the layers `domain` and `ui` here.
  EXPECT_EQ(config.group_rule_config("empty"), validation::RuleConfig{});
  // No entry: the top-level layers, rules and layout; names still match exactly.
  for (std::string_view name : {"go", "Rust", ""}) {
    EXPECT_EQ(config.group_rule_config(name), config.rule_config()) << name;
  }
}

TEST(ConfigFileRuleSets, MergedRuleConfigAppendsEntriesInKeyOrder) {
  ConfigFile config;
  config.layers = {layer("top"), layer("shared")};
  config.rules = {rule("top", "shared")};
  config.layout = layout_at(1);
  // Inserted before `javascript` but merged after it, so the test tells key order from insertion
  // order.
  config.workspaces["rust"] = WorkspaceConfig{{layer("r"), layer("shared")}, {rule("r", "r")},
                                              layout_at(2), {}};
  config.workspaces["javascript"] =
      WorkspaceConfig{{layer("js")}, {rule("js", "js")}, layout_at(3), {}};

  const validation::RuleConfig merged = config.merged_rule_config();
  // Two top-level layers, one from `javascript`, then two from `rust`: five in all, with `shared`
  // at index 1 and again at index 4.
  EXPECT_EQ(merged.layers, (std::vector<Layer>{layer("top"), layer("shared"), layer("js"),
                                               layer("r"), layer("shared")}));
  EXPECT_EQ(merged.rules,
            (std::vector<DependencyRule>{rule("top", "shared"), rule("js", "js"), rule("r", "r")}));
  // Of the x values 1, 2 and 3 only the top-level 1 may come through.
  EXPECT_EQ(merged.layout, layout_at(1));

  // Without a top-level layout, the entry's own (x = 5) must not move up to take its place.
  ConfigFile without_layout;
  without_layout.workspaces["go"] = WorkspaceConfig{{}, {}, layout_at(5), {}};
  EXPECT_FALSE(without_layout.merged_rule_config().layout.has_value());
}

struct MergeCase {
  // None and an empty list are separate inputs, but both must give none when the configuration
  // adds nothing.
  std::optional<std::vector<std::string>> command_line;
  std::optional<std::vector<std::string>> configured;  // none: no configuration
  std::optional<std::vector<std::string>> expected;
};

TEST(MergeIgnorePaths, Cases) {
  using List = std::vector<std::string>;
  // In the first row both `a` of the command line stay, the configured `a` is skipped as already
  // present, and the first `b` goes in, which makes the second one a duplicate: a, a, b. The
  // `dist` row shows that texts are compared exactly, so `Dist` and `dist/` count as new entries.
  const std::vector<MergeCase> cases = {
      {List{"a", "a"}, List{"a", "b", "b"}, List{"a", "a", "b"}},
      {std::nullopt, List{}, std::nullopt},
      {List{}, std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {List{}, List{}, std::nullopt},
      {std::nullopt, List{"x", "y", "x"}, List{"x", "y"}},
      {List{"b", "a"}, std::nullopt, List{"b", "a"}},
      {List{"dist"}, List{"Dist", "dist/", "dist"}, List{"dist", "Dist", "dist/"}},
  };
  for (const MergeCase& c : cases) {
    // Stays empty when the row has no configuration, which is a different input from a
    // configuration with an empty ignore list.
    std::optional<ConfigFile> config;
    if (c.configured) {
      config.emplace();
      config->ignore_paths = *c.configured;
    }
    EXPECT_EQ(merge_ignore_paths(c.command_line, config), c.expected);
    // The pointer overload takes a null pointer for "no configuration" and has to agree with the
    // optional one.
    EXPECT_EQ(merge_ignore_paths(c.command_line, config ? &*config : nullptr), c.expected);
  }
}

// ---------------------------------------------------------------- readers

struct ReadCase {
  // Picks the parser: config_from_json when true, config_from_yaml when false.
  bool json;
  std::string text;
  std::variant<ConfigFile, std::string> expected;  // the value, or the full message
};

ConfigFile only_ignore(std::vector<std::string> paths) {
  ConfigFile config;
  config.ignore_paths = std::move(paths);
  return config;
}

TEST(ConfigFileReader, Cases) {
  using E = std::string;
  ConfigFile with_layers;
  with_layers.layers = {layer("a")};
  ConfigFile with_layout;
  // Emplaced rather than assigned a temporary: GCC's -Wmaybe-uninitialized
  // misreads the moved-from map of the temporary in the sanitized build.
  with_layout.layout.emplace();
  ConfigFile with_entry;
  // The name `later` marks the second of two entries with the same key: in `workspaces` a repeated
  // key takes the last value, while a repeated member such as `layers` is an error.
  with_entry.workspaces["rust"] = WorkspaceConfig{{layer("later")}, {}, std::nullopt, {}};
  // Unquoted YAML scalars read into a string keep their source text, so 123, true and ~ become
  // "123", "true" and "~". The key 1 becomes "1", and its missing value reads as an empty entry.
  ConfigFile scalar_texts = only_ignore({"123", "true", "~"});
  scalar_texts.workspaces["1"] = WorkspaceConfig{};

  // Array forms fill members in declared order: in `[[], [], null, ["dist"]]` the fourth element
  // is `ignore_paths`. There are six members, so a seventh element fails, at column 22. Null is
  // accepted for the optional layout but not for lists or maps; YAML takes a key with nothing
  // after it as empty, yet rejects a written `~` for a list. JSON type errors give the column
  // where the value ends (14 for the null of `{"layers":null}`), YAML ones where it starts (9 for
  // `layers: ~`).
  const std::vector<ReadCase> cases = {
      // JSON
      {true, R"({"layers":[],"workspaces":{}})", ConfigFile{}},
      {true, R"({})", ConfigFile{}},
      {true, R"([[], [], null, ["dist"]])", only_ignore({"dist"})},
      {true, R"([])", ConfigFile{}},
      {true, R"({"Layers":[{"name":"a"}],"layers":[{"name":"a"}]})", with_layers},
      {true, R"({"layout":null})", ConfigFile{}},
      {true, R"({"layout":{}})", with_layout},
      {true, R"({"workspaces":{"rust":{"layers":[{"name":"first"}]},"rust":{"layers":[{"name":"later"}]}}})",
       with_entry},
      {true, R"({"workspaces":{"rust":[[{"name":"later"}]]}})", with_entry},
      {true, R"({"workspaces":{"rust":{"layers":[{"name":"later"}],"ignore_paths":["x"],"workspaces":{}}}})",
       with_entry},
      {true, "", E("EOF while parsing a value at line 1 column 0")},
      {true, R"({"layers":[],"layers":[]})", E("duplicate field `layers` at line 1 column 21")},
      {true, R"({"layers":null})", E("invalid type: null, expected a sequence at line 1 column 14")},
      {true, R"({"workspaces":null})", E("invalid type: null, expected a map at line 1 column 18")},
      {true, R"({"ignore_paths":[5]})", E("invalid type: integer `5`, expected a string at line 1 column 18")},
      {true, R"([[],[],null,[],[],{},1])", E("trailing characters at line 1 column 22")},
      {true, R"({} x)", E("trailing characters at line 1 column 4")},
      {true, R"("config")", E("invalid type: string \"config\", expected struct ConfigFile at line 1 column 8")},
      {true, R"({"workspaces":{"go":5}})",
       E("invalid type: integer `5`, expected struct WorkspaceConfig at line 1 column 21")},
      {true, R"({"layers":[{}]})", E("missing field `name` at line 1 column 13")},
      {true, R"({"layers":[{"name":"a"}])", E("EOF while parsing an object at line 1 column 24")},
      // YAML
      {false, "", ConfigFile{}},
      {false, "# only a comment\n", ConfigFile{}},
      {false, "layers:\nrules:\nignore_paths:\nviews:\nworkspaces:\nlayout:\n", ConfigFile{}},
      {false, "layout: ~\n", ConfigFile{}},
      {false, "layout: Null\n", ConfigFile{}},
      {false, "layout: {}\n", with_layout},
      {false, "ignore_paths: [123, true, ~]\nworkspaces:\n  1:\n", scalar_texts},
      {false, "workspaces:\n  rust: {layers: [{name: first}]}\n  rust: {layers: [{name: later}]}\n",
       with_entry},
      {false, "base: &shared\n  layers: [{name: later}]\nworkspaces:\n  rust: *shared\n",
       with_entry},
      {false, "layers: ~\n", E("invalid type: unit value, expected a sequence at line 1 column 9")},
      {false, "layers: null\n", E("invalid type: unit value, expected a sequence at line 1 column 9")},
      {false, "- a\n", E("invalid type: sequence, expected struct ConfigFile at line 1 column 1")},
      {false, "layers\n", E("invalid type: string \"layers\", expected struct ConfigFile at line 1 column 1")},
      {false, "layers: []\nlayers: []\n", E("duplicate field `layers` at line 2 column 1")},
      {false, "? [a]\n: 1\n", E("invalid type: sequence, expected field identifier at line 1 column 3")},
      {false, "workspaces:\n  go: [1]\n",
       E("invalid type: sequence, expected struct WorkspaceConfig at line 2 column 7")},
      {false, "a: 1\n---\nb: 2\n", E("deserializing from YAML containing more than one document is not supported")},
  };
  for (const ReadCase& c : cases) {
    // The rows share one test body, so a failure must carry the format and the input to show which
    // row it was.
    SCOPED_TRACE((c.json ? "JSON: " : "YAML: ") + c.text);
    auto result = c.json ? config_from_json(c.text) : config_from_yaml(c.text);
    // get_if gives null when the row holds a message, which selects the error branch.
    if (const ConfigFile* expected = std::get_if<ConfigFile>(&c.expected)) {
      // ASSERT ends the whole test at the first bad row, because `*result` below needs a value.
      // The text after `<<` is built only on failure, the one case in which error() may be called.
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(*result, *expected);
    } else {
      ASSERT_FALSE(result.has_value());
      // The whole message is compared, position included, so a change of wording or column breaks
      // the row.
      EXPECT_EQ(result.error().message, std::get<std::string>(c.expected));
    }
  }
}

// Hostile nesting and alias bombs end as errors, never as a crash.
TEST(ConfigFileReader, HostileInputIsAnError) {
  // The brackets balance, so the error cannot come from an unfinished document. A reader that
  // recursed without a limit could exhaust the stack on 10,000 levels.
  const std::string deep_json = R"({"workspaces":{"a":{"layers":)" + std::string(10000, '[') +
                                std::string(10000, ']') + "}}}";
  EXPECT_FALSE(config_from_json(deep_json).has_value());
  const std::string deep_yaml = "layers: " + std::string(10000, '[') + std::string(10000, ']') + "\n";
  EXPECT_FALSE(config_from_yaml(deep_yaml).has_value());
  // `a` holds ten scalars and each later letter holds ten aliases of the one before, so `b` stands
  // for 100 scalars and `j`, the tenth letter, for 10^10, all from less than a kilobyte of text.
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char name = 'b'; name <= 'j'; ++name) {
    const char previous = static_cast<char>(name - 1);
    // std::string(1, name) comes first so that each `+` joins strings; a char added to a literal
    // would be pointer arithmetic.
    bomb += std::string(1, name) + ": &" + name + " [*" + previous + ", *" + previous + ", *" +
            previous + ", *" + previous + ", *" + previous + ", *" + previous + ", *" + previous +
            ", *" + previous + ", *" + previous + ", *" + previous + "]\n";
  }
  // The keys `a` to `j` are not members of the configuration. This line points a real member at
  // the last anchor, so its content is asked for.
  bomb += "ignore_paths: *j\n";
  EXPECT_FALSE(config_from_yaml(bomb).has_value());
  // The byte 0xFF occurs in no valid UTF-8 text, so both readers must refuse a string that holds
  // it.
  EXPECT_FALSE(config_from_yaml(std::string("layers: [{name: \"\xff\"}]\n")).has_value());
  EXPECT_FALSE(config_from_json(std::string("{\"ignore_paths\":[\"\xff\"]}")).has_value());
}

// ---------------------------------------------------------------- writers

TEST(ConfigFileWriters, EmptyConfiguration) {
  EXPECT_EQ(to_pretty_json_text(ConfigFile{}), "{}");
  EXPECT_EQ(to_yaml_text(ConfigFile{}).value(), "{}\n");
  EXPECT_EQ(to_generic_json(ConfigFile{}).dump(), "{}");
  ConfigFile empty_members;
  empty_members.workspaces["rust"] = WorkspaceConfig{};
  // The map is not empty, so `workspaces` is written, while the entry's empty lists and absent
  // layout are left out, leaving `{}`. Dropping the key instead would bring back the top-level
  // fallback after a reload.
  EXPECT_EQ(to_json(empty_members).dump(), R"({"workspaces":{"rust":{}}})");
}

TEST(ConfigFileWriters, KeyOrderOfTheThreeForms) {
  ConfigFile config;
  config.layers = {layer("a")};
  config.rules = {rule("a", "b")};
  config.ignore_paths = {"dist"};
  // Sorting by byte puts `ignore_paths` first here; the two record forms below keep declared
  // order, where it comes after `rules`.
  EXPECT_EQ(to_generic_json(config).dump(),
            R"({"ignore_paths":["dist"],"layers":[{"name":"a"}],"rules":[{"from":{"layer":"a"},"to":{"layer":"b"}}]})");
  EXPECT_EQ(to_pretty_json_text(config),
            "{\n"
            "  \"layers\": [\n"
            "    {\n"
            "      \"name\": \"a\"\n"
            "    }\n"
            "  ],\n"
            "  \"rules\": [\n"
            "    {\n"
            "      \"from\": {\n"
            "        \"layer\": \"a\"\n"
            "      },\n"
            "      \"to\": {\n"
            "        \"layer\": \"b\"\n"
            "      }\n"
            "    }\n"
            "  ],\n"
            "  \"ignore_paths\": [\n"
            "    \"dist\"\n"
            "  ]\n"
            "}");
  // List items start in the column of their key instead of being indented below it, and the text
  // ends with a line break, unlike the JSON.
  EXPECT_EQ(to_yaml_text(config).value(),
            "layers:\n"
            "- name: a\n"
            "rules:\n"
            "- from:\n"
            "    layer: a\n"
            "  to:\n"
            "    layer: b\n"
            "ignore_paths:\n"
            "- dist\n");
}

TEST(ConfigFileWriters, FullConfigurationYaml) {
  // The literal text pins indentation, quoting and the values that are empty but present: `- []`,
  // `to: {}`, `layout: {}` and `empty: {}`. An absent value has no line at all, such as the layout
  // of `rust`.
  EXPECT_EQ(to_yaml_text(full_config()).value(),
            "layers:\n"
            "- name: domain\n"
            "- name: ui\n"
            "  description: Screens\n"
            "  workspace_paths:\n"
            "  - - apps\n"
            "    - web\n"
            "  - []\n"
            "rules:\n"
            "- from:\n"
            "    layer: ui\n"
            "  to:\n"
            "    layer: domain\n"
            "- from:\n"
            "    workspace_path: []\n"
            "  to: {}\n"
            "  description: any\n"
            "layout:\n"
            "  nodes:\n"
            "    n:\n"
            "      x: 3\n"
            "      y: 0\n"
            "ignore_paths:\n"
            "- dist\n"
            "- \"null\"\n"
            "- \" spaced \"\n"
            "views:\n"
            "- name: Overview\n"
            "  config:\n"
            "    depth: 1\n"
            "    showOnlyCircularDeps: false\n"
            "    dependencyConfig:\n"
            "      crossPackages: false\n"
            "      local: false\n"
            "      deduplicateEdges: false\n"
            "      enableEdgePropagation: false\n"
            "- name: Overview\n"
            "  config:\n"
            "    depth: 1\n"
            "    showOnlyCircularDeps: false\n"
            "    dependencyConfig:\n"
            "      crossPackages: false\n"
            "      local: false\n"
            "      deduplicateEdges: false\n"
            "      enableEdgePropagation: false\n"
            "workspaces:\n"
            "  empty: {}\n"
            "  javascript:\n"
            "    rules:\n"
            "    - from:\n"
            "        layer: a\n"
            "      to:\n"
            "        layer: b\n"
            "    layout: {}\n"
            "    views:\n"
            "    - name: js\n"
            "      config:\n"
            "        depth: 1\n"
            "        showOnlyCircularDeps: false\n"
            "        dependencyConfig:\n"
            "          crossPackages: false\n"
            "          local: false\n"
            "          deduplicateEdges: false\n"
            "          enableEdgePropagation: false\n"
            "  rust:\n"
            "    layers:\n"
            "    - name: engine\n");
}

TEST(ConfigFileWriters, GenericValueSortsEveryLevel) {
  const nlohmann::json value = to_generic_json(full_config());
  std::vector<std::string> keys;
  // items() walks the object in its stored order, so `keys` shows the sorting itself and not just
  // which keys exist.
  for (const auto& [key, member] : value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ignore_paths", "layers", "layout", "rules", "views",
                                            "workspaces"}));
  // `value` is const, so indexing cannot add a missing key and needs both keys to exist. Sorting
  // reaches the nested objects: `config` comes before `name`, and `dependencyConfig` before
  // `depth`.
  EXPECT_EQ(value["workspaces"]["javascript"].dump(),
            R"({"layout":{},"rules":[{"from":{"layer":"a"},"to":{"layer":"b"}}],"views":[{"config":{"dependencyConfig":{"crossPackages":false,"deduplicateEdges":false,"enableEdgePropagation":false,"local":false},"depth":1,"showOnlyCircularDeps":false},"name":"js"}]})");
  // Only keys are sorted; arrays keep their order, so index 1 is still the layer `ui`.
  EXPECT_EQ(value["layers"][1].dump(),
            R"({"description":"Screens","name":"ui","workspace_paths":[["apps","web"],[]]})");
}

TEST(ConfigFileWriters, RoundTripBothFormats) {
  // Equality after each trip covers what is easily lost: duplicate views, an empty path among
  // others, the strings "null" and " spaced ", and a layout that is present but empty.
  const ConfigFile config = full_config();
  auto from_json = config_from_json(to_pretty_json_text(config));
  ASSERT_TRUE(from_json.has_value()) << from_json.error().message;
  EXPECT_EQ(*from_json, config);
  auto yaml = to_yaml_text(config);
  ASSERT_TRUE(yaml.has_value());
  auto from_yaml = config_from_yaml(*yaml);
  // The YAML is printed ahead of the message so that the reported position can be looked up in it.
  ASSERT_TRUE(from_yaml.has_value()) << *yaml << from_yaml.error().message;
  EXPECT_EQ(*from_yaml, config);
}

// Writing after reading drops unknown keys, empty lists and nulls, and turns
// array forms into objects; nothing else changes.
TEST(ConfigFileWriters, ReadThenWriteNormalises) {
  // Array forms are read by position: the layer is name, description, paths, and the view is name,
  // config. In the config, 2 is `depth`, the null is left out, 7 is `maxLoc`, and the last four
  // flags fill `dependencyConfig` in order. One of the two empty lists still appears, as
  // `deselectedNodes`.
  auto config = config_from_json(
      R"({"layers":[["a",null,[]]],"rules":[],"extra":1,"views":[["v",[2,[],[],null,7,false,[true,true,false,false]]]]})");
  ASSERT_TRUE(config.has_value()) << config.error().message;
  EXPECT_EQ(to_json(*config).dump(),
            R"({"layers":[{"name":"a"}],"views":[{"name":"v","config":{"depth":2,"deselectedNodes":[],"maxLoc":7,"showOnlyCircularDeps":false,"dependencyConfig":{"crossPackages":true,"local":true,"deduplicateEdges":false,"enableEdgePropagation":false}}}]})");
}

TEST(ConfigFileWriters, InvalidUtf8) {
  ConfigFile config = only_ignore({std::string("bad\xff")});
  EXPECT_FALSE(to_yaml_text(config).has_value());
  // The lone 0xFF becomes U+FFFD, the bytes EF BF BD, so JSON carries a changed path where YAML
  // reports an error.
  EXPECT_EQ(to_pretty_json_text(config), "{\n  \"ignore_paths\": [\n    \"bad\xEF\xBF\xBD\"\n  ]\n}");
}

}  // namespace
}  // namespace vireloom::config_io
