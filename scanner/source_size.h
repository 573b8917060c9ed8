#pragma once
// How large a source file may be for its imports to be read.
//
// A syntax tree takes some 25 times the bytes of its text for ordinary code
// and close to 100 times for minified code (a 50 MB bundle parses in about
// 45 s into a 4.8 GB tree), and the scan parses several files at once: a few
// such files would exhaust the memory of the machine. The largest real source
// files we know of, bundled compilers such as typescript.js (8.9 MB), stay
// well below the limit; what lies above it is generated output (minified
// bundles, embedded data) whose imports say nothing of the architecture. Such
// a file stays a module with its line count; only its parse is left out.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vireloom::scanner {

inline constexpr std::size_t kMaxParsedSourceBytes = std::size_t{16} << 20;  // 16 MiB

// Whether a source text of `size` bytes is parsed for its imports. When it
// is not, adds one line for the log naming `file` to `warnings` (scans run on
// workers and hand their lines back, to be written in walk order).
bool parse_imports_of(const std::filesystem::path& file, std::size_t size,
                      std::vector<std::string>& warnings);

}  // namespace vireloom::scanner
