// "Pipfile": parsed as TOML, then its package tables read.
// seeds: Pipfile
#include "fuzz_support.h"
#include "scanner/python/package_finder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace finder = vireloom::scanner::python::package_finder;
  const auto document = finder::parse_toml(vireloom::fuzz::text_of(data, size));
  if (!document) return 0;
  (void)finder::parse_pipfile(*document);
  return 0;
}
