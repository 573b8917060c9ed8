/*
 * Serves two commands that handle a workspace's configuration without scanning it. Reading loads
 * it through config_io and prints it as JSON; writing either creates a default file or parses the
 * JSON text given as an option and saves it in the chosen format. Results go to standard output
 * and messages to the log, and each failure returns at once with status 2 or 3.
 */
#include "apps/cli/config.h"

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "apps/cli/validation/output.h"
#include "config_io/formats.h"
#include "config_io/read.h"
#include "config_io/types.h"
#include "config_io/write.h"
#include "core/log.h"
#include "core/text.h"

namespace vireloom::cli::config {

namespace {

namespace fs = std::filesystem;

// {"path":"..."} on one line: what a tool reads back to learn which file was written.
void print_written_path(const fs::path& path) {
  nlohmann::json result;
  result["path"] = text::lossy_utf8(path.native());
  // An indent of -1 keeps the object on one line; the replace handler writes U+FFFD for invalid
  // UTF-8, where the default handler would throw.
  print_stdout(result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  print_stdout("\n");
}

int create_default(const fs::path& directory, bool quiet) {
  auto written = config_io::create_default_config(directory);
  if (!written) {
    log::error("Failed to create default configuration: {}", written.error().message);
    return kExitFailure;
  }
  if (!quiet) log::info("Created default configuration at: {}", text::lossy_utf8(written->native()));
  print_written_path(*written);
  return kExitSuccess;
}

// Parses before it saves, so malformed JSON returns status 3 before the target is touched; a
// failed save returns 2.
int save_given(const fs::path& target, const std::string& json_text, config_io::ConfigFormat format,
               bool quiet) {
  auto config = config_io::config_from_json(json_text);
  if (!config) {
    log::error("Failed to parse configuration JSON: {}", config.error().message);
    return kExitConfig;
  }
  auto written = config_io::save_config_to_path(*config, target, format);
  if (!written) {
    log::error("Failed to save configuration: {}", written.error().message);
    return kExitFailure;
  }
  if (!quiet) log::info("Saved configuration to: {}", text::lossy_utf8(written->native()));
  print_written_path(*written);
  return kExitSuccess;
}

}  // namespace

int read_config(const GlobalOptions& globals, const ReadConfigCommand&) {
  auto loaded = config_io::load_config(globals.workspace_path());
  if (!loaded) {
    log::error("Failed to load configuration: {}", loaded.error().message);
    return kExitConfig;
  }
  // Loading can succeed and still hold no configuration. That is not an error here: the output is
  // the JSON value null, with status 0.
  if (!loaded->has_value()) {
    print_stdout("null\n");
    return kExitSuccess;
  }
  const auto document = pretty_json(config_io::to_json(**loaded));
  if (!document) {
    log::error("Failed to serialize config to JSON: {}", document.error());
    return kExitFailure;
  }
  print_stdout(*document);
  print_stdout("\n");
  return kExitSuccess;
}

int write_config(const GlobalOptions& globals, const WriteConfigCommand& options) {
  // The format is checked first, also for --init, which always writes YAML.
  const auto format = config_io::ConfigFormat::from_str(options.format);
  if (!format) {
    log::error("{}", format.error().message);
    return kExitConfig;
  }
  // --init wins when --config is given as well; the JSON text is then ignored.
  if (options.init) return create_default(globals.workspace_path(), globals.quiet);
  if (!options.config) {
    log::error("Either --init or --config must be provided");
    return kExitConfig;
  }
  return save_given(globals.workspace_path(), *options.config, *format, globals.quiet);
}

}  // namespace vireloom::cli::config
