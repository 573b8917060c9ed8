/*
 * Walks the tree-sitter tree of a Python source to gather imported module names, and separately
 * turns such a name into a dependency reference. Two walks append to the caller's list; the static
 * one must run first, because it fills the name set by which the dynamic one recognises bare calls
 * of `import_module`. A from-import passes through relative resolution and a folder lookup before
 * it is decided whether the package, its submodules or both are named. Classification needs only
 * the text and sets of names.
 */
#include "scanner/python/imports.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "core/text.h"
#include "scanner/contract.h"
#include "scanner/tree_sitter.h"

namespace vireloom::scanner::python::imports {

namespace {

namespace fs = std::filesystem;

// Kept in byte order because `is_stdlib_module` searches it by halves: an entry out of place can
// hide others, and `_thread` comes first since `_` sorts before lower-case letters. The stated
// size must match the entries, as a larger one would pad the end with empty names and break the
// order.
constexpr std::array<std::string_view, 173> kStandardLibrary = {
    "_thread",     "abc",          "aifc",        "argparse",     "array",       "ast",
    "asyncio",     "atexit",       "base64",      "bdb",          "binascii",    "bisect",
    "builtins",    "calendar",     "cmath",       "cmd",          "code",        "codecs",
    "collections", "colorsys",     "compileall",  "concurrent",   "configparser", "contextlib",
    "copy",        "copyreg",      "csv",         "ctypes",       "curses",      "dataclasses",
    "datetime",    "dbm",          "decimal",     "difflib",      "dis",         "distutils",
    "doctest",     "email",        "encodings",   "enum",         "errno",       "faulthandler",
    "fcntl",       "filecmp",      "fileinput",   "fnmatch",      "fractions",   "ftplib",
    "functools",   "gc",           "getopt",      "getpass",      "gettext",     "glob",
    "graphlib",    "grp",          "gzip",        "hashlib",      "heapq",       "hmac",
    "html",        "http",         "imaplib",     "imghdr",       "imp",         "importlib",
    "inspect",     "io",           "ipaddress",   "itertools",    "json",        "keyword",
    "lib2to3",     "linecache",    "locale",      "logging",      "mailbox",     "math",
    "mimetypes",   "mmap",         "modulefinder", "multiprocessing", "netrc",   "numbers",
    "operator",    "os",           "pathlib",     "pdb",          "pickle",      "pickletools",
    "pkgutil",     "platform",     "plistlib",    "poplib",       "posix",       "pprint",
    "profile",     "pstats",       "pty",         "pwd",          "py_compile",  "pyclbr",
    "pydoc",       "queue",        "quopri",      "random",       "re",          "readline",
    "reprlib",     "resource",     "rlcompleter", "runpy",        "sched",       "secrets",
    "select",      "selectors",    "shelve",      "shlex",        "shutil",      "signal",
    "site",        "smtplib",      "socket",      "socketserver", "sqlite3",     "ssl",
    "stat",        "statistics",   "string",      "stringprep",   "struct",      "subprocess",
    "sunau",       "sys",          "sysconfig",   "syslog",       "tabnanny",    "tarfile",
    "telnetlib",   "tempfile",     "termios",     "test",         "textwrap",    "threading",
    "time",        "timeit",       "tkinter",     "token",        "tokenize",    "tomllib",
    "trace",       "traceback",    "tracemalloc", "tty",          "turtle",      "types",
    "typing",      "unicodedata",  "unittest",    "urllib",       "uu",          "uuid",
    "venv",        "warnings",     "wave",        "weakref",      "webbrowser",  "xml",
    "xmlrpc",      "zipapp",       "zipfile",     "zipimport",    "zlib"};

bool is(TSNode node, const char* kind) { return std::strcmp(ts_node_type(node), kind) == 0; }

TSNode field(TSNode node, std::string_view name) {
  return ts_node_child_by_field_name(node, name.data(), static_cast<uint32_t>(name.size()));
}

std::string text_of(TSNode node, std::string_view source) {
  if (ts_node_is_null(node)) return {};
  return std::string(ts::node_text(node, source));
}

// Takes the module name and drops the alias, so `import os, a.b as c` appends `os` and `a.b`.
// Children of another kind, such as the keyword and the commas, are passed over.
void collect_plain_import(TSNode statement, std::string_view source,
                          std::vector<std::string>& imports) {
  for (TSNode child : ts::children(statement)) {
    TSNode named = child;
    if (is(child, "aliased_import")) {
      named = field(child, "name");
      if (ts_node_is_null(named)) continue;
    } else if (!is(child, "dotted_name")) {
      continue;
    }
    std::string name = text_of(named, source);
    if (!name.empty()) imports.push_back(std::move(name));
  }
}

// The module of `from a.b import c` is itself a `dotted_name`, so nothing is taken until the
// `import` keyword has gone by; otherwise `a.b` would count as an item. Parentheses and commas
// match none of the kinds and fall out.
std::vector<TSNode> imported_items(TSNode statement) {
  std::vector<TSNode> items;
  bool after_import = false;
  for (TSNode child : ts::children(statement)) {
    if (!after_import) {
      after_import = is(child, "import");
      continue;
    }
    if (is(child, "wildcard_import") || is(child, "aliased_import") || is(child, "dotted_name")) {
      items.push_back(child);
    }
  }
  return items;
}

// The folder of the package that a from-import names, when the scanned
// package holds it. A relative name starts at the file's folder, one level
// up per dot after the first, and goes down the rest of the name.
std::optional<fs::path> package_folder(std::string_view written, std::string_view resolved,
                                       bool relative, const FilePlace& place) {
  if (place.submodules == nullptr || resolved.empty()) return std::nullopt;
  if (!relative) return place.submodules->folder_of(resolved);
  const std::size_t dots = std::min(written.find_first_not_of('.'), written.size());
  fs::path folder = place.directory;
  // For `..billing.tax` in `/m/orders/api` there are two dots, so one step up gives `/m/orders`,
  // and the loop below makes `/m/orders/billing/tax`. The path is built without checking that it
  // exists.
  for (std::size_t up = 1; up < dots; ++up) folder = folder.parent_path();
  std::string_view rest = written.substr(dots);
  while (!rest.empty()) {
    const std::size_t dot = std::min(rest.find('.'), rest.size());
    folder /= std::string(rest.substr(0, dot));
    rest.remove_prefix(std::min(dot + 1, rest.size()));
  }
  return folder;
}

void collect_from_import(TSNode statement, std::string_view source, const FilePlace& place,
                         std::vector<std::string>& imports, NameSet& import_function_names) {
  const TSNode module = field(statement, "module_name");
  if (ts_node_is_null(module)) return;
  const std::string written = text_of(module, source);
  // `written` keeps the leading dots, which `package_folder` counts to climb from the file's
  // folder; `module_text` becomes the absolute name.
  std::string module_text = written;
  const bool relative = is(module, "relative_import");
  // A relative import has one child for its dots and another for a name after them, so a single
  // child means `from . import x` rather than `from .mod import x`.
  const bool dots_only = relative && ts_node_child_count(module) == 1;
  if (relative) module_text = resolve_relative_import(module_text, place);

  const std::vector<TSNode> items = imported_items(statement);
  if (module_text == "importlib") {
    for (TSNode item : items) {
      auto named = imported_item_name_and_alias(item, source);
      if (named && named->first == "import_module") import_function_names.insert(named->second);
    }
  }
  const std::optional<fs::path> folder = package_folder(written, module_text, relative, place);
  // Without a folder the items cannot be told apart, so the module is named once. A dots-only
  // import goes on, since its items may still have to be named themselves.
  if (!dots_only && !folder) {
    imports.push_back(std::move(module_text));
    return;
  }
  // Each submodule is imported on its own; every other item is an attribute
  // of the package, which is imported once for all of them.
  const std::size_t before = imports.size();
  bool package_named = false;
  // Appends the package at the first item that is an attribute, which fixes its position: with
  // `models` a submodule, `from . import VERSION, models, helper` gives the package, then `models`
  // below it, and nothing more for `helper`.
  const auto name_package = [&] {
    if (!package_named) imports.push_back(module_text);
    package_named = true;
  };
  for (TSNode item : items) {
    auto named = imported_item_name_and_alias(item, source);
    const bool has_name = named && !named->first.empty() && named->first != "*";
    // Drops `from . import *`. It also ensures that `named` holds a value where `module_text` is
    // empty below, because only a dots-only import gets that far with an empty text.
    if (dots_only && !has_name) continue;
    // `folder` has a value only when `place.submodules` is not null, so testing it first also
    // guards the call. The item's own name is looked up, not its alias.
    if (has_name && folder && place.submodules->holds(*folder, named->first)) {
      imports.push_back(module_text + "." + named->first);
    } else if (module_text.empty()) {
      // Above the top of the package: the name is all that is known.
      imports.push_back(named->first);
    } else {
      name_package();
    }
  }
  // Nothing has been appended when the statement yielded no items; the module itself is still
  // named.
  if (!dots_only && imports.size() == before) name_package();
}

// The literal module name of a qualifying call's first argument, if it is a
// plain string without placeholders.
std::optional<std::string> literal_first_argument(TSNode call, std::string_view source) {
  const TSNode arguments = field(call, "arguments");
  if (ts_node_is_null(arguments)) return std::nullopt;
  // The first child other than an opening parenthesis or a comma decides the result: a variable, a
  // keyword argument or the closing parenthesis of an empty call is not a `string` node and gives
  // none.
  for (TSNode child : ts::children(arguments)) {
    if (is(child, "(") || is(child, ",")) continue;
    if (!is(child, "string")) return std::nullopt;
    std::string joined;
    for (TSNode part : ts::children(child)) {
      if (is(part, "interpolation")) return std::nullopt;
      if (is(part, "string_content")) joined += ts::node_text(part, source);
    }
    if (joined.empty() || joined.starts_with('.')) return std::nullopt;
    return joined;
  }
  return std::nullopt;
}

// An attribute must be spelled `importlib.import_module`; a bare identifier must be one of the
// names that the static walk recorded. Calls through another alias of the module, such as
// `il.import_module`, are not recognised.
bool calls_import_module(TSNode call, std::string_view source, const NameSet& function_names) {
  const TSNode function = field(call, "function");
  if (ts_node_is_null(function)) return false;
  if (is(function, "attribute")) return ts::node_text(function, source) == "importlib.import_module";
  if (is(function, "identifier")) {
    return function_names.contains(std::string(ts::node_text(function, source)));
  }
  return false;
}

std::string replace_dots(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '.') {
      out += "::";
    } else {
      out += c;
    }
  }
  return out;
}

