// "composer.json": parsed as the PHP scanner parses it, then its package name
// and PSR-4 mappings read.
// seeds: composer.json
#include "fuzz_support.h"
#include "scanner/javascript/package_finder.h"
#include "scanner/php/package_finder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace php = vireloom::scanner::php::package_finder;
  const auto manifest = vireloom::scanner::javascript::package_finder::parse_manifest(
      vireloom::fuzz::text_of(data, size));
  if (!manifest) return 0;
  (void)php::package_name(*manifest);
  const bool has_mappings = php::has_psr4_mappings(*manifest);
  if (has_mappings != !php::psr4_mappings(*manifest).empty()) {
    vireloom::fuzz::fail("PSR-4 mappings and their presence disagree");
  }
  return 0;
}
