// "pnpm-workspace.yaml": any text reads as member patterns or an error.
// seeds: pnpm-workspace.yaml *.yaml
#include "fuzz_support.h"
#include "scanner/javascript/package_finder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace finder = vireloom::scanner::javascript::package_finder;
  (void)finder::parse_pnpm_workspace_config(vireloom::fuzz::text_of(data, size));
  return 0;
}
