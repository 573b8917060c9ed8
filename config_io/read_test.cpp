/*
 * Follows a configuration from the search in a directory to the parsed `ConfigFile`, using fixture
 * directories for ordinary cases and temporary ones for odd entries. Results of `load_config` have
 * two layers: the outer one tells failure from success, the inner one tells a configuration from
 * the absence of a file. The tests therefore check the outer layer first and compare exact
 * messages on failure. The last tests call `parse_config` directly, without any file.
 */
#include "config_io/read.h"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "config_io/test_support.h"

namespace vireloom::config_io {
namespace {

using testing::fixture;
using testing::TempDir;
using testing::write_file;

// A directory that does not exist gives the same answer as one without a configuration file, not
// an error.
TEST(FindConfigFile, PrefersYamlThenYmlThenJson) {
  EXPECT_EQ(find_config_file(fixture("both")), fixture("both") / "vireloom.yaml");
  EXPECT_EQ(find_config_file(fixture("yml-only")), fixture("yml-only") / "vireloom.yml");
  EXPECT_EQ(find_config_file(fixture("json-only")), fixture("json-only") / "vireloom.json");
  EXPECT_EQ(find_config_file(fixture("none")), std::nullopt);
  EXPECT_EQ(find_config_file(fixture("does-not-exist")), std::nullopt);
}

TEST(FindConfigFile, LooksOnlyInTheDirectoryItself) {
  TempDir dir;
  std::filesystem::create_directory(dir / "child");
  write_file(dir / "child" / "vireloom.yaml", "{}\n");
  // The file in "child" must not be found from its parent; the second check proves that it was
  // there to be found.
  EXPECT_EQ(find_config_file(dir.path()), std::nullopt);
  EXPECT_EQ(find_config_file(dir / "child"), dir / "child" / "vireloom.yaml");
}

TEST(FindConfigFile, DanglingLinkCountsAsAbsent) {
  TempDir dir;
  // The target is never created, so following the link finds nothing and the search goes on to the
  // JSON name, the last one tried.
  std::filesystem::create_symlink(dir / "missing.yaml", dir / "vireloom.yaml");
  write_file(dir / "vireloom.json", "{}");
  EXPECT_EQ(find_config_file(dir.path()), dir / "vireloom.json");
}

TEST(LoadConfig, ReadsTheFixtureConfiguration) {
  auto loaded = load_config(fixture("both"));
  // Stops the test on a failed load, because the lines below dereference both layers.
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  ASSERT_TRUE(loaded->has_value());
  const ConfigFile& config = **loaded;
  ASSERT_EQ(config.layers.size(), 2u);
  EXPECT_EQ(config.layers[0].name, "domain");
  EXPECT_EQ(config.layers[0].description, "Business rules");
  EXPECT_EQ(config.layers[0].workspace_paths,
            (std::vector<validation::PathSegments>{{"core", "domain"}}));
  EXPECT_EQ(config.layers[1].name, "ui");
  ASSERT_EQ(config.rules.size(), 1u);
  EXPECT_EQ(config.rules[0].from.layer, "ui");
  EXPECT_EQ(config.rules[0].description, "The UI may use the domain");
  ASSERT_TRUE(config.layout.has_value());
  EXPECT_EQ(config.layout->nodes.at("core/domain"), (validation::NodeLayout{10, -20, 100, {}}));
  EXPECT_EQ(config.ignore_paths, (std::vector<std::string>{"dist", "**/generated"}));
  ASSERT_EQ(config.views.size(), 1u);
  EXPECT_EQ(config.views[0].config.selected_packages, std::vector<std::string>{"web"});
  EXPECT_EQ(config.views[0].config.expanded_nodes, std::vector<ViewNode>{});
  EXPECT_TRUE(config.views[0].config.dependency_config.cross_packages);
  // These rules come from the named groups under `workspaces`, not from the top-level `layers` and
  // `rules` checked above.
  EXPECT_EQ(config.rule_config_for("rust").layers.at(0).name, "engine");
  EXPECT_EQ(config.rule_config_for("javascript").rules.at(0).from.workspace_path,
            validation::PathSegments{"apps"});
}

TEST(LoadConfig, Cases) {
  auto yml = load_config(fixture("yml-only"));
  ASSERT_TRUE(yml.has_value() && yml->has_value());
  EXPECT_EQ((*yml)->ignore_paths, std::vector<std::string>{"vendor"});

  auto json = load_config(fixture("json-only"));
  ASSERT_TRUE(json.has_value() && json->has_value()) << json.error().message;
  EXPECT_EQ((*json)->layers.at(0),
            (validation::Layer{"api", "Public interface", {{"src", "api"}}}));
  EXPECT_EQ((*json)->workspaces.count("go"), 1u);

  // A file with no content still counts as a configuration: the inner optional is filled and
  // equals a default `ConfigFile`. Only the "none" fixture below, which has no file, leaves it
  // empty.
  for (const char* name : {"empty-yaml", "comments-only"}) {
    auto empty = load_config(fixture(name));
    ASSERT_TRUE(empty.has_value()) << name;
    ASSERT_TRUE(empty->has_value()) << name;
    EXPECT_EQ(**empty, ConfigFile{}) << name;
  }

  auto none = load_config(fixture("none"));
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

// Unlike an empty YAML file, which reads as the empty configuration, empty JSON text holds no
// value and is an error.
TEST(LoadConfig, EmptyJsonFileFails) {
  TempDir dir;
  write_file(dir / "vireloom.json", "");
  auto loaded = load_config(dir.path());
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message, "EOF while parsing a value at line 1 column 0");
}

TEST(LoadConfig, DirectoryNamedLikeTheFileFailsWithTheSystemMessage) {
  TempDir dir;
  // The search accepts any entry that has metadata, so it stops at this directory. The valid JSON
  // file beside it is no fallback: the failure of the first name found is the result.
  std::filesystem::create_directory(dir / "vireloom.yaml");
  write_file(dir / "vireloom.json", "{}");
  EXPECT_EQ(find_config_file(dir.path()), dir / "vireloom.yaml");
  auto loaded = load_config(dir.path());
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message, "Is a directory (os error 21)");
}

// A configuration file in an untrusted tree may be a FIFO (which would wait
// for a writer forever) or a link to a device (which never ends): only a
// regular file is read.
TEST(LoadConfig, FifosAndDevicesAreRefusedWithoutBlocking) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "vireloom.yaml").c_str(), 0600), 0);
  // The search accepts the FIFO as well, so the refusal has to come from the read.
  auto fifo = load_config(dir.path());
  ASSERT_FALSE(fifo.has_value());
  EXPECT_EQ(fifo.error().message, "Not a regular file");

  // Kept in its own directory, since the FIFO above would win the search by its earlier name.
  std::filesystem::create_directory(dir / "device");
  std::filesystem::create_symlink("/dev/zero", dir / "device" / "vireloom.json");
  auto device = load_config(dir / "device");
  ASSERT_FALSE(device.has_value());
  EXPECT_EQ(device.error().message, "Not a regular file");
}

