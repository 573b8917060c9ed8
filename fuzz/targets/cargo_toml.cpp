// "Cargo.toml": any text reads as a manifest or an error; a manifest reads as
// a package or an error, with its dependency sections.
// seeds: Cargo.toml
#include "fuzz_support.h"
#include "scanner/rust/package_finder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace finder = vireloom::scanner::rust::package_finder;
  const auto manifest = finder::parse_manifest(vireloom::fuzz::text_of(data, size));
  if (!manifest) return 0;
  (void)finder::read_package_from_toml(vireloom::fuzz::absent_package_root(), *manifest);
  for (const char* section : {"dependencies", "dev-dependencies", "build-dependencies",
                              "workspace.dependencies"}) {
    (void)finder::parse_dependencies_section(manifest->at_path(section).node());
  }
  return 0;
}
