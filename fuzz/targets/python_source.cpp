// A Python file: source bytes in, static and dynamic imports classified as
// references out, as a module file of package "app" is scanned.
// seeds: *.py
#include "fuzz_support.h"
#include "scanner/python/imports.h"
#include "scanner/python/module_scanner.h"
#include "scanner/tree_sitter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace imports = vireloom::scanner::python::imports;
  namespace ts = vireloom::scanner::ts;
  static const imports::NameSet workspace{"app", "lib"};
  static const imports::NameSet root_modules{"app", "tools"};
  const std::string_view text = vireloom::fuzz::text_of(data, size);
  (void)vireloom::scanner::python::module_scanner::count_code_lines(text);
  const auto tree = ts::parse(ts::Grammar::Python, text);
  if (!tree) return 0;
  const std::filesystem::path& root = vireloom::fuzz::absent_package_root();
  const imports::FilePlace place{root / "src" / "app" / "net", root / "src", "app"};
  std::vector<std::string> found;
  imports::NameSet import_function_names;
  imports::collect_static_imports(tree->root(), text, place, found, import_function_names);
  imports::collect_dynamic_imports(tree->root(), text, import_function_names, found);
  for (const std::string& import_text : found) {
    (void)imports::classify_dependency(import_text, "app", workspace, root_modules);
  }
  return 0;
}
