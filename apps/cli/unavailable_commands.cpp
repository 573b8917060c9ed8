// The configuration, upload, history and analysis commands parse fully, but
// their bodies are not part of this build yet: each says so and fails with
// status 2. Replace an entry here when its body is added.

#include <string_view>

#include "apps/cli/commands.h"
#include "core/log.h"

namespace vireloom::cli {

namespace {
int not_available(std::string_view command) {
  log::error("The {} command is not available in this build", command);
  return kExitFailure;
}
}  // namespace

namespace config {
int read_config(const GlobalOptions&, const ReadConfigCommand&) {
  return not_available("read-config");
}
int write_config(const GlobalOptions&, const WriteConfigCommand&) {
  return not_available("write-config");
}
}  // namespace config

int run_upload(const GlobalOptions&, const UploadCommand&) { return not_available("upload"); }

namespace history {
int run_history(const GlobalOptions&, const HistoryCommand&) { return not_available("history"); }
}  // namespace history

}  // namespace vireloom::cli
