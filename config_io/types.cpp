/*
 * Converts configurations between text and structs and combines their rule sets. Reading goes from
 * text through the `serde` readers, which fill the structs by the field tables in the `read_value`
 * overloads. Writing goes the other way through one ordered JSON tree built by `to_json`, from
 * which both the YAML and the JSON text are made, so the two agree on member order and on what is
 * left out. The keys in the field tables and in the writers must stay the same, or a saved file
 * would not read back.
 */
#include "config_io/types.h"

#include <unordered_set>
#include <utility>

#include "core/serde/yaml_emitter.h"

namespace vireloom::config_io {

using serde::Presence;

// ---------------------------------------------------------------- rule sets

validation::RuleConfig ConfigFile::rule_config() const {
  return validation::RuleConfig{layers, rules, layout};
}

// An unknown name gives an empty rule set, not the top-level one; `group_rule_config` is the
// variant that falls back.
validation::RuleConfig ConfigFile::rule_config_for(std::string_view name) const {
  const auto entry = workspaces.find(std::string(name));
  if (entry == workspaces.end()) return validation::RuleConfig{};
  const WorkspaceConfig& group = entry->second;
  return validation::RuleConfig{group.layers, group.rules, group.layout};
}

// The fallback depends on whether the group exists, not on what it holds: a group that is present
// but empty gives empty rules and hides the top-level ones.
validation::RuleConfig ConfigFile::group_rule_config(std::string_view name) const {
  return workspaces.contains(std::string(name)) ? rule_config_for(name) : rule_config();
}

// Top-level entries come first, then those of each group: top-level layer a with groups "go" (b)
// and "rust" (c) gives a, b, c. Repeated entries are kept, and the layout stays the top-level one;
// layouts of groups are not merged.
validation::RuleConfig ConfigFile::merged_rule_config() const {
  validation::RuleConfig merged = rule_config();
  // std::map iterates in ascending key order, the order the merge is defined in.
  for (const auto& [name, group] : workspaces) {
    merged.layers.insert(merged.layers.end(), group.layers.begin(), group.layers.end());
    merged.rules.insert(merged.rules.end(), group.rules.begin(), group.rules.end());
  }
  return merged;
}

// Command-line paths keep their order and their own repeats; a configured path is added only if it
// is not there yet. With "dist", "dist" on the command line and "vendor", "dist", "vendor"
// configured, the result is "dist", "dist", "vendor".
std::optional<std::vector<std::string>> merge_ignore_paths(
    std::optional<std::vector<std::string>> command_line, const ConfigFile* config) {
  std::vector<std::string> merged = command_line ? std::move(*command_line)
                                                 : std::vector<std::string>{};
  if (config != nullptr) {
    std::unordered_set<std::string> present(merged.begin(), merged.end());
    for (const std::string& path : config->ignore_paths) {
      // Inserting into the set while testing also drops repeats within the configured list itself.
      if (present.insert(path).second) merged.push_back(path);
    }
  }
  // An empty result becomes none, even when the command line gave a list that was empty.
  if (merged.empty()) return std::nullopt;
  return merged;
}

std::optional<std::vector<std::string>> merge_ignore_paths(
    std::optional<std::vector<std::string>> command_line,
    const std::optional<ConfigFile>& config) {
  return merge_ignore_paths(std::move(command_line), config ? &*config : nullptr);
}

// ---------------------------------------------------------------- readers

serde::Result read_value(serde::Source& source, WorkspaceConfig& out) {
  // Built once, on the first call, and shared by later ones. The count in the second text has to
  // follow the number of fields listed.
  static const serde::RecordSpec<WorkspaceConfig> spec{
      "struct WorkspaceConfig",
      "struct WorkspaceConfig with 4 elements",
      {serde::field("layers", &WorkspaceConfig::layers, Presence::Defaulted),
       serde::field("rules", &WorkspaceConfig::rules, Presence::Defaulted),
       serde::field("layout", &WorkspaceConfig::layout, Presence::Defaulted),
       serde::field("views", &WorkspaceConfig::views, Presence::Defaulted)}};
  return serde::read_record(source, out, spec);
}

serde::Result read_value(serde::Source& source, ConfigFile& out) {
  // A superset of the table above: `ignore_paths` and `workspaces` exist only at the top level, so
  // groups cannot be nested.
  static const serde::RecordSpec<ConfigFile> spec{
      "struct ConfigFile",
      "struct ConfigFile with 6 elements",
      {serde::field("layers", &ConfigFile::layers, Presence::Defaulted),
       serde::field("rules", &ConfigFile::rules, Presence::Defaulted),
       serde::field("layout", &ConfigFile::layout, Presence::Defaulted),
       serde::field("ignore_paths", &ConfigFile::ignore_paths, Presence::Defaulted),
       serde::field("views", &ConfigFile::views, Presence::Defaulted),
       serde::field("workspaces", &ConfigFile::workspaces, Presence::Defaulted)}};
  return serde::read_record(source, out, spec);
}

namespace {

std::expected<ConfigFile, ConfigError> with_config_error(
    std::expected<ConfigFile, serde::ReadError> read) {
  // Only the message survives the conversion, so a position in the text reaches the user as part
  // of that message.
  if (!read) return std::unexpected(ConfigError{read.error().message()});
  return std::move(*read);
}

}  // namespace

std::expected<ConfigFile, ConfigError> config_from_json(std::string_view text) {
  return with_config_error(serde::from_json<ConfigFile>(text));
}

std::expected<ConfigFile, ConfigError> config_from_yaml(std::string_view text) {
  return with_config_error(serde::from_yaml<ConfigFile>(text));
}

// ---------------------------------------------------------------- writers

namespace {

template <typename T>
nlohmann::ordered_json list_to_json(const std::vector<T>& items) {
  // Starts as an array because a default JSON value is null. The unqualified `to_json` below is
  // resolved by the item's type, through its namespace.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const T& item : items) out.push_back(to_json(item));
  return out;
}

// The members a `ConfigFile` shares with a `WorkspaceConfig`, each written
// only when it holds something.
void put_layers_rules_layout(nlohmann::ordered_json& out,
                             const std::vector<validation::Layer>& layers,
                             const std::vector<validation::DependencyRule>& rules,
                             const std::optional<validation::EditorLayout>& layout) {
  using validation::to_json;
  // The tree keeps insertion order, so the order of these statements is the order of the members
  // in the saved file.
  if (!layers.empty()) out["layers"] = list_to_json(layers);
  if (!rules.empty()) out["rules"] = list_to_json(rules);
  // Written whenever it is present, even if it holds no nodes, unlike the lists above.
  if (layout) out["layout"] = to_json(*layout);
}

// Separate from the helper above because `ConfigFile` places `ignore_paths` between the layout and
// the views.
void put_views(nlohmann::ordered_json& out, const std::vector<SavedView>& views) {
  if (!views.empty()) out["views"] = list_to_json(views);
}

}  // namespace

nlohmann::ordered_json to_json(const WorkspaceConfig& config) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  put_layers_rules_layout(out, config.layers, config.rules, config.layout);
  put_views(out, config.views);
  return out;
}

