// A Go file: its imports (syntax tree, or the line reader when the tree
// fails) converted into references of module "example.com/app".
// seeds: *.go
#include "fuzz_support.h"
#include "scanner/go/module_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace scan = vireloom::scanner::go::module_scanner;
  static const std::vector<scan::ModuleInfo> modules{{"app", "example.com/app"},
                                                     {"lib", "example.com/app/lib"}};
  const std::string_view text = vireloom::fuzz::text_of(data, size);
  scan::Warnings warnings;
  const auto imports = scan::extract_imports(text, warnings);
  if (!imports) return 0;
  const auto references = scan::convert_imports_to_dependencies(
      *imports, "example.com/app/cmd", "example.com/app", modules, false, "app/cmd/main.go");
  vireloom::fuzz::check_locations(references, text, "app/cmd/main.go");
  (void)scan::fallback_extract_imports(text);
  return 0;
}
