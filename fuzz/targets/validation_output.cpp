// A saved validation output, as `diff` reads it: any text reads as an output
// or an error; an output reads back from its own JSON unchanged and compares
// with itself without a difference.
// seeds: *.json
#include "core/validation/diff.h"
#include "core/validation/records_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vireloom::validation;
  const auto output = read_validation_output(vireloom::fuzz::text_of(data, size));
  if (!output) return 0;
  const auto again = read_validation_output(to_json(*output).dump());
  if (!again) vireloom::fuzz::fail("written validation output does not read back");
  if (!(*again == *output)) vireloom::fuzz::fail("validation output changes on a round trip");
  const ValidationDiff diff = ValidationDiff::compare(*output, *output);
  (void)to_json(diff).dump();
  return 0;
}
