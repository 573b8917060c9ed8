/*
 * Cuts the root off while the value is still a path, and only then works on the remainder as text.
 */
#include "scanner/source_paths.h"

#include <algorithm>

#include "core/path_text.h"
#include "core/text.h"
#include "scanner/contract.h"

namespace vireloom::scanner {

namespace fs = std::filesystem;

std::string relative_path_text(const fs::path& path, const fs::path& root) {
  std::optional<fs::path> rest = strip_path_prefix(path, root);
  std::string text = text::lossy_utf8(rest ? rest->native() : path.native());
  // Applies on POSIX too, where a name may hold a backslash: "a\b" becomes "a/b".
  std::ranges::replace(text, '\\', '/');
  return path_text::normalize(text);
}

}  // namespace vireloom::scanner
