/*
 * Splits text into lines and counts those that hold code. Both go through `for_each_line`, so they
 * agree on what a line is; counting trims each line, then drops it if it is empty or starts with a
 * comment prefix.
 */
#include "scanner/line_count.h"

#include <algorithm>

#include "core/text.h"

namespace vireloom::scanner::lines {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  // The views point into `text`, which must outlive the returned list.
  for_each_line(text, [&](std::string_view line, std::uint64_t) { out.push_back(line); });
  return out;
}

namespace {

bool is_ascii_white_space(unsigned char c) { return (c >= 0x09 && c <= 0x0d) || c == 0x20; }

// `text::trim` of a line, without decoding it when both ends stop at an ASCII
// byte (as in nearly every line of source).
std::string_view trim_line(std::string_view line) {
  std::size_t begin = 0;
  while (begin < line.size() && is_ascii_white_space(static_cast<unsigned char>(line[begin]))) {
    ++begin;
  }
  // A byte from 0x80 up may begin Unicode white space, which only the decoding trim can judge, so
  // it gets the whole line.
  if (begin < line.size() && static_cast<unsigned char>(line[begin]) >= 0x80) {
    return text::trim(line);
  }
  std::size_t end = line.size();
  while (end > begin && is_ascii_white_space(static_cast<unsigned char>(line[end - 1]))) --end;
  if (end > begin && static_cast<unsigned char>(line[end - 1]) >= 0x80) return text::trim(line);
  return line.substr(begin, end - begin);
}

}  // namespace

std::uint64_t count_code_lines(std::string_view text,
                               std::initializer_list<std::string_view> comment_prefixes) {
  std::uint64_t count = 0;
  for_each_line(text, [&](std::string_view line, std::uint64_t) {
    const std::string_view trimmed = trim_line(line);
    // A line of white space alone ends here.
    if (trimmed.empty()) return;
    const bool comment = std::ranges::any_of(
        comment_prefixes, [&](std::string_view prefix) { return trimmed.starts_with(prefix); });
    if (!comment) ++count;
  });
  return count;
}

}  // namespace vireloom::scanner::lines
