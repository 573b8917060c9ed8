/*
 * Picks the dialect of a component's script elements and turns their text into import references.
 * Each block is parsed by itself with the same resolution context, and the results are joined in
 * block order.
 */
#include "scanner/javascript/script_block.h"

#include <array>
#include <iterator>

namespace vireloom::scanner::javascript {

bool has_typescript_marker(std::string_view opening_tag) {
  static constexpr std::array<std::string_view, 4> kMarkers = {
      "lang=\"ts\"", "lang='ts'", "lang=\"typescript\"", "lang='typescript'"};
  // A plain substring search, so a marker counts wherever it stands in the tag, also after other
  // attributes.
  for (std::string_view marker : kMarkers) {
    if (opening_tag.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

std::vector<DependencyReference> extract_imports_from_blocks(
    const std::vector<ScriptBlock>& blocks, const module_scanner::ResolutionContext& context,
    std::string_view location_file, module_pass::Warnings& warnings) {
  std::vector<DependencyReference> references;
  for (const ScriptBlock& block : blocks) {
    std::vector<DependencyReference> found = module_scanner::extract_imports_from_js_content(
        block.content,
        block.is_typescript ? module_scanner::Dialect::TypeScript
                            : module_scanner::Dialect::JavaScript,
        context,
        module_scanner::LocationContext{location_file, block.start_line - 1}, warnings);
    references.insert(references.end(), std::make_move_iterator(found.begin()),
                      std::make_move_iterator(found.end()));
  }
  return references;
}

}  // namespace vireloom::scanner::javascript
