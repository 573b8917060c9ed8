// A Kotlin file: its package and imports, resolved as references of module
// "app" in a workspace that also holds "lib".
// seeds: *.kt *.kts
#include "fuzz_support.h"
#include "scanner/kotlin/package_hierarchy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace scan = vireloom::scanner::kotlin::module_scanner;
  static const scan::PackageIndex index{{"com.acme.lib", {{"lib", ""}}},
                                       {"com.acme.app", {{"app", ""}, {"lib", "test"}}}};
  static const std::vector<std::string> externals{"kotlinx-coroutines-core"};
  const scan::ResolveContext context{
      .package_index = index, .external_names = externals};
  const std::string_view text = vireloom::fuzz::text_of(data, size);
  (void)scan::extract_package_name(text);
  std::vector<std::string> warnings;
  const scan::KotlinFile file =
      scan::analyse_kotlin_source(vireloom::fuzz::absent_package_root() / "Main.kt", text, warnings);
  for (const std::string& import : file.imports) (void)scan::import_reference(import, context, {"app", ""});
  std::vector<vireloom::BuildingBlock> children;
  scan::build_package_hierarchy({file}, context, {"app", "test"}, children);
  return 0;
}
