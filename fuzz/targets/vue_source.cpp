// A Vue single-file component: its script blocks found, their imports located.
// seeds: *.vue
#include "fuzz_support.h"
#include "scanner/javascript/vue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = vireloom::fuzz::text_of(data, size);
  vireloom::scanner::module_pass::Warnings warnings;
  const auto references = vireloom::scanner::javascript::extract_imports_from_vue(
      text, vireloom::fuzz::javascript_context(), "web/src/routes/page.vue", warnings);
  vireloom::fuzz::check_locations(references, text, "web/src/routes/page.vue");
  return 0;
}
