/*
 * Decides whether a path stays inside a root by resolving the links of both and comparing the
 * results; any failure to resolve counts as outside.
 */
#include "scanner/link_guard.h"

#include <system_error>

#include "scanner/contract.h"

namespace vireloom::scanner::link_guard {

std::optional<std::filesystem::path> resolved_root(const std::filesystem::path& root) {
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::canonical(root, ec);
  if (ec) return std::nullopt;
  return resolved;
}

bool resolves_within(const std::filesystem::path& path,
                     const std::optional<std::filesystem::path>& resolved_root) {
  if (!resolved_root) return false;
  std::error_code ec;
  // A broken link fails here too, since `canonical` needs an existing target.
  const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
  if (ec) return false;
  return strip_path_prefix(resolved, *resolved_root).has_value();
}

}  // namespace vireloom::scanner::link_guard
