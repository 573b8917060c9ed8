#pragma once
// Presence tests over the scanned tree that never fail: whatever cannot be
// read (a broken link, a directory without search permission) counts as
// absent. Links are followed; whether they may be is the link guard's
// question.

#include <filesystem>

namespace vireloom::scanner {

bool path_exists(const std::filesystem::path& path);
bool directory_exists(const std::filesystem::path& path);
bool regular_file_exists(const std::filesystem::path& path);

}  // namespace vireloom::scanner
