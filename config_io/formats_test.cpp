/*
 * Pins down how a path or a user's word selects a format, through tables of inputs with the
 * expected format or exact message. Paths are matched by the extension of their last component in
 * exact letter case, while names are matched in any case but without trimming.
 */
#include "config_io/formats.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vireloom::config_io {
namespace {

TEST(ConfigFormat, FromPathComparesTheExtensionCaseSensitively) {
  struct Case {
    std::string path;
    std::optional<ConfigFormat::Value> expected;
  };
  // Trailing "/" and "/." are dropped before the name is taken, so "x.json/." still names
  // "x.json", while ".." names nothing. A dot in first position starts no extension, which is why
  // ".yaml" gives none.
  const std::vector<Case> cases = {
      {"vireloom.yaml", ConfigFormat::Yaml},
      {"dir/vireloom.yml", ConfigFormat::Yaml},
      {"/abs/dir.d/x.json", ConfigFormat::Json},
      {"a.b.json", ConfigFormat::Json},
      {"vireloom.YAML", std::nullopt},
      {"vireloom.JSON", std::nullopt},
      {"vireloom.txt", std::nullopt},
      {".yaml", std::nullopt},
      {"dir/.json", std::nullopt},
      {"vireloom", std::nullopt},
      {"vireloom.", std::nullopt},
      {"json", std::nullopt},
      {"dir.yaml/", ConfigFormat::Yaml},
      {"x.json/.", ConfigFormat::Json},
      {"x.json/..", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto format = ConfigFormat::from_path(c.path);
    // Presence is asserted first, so `c.expected` is dereferenced below only when it holds a
    // value.
    ASSERT_EQ(format.has_value(), c.expected.has_value()) << c.path;
    if (format) {
      EXPECT_EQ(static_cast<ConfigFormat::Value>(*format), *c.expected) << c.path;
    }
  }
}

TEST(ConfigFormat, ExtensionForMessages) {
  EXPECT_EQ(extension_for_message("config.txt"), "txt");
  EXPECT_EQ(extension_for_message("config.JSON"), "JSON");
  EXPECT_EQ(extension_for_message("config"), "none");
  EXPECT_EQ(extension_for_message(".yaml"), "none");
  // A final dot gives an extension that is present but empty, so the message shows nothing between
  // its quotes, not "none".
  EXPECT_EQ(extension_for_message("config."), "");
  EXPECT_EQ(extension_for_message(std::string("config.\xff")), "none");
}

TEST(ConfigFormat, FromStrIgnoresLetterCase) {
  for (std::string_view name : {"yaml", "YAML", "Yml", "yMl"}) {
    auto format = ConfigFormat::from_str(name);
    ASSERT_TRUE(format.has_value()) << name;
    EXPECT_EQ(*format, ConfigFormat::Yaml) << name;
  }
  for (std::string_view name : {"json", "Json", "JSON"}) {
    auto format = ConfigFormat::from_str(name);
    ASSERT_TRUE(format.has_value()) << name;
    EXPECT_EQ(*format, ConfigFormat::Json) << name;
  }
}

TEST(ConfigFormat, FromStrRejectsOtherNamesWithTheTextAsGiven) {
  // Surrounding spaces are part of the name and make it unknown; the multi-byte letter checks that
  // the message repeats the input byte for byte.
  for (std::string_view name : {" yaml", "yaml ", "TOML", "", "jsonc", "y\xc3\xa1ml"}) {
    auto format = ConfigFormat::from_str(name);
    ASSERT_FALSE(format.has_value()) << name;
    EXPECT_EQ(format.error().message,
              "Unknown format: '" + std::string(name) + "'. Use 'yaml' or 'json'");
  }
}

}  // namespace
}  // namespace vireloom::config_io
