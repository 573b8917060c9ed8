/*
 * Checks saving against real files in temporary directories: the text of each format, the choice
 * of format and file name, and what a refused or failed write leaves behind. Results are read back
 * as raw bytes, compared with the serializer's output, or through the loading functions, compared
 * with the configuration that was saved. Counting directory entries afterwards catches leftover
 * temporary files, which a look at the target alone would miss. The last tests cover creating the
 * empty configuration, which is refused where another one exists.
 */
#include "config_io/write.h"

#include <string>

#include <gtest/gtest.h>

#include "config_io/read.h"
#include "config_io/test_support.h"

namespace vireloom::config_io {
namespace {

using testing::entry_count;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The `ä` takes two bytes in UTF-8, so the expected YAML also shows that non-ASCII text is written
// as it is, without escapes.
ConfigFile sample() {
  ConfigFile config;
  config.layers = {validation::Layer{"core", "Core ä", {{"core"}}}};
  config.ignore_paths = {"dist"};
  return config;
}

TEST(SerializeConfig, BothFormats) {
  EXPECT_EQ(serialize_config(ConfigFile{}, ConfigFormat::Yaml).value(), "{}\n");
  EXPECT_EQ(serialize_config(ConfigFile{}, ConfigFormat::Json).value(), "{}");
  EXPECT_EQ(serialize_config(sample(), ConfigFormat::Yaml).value(),
            "layers:\n- name: core\n  description: Core ä\n  workspace_paths:\n  - - core\n"
            "ignore_paths:\n- dist\n");
  const std::string json = serialize_config(sample(), ConfigFormat::Json).value();
  // Sixteen characters cover the brace, a line break, the two-space indent, `"layers": [` and the
  // next line break, so a different indentation would show. The check of the last character then
  // rules out a final line break.
  EXPECT_EQ(json.substr(0, 16), "{\n  \"layers\": [\n");
  EXPECT_EQ(json.back(), '}');
}

TEST(SaveConfig, FormatFollowsTheExtension) {
  TempDir dir;
  ASSERT_TRUE(save_config(sample(), dir / "a.yml").has_value());
  EXPECT_EQ(read_file(dir / "a.yml"), serialize_config(sample(), ConfigFormat::Yaml).value());
  ASSERT_TRUE(save_config(sample(), dir / "a.json").has_value());
  EXPECT_EQ(read_file(dir / "a.json"), serialize_config(sample(), ConfigFormat::Json).value());
  EXPECT_EQ(load_config_from_file(dir / "a.json").value(), sample());
  EXPECT_EQ(load_config_from_file(dir / "a.yml").value(), sample());
  // No temporary file stays behind.
  EXPECT_EQ(entry_count(dir.path()), 2u);
}

TEST(SaveConfig, UnknownExtensionWritesNothing) {
  TempDir dir;
  // Extensions match by exact case, and the message repeats the extension without its dot; a name
  // that has none is reported as `none`.
  auto upper = save_config(sample(), dir / "vireloom.JSON");
  ASSERT_FALSE(upper.has_value());
  EXPECT_EQ(upper.error().message, "Unknown config format: 'JSON'. Use .yaml or .json");
  auto bare = save_config(sample(), dir / "vireloom");
  ASSERT_FALSE(bare.has_value());
  EXPECT_EQ(bare.error().message, "Unknown config format: 'none'. Use .yaml or .json");
  // The format is settled before any file is touched, so the directory stays empty.
  EXPECT_EQ(entry_count(dir.path()), 0u);
}

TEST(SaveConfig, ReplacesTheContentsOfAnExistingFile) {
  TempDir dir;
  // The old file has 10,001 bytes and the new text three, so any old tail left in place would
  // show.
  write_file(dir / "vireloom.yaml", std::string(10000, '#') + "\n");
  // A save renames a new file over this one, so the mode 0640 stays only if it is carried across.
  std::filesystem::permissions(dir / "vireloom.yaml", std::filesystem::perms(0640));
  ASSERT_TRUE(save_config(ConfigFile{}, dir / "vireloom.yaml").has_value());
  EXPECT_EQ(read_file(dir / "vireloom.yaml"), "{}\n");
  EXPECT_EQ(std::filesystem::status(dir / "vireloom.yaml").permissions(),
            std::filesystem::perms(0640));
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

TEST(SaveConfig, WritesThroughALink) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  write_file(dir / "real" / "vireloom.yaml", "old\n");
  // The relative link text resolves from the link's own directory, so the target lies inside it
  // and the refusal of links that lead outside does not apply.
  std::filesystem::create_symlink("real/vireloom.yaml", dir / "vireloom.yaml");
  ASSERT_TRUE(save_config(sample(), dir / "vireloom.yaml").has_value());
  // Renaming over the link itself would leave a regular file here and the text `old` in the real
  // one.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "vireloom.yaml"));
  EXPECT_EQ(load_config_from_file(dir / "real" / "vireloom.yaml").value(), sample());
}

TEST(SaveConfig, FailedSaveLeavesTheEarlierFileAndNoLeftovers) {
  TempDir dir;
  // Text that YAML cannot carry: the save fails before anything is written.
  write_file(dir / "vireloom.yaml", "ignore_paths: [kept]\n");
  ConfigFile bad;
  bad.ignore_paths = {std::string("\xff")};
  EXPECT_FALSE(save_config(bad, dir / "vireloom.yaml").has_value());
  EXPECT_EQ(read_file(dir / "vireloom.yaml"), "ignore_paths: [kept]\n");

  // The rename over a non-empty directory fails after the temporary file was
  // written: the temporary file is removed again.
  std::filesystem::create_directory(dir / "taken.json");
  write_file(dir / "taken.json" / "inside", "x");
  // save_config takes the path literally: unlike save_config_to_path, it does not place a file
  // inside a directory, so this ends as a rename onto `taken.json`.
  auto over_directory = save_config(sample(), dir / "taken.json");
  ASSERT_FALSE(over_directory.has_value());
  EXPECT_FALSE(over_directory.error().message.empty());
  // The two entries are `vireloom.yaml` and `taken.json`; a third would be the temporary file.
  EXPECT_EQ(entry_count(dir.path()), 2u);
  EXPECT_EQ(read_file(dir / "taken.json" / "inside"), "x");

  auto no_directory = save_config(sample(), dir / "missing" / "vireloom.yaml");
  ASSERT_FALSE(no_directory.has_value());
  EXPECT_EQ(no_directory.error().message, "No such file or directory (os error 2)");
}

TEST(SaveConfigToPath, DirectoryGetsTheDefaultName) {
  TempDir dir;
  auto json = save_config_to_path(sample(), dir.path(), ConfigFormat::Json);
  ASSERT_TRUE(json.has_value()) << json.error().message;
  EXPECT_EQ(*json, dir / "vireloom.json");
  EXPECT_EQ(read_file(*json), serialize_config(sample(), ConfigFormat::Json).value());

  // The JSON file already there does not matter: saving, unlike create_default_config, does not
  // look for another configuration.
  auto yaml = save_config_to_path(sample(), dir.path(), ConfigFormat::Yaml);
  ASSERT_TRUE(yaml.has_value());
  EXPECT_EQ(*yaml, dir / "vireloom.yaml");
  EXPECT_EQ(read_file(*yaml), serialize_config(sample(), ConfigFormat::Yaml).value());
}

TEST(SaveConfigToPath, TheFormatArgumentDecidesTheText) {
  TempDir dir;
  // save_config would refuse `.txt`; here the extension is not consulted.
  auto written = save_config_to_path(sample(), dir / "rules.txt", ConfigFormat::Json);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, dir / "rules.txt");
  EXPECT_EQ(read_file(dir / "rules.txt"), serialize_config(sample(), ConfigFormat::Json).value());

