#pragma once
// Script elements of Vue single-file components, found by a plain text search
// (the markup is not parsed).

#include <string_view>
#include <vector>

#include "scanner/javascript/script_block.h"

namespace vireloom::scanner::javascript::vue {

// Every "<script ...>...</script>" in file order; an element without its
// closing tag ends the search.
std::vector<ScriptBlock> extract_script_blocks(std::string_view text);

}  // namespace vireloom::scanner::javascript::vue

namespace vireloom::scanner::javascript {

// The imports of every script element; lines for the log go to `warnings`.
std::vector<DependencyReference> extract_imports_from_vue(
    std::string_view text, const module_scanner::ResolutionContext& context,
    std::string_view location_file, module_pass::Warnings& warnings);

}  // namespace vireloom::scanner::javascript
