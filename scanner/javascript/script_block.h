#pragma once
// A script element of a Svelte or Vue component file, and the imports of all
// of a file's script elements with their line numbers in the whole file.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/workspace.h"
#include "scanner/javascript/imports.h"

namespace vireloom::scanner::javascript {

struct ScriptBlock {
  // The text between the end of the opening tag and the start of the closing tag.
  std::string content;
  // The line of the file on which `content` begins, counted from 1.
  std::uint64_t start_line = 1;
  bool is_typescript = false;

  bool operator==(const ScriptBlock&) const = default;
};

// Whether an opening tag marks its script as TypeScript: lang="ts",
// lang='ts', lang="typescript" or lang='typescript', exactly.
bool has_typescript_marker(std::string_view opening_tag);

// The imports of each block in order, lines counted in the whole file; lines
// for the log go to `warnings`.
std::vector<DependencyReference> extract_imports_from_blocks(
    const std::vector<ScriptBlock>& blocks, const module_scanner::ResolutionContext& context,
    std::string_view location_file, module_pass::Warnings& warnings);

}  // namespace vireloom::scanner::javascript
