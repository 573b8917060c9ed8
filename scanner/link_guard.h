#pragma once
// Symbolic links in a scanned repository are untrusted: a link may lead to any
// place on the machine. A scanner follows one only when its target lies inside
// the scanned root, so that nothing outside the repository is read or reported.

#include <filesystem>
#include <optional>

namespace vireloom::scanner::link_guard {

// The scanned root with every link resolved, or none when it cannot be
// resolved (then nothing reached through a link counts as inside it).
std::optional<std::filesystem::path> resolved_root(const std::filesystem::path& root);

// Whether `path`, with every link resolved, lies at or below `resolved_root`
// (component-wise). A path that cannot be resolved lies nowhere.
bool resolves_within(const std::filesystem::path& path,
                     const std::optional<std::filesystem::path>& resolved_root);

}  // namespace vireloom::scanner::link_guard
