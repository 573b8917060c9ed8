// "setup.cfg", "setup.py" and requirements files: any text gives a name or
// none, and a list of requirements.
// seeds: setup.cfg setup.py requirements*.txt
#include "fuzz_support.h"
#include "scanner/python/package_finder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace finder = vireloom::scanner::python::package_finder;
  const std::string_view text = vireloom::fuzz::text_of(data, size);
  (void)finder::extract_name_from_setup_cfg(text);
  (void)finder::extract_name_from_setup_py(text);
  (void)finder::extract_setup_py_requirements(text);
  (void)finder::parse_requirements(text);
  (void)finder::extract_package_name_from_spec(text);
  return 0;
}
