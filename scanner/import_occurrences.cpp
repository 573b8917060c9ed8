/*
 * Groups occurrences by target through a list and a hash map from target to list position, and
 * cuts the single line around an offset out of a source text.
 */
#include "scanner/import_occurrences.h"

#include <utility>

#include "core/text.h"

namespace vireloom::scanner {

void ImportOccurrences::add(std::string_view target, ImportOccurrence occurrence) {
  auto [it, inserted] = index_.try_emplace(std::string(target), entries_.size());
  if (inserted) entries_.push_back(ImportEntry{std::string(target), {}});
  entries_[it->second].occurrences.push_back(std::move(occurrence));
}

std::string_view line_text_at(std::string_view source, std::size_t offset) {
  if (offset > source.size()) return {};
  // rfind also looks at its start position, so with offset - 1 an offset on a "\n" still belongs
  // to the line it ends.
  const std::size_t before = offset == 0 ? std::string_view::npos : source.rfind('\n', offset - 1);
  const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
  std::size_t end = source.find('\n', offset);
  if (end == std::string_view::npos) end = source.size();
  return text::trim(source.substr(start, end - start));
}

}  // namespace vireloom::scanner
