// A Rust file: its use paths resolved through re-export tables into
// references, its module declarations, and the outline of its public uses
// that the re-export reader parses on its own.
// seeds: *.rs
#include <thread>

#include "fuzz_support.h"
#include "scanner/rust/item_outline.h"
#include "scanner/rust/re_exports.h"
#include "scanner/rust/syntax.h"
#include "scanner/rust/use_paths.h"

namespace {

vireloom::scanner::rust::ReExportTables make_tables() {
  vireloom::scanner::rust::ReExportTables tables;
  tables.workspace_re_exports.set("core", "Config", "core::config::Config", "core::lib");
  tables.workspace_re_exports.set("core", "net", "core::transport", "core::lib");
  tables.module_re_exports.set("app::net", "Tcp", "app::net::tcp::Tcp");
  return tables;
}

void scan(std::string_view text) {
  namespace rust = vireloom::scanner::rust;
  static const rust::ReExportTables tables = make_tables();
  static const rust::UseContext uses{.workspace_packages = {"app", "core"},
                                     .referenced_packages = {"core", "serde"},
                                     .nested_scan = false,
                                     .re_exports = &tables};
  const rust::FileContext file{
      .file_path = "app/src/net/mod.rs", .current_module = "app::net::mod", .package_name = "app"};
  const auto references = rust::extract_use_statements_with_re_exports(text, file, uses);
  vireloom::fuzz::check_locations(references, text, "app/src/net/mod.rs");
  (void)rust::syntax::extract_mod_declarations(text);
  if (const std::optional<std::string> outline = rust::public_use_outline(text)) {
    if (const std::optional<vireloom::scanner::ts::Tree> tree = rust::syntax::parse_file(*outline)) {
      std::vector<std::string> paths;
      rust::syntax::extract_use_paths_from_tree(tree->root(), *outline, "", paths);
      (void)rust::syntax::extract_glob_source_path(tree->root(), *outline);
      for (const std::string& path : paths) {
        (void)rust::resolve_source_module_path(path, "app", "app::net", "net");
      }
    }
  }
}

}  // namespace

// Each input is scanned on a thread of its own: the parser is kept per
// thread, and one kept across inputs holds on to memory it pools, which makes
// every run look like a possible leak and costs a leak scan.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::thread(scan, vireloom::fuzz::text_of(data, size)).join();
  return 0;
}
