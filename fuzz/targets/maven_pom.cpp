// "pom.xml": its modules, artifact id and dependencies.
// seeds: pom.xml
#include "fuzz_support.h"
#include "scanner/jvm_modules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace jvm = vireloom::scanner::jvm_modules;
  const std::string_view text = vireloom::fuzz::text_of(data, size);
  (void)jvm::maven_module_entries(text);
  (void)jvm::maven_artifact_id(text);
  (void)jvm::maven_dependencies(text);
  return 0;
}
