#pragma once
// The imports of one source file grouped by their target text (an import path,
// a URI), each with every place it occurs, visited in order of first
// occurrence so that a file's references come out in a fixed order.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vireloom::scanner {

struct ImportOccurrence {
  std::uint64_t line = 0;  // from 1
  std::string statement;   // the trimmed text of that line

  bool operator==(const ImportOccurrence&) const = default;
};

struct ImportEntry {
  std::string target;
  std::vector<ImportOccurrence> occurrences;  // in the order found, never empty

  bool operator==(const ImportEntry&) const = default;
};

class ImportOccurrences {
 public:
  void add(std::string_view target, ImportOccurrence occurrence);
  // One entry per distinct target, in order of first occurrence.
  const std::vector<ImportEntry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<ImportEntry> entries_;
  std::unordered_map<std::string, std::size_t> index_;
};

// The trimmed text of the line that holds byte `offset` of `source` (lines end
// at "\n"; a "\r" before it is trimmed away as white space).
std::string_view line_text_at(std::string_view source, std::size_t offset);

}  // namespace vireloom::scanner
