// A PHP file: its namespace and `use` declarations, each used name resolved
// against PSR-4 prefixes of a root that does not exist.
// seeds: *.php
#include "fuzz_support.h"
#include "scanner/php/file_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace php = vireloom::scanner::php::file_scanner;
  static const php::FileContext context{
      .root = vireloom::fuzz::absent_package_root(),
      .package_name = "shop",
      .prefixes = {{"App", {"src"}}, {"App\\Web", {"web", "legacy/web"}}}};
  const std::string_view text = vireloom::fuzz::text_of(data, size);
  (void)php::count_lines(text);
  const auto tree = php::parse_php(text);
  if (!tree) return 0;
  const auto space = php::file_namespace(*tree, text);
  if (!space) return 0;
  const std::string name_space = space->value_or("");
  std::uint64_t lines = 1;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  const auto uses = php::use_declarations(*tree, text);
  if (!uses) return 0;
  for (const php::UseDeclaration& use : *uses) {
    if (use.line < 1 || use.line > lines) vireloom::fuzz::fail("a use declaration outside its text");
    for (const php::UsedName& used : use.names) {
      (void)php::parse_use_statement(used.name, name_space, context, used.kind);
    }
  }
  return 0;
}
