// A JavaScript package manifest: parsed, then read as a package.
// seeds: package.json
#include "fuzz_support.h"
#include "scanner/javascript/package_finder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace finder = vireloom::scanner::javascript::package_finder;
  const auto manifest = finder::parse_manifest(vireloom::fuzz::text_of(data, size));
  if (!manifest) return 0;
  const auto& root = vireloom::fuzz::absent_package_root();
  (void)finder::read_package_from_json(root / "packages" / "member", root, *manifest);
  return 0;
}
