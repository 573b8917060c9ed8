// Stand-ins for the front end's own command bodies until they land: each one
// says so and fails. Delete an entry here when its real body is added.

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

int run_scan(const GlobalOptions&, const ScanCommand&) { return not_available("scan"); }
int run_validate(const GlobalOptions&, const ValidateCommand&) {
  return not_available("validate");
}
int run_diff(const GlobalOptions&, const DiffCommand&) { return not_available("diff"); }
int run_check_circles(const GlobalOptions&, const CheckCirclesCommand&) {
  return not_available("check-circles");
}
int run_validate_rules(const GlobalOptions&, const ValidateRulesCommand&) {
  return not_available("validate-rules");
}

}  // namespace vireloom::cli
