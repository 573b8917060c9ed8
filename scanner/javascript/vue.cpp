/*
 * Cuts the script elements out of a component by searching for their tags as text, then hands them
 * to the import extraction shared with Svelte. One pass over the text finds the blocks and keeps a
 * running count of line breaks for their start lines.
 */
#include "scanner/javascript/vue.h"

#include <algorithm>

namespace vireloom::scanner::javascript::vue {

std::vector<ScriptBlock> extract_script_blocks(std::string_view text) {
  std::vector<ScriptBlock> blocks;
  std::size_t search = 0;
  std::size_t newlines_before_search = 0;  // "\n" characters before `search`
  // At the top of each round `newlines_before_search` equals the number of line breaks before
  // `search`. Any missing piece of an element ends the loop and keeps the blocks found so far.
  while (true) {
    const std::size_t open = text.find("<script", search);
    if (open == std::string_view::npos) break;
    const std::size_t tag_end = text.find('>', open);
    if (tag_end == std::string_view::npos) break;
    const std::size_t content_start = tag_end + 1;
    const std::size_t close = text.find("</script>", content_start);
    if (close == std::string_view::npos) break;

    const std::string_view opening_tag = text.substr(open, content_start - open);
    // Counted incrementally so that a file of many blocks is read once.
    newlines_before_search += static_cast<std::size_t>(
        std::count(text.begin() + search, text.begin() + content_start, '\n'));
    blocks.push_back(ScriptBlock{std::string(text.substr(content_start, close - content_start)),
                                 newlines_before_search + 1, has_typescript_marker(opening_tag)});
    const std::size_t next = close + std::string_view("</script>").size();
    // Adds the breaks within the content and the closing tag, so that the count is right again for
    // the new `search`.
    newlines_before_search +=
        static_cast<std::size_t>(std::count(text.begin() + content_start, text.begin() + next, '\n'));
    search = next;
  }
  return blocks;
}

}  // namespace vireloom::scanner::javascript::vue

namespace vireloom::scanner::javascript {

std::vector<DependencyReference> extract_imports_from_vue(
    std::string_view text, const module_scanner::ResolutionContext& context,
    std::string_view location_file, module_pass::Warnings& warnings) {
  return extract_imports_from_blocks(vue::extract_script_blocks(text), context, location_file,
                                     warnings);
}

}  // namespace vireloom::scanner::javascript
