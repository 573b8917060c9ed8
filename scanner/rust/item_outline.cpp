/*
 * Moves forward through the text by index, counting brackets of all three kinds and writing the
 * outline on the way. The main loop passes comments and literals whole, then counts brackets, then
 * hands identifiers to word(), which decides whether a `pub` starts something to keep. The
 * skipping and reading helpers return the index to go on from; the module flags and the output are
 * shared members. Unterminated constructs run to the end of the text instead of failing.
 */
#include "scanner/rust/item_outline.h"

#include <cstddef>

#include "core/text.h"

namespace vireloom::scanner::rust {

namespace {

bool is_identifier_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  std::optional<std::string> outline() {
    std::size_t i = 0;
    while (i < text_.size()) {
      if (std::size_t skipped = skip_trivia_or_literal(i); skipped != i) {
        i = skipped;
        continue;
      }
      const char c = text_[i];
      if (c == '{' || c == '(' || c == '[') {
        ++nesting_;
        // The count was just raised, so 1 means this brace opened at the top level; word() has
        // already written the module's header.
        if (c == '{' && pending_module_ && nesting_ == 1) {
          in_module_ = true;
          pending_module_ = false;
        }
        ++i;
      } else if (c == '}' || c == ')' || c == ']') {
        // A stray closing bracket leaves the count at 0, since the unsigned value would wrap.
        if (nesting_ > 0) --nesting_;
        if (c == '}' && in_module_ && nesting_ == 0) {
          out_ += "}\n";
          in_module_ = false;
        }
        ++i;
      } else if (c == ';') {
        pending_module_ = false;
        ++i;
      } else if (is_identifier_byte(c)) {
        i = word(i);
      } else {
        ++i;
      }
    }
    if (in_module_) out_ += "}\n";
    // For `pub mod empty {}` a header and a brace are already written, but without a use item that
    // output is dropped.
    if (!found_) return std::nullopt;
    return std::move(out_);
  }

 private:
  // The index after a comment, string, raw string, byte string or character
  // literal (or a lifetime's quote) starting at `i`; `i` itself otherwise.
  std::size_t skip_trivia_or_literal(std::size_t i) const {
    const char c = text_[i];
    if (c == '/' && i + 1 < text_.size()) {
      if (text_[i + 1] == '/') {
        const std::size_t end = text_.find('\n', i);
        return end == std::string_view::npos ? text_.size() : end;
      }
      if (text_[i + 1] == '*') return skip_block_comment(i);
    }
    if (c == '"') return skip_string(i + 1);
    if (c == '\'') return skip_quote(i);
    // A prefix letter counts only at the start of a word: take_use steps byte by byte and can land
    // on an `r` inside a name.
    if ((c == 'r' || c == 'b' || c == 'c') && (i == 0 || !is_identifier_byte(text_[i - 1]))) {
      std::size_t j = i + 1;
      if (c == 'b' || c == 'c') {
        if (j < text_.size() && text_[j] == '"') return skip_string(j + 1);
        if (c == 'b' && j < text_.size() && text_[j] == '\'') return skip_quote(j);
        if (j < text_.size() && text_[j] == 'r') ++j;
        else return i;
      }
      std::size_t hashes = 0;
      while (j < text_.size() && text_[j] == '#') {
        ++hashes;
        ++j;
      }
      // A raw identifier is no literal: `r#type` has one hash and then `t`, so `i` comes back
      // unchanged.
      if (j < text_.size() && text_[j] == '"') return skip_raw_string(j + 1, hashes);
    }
    return i;
  }

  std::size_t skip_block_comment(std::size_t i) const {
    std::size_t depth = 0;
    while (i + 1 < text_.size()) {
      if (text_[i] == '/' && text_[i + 1] == '*') {
        ++depth;
        i += 2;
      } else if (text_[i] == '*' && text_[i + 1] == '/') {
        i += 2;
        if (--depth == 0) return i;
      } else {
        ++i;
      }
    }
    return text_.size();
  }

  // `i` is just past the opening quote. A backslash takes the next byte with it, so an escaped
  // quote does not end the string.
  std::size_t skip_string(std::size_t i) const {
    while (i < text_.size()) {
      if (text_[i] == '\\') {
        i += 2;
      } else if (text_[i] == '"') {
        return i + 1;
      } else {
        ++i;
      }
    }
    return text_.size();
  }