// `package` and `module_path` from the first "." of the text.
DependencyReference split_form(std::string_view import_text) {
  const std::size_t dot = import_text.find('.');
  if (dot == std::string_view::npos) {
    return DependencyReference::make(std::string(import_text), std::nullopt, "*");
  }
  std::string module_path(import_text.substr(dot + 1));
  return DependencyReference::make(std::string(import_text.substr(0, dot)),
                                   replace_dots(module_path), "*");
}

}  // namespace

void collect_static_imports(TSNode node, std::string_view source, const FilePlace& place,
                            std::vector<std::string>& imports, NameSet& import_function_names) {
  const ts::TextOccurrences keywords(source, {"import"});
  ts::walk(node, [&](std::span<const TSNode> path) {
    const TSNode current = path.back();
    if (!keywords.within(current)) return ts::Step::Over;
    if (is(current, "import_statement")) {
      collect_plain_import(current, source, imports);
      return ts::Step::Over;
    }
    if (is(current, "import_from_statement")) {
      collect_from_import(current, source, place, imports, import_function_names);
      return ts::Step::Over;
    }
    return ts::Step::Into;
  });
}

void collect_dynamic_imports(TSNode node, std::string_view source,
                             const NameSet& import_function_names,
                             std::vector<std::string>& imports) {
  std::vector<std::string_view> callees{"importlib.import_module"};
  // These views point into the strings of `import_function_names`, so the set must not change
  // while they are in use. The recorded names hold for the whole tree, whatever the scope or
  // position of the from-import that bound them.
  for (const std::string& name : import_function_names) callees.push_back(name);
  const ts::TextOccurrences calls(source, callees);
  ts::walk(node, [&](std::span<const TSNode> path) {
    const TSNode current = path.back();
    if (!calls.within(current)) return ts::Step::Over;
    if (is(current, "call") && calls_import_module(current, source, import_function_names)) {
      if (auto name = literal_first_argument(current, source)) imports.push_back(std::move(*name));
    }
    return ts::Step::Into;
  });
}

