// "pubspec.yaml": a name and dependency list, or an error.
// seeds: pubspec.yaml
#include "fuzz_support.h"
#include "scanner/dart/package_finder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)vireloom::scanner::dart::package_finder::parse_pubspec(vireloom::fuzz::text_of(data, size));
  return 0;
}
