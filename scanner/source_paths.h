#pragma once
// Path texts of scanned files and directories.

#include <filesystem>
#include <string>

namespace vireloom::scanner {

// `path` below `root` as model text: "/"-separated, invalid UTF-8 replaced;
// the whole path (converted the same way) when it does not lie below `root`;
// "" for `root` itself.
std::string relative_path_text(const std::filesystem::path& path,
                               const std::filesystem::path& root);


}  // namespace vireloom::scanner