std::optional<std::pair<std::string, std::string>> imported_item_name_and_alias(
    TSNode item, std::string_view source) {
  if (is(item, "wildcard_import")) return std::pair<std::string, std::string>{"*", "*"};
  if (is(item, "aliased_import")) {
    const TSNode name = field(item, "name");
    const TSNode alias = field(item, "alias");
    if (ts_node_is_null(name) || ts_node_is_null(alias)) return std::nullopt;
    return std::pair{text_of(name, source), text_of(alias, source)};
  }
  if (is(item, "dotted_name")) {
    std::string name = text_of(item, source);
    return std::pair{name, name};
  }
  return std::nullopt;
}

std::string resolve_relative_import(std::string_view module_text, const FilePlace& place) {
  const std::size_t dots = module_text.find_first_not_of('.');
  const std::size_t depth = dots == std::string_view::npos ? module_text.size() : dots;
  const std::string_view rest = module_text.substr(depth);

  std::vector<std::string> parts{std::string(place.package)};
  if (std::optional<std::filesystem::path> below =
          strip_path_prefix(place.directory, place.module_root)) {
    for (std::string_view component : os_path_components(below->native())) {
      // A folder named exactly like the package is left out, since the package name already stands
      // first: `/src/shop/orders` below `/src` gives `shop.orders`, not `shop.shop.orders`.
      if (component.empty() || component == "." || !text::is_valid_utf8(component) ||
          component == place.package) {
        continue;
      }
      parts.emplace_back(component);
    }
  }
  // One dot keeps every part; each further dot drops one from the end.
  const std::size_t dropped = depth == 0 ? 0 : depth - 1;
  // Dots beyond the top leave no parts instead of wrapping below zero: in `shop.orders.api` four
  // dots drop three parts, so `....deep` resolves to `deep` and `....` to an empty name.
  parts.resize(parts.size() > dropped ? parts.size() - dropped : 0);
  if (!rest.empty()) parts.emplace_back(rest);

  std::string resolved;
  for (const std::string& part : parts) {
    if (!resolved.empty()) resolved += '.';
    resolved += part;
  }
  return resolved;
}

