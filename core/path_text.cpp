/*
 * Splits path text into components and builds the comparisons, prefix tests and name lookups on
 * that split, so they agree on what separates two parts. Results that need new text are put
 * together as owned strings, while names, stems and extensions are views into the caller's path.
 * Only join works on the raw text.
 */
#include "core/path_text.h"

namespace vireloom::path_text {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Puts back the first `count` parts; `count` must not exceed the number of parts.
std::string rebuild(const std::vector<std::string_view>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    // The root component is itself a separator: "/" and "a" give "/a", not "//a".
    if (i > 0 && parts[i - 1] != "/") out += '/';
    out += parts[i];
  }
  return out;
}

}  // namespace

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  if (!path.empty() && is_separator(path.front())) {
    // A leading "\" cannot be viewed as "/", so a string literal stands in, which lives as long as
    // the program.
    out.push_back(path.substr(0, 1) == "/" ? path.substr(0, 1) : std::string_view("/"));
    while (pos < path.size() && is_separator(path[pos])) ++pos;
  }
  // After a leading separator a "." is no longer first, so "/./a" gives "/", "a".
  bool first = out.empty();
  while (pos < path.size()) {
    std::size_t end = pos;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::string_view part = path.substr(pos, end - pos);
    // A leading "." stays (it marks a path relative to the current
    // directory); later ones add nothing.
    if (!part.empty() && (part != "." || first)) out.push_back(part);
    if (!part.empty()) first = false;
    pos = end;
    while (pos < path.size() && is_separator(path[pos])) ++pos;
  }
  return out;
}

std::string normalize(std::string_view path) {
  const auto parts = components(path);
  return rebuild(parts, parts.size());
}

// Letter case counts, and so does a leading ".": "./a" and "a" differ.
bool equal(std::string_view a, std::string_view b) { return components(a) == components(b); }

std::optional<std::string> strip_prefix(std::string_view path, std::string_view prefix) {
  const auto parts = components(path);
  const auto head = components(prefix);
  // Keeps the index into `parts` in range in the loop below.
  if (head.size() > parts.size()) return std::nullopt;
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (parts[i] != head[i]) return std::nullopt;
  }
  std::string out;
  for (std::size_t i = head.size(); i < parts.size(); ++i) {
    if (!out.empty() && out.back() != '/') out += '/';
    out += parts[i];
  }
  return out;
}

// Only the seam is adjusted; doubled separators and dots elsewhere stay as written.
std::string join(std::string_view a, std::string_view b) {
  while (!b.empty() && is_separator(b.front())) b.remove_prefix(1);
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  if (!is_separator(out.back())) out += '/';
  out += b;
  return out;
}

std::string_view file_name(std::string_view path) {
  const auto parts = components(path);
  if (parts.empty()) return {};
  const std::string_view last = parts.back();
  if (last == "/" || last == "." || last == "..") return {};
  return last;
}

std::optional<std::string_view> extension(std::string_view path) {
  const std::string_view name = file_name(path);
  const auto dot = name.rfind('.');
  // Searching from the end gives "ts" for "app.test.ts"; a dot at position 0, as in ".env", starts
  // a name.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::string_view file_stem(std::string_view path) {
  const std::string_view name = file_name(path);
  const auto dot = name.rfind('.');
  // The same test as in `extension`, so a name without an extension is its own stem.
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string parent(std::string_view path) {
  const auto parts = components(path);
  // A lone "/", "." or name has nothing above it. ".." is dropped like a name: "a/.." gives "a".
  if (parts.size() <= 1) return {};
  return rebuild(parts, parts.size() - 1);
}

}  // namespace vireloom::path_text
