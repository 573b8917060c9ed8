// The configuration file as YAML: any text reads as a configuration or an
// error (alias bombs and deep nesting included), and a configuration read back
// from its own YAML is the same.
// seeds: vireloom.yaml vireloom.yml *.yaml
#include "config_io/read.h"
#include "config_io/write.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vireloom::config_io;
  const auto config = parse_config(vireloom::fuzz::text_of(data, size), ConfigFormat::Yaml);
  if (!config) return 0;
  const auto written = serialize_config(*config, ConfigFormat::Yaml);
  if (!written) return 0;
  const auto again = parse_config(*written, ConfigFormat::Yaml);
  if (!again) vireloom::fuzz::fail("written YAML configuration does not read back");
  if (!(*again == *config)) vireloom::fuzz::fail("YAML configuration changes on a round trip");
  return 0;
}
