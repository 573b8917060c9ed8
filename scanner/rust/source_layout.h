#pragma once
// Where a Cargo package keeps its sources and what a source file's path says
// about its module: the small helpers that the package scan, the module file
// scan and the re-export tables share.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vireloom::scanner {
class DirectoryIndex;
}

namespace vireloom::scanner::rust {

// The package's source directory: "src" when there is one, else the first
// subdirectory (by name, links not followed) whose name contains "src".
std::optional<std::filesystem::path> find_source_directory(const std::filesystem::path& package,
                                                          const DirectoryIndex* index = nullptr);

// "tcp" for net/tcp.rs, "net" for net/mod.rs, "mod" for a mod.rs on its own.
std::string path_to_module_name(const std::filesystem::path& path);

// A path relative to the source directory as a "::"-joined module path:
// "net::tcp" for net/tcp.rs, "net" for net/mod.rs, "lib" for lib.rs.
std::string path_to_full_module_path(const std::filesystem::path& relative);

// False for test files while tests are left out: names starting "test_",
// ending "_test.rs", "tests.rs", and anything below a "tests" directory.
bool should_include_file(const std::filesystem::path& path, bool include_tests);

// Lines that are neither blank nor start with "//" or "/*" once trimmed.
std::uint64_t calculate_file_loc(std::string_view text);

// `path` resolved (absolute, links followed), or `path` itself when that fails.
std::filesystem::path canonical_or_self(const std::filesystem::path& path);

}  // namespace vireloom::scanner::rust
