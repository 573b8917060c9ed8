#pragma once
// Path texts of scanned files and directories, and the test that keeps a walk
// from following a symbolic link out of the scanned root.

#include <filesystem>
#include <optional>
#include <string>

namespace vireloom::scanner {

// `path` below `root` as model text: "/"-separated, invalid UTF-8 replaced;
// the whole path (converted the same way) when it does not lie below `root`;
// "" for `root` itself.
std::string relative_path_text(const std::filesystem::path& path,
                               const std::filesystem::path& root);

// The root of a walk with its links resolved, for `leads_within`; none when it
// cannot be resolved (then nothing is taken for leading out).
std::optional<std::filesystem::path> resolved_root(const std::filesystem::path& root);

// Whether the entry at `path`, with every link resolved, still lies in the
// resolved root. The scanned tree is untrusted: a link placed in it must not
// take a scan into the rest of the file system. An entry that cannot be
// resolved (a broken link) counts as leading out; without a resolved root
// everything counts as within.
bool leads_within(const std::filesystem::path& path,
                  const std::optional<std::filesystem::path>& resolved_root);

}  // namespace vireloom::scanner