TEST(LoadConfig, ParseErrorsPassThrough) {
  TempDir dir;
  write_file(dir / "vireloom.yaml", "layers:\n- name: a\n  name: b\n");
  auto loaded = load_config(dir.path());
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message, "duplicate field `name` at line 3 column 3");
}

TEST(LoadConfigFromFile, Errors) {
  TempDir dir;
  auto missing = load_config_from_file(dir / "vireloom.yaml");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "Config file not found: " + (dir / "vireloom.yaml").string());

  // The content would parse in either format, so here and in the next two cases the extension
  // alone causes the failure.
  write_file(dir / "config.txt", "{}");
  auto txt = load_config_from_file(dir / "config.txt");
  ASSERT_FALSE(txt.has_value());
  EXPECT_EQ(txt.error().message, "Unknown config format: 'txt'. Use .yaml or .json");

  write_file(dir / "vireloom", "{}");
  auto bare = load_config_from_file(dir / "vireloom");
  ASSERT_FALSE(bare.has_value());
  EXPECT_EQ(bare.error().message, "Unknown config format: 'none'. Use .yaml or .json");

  write_file(dir / "upper.YAML", "{}");
  auto upper = load_config_from_file(dir / "upper.YAML");
  ASSERT_FALSE(upper.has_value());
  EXPECT_EQ(upper.error().message, "Unknown config format: 'YAML'. Use .yaml or .json");

  // The byte 0xe9 opens a three-byte sequence in UTF-8 but is followed by "]", so the text is
  // rejected before the YAML parser sees it.
  write_file(dir / "latin1.yaml", "ignore_paths: [caf\xe9]\n");
  auto latin1 = load_config_from_file(dir / "latin1.yaml");
  ASSERT_FALSE(latin1.has_value());
  EXPECT_EQ(latin1.error().message, "stream did not contain valid UTF-8");
}

