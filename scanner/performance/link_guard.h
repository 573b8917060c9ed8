#pragma once
// Symbolic links in a scanned repository are untrusted: a link may lead to any
// place on the machine. Every walk follows one only when its target lies inside
// the scanned root, so that nothing outside the repository is read or reported;
// a link that leads out is skipped with one WARN line.

#include <filesystem>
#include <optional>
#include <string>

#include "scanner/contract.h"

namespace vireloom::scanner::link_guard {

// The scanned root with every link resolved, or none when it cannot be
// resolved (then nothing reached through a link counts as inside it).
std::optional<std::filesystem::path> resolved_root(const std::filesystem::path& root);

// The resolved directory links must stay in when `root` is scanned with
// `config`: its `link_boundary` when set, else `root`.
std::optional<std::filesystem::path> resolved_boundary(const std::filesystem::path& root,
                                                       const ScanConfig& config);

// Whether `path`, with every link resolved, lies at or below `resolved_root`
// (component-wise). A path that cannot be resolved lies nowhere.
bool resolves_within(const std::filesystem::path& path,
                     const std::optional<std::filesystem::path>& resolved_root);

// "Skipping {path:?}: the link leads outside the scanned root".
std::string outside_link_warning(const std::filesystem::path& path);

// Whether an entry must be skipped because it is a link (`is_link`) that
// leads outside `resolved_root`; logs the warning when so.
bool skip_outside_link(const std::filesystem::path& path, bool is_link,
                       const std::optional<std::filesystem::path>& resolved_root);

// The same for a path whose own kind is not known yet (one `lstat`).
bool skip_outside_link(const std::filesystem::path& path,
                       const std::optional<std::filesystem::path>& resolved_root);

}  // namespace vireloom::scanner::link_guard
