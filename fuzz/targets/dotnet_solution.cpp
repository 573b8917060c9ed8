// ".sln" and ".slnx": the project paths they list.
// seeds: *.sln *.slnx
#include "fuzz_support.h"
#include "scanner/csharp/package_finder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace finder = vireloom::scanner::csharp::package_finder;
  const std::string_view text = vireloom::fuzz::text_of(data, size);
  (void)finder::parse_solution_projects(text);
  (void)finder::parse_slnx_projects(text);
  return 0;
}
