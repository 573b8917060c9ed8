/*
 * Turns paths and text into what the Rust scan needs to know: where the sources are, which module
 * a file stands for, whether it is a test and how many code lines it has. Both naming functions
 * start from the same shortened text, so they agree on the last segment. Only the directory search
 * and the path resolving touch the file system.
 */
#include "scanner/rust/source_layout.h"

#include <system_error>

#include "core/text.h"
#include "scanner/contract.h"
#include "scanner/line_count.h"
#include "scanner/performance/walk.h"

namespace vireloom::scanner::rust {

namespace fs = std::filesystem;

namespace {

// The path as text with the ".rs" and then "/mod" endings taken off once each.
std::string module_text(const fs::path& path) {
  std::string text = text::lossy_utf8(path.native());
  if (text.ends_with(".rs")) text.resize(text.size() - 3);
  // Needs ".rs" gone first: "net/mod.rs" becomes "net/mod", then "net". A bare "mod" has no slash
  // before it and stays.
  if (text.ends_with("/mod")) text.resize(text.size() - 4);
  return text;
}

}  // namespace

std::optional<fs::path> find_source_directory(const fs::path& package,
                                              const DirectoryIndex* index) {
  auto listing = walk::list_directory(package, walk::Order::ByName, index);
  // A package directory that cannot be listed counts as one without sources; no error is passed
  // on.
  if (!listing) return std::nullopt;
  std::optional<fs::path> first_match;
  for (const walk::DirEntry& entry : *listing) {
    if (entry.is_symlink || entry.type != walk::EntryType::Directory) continue;
    if (!text::is_valid_utf8(entry.name)) continue;
    // The listing order is the file system's to choose; the conventional
    // name wins so that "examples_src" never shadows "src".
    if (entry.name == "src") return entry.path;
    if (!first_match && entry.name.find("src") != std::string::npos) first_match = entry.path;
  }
  return first_match;
}

std::string path_to_module_name(const fs::path& path) {
  const std::string text = module_text(path);
  const std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

std::string path_to_full_module_path(const fs::path& relative) {
  const std::string text = module_text(relative);
  std::string out;
  // Each "/" grows by one character, so the 8 spare ones cover eight separators without another
  // allocation.
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '/') {
      out += "::";
    } else {
      out += c;
    }
  }
  return out;
}

bool should_include_file(const fs::path& path, bool include_tests) {
  if (include_tests) return true;
  const std::string raw_name = path.filename().native();
  // A name that is not valid UTF-8 becomes empty and matches no name rule; the directory rule
  // below still applies to it.
  const std::string name = text::is_valid_utf8(raw_name) ? text::to_lower(raw_name) : std::string();
  if (name.starts_with("test_") || name.ends_with("_test.rs") || name == "tests.rs") return false;
  // The slash on both sides keeps "contests/" from matching, and also lets a path that begins with
  // "tests/" through.
  const std::string whole = text::to_lower(text::lossy_utf8(path.native()));
  return whole.find("/tests/") == std::string::npos && whole.find("\\tests\\") == std::string::npos;
}

std::uint64_t calculate_file_loc(std::string_view text) {
  // Only line starts are looked at, so the inner lines of a block comment count as code.
  return lines::count_code_lines(text, {"//", "/*"});
}

fs::path canonical_or_self(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  return ec ? path : resolved;
}

}  // namespace vireloom::scanner::rust
