/*
 * Parses a component with the Svelte grammar, finds its script elements by a query and passes
 * their text to the import extraction shared with Vue. A text that exceeds its budget comes back
 * from `extract_script_blocks` as an error, which `extract_imports_from_svelte` turns into a
 * warning and an empty result.
 */
#include "scanner/javascript/svelte.h"

#include <optional>

#include "scanner/tree_sitter.h"

namespace vireloom::scanner::javascript::svelte {

namespace {

// Compiled on the first call and then shared by all later ones; initialisation of a local static
// is thread-safe.
const ts::Query& script_query() {
  static const ts::Query query =
      ts::Query::compile_or_abort(ts::svelte(), "(script_element) @script", "valid script query");
  return query;
}

// The block of one script element; none for an element without content.
std::optional<ScriptBlock> read_script_element(TSNode element, std::string_view text) {
  std::optional<ScriptBlock> block;
  // The marker sits on the start tag and the text on another child, so the flag is gathered apart
  // and applied after the loop, whatever the order of the children.
  bool is_typescript = false;
  const std::uint32_t count = ts_node_child_count(element);
  for (std::uint32_t i = 0; i < count; ++i) {
    TSNode child = ts_node_child(element, i);
    std::string_view type = ts_node_type(child);
    if (type == "raw_text") {
      // Tree-sitter counts rows from 0, block lines count from 1.
      block = ScriptBlock{std::string(ts::node_text(child, text)),
                          std::uint64_t{ts_node_start_point(child).row} + 1, false};
    } else if (type == "start_tag") {
      is_typescript = is_typescript || has_typescript_marker(ts::node_text(child, text));
    }
  }
  if (block) block->is_typescript = is_typescript;
  return block;
}

}  // namespace

std::expected<std::vector<ScriptBlock>, ts::TooComplex> extract_script_blocks(
    std::string_view text, module_pass::Warnings& warnings) {
  auto tree = ts::parse(ts::Grammar::Svelte, text);
  // Tested ahead of the general failure, which would otherwise swallow it and report an empty
  // success.
  if (!tree && tree.error() == ts::ParseStop::TooComplex) return std::unexpected(ts::TooComplex{});
  if (!tree) {
    warnings.emplace_back("Failed to parse Svelte file");
    // `{}` makes an expected that holds an empty list, so the caller sees a component without
    // scripts and not an error.
    return {};
  }
  auto captures = ts::captures_named_bounded(script_query(), tree->root(), text, "script");
  if (!captures) return std::unexpected(captures.error());
  std::vector<ScriptBlock> blocks;
  for (const ts::Capture& capture : *captures) {
    if (std::optional<ScriptBlock> block = read_script_element(capture.node, text)) {
      blocks.push_back(std::move(*block));
    }
  }
  return blocks;
}

}  // namespace vireloom::scanner::javascript::svelte

namespace vireloom::scanner::javascript {

std::vector<DependencyReference> extract_imports_from_svelte(
    std::string_view text, const module_scanner::ResolutionContext& context,
    std::string_view location_file, module_pass::Warnings& warnings) {
  auto blocks = svelte::extract_script_blocks(text, warnings);
  if (!blocks) {
    warnings.push_back(ts::too_complex_warning(std::filesystem::path(location_file)));
    return {};
  }
  return extract_imports_from_blocks(*blocks, context, location_file, warnings);
}

}  // namespace vireloom::scanner::javascript
