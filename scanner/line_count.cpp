#include "scanner/line_count.h"

#include <algorithm>

#include "core/text.h"

namespace vireloom::scanner::lines {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  for_each_line(text, [&](std::string_view line, std::uint64_t) { out.push_back(line); });
  return out;
}

std::uint64_t count_code_lines(std::string_view text,
                               std::initializer_list<std::string_view> comment_prefixes) {
  std::uint64_t count = 0;
  for_each_line(text, [&](std::string_view line, std::uint64_t) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.empty()) return;
    const bool comment = std::ranges::any_of(
        comment_prefixes, [&](std::string_view prefix) { return trimmed.starts_with(prefix); });
    if (!comment) ++count;
  });
  return count;
}

}  // namespace vireloom::scanner::lines