bool is_stdlib_module(std::string_view name) {
  return std::ranges::binary_search(kStandardLibrary, name);
}

// The first matching rule wins, so their order is part of the result: standard library, current
// package, names below a dotted current package, other workspace packages, root modules, and last
// an outside package. Only the part before the first dot is compared with the sets, so a dotted
// workspace name is not matched by them.
DependencyReference classify_dependency(std::string_view import_text,
                                        std::string_view current_package,
                                        const NameSet& workspace_package_names,
                                        const NameSet& root_module_names) {
  const std::string top(text::trim(import_text.substr(0, import_text.find('.'))));
  if (is_stdlib_module(top)) return DependencyReference::make(top, std::nullopt, "*");
  if (top == current_package) return split_form(import_text);
  const bool root_module = root_module_names.contains(top);
  // A root module belongs to the current package, and its whole name becomes the path:
  // `settings.local` in `shop` gives `shop` with `settings::local`.
  const auto within_package = [&] {
    return DependencyReference::make(std::string(current_package), replace_dots(import_text), "*");
  };
  // Matters when the current package has a dot in its name, since `top` then never equals it. The
  // dot required after the prefix keeps `pkg.subway` from counting as below `pkg.sub`.
  const bool below_current = import_text.size() > current_package.size() &&
                             import_text.starts_with(current_package) &&
                             import_text[current_package.size()] == '.';
  if (below_current) return root_module ? within_package() : split_form(import_text);
  if (workspace_package_names.contains(top)) return split_form(import_text);
  if (root_module) return within_package();
  return DependencyReference::make(top, std::nullopt, "*");
}

}  // namespace vireloom::scanner::python::imports
