// A C# file: its namespace and using directives, converted into references
// of project "App" in a solution that also holds "Lib".
// seeds: *.cs
#include "fuzz_support.h"
#include "scanner/csharp/module_scanner.h"
#include "scanner/csharp/usings.h"

namespace {

vireloom::scanner::csharp::usings::NamespaceIndex make_index() {
  vireloom::scanner::csharp::usings::NamespaceIndex index;
  index.add("Acme.App", "App");
  index.add("Acme.Lib", "Lib");
  index.add("Acme.Lib.Models", "Lib");
  return index;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace usings = vireloom::scanner::csharp::usings;
  static const usings::NamespaceIndex index = make_index();
  const std::string_view text = vireloom::fuzz::text_of(data, size);
  (void)vireloom::scanner::csharp::module_scanner::calculate_file_loc(text);
  const usings::ParsedFile parsed = usings::parse_file(text).value_or(usings::ParsedFile{});
  (void)usings::split_segments(parsed.namespace_name);
  (void)usings::convert_usings_to_dependencies(parsed.using_targets, index, {}, parsed.type_targets);
  return 0;
}
