#pragma once
// Script elements of Svelte components, found with the Svelte grammar.

#include <string_view>
#include <vector>

#include "scanner/javascript/script_block.h"

namespace vireloom::scanner::javascript::svelte {

// Every script element with content, in document order. Never fails: a text
// the grammar cannot take gives none (logged).
std::vector<ScriptBlock> extract_script_blocks(std::string_view text);

}  // namespace vireloom::scanner::javascript::svelte

namespace vireloom::scanner::javascript {

std::vector<DependencyReference> extract_imports_from_svelte(
    std::string_view text, const module_scanner::ResolutionContext& context,
    std::string_view location_file);

}  // namespace vireloom::scanner::javascript