  auto yaml_in_json = save_config_to_path(sample(), dir / "odd.json", ConfigFormat::Yaml);
  ASSERT_TRUE(yaml_in_json.has_value());
  EXPECT_EQ(read_file(dir / "odd.json"), serialize_config(sample(), ConfigFormat::Yaml).value());
}

TEST(CreateDefaultConfig, WritesTheEmptyConfiguration) {
  TempDir dir;
  auto created = create_default_config(dir.path());
  ASSERT_TRUE(created.has_value()) << created.error().message;
  EXPECT_EQ(*created, dir / "vireloom.yaml");
  EXPECT_EQ(read_file(*created), "{}\n");
  // load_config yields an optional, so comparing with one that holds a value shows that the file
  // was found and read as empty, not that none was there.
  EXPECT_EQ(load_config(dir.path()).value(), std::optional<ConfigFile>(ConfigFile{}));
}

// An existing configuration is the user's work: a second run refuses and
// leaves it as it was.
TEST(CreateDefaultConfig, RefusesToReplaceAnExistingConfiguration) {
  TempDir dir;
  ASSERT_TRUE(create_default_config(dir.path()).has_value());
  // A second default would be the same `{}` text, so the contents are changed first to make an
  // overwrite visible.
  write_file(dir / "vireloom.yaml", "layers: [{name: precious}]\n");
  auto again = create_default_config(dir.path());
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message, "Config file already exists: " + (dir / "vireloom.yaml").string());
  EXPECT_EQ(read_file(dir / "vireloom.yaml"), "layers: [{name: precious}]\n");
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

TEST(CreateDefaultConfig, RefusesToShadowAnotherConfigurationFile) {
  for (const char* name : {"vireloom.yml", "vireloom.json"}) {
    // Each name gets a new directory; otherwise the `.yml` of the first pass would still be there
    // in the second and could cause the refusal in place of the JSON file.
    TempDir dir;
    write_file(dir / name, "{}");
    auto created = create_default_config(dir.path());
    ASSERT_FALSE(created.has_value()) << name;
    EXPECT_EQ(created.error().message, "Config file already exists: " + (dir / name).string());
    EXPECT_FALSE(std::filesystem::exists(dir / "vireloom.yaml"));
  }
}

TEST(CreateDefaultConfig, RefusesADanglingLinkInItsPlace) {
  TempDir dir;
  // exists() follows links and calls a dangling one absent, while an ordinary create would go
  // through it and make `elsewhere.yaml`.
  std::filesystem::create_symlink(dir / "elsewhere.yaml", dir / "vireloom.yaml");
  auto created = create_default_config(dir.path());
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().message, "Config file already exists: " + (dir / "vireloom.yaml").string());
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere.yaml"));
}

TEST(CreateDefaultConfig, MissingDirectoryIsAnError) {
  TempDir dir;
  // Creating the file fails with a number other than EEXIST, so the system's own message is passed
  // on.
  auto created = create_default_config(dir / "absent");
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().message, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace vireloom::config_io
