#pragma once
// Line splitting and code-line counting shared by the language scanners. Each
// scanner decides what a code line is; the splitting is the same for all.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace vireloom::scanner::lines {

// The lines of a text: split at each "\n", a "\r" directly before the "\n"
// belonging to the line break; the text after the last "\n" is a line only
// when it is not empty. So "a\r\nb" and "a\nb\n" both have two lines, "" none.
std::vector<std::string_view> split_lines(std::string_view text);

// Calls `visit(line, row)` for each line of `split_lines`, rows from 0,
// without building the list.
template <typename Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  std::size_t start = 0;
  std::uint64_t row = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    visit(line, row++);
    start = end + 1;
  }
}

// The lines that, with Unicode white space trimmed from both ends, are not
// empty and begin with none of `comment_prefixes` (e.g. {"#"} for Python).
std::uint64_t count_code_lines(std::string_view text,
                               std::initializer_list<std::string_view> comment_prefixes);

}  // namespace vireloom::scanner::lines
