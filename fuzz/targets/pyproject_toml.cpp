// "pyproject.toml": parsed as TOML, then read as a package (PEP 621 or
// Poetry tables) and its dependency lists.
// seeds: pyproject.toml
#include "fuzz_support.h"
#include "scanner/python/package_finder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace finder = vireloom::scanner::python::package_finder;
  const auto document = finder::parse_toml(vireloom::fuzz::text_of(data, size));
  if (!document) return 0;
  (void)finder::package_from_pyproject(*document, vireloom::fuzz::absent_package_root());
  if (const toml::table* poetry = document->at_path("tool.poetry.dependencies").as_table()) {
    (void)finder::parse_poetry_dependencies(*poetry);
  }
  (void)finder::parse_dependencies_list(document->at_path("project.dependencies").node());
  return 0;
}
