// "go.mod" and "go.work": module path, requirements and used folders.
// seeds: go.mod go.work
#include "fuzz_support.h"
#include "scanner/go/module_scanner.h"
#include "scanner/go/package_finder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace finder = vireloom::scanner::go::package_finder;
  const std::string_view text = vireloom::fuzz::text_of(data, size);
  (void)finder::parse_go_mod(text);
  (void)finder::parse_go_work_uses(text);
  (void)vireloom::scanner::go::module_scanner::extract_module_path_from_go_mod(text);
  return 0;
}