// The list of standard names matters only to the directory search; a path given directly needs
// just a known extension.
TEST(LoadConfigFromFile, AnyNameWithAKnownExtension) {
  TempDir dir;
  write_file(dir / "custom.yml", "ignore_paths: [x]\n");
  auto loaded = load_config_from_file(dir / "custom.yml");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
  EXPECT_EQ(loaded->ignore_paths, std::vector<std::string>{"x"});
}

TEST(ParseConfig, FormatsDiffer) {
  EXPECT_EQ(parse_config("", ConfigFormat::Yaml).value(), ConfigFile{});
  ASSERT_FALSE(parse_config("", ConfigFormat::Json).has_value());
  // A second value after the first is an error, whereas the white space in the next check is
  // accepted.
  ASSERT_FALSE(parse_config("{} {}", ConfigFormat::Json).has_value());
  EXPECT_EQ(parse_config("{} \n\t ", ConfigFormat::Json).value(), ConfigFile{});
  // JSON only takes strings as text; YAML takes any scalar.
  EXPECT_FALSE(parse_config(R"({"ignore_paths":[1]})", ConfigFormat::Json).has_value());
  // The number is taken as the text "1", where the JSON reader refused the same list.
  EXPECT_EQ(parse_config("ignore_paths: [1]", ConfigFormat::Yaml).value().ignore_paths,
            std::vector<std::string>{"1"});
  // The "---" starts a second document, and at most one is allowed.
  ASSERT_FALSE(parse_config("a: 1\n---\nb: 2\n", ConfigFormat::Yaml).has_value());
}

// Every cut-off or corrupted configuration gives a value or an error with a
// message, never a crash: each prefix of a full file, and the file with each
// byte replaced by characters that YAML and JSON give meaning to.
TEST(ParseConfig, DamagedTextNeverCrashes) {
  const std::string yaml = testing::read_file(fixture("both") / "vireloom.yaml");
  const ConfigFile config = parse_config(yaml, ConfigFormat::Yaml).value();
  // Written from the parsed YAML, so both formats are damaged from the same full configuration.
  const std::string json = to_pretty_json_text(config);
  for (const auto& [text, format] : {std::pair{yaml, ConfigFormat::Yaml},
                                     std::pair{json, ConfigFormat::Json}}) {
    // Runs from the empty text up to one byte short of the whole. Some prefixes are valid, such as
    // the empty one in YAML, so success is accepted and only a failure is checked, for a message
    // that is not empty.
    for (std::size_t length = 0; length < text.size(); ++length) {
      auto parsed = parse_config(std::string_view(text).substr(0, length), format);
      if (!parsed) {
        EXPECT_FALSE(parsed.error().message.empty());
      }
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
      // Nine replacements for each position, so the number of parses is nine times the length of
      // the text; a larger fixture makes this test slower quickly. The byte 0xff reaches the
      // parsers directly here, because `parse_config` does not pass through the UTF-8 check of the
      // file reader.
      for (char replacement : {'[', '{', ':', '"', '-', '&', '*', '\\', '\xff'}) {
        // A fresh copy each time keeps the damage to a single byte.
        std::string damaged = text;
        damaged[at] = replacement;
        auto parsed = parse_config(damaged, format);
        if (!parsed) {
          EXPECT_FALSE(parsed.error().message.empty());
        }
      }
    }
  }
}

}  // namespace
}  // namespace vireloom::config_io
