// The configuration file as JSON: any text reads as a configuration or an
// error, and a configuration read back from its own JSON is the same.
// seeds: vireloom.json *.json
#include "config_io/read.h"
#include "config_io/write.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vireloom::config_io;
  const auto config = parse_config(vireloom::fuzz::text_of(data, size), ConfigFormat::Json);
  if (!config) return 0;
  const auto written = serialize_config(*config, ConfigFormat::Json);
  if (!written) return 0;
  const auto again = parse_config(*written, ConfigFormat::Json);
  if (!again) vireloom::fuzz::fail("written JSON configuration does not read back");
  if (!(*again == *config)) vireloom::fuzz::fail("JSON configuration changes on a round trip");
  return 0;
}
