#pragma once
// Script elements of Svelte components, found with the Svelte grammar.

#include <expected>
#include <string_view>
#include <vector>

#include "scanner/javascript/script_block.h"
#include "scanner/tree_sitter.h"

namespace vireloom::scanner::javascript::svelte {

// Every script element with content, in document order; TooComplex for a
// text that needs more parse or query work than its budget allows. A text the
// grammar cannot take gives none, with a line for the log in `warnings`.
std::expected<std::vector<ScriptBlock>, ts::TooComplex> extract_script_blocks(
    std::string_view text, module_pass::Warnings& warnings);

}  // namespace vireloom::scanner::javascript::svelte

namespace vireloom::scanner::javascript {

// The imports of every script element; none, with a warning naming
// `location_file`, when the component is too complex to parse. Lines for the
// log go to `warnings`.
std::vector<DependencyReference> extract_imports_from_svelte(
    std::string_view text, const module_scanner::ResolutionContext& context,
    std::string_view location_file, module_pass::Warnings& warnings);

}  // namespace vireloom::scanner::javascript
