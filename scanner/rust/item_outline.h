#pragma once
// A lexical pass over Rust source that finds the items the re-export tables
// read (public `use` items at the top of a file, and those inside public
// inline modules at the top) without parsing the whole file.

#include <optional>
#include <string>
#include <string_view>

namespace vireloom::scanner::rust {

// A small Rust text holding exactly those items, each `pub use` as written
// and each public inline module as "pub mod name {" with its own public
// `use` items and "}"; none when the file has no such item. Comments, string
// and character literals, lifetimes and every kind of bracket are followed,
// so a `pub use` inside a function, a macro or a literal is never taken.
std::optional<std::string> public_use_outline(std::string_view text);

}  // namespace vireloom::scanner::rust
