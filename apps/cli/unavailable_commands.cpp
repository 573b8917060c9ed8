// The analysis commands parse fully, but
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

namespace architecture {
int run_architecture(const GlobalOptions&, const ArchitectureCommand&) {
  return not_available("architecture");
}
int run_suggest_layers(const GlobalOptions&, const SuggestLayersCommand&) {
  return not_available("suggest-layers");
}
}  // namespace architecture

namespace analysis {
int run_check_dependency(const GlobalOptions&, const CheckDependencyCommand&) {
  return not_available("check-dependency");
}
int run_check_import(const GlobalOptions&, const CheckImportCommand&) {
  return not_available("check-import");
}
int run_explain_dependency(const GlobalOptions&, const ExplainDependencyCommand&) {
  return not_available("explain-dependency");
}
int run_context(const GlobalOptions&, const ContextCommand&) { return not_available("context"); }
int run_would_create_cycle(const GlobalOptions&, const WouldCreateCycleCommand&) {
  return not_available("would-create-cycle");
}
int run_placement(const GlobalOptions&, const PlacementCommand&) {
  return not_available("placement");
}
}  // namespace analysis

}  // namespace vireloom::cli
