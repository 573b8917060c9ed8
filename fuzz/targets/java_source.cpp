// A Java file: its package and imports, mapped to references of module "app"
// in a workspace that also holds "lib".
// seeds: *.java
#include "fuzz_support.h"
#include "scanner/java/source_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace source = vireloom::scanner::java::source_file;
  static const source::MappingInputs inputs{
      .module_names = {"app", "lib"},
      .package_index = {{"com.acme.lib", {{"lib", ""}}}, {"com.acme.app", {{"app", ""}}}},
      .type_index = {{"com.acme.lib.Api", {{"lib", ""}}}},
      .declared_externals = {"com.google.guava:guava"},
      .config = {}};
  const std::string_view text = vireloom::fuzz::text_of(data, size);
  (void)source::calculate_file_loc(text);
  const source::ParsedFile parsed = source::parse_file(text).value_or(source::ParsedFile{});
  (void)source::convert_imports_to_dependencies(parsed.imports, {"app", ""}, inputs);
  (void)source::convert_imports_to_dependencies(parsed.imports, {"app", "test"}, inputs);
  return 0;
}