nlohmann::ordered_json to_json(const ConfigFile& config) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  put_layers_rules_layout(out, config.layers, config.rules, config.layout);
  if (!config.ignore_paths.empty()) out["ignore_paths"] = config.ignore_paths;
  put_views(out, config.views);
  if (!config.workspaces.empty()) {
    nlohmann::ordered_json workspaces = nlohmann::ordered_json::object();
    // A group that holds nothing is still written, as an empty object, so its name and its effect
    // on `group_rule_config` survive saving.
    for (const auto& [name, group] : config.workspaces) workspaces[name] = to_json(group);
    out["workspaces"] = std::move(workspaces);
  }
  return out;
}

nlohmann::json to_generic_json(const WorkspaceConfig& config) {
  // The plain JSON type sorts its keys, so the order of the members is given up here.
  return nlohmann::json(to_json(config));
}

nlohmann::json to_generic_json(const ConfigFile& config) { return nlohmann::json(to_json(config)); }

std::expected<std::string, ConfigError> to_yaml_text(const ConfigFile& config) {
  auto text = serde::emit_yaml(to_json(config));
  if (!text) return std::unexpected(ConfigError{std::move(text.error())});
  return std::move(*text);
}

std::string to_pretty_json_text(const ConfigFile& config) {
  // Indents by two spaces and leaves non-ASCII text unescaped. With `replace`, bytes that are not
  // UTF-8 become U+FFFD, where the default handler would throw. No line break is added at the end.
  return to_json(config).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vireloom::config_io
