/*
 * Feeds small Rust sources to the outline function and compares the whole result, so an item
 * wrongly taken fails a test just as a missing one does.
 */
#include "scanner/rust/item_outline.h"

#include <string>

#include <gtest/gtest.h>

namespace vireloom::scanner::rust {
namespace {

TEST(PublicUseOutline, TakesTopLevelItemsAndPublicModuleBodies) {
  // The lone `{` in the doc string and in the character literal would leave all later items
  // nested, and so missing, if it were read as code.
  const char* source =
      "//! pub use crate::doc::Comment;\n"
      "#[doc = \"pub use crate::in_string::S; {\"]\n"
      "pub use crate::a::{\n    b, // pub use nope;\n    c::{d, e},\n};\n"
      "pub(crate) use crate::hidden::H;\n"
      "use crate::private::P;\n"
      "const BRACE: char = '{';\n"
      "const RAW: &str = r#\"pub use crate::raw::R; } \"#;\n"
      "fn f<'a>(x: &'a str) { pub use crate::local::L; }\n"
      "macro_rules! m ( ($x:ident) => ( pub use $x; ) );\n"
      "pub mod prelude {\n"
      "    pub use crate::pool::*;\n"
      "    mod inner { pub use crate::deeper::*; }\n"
      "    fn g() { pub use crate::in_fn::X; }\n"
      "}\n"
      "mod quiet { pub use crate::other::*; }\n"
      "pub mod declared;\n"
      "/* pub use crate::block::{ /* nested */ B}; */\n"
      "pub /* why */ use r#crate::r#type::T;\n"
      "pub mod r#async {\n    pub use crate::r#await::*;\n}\n";
  // Use items keep their inner line breaks and comments, but lose the indentation before them,
  // since copying starts at `pub`.
  EXPECT_EQ(public_use_outline(source),
            "pub use crate::a::{\n    b, // pub use nope;\n    c::{d, e},\n};\n"
            "pub mod prelude {\n"
            "pub use crate::pool::*;\n"
            "}\n"
            "pub /* why */ use r#crate::r#type::T;\n"
            "pub mod r#async {\n"
            "pub use crate::r#await::*;\n"
            "}\n");
}

TEST(PublicUseOutline, NoneWithoutPublicUseItems) {
  EXPECT_EQ(public_use_outline(""), std::nullopt);
  // `republic` is read as one word, so the `pub` within it does not count, and `pub fn` matches
  // neither keyword.
  EXPECT_EQ(public_use_outline("use crate::a::B;\nrepublic use;\npub fn f() {}\n"), std::nullopt);
  EXPECT_EQ(public_use_outline("pub mod empty {}\nfn f() { let s = \"\\\"pub use x;\"; }\n"),
            std::nullopt);
  EXPECT_EQ(public_use_outline("pub use unterminated"), std::nullopt);
}

}  // namespace
}  // namespace vireloom::scanner::rust
