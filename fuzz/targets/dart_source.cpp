// A Dart file: its import, export and part URIs (syntax tree, or the line
// reader when the tree fails) converted into references of package "app".
// seeds: *.dart
#include "fuzz_support.h"
#include "scanner/dart/module_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace scan = vireloom::scanner::dart::module_scanner;
  static const scan::PackageNames workspace{"app", "core"};
  const std::string_view text = vireloom::fuzz::text_of(data, size);
  scan::Warnings warnings;
  const auto uris = scan::extract_uris(text, warnings);
  if (!uris) return 0;
  const auto references = scan::convert_uris_to_dependencies(
      *uris, "app", workspace, "lib/src/widgets/button.dart", false, "app/lib/src/widgets/button.dart",
      warnings);
  vireloom::fuzz::check_locations(references, text, "app/lib/src/widgets/button.dart");
  (void)scan::fallback_extract_uris(text);
  return 0;
}
