/*
 * Decides by byte count alone whether a source is parsed, and words the log line for one that is
 * not.
 */
#include "scanner/source_size.h"

#include <fmt/format.h>

#include "core/text.h"

namespace vireloom::scanner {

bool parse_imports_of(const std::filesystem::path& file, std::size_t size,
                      std::vector<std::string>& warnings) {
  // The limit itself, 16777216 bytes, still passes.
  if (size <= kMaxParsedSourceBytes) return true;
  warnings.push_back(fmt::format("Skipping the imports of {:?}: the file is larger than 16 MiB",
                                 text::lossy_utf8(file.native())));
  return false;
}

}  // namespace vireloom::scanner
