// A TypeScript file: source bytes in, located references out.
// seeds: *.ts *.tsx *.mts *.cts
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace scan = vireloom::scanner::javascript::module_scanner;
  const std::string_view text = vireloom::fuzz::text_of(data, size);
  scan::Warnings warnings;
  const auto references = scan::extract_imports_from_js_content(
      text, scan::Dialect::TypeScript, vireloom::fuzz::javascript_context(),
      {.file = "web/src/routes/page.ts"}, warnings);
  vireloom::fuzz::check_locations(references, text, "web/src/routes/page.ts");
  return 0;
}
