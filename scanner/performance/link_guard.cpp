/*
 * Tells whether a path, with its links resolved, stays below a resolved root, and warns about
 * links that lead elsewhere. The caller resolves the root or boundary first and passes the result
 * to the checks.
 */
#include "scanner/performance/link_guard.h"

#include <system_error>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"

namespace vireloom::scanner::link_guard {

namespace fs = std::filesystem;

std::optional<fs::path> resolved_root(const fs::path& root) {
  std::error_code ec;
  fs::path resolved = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  return resolved;
}

std::optional<fs::path> resolved_boundary(const fs::path& root, const ScanConfig& config) {
  return resolved_root(config.link_boundary.value_or(root));
}

bool resolves_within(const fs::path& path, const std::optional<fs::path>& resolved_root) {
  // A root that could not be resolved contains nothing, so links are then skipped; a broken link
  // fails to resolve below and is skipped too.
  if (!resolved_root) return false;
  std::error_code ec;
  const fs::path resolved = fs::canonical(path, ec);
  if (ec) return false;
  return strip_path_prefix(resolved, *resolved_root).has_value();
}

std::string outside_link_warning(const fs::path& path) {
  return fmt::format("Skipping {:?}: the link leads outside the scanned root",
                     text::lossy_utf8(path.native()));
}

bool skip_outside_link(const fs::path& path, bool is_link,
                       const std::optional<fs::path>& resolved_root) {
  // The flag is tested first, so a path that is no link is kept without being resolved.
  if (!is_link || resolves_within(path, resolved_root)) return false;
  log::warn("{}", outside_link_warning(path));
  return true;
}

bool skip_outside_link(const fs::path& path, const std::optional<fs::path>& resolved_root) {
  std::error_code ec;
  const bool is_link = fs::is_symlink(path, ec);
  return skip_outside_link(path, !ec && is_link, resolved_root);
}

}  // namespace vireloom::scanner::link_guard
