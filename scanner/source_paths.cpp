#include "scanner/source_paths.h"

#include <algorithm>
#include <system_error>

#include "core/path_text.h"
#include "core/text.h"
#include "scanner/contract.h"

namespace vireloom::scanner {

namespace fs = std::filesystem;

std::string relative_path_text(const fs::path& path, const fs::path& root) {
  std::optional<fs::path> rest = strip_path_prefix(path, root);
  std::string text = text::lossy_utf8(rest ? rest->native() : path.native());
  std::ranges::replace(text, '\\', '/');
  return path_text::normalize(text);
}

std::optional<fs::path> resolved_root(const fs::path& root) {
  std::error_code ec;
  fs::path resolved = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  return resolved;
}

bool leads_within(const fs::path& path, const std::optional<fs::path>& resolved_root) {
  if (!resolved_root) return true;
  std::error_code ec;
  const fs::path resolved = fs::canonical(path, ec);
  if (ec) return false;
  return strip_path_prefix(resolved, *resolved_root).has_value();
}

}  // namespace vireloom::scanner
