// A Svelte component: its script blocks found, their imports located.
// seeds: *.svelte
#include "fuzz_support.h"
#include "scanner/javascript/svelte.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vireloom::fuzz::text_of(data, size);
  vireloom::scanner::module_pass::Warnings warnings;
  const auto references = vireloom::scanner::javascript::extract_imports_from_svelte(
      text, vireloom::fuzz::javascript_context(), "web/src/routes/page.svelte", warnings);
  vireloom::fuzz::check_locations(references, text, "web/src/routes/page.svelte");
  return 0;
}