  // Backslashes have no meaning here. With two hashes, a quote followed by a single `#` gives seen
  // 1 of 2, and the search resumes after that quote.
  std::size_t skip_raw_string(std::size_t i, std::size_t hashes) const {
    while (i < text_.size()) {
      const std::size_t quote = text_.find('"', i);
      if (quote == std::string_view::npos) return text_.size();
      std::size_t j = quote + 1;
      std::size_t seen = 0;
      while (seen < hashes && j < text_.size() && text_[j] == '#') {
        ++seen;
        ++j;
      }
      if (seen == hashes) return j;
      i = quote + 1;
    }
    return text_.size();
  }

  // A character literal ('x', '\n', '\u{..}', '"') or the quote of a
  // lifetime or label ('a), which is passed over alone.
  std::size_t skip_quote(std::size_t i) const {
    std::size_t j = i + 1;
    if (j >= text_.size()) return text_.size();
    if (text_[j] == '\\') {
      // The search starts past the escaped byte: in '\'' the quote at offset 2 is passed and the
      // one at 3 ends the literal.
      const std::size_t end = text_.find('\'', j + 2);
      return end == std::string_view::npos ? text_.size() : end + 1;
    }
    // The character may take several bytes, so the closing quote is looked for after all of them.
    // In `'a str` none follows, so `a` is read next as a word.
    const text::Utf8Step step = text::decode_utf8_at(text_, j);
    const std::size_t after = j + step.length;
    if (after < text_.size() && text_[after] == '\'') return after + 1;
    return i + 1;
  }

  // Comments and white space after `i`.
  std::size_t skip_gap(std::size_t i) const {
    while (i < text_.size()) {
      const char c = text_[i];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++i;
      } else if (c == '/' && i + 1 < text_.size() && (text_[i + 1] == '/' || text_[i + 1] == '*')) {
        i = skip_trivia_or_literal(i);
      } else {
        break;
      }
    }
    return i;
  }

  bool keyword_at(std::size_t i, std::string_view keyword) const {
    return text_.substr(i, keyword.size()) == keyword &&
           (i + keyword.size() >= text_.size() || !is_identifier_byte(text_[i + keyword.size()]));
  }

  // Reads the identifier at `i`; a `pub use` or `pub mod name {` where items
  // are collected is taken into the outline.
  std::size_t word(std::size_t i) {
    std::size_t end = i;
    while (end < text_.size() && is_identifier_byte(text_[end])) ++end;
    // Function and private module bodies at the top are at depth 1 too, but in_module_ is false
    // there, so their items are left out.
    const bool collecting = nesting_ == 0 || (in_module_ && nesting_ == 1);
    if (!collecting || text_.substr(i, end - i) != "pub") return end;
    const std::size_t next = skip_gap(end);
    if (keyword_at(next, "use")) return take_use(i, next + 3);
    if (nesting_ == 0 && !in_module_ && keyword_at(next, "mod")) {
      const std::size_t name = skip_gap(next + 3);
      // A raw identifier (`r#type`) is copied whole: the outline is parsed again.
      const std::size_t raw = text_.substr(name, 2) == "r#" ? 2 : 0;
      std::size_t name_end = name + raw;
      while (name_end < text_.size() && is_identifier_byte(text_[name_end])) ++name_end;
      if (name_end == name + raw) return next + 3;
      const std::size_t body = skip_gap(name_end);
      if (body < text_.size() && text_[body] == '{') {
        out_ += "pub mod ";
        out_ += text_.substr(name, name_end - name);
        out_ += " {\n";
        pending_module_ = true;
      }
      // Stops on the brace, not past it, so that outline() counts it and enters the module.
      return body;
    }
    return end;
  }

  // Copies `pub use ...;` (its use tree may hold braces and comments).
  std::size_t take_use(std::size_t start, std::size_t i) {
    std::size_t depth = 0;
    while (i < text_.size()) {
      if (std::size_t skipped = skip_trivia_or_literal(i); skipped != i) {
        i = skipped;
        continue;
      }
      const char c = text_[i];
      if (c == '{') ++depth;
      // `i` stays on an unmatched brace, so outline() still counts it as closing its block.
      if (c == '}') {
        if (depth == 0) break;  // not a use item after all
        --depth;
      }
      if (c == ';' && depth == 0) {
        out_ += text_.substr(start, i + 1 - start);
        out_ += '\n';
        found_ = true;
        return i + 1;
      }
      ++i;
    }
    // An item cut off before its `;` also ends here, with nothing written and found_ unchanged.
    return i;
  }

  std::string_view text_;
  std::string out_;
  std::size_t nesting_ = 0;
  bool pending_module_ = false;
  bool in_module_ = false;
  bool found_ = false;
};

}  // namespace

std::optional<std::string> public_use_outline(std::string_view text) {
  return Lexer(text).outline();
}

}  // namespace vireloom::scanner::rust
