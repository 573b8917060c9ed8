#pragma once
// Path text as the model writes it: "/" separators ("\" is converted), compared
// component by component. `std::filesystem::path` differs on trailing "/" and
// "." components, so every path comparison and prefix test goes through here.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireloom::path_text {

// The components of a path: "\" counts as "/", empty components and "."
// components after the first are dropped; a leading "/" is kept as the first
// component "/"; ".." is kept. So "./a//b/." gives ".", "a", "b"; "." gives
// "."; "" gives nothing. The views point into `path`.
std::vector<std::string_view> components(std::string_view path);

// The path rebuilt from its components, "/"-separated.
std::string normalize(std::string_view path);

// Component-wise equality ("src//a.ts/" equals "src/a.ts").
bool equal(std::string_view a, std::string_view b);

// `path` with the leading components of `prefix` removed, or none when `prefix`
// is not a component-wise prefix of `path`. Equal paths give "".
std::optional<std::string> strip_prefix(std::string_view path, std::string_view prefix);

// "a" + "/" + "b", with no doubled separator; an empty side gives the other.
// An absolute `b` is still appended below `a` (it does not replace `a`), so a
// path read from scanned input cannot replace the base (".." stays as text).
std::string join(std::string_view a, std::string_view b);

// The last component, or "" when the path has none or it is "/", "." or ".."
// ("a/." gives "a").
std::string_view file_name(std::string_view path);

// The text after the last "." of the file name; none when the name has no "."
// or its only "." is the first character.
std::optional<std::string_view> extension(std::string_view path);

// The file name without its extension ("" when there is no file name).
std::string_view file_stem(std::string_view path);

// All components but the last, rebuilt as by `normalize`; "" when there is
// only one ("/a" gives "/").
std::string parent(std::string_view path);

}  // namespace vireloom::path_text
