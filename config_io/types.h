#pragma once
// The configuration file in memory: layers, rules, editor layout, saved views,
// extra ignore paths and one rule set per language group, with the rule sets
// and ignore list derived from it for validation and scanning.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config_io/formats.h"
#include "core/serde/record_reader.h"
#include "core/validation/rules.h"
#include "core/views.h"

namespace vireloom::config_io {

// The rule set of one language group, the value of a `workspaces` entry.
struct WorkspaceConfig {
  std::vector<validation::Layer> layers;
  std::vector<validation::DependencyRule> rules;
  std::optional<validation::EditorLayout> layout;
  std::vector<SavedView> views;

  bool operator==(const WorkspaceConfig&) const = default;
};

struct ConfigFile {
  std::vector<validation::Layer> layers;
  std::vector<validation::DependencyRule> rules;
  std::optional<validation::EditorLayout> layout;
  std::vector<std::string> ignore_paths;
  std::vector<SavedView> views;
  // Keyed by language identifier ("rust", "javascript", ...); matched exactly.
  std::map<std::string, WorkspaceConfig> workspaces;

  // Copies of the top-level layers, rules and layout.
  validation::RuleConfig rule_config() const;
  // Copies of the `workspaces` entry keyed exactly `name`; the empty rule set
  // when there is none (never the top-level rules).
  validation::RuleConfig rule_config_for(std::string_view name) const;
  // The rule set a language group of a multi-language workspace is checked
  // with: its own `workspaces` entry when it has one, else the top-level
  // layers, rules and layout. Without the fallback a second language in a
  // repository would silently switch the top-level rules off.
  validation::RuleConfig group_rule_config(std::string_view name) const;
  // The top-level layers and rules, then those of every entry in ascending key
  // order, nothing de-duplicated; the top-level layout only.
  validation::RuleConfig merged_rule_config() const;

  bool operator==(const ConfigFile&) const = default;
};

// The command-line entries as given, then the configuration's `ignore_paths`
// entries not already in the result; none when the result is empty.
std::optional<std::vector<std::string>> merge_ignore_paths(
    std::optional<std::vector<std::string>> command_line, const ConfigFile* config);
std::optional<std::vector<std::string>> merge_ignore_paths(
    std::optional<std::vector<std::string>> command_line,
    const std::optional<ConfigFile>& config);

// Strict readers of both records (every member optional; unknown keys
// skipped; JSON also as an array of members in declared order).
serde::Result read_value(serde::Source& source, WorkspaceConfig& out);
serde::Result read_value(serde::Source& source, ConfigFile& out);

// A whole configuration from text; the error is the reader's message with
// its position.
std::expected<ConfigFile, ConfigError> config_from_json(std::string_view text);
std::expected<ConfigFile, ConfigError> config_from_yaml(std::string_view text);

// Record forms: keys in declared order, empty lists and maps and an absent
// layout left out, `workspaces` in ascending key order. The empty
// configuration is an empty object.
nlohmann::ordered_json to_json(const WorkspaceConfig& config);
nlohmann::ordered_json to_json(const ConfigFile& config);

// Generic values (what `upload` sends): the same members, keys in ascending
// byte order at every level.
nlohmann::json to_generic_json(const WorkspaceConfig& config);
nlohmann::json to_generic_json(const ConfigFile& config);

// Block-style YAML text ending with a line break ("{}\n" when empty), and
// pretty JSON text with two-space indentation and no final line break ("{}"
// when empty). YAML fails only on text that is not valid UTF-8; JSON replaces
// such bytes and does not fail.
std::expected<std::string, ConfigError> to_yaml_text(const ConfigFile& config);
std::string to_pretty_json_text(const ConfigFile& config);

}  // namespace vireloom::config_io
