// The JSON side of the record readers: a pull parser that hands every member
// over in text order (repeated keys included), tells null from a missing
// member, keeps integers apart from floats, and words and places its errors the
// way serde_json does, so messages match those users already know.

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/serde/record_reader.h"
#include "core/serde/unexpected.h"
#include "core/text.h"

namespace vireloom::serde {
namespace {

// `open` refuses a container once 127 are open. Containers inside a skipped value do not count, as
// `skip_value` keeps its own stack.
constexpr int kMaxDepth = 128;

// The syntax errors. Wrong-type errors have no code here, because their text depends on the value
// found and on what was expected.
enum class ErrorCode {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};

// The switch has no default, so that a compiler can warn about a code without a text. The return
// after it serves only a value outside the enumeration.
std::string_view error_text(ErrorCode code) {
  switch (code) {
    case ErrorCode::EofWhileParsingList: return "EOF while parsing a list";
    case ErrorCode::EofWhileParsingObject: return "EOF while parsing an object";
    case ErrorCode::EofWhileParsingString: return "EOF while parsing a string";
    case ErrorCode::EofWhileParsingValue: return "EOF while parsing a value";
    case ErrorCode::ExpectedColon: return "expected `:`";
    case ErrorCode::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case ErrorCode::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case ErrorCode::ExpectedSomeIdent: return "expected ident";
    case ErrorCode::ExpectedSomeValue: return "expected value";
    case ErrorCode::InvalidEscape: return "invalid escape";
    case ErrorCode::InvalidNumber: return "invalid number";
    case ErrorCode::NumberOutOfRange: return "number out of range";
    case ErrorCode::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case ErrorCode::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case ErrorCode::KeyMustBeAString: return "key must be a string";
    case ErrorCode::LoneLeadingSurrogateInHexEscape:
      return "lone leading surrogate in hex escape";
    case ErrorCode::TrailingComma: return "trailing comma";
    case ErrorCode::TrailingCharacters: return "trailing characters";
    case ErrorCode::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case ErrorCode::RecursionLimitExceeded: return "recursion limit exceeded";
  }
  return "expected value";
}

// A parsed number: an integer (with sign) or a float.
struct Number {
  // Tells which of the two values below holds the number.
  bool is_float = false;
  Integer integer;
  double floating = 0;
};

// Reads with one cursor that moves forward only, so values must be asked for in text order. A
// container is opened by a begin call, stepped through with next_element or next_key, and closed
// by the matching end call. next_key stops before the colon; the read of the member's value then
// consumes it. The text is viewed, not copied, and must outlive the source.
class JsonSource final : public Source {
 public:
  explicit JsonSource(std::string_view text) : text_(text) {}

  Format format() const override { return Format::Json; }

  // On false the value stays unread, though its colon is gone, so the caller can go on with any
  // other read.
  std::expected<bool, ReadError> take_null() override {
    if (auto colon = prepare_value(); !colon) return std::unexpected(colon.error());
    // At the end of the text this gives false too; the read that follows then reports the missing
    // value.
    if (parse_whitespace() != 'n') return false;
    eat();
    if (auto ident = parse_ident("ull"); !ident) return std::unexpected(ident.error());
    return true;
  }

  // The characters are added to `out`, which is not cleared here.
  Result read_text(std::string& out, std::string_view expected) override {
    if (auto start = start_value(); !start) return start;
    if (peek_or_null() != '"') return std::unexpected(invalid_type_here(expected));
    eat();
    return parse_string(out);
  }

  Result read_bool(bool& out, std::string_view expected) override {
    if (auto start = start_value(); !start) return start;
    const char c = peek_or_null();
    if (c == 't' || c == 'f') {
      eat();
      // `out` is set only after the whole word has matched, so a failed read leaves it unchanged.
      if (auto ident = parse_ident(c == 't' ? "rue" : "alse"); !ident) return ident;
      out = c == 't';
      return {};
    }
    return std::unexpected(invalid_type_here(expected));
  }

  std::expected<Integer, ReadError> read_integer(std::string_view expected) override {
    if (auto start = start_value(); !start) return std::unexpected(start.error());
    const char c = peek_or_null();
    if (c != '-' && !(c >= '0' && c <= '9')) {
      return std::unexpected(invalid_type_here(expected));
    }
    auto number = parse_number();
    if (!number) return std::unexpected(number.error());
    // "1.0", "1e3" and "-0" count as floats and are refused, and so is an integer too large for 64
    // bits.
    if (number->is_float) {
      return std::unexpected(error(detail::invalid_type(
          detail::unexpected_float_json(number->floating), expected)));
    }
    return number->integer;
  }

  Result begin_sequence(std::string_view expected) override {
    if (auto start = start_value(); !start) return start;
    if (peek_or_null() != '[') return std::unexpected(invalid_type_here(expected));
    return open('[');
  }

  std::expected<bool, ReadError> next_element() override {
    auto peek = advance_in_container(']', ErrorCode::EofWhileParsingList,
                                     ErrorCode::ExpectedListCommaOrEnd);
    if (!peek) return std::unexpected(peek.error());
    return peek->has_value();
  }

  // Moves to the next member of the innermost array or object: past the
  // separating comma unless it is the first member. Answers the first byte of
  // that member, or none at the closing bracket.
  std::expected<std::optional<char>, ReadError> advance_in_container(char close,
                                                                     ErrorCode eof_inside,
                                                                     ErrorCode expected_comma) {
    // Needs an open container, since back() on an empty vector is undefined.
    Frame& frame = frames_.back();
    auto peek = parse_whitespace();
    if (!peek) return std::unexpected(peek_error(eof_inside));
    // The bracket is left for the end call, so asking again at the end gives the same answer.
    if (*peek == close) return std::optional<char>{};
    // In "[1, 2]" the first call finds "1" and clears `first`, the second passes the comma and
    // finds "2", and the third finds "]". In "[,1]" the comma is handed over as the member's first
    // byte, and the read of the value refuses it.
    if (*peek == ',' && !frame.first) {
      eat();
      peek = parse_whitespace();
    } else if (frame.first) {
      frame.first = false;
    } else {
      return std::unexpected(peek_error(expected_comma));
    }
    if (!peek) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
    if (*peek == close) return std::unexpected(peek_error(ErrorCode::TrailingComma));
    return std::optional<char>{*peek};
  }

  // Also reached when a reader stops before the last element, so leftover elements are an error
  // here.
  Result end_sequence() override {
    auto peek = parse_whitespace();
    if (peek && *peek == ']') {
      eat();
      close();
      return {};
    }
    if (peek && *peek == ',') {
      // Looks past the comma to tell "[1,]", a trailing comma, from "[1,2]" with an element left
      // over.
      eat();
      auto after = parse_whitespace();
      return std::unexpected(peek_error(after && *after == ']' ? ErrorCode::TrailingComma
                                                               : ErrorCode::TrailingCharacters));
    }
    if (peek) return std::unexpected(peek_error(ErrorCode::TrailingCharacters));
    return std::unexpected(peek_error(ErrorCode::EofWhileParsingList));
  }

  Result begin_map(std::string_view expected) override {
    if (auto start = start_value(); !start) return start;
    if (peek_or_null() != '{') return std::unexpected(invalid_type_here(expected));
    return open('{');
  }

  std::expected<bool, ReadError> next_key(std::string& key, std::string_view) override {
    auto peek = advance_in_container('}', ErrorCode::EofWhileParsingObject,
                                     ErrorCode::ExpectedObjectCommaOrEnd);
    if (!peek) return std::unexpected(peek.error());
    if (!peek->has_value()) return false;
    if (**peek != '"') return std::unexpected(peek_error(ErrorCode::KeyMustBeAString));
    eat();
    // parse_string appends, so without this a key string used again would keep the previous key in
    // front.
    key.clear();
    if (auto parsed = parse_string(key); !parsed) return std::unexpected(parsed.error());
    // A missing colon is therefore reported by the read of the value, not here.
    pending_colon_ = true;
    return true;
  }

  Result end_map() override {
    // If the last member's value was not read, its colon is still ahead and is reported below as
    // trailing characters.
    pending_colon_ = false;
    auto peek = parse_whitespace();
    if (peek && *peek == '}') {
      eat();
      close();
      return {};
    }
    // Unlike in end_sequence, a comma is reported at once, whatever follows it.
    if (peek && *peek == ',') return std::unexpected(peek_error(ErrorCode::TrailingComma));
    if (peek) return std::unexpected(peek_error(ErrorCode::TrailingCharacters));
    return std::unexpected(peek_error(ErrorCode::EofWhileParsingObject));
  }

  // Accepts both forms of a record. The answer tells the caller how to go on: next_element and
  // end_sequence for a sequence, next_key and end_map for a mapping.
  std::expected<RecordForm, ReadError> begin_record(std::string_view name) override {
    if (auto start = start_value(); !start) return std::unexpected(start.error());
    const char c = peek_or_null();
    if (c != '[' && c != '{') return std::unexpected(invalid_type_here(name));
    if (auto opened = open(c); !opened) return std::unexpected(opened.error());
    return c == '[' ? RecordForm::Sequence : RecordForm::Mapping;
  }

  // Skipped text is still parsed in full, so bad syntax, invalid UTF-8 or a number out of range
  // fails here as well.
  Result skip_value() override {
    if (auto start = start_value(); !start) return start;
    // Iterative, so that skipped values may nest without using the stack.
    std::vector<char> enclosing;
    // Each turn starts at a value. For [1,{"a":2}] the first turn opens the array, the second
    // reads 1 and passes the comma, the third opens the object and passes its key, and the fourth
    // reads 2 and closes both.
    while (true) {
      auto peek = parse_whitespace();
      if (!peek) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
      bool complete = true;  // a whole value was consumed
      switch (*peek) {
        case 'n':
          eat();
          if (auto r = parse_ident("ull"); !r) return r;
          break;
        case 't':
          eat();
          if (auto r = parse_ident("rue"); !r) return r;
          break;
        case 'f':
          eat();
          if (auto r = parse_ident("alse"); !r) return r;
          break;
        case '"': {
          eat();
          std::string ignored;
          if (auto r = parse_string(ignored); !r) return r;
          break;
        }
        case '[':
        case '{': {
          const char open_char = *peek;
          eat();
          enclosing.push_back(open_char);
          auto next = parse_whitespace();
          if (!next) {
            return std::unexpected(peek_error(open_char == '[' ? ErrorCode::EofWhileParsingList
                                                               : ErrorCode::EofWhileParsingObject));
          }
          if (*next == (open_char == '[' ? ']' : '}')) {
            eat();
            enclosing.pop_back();
          } else {
            // The container has a first member, whose value is taken by the next turn. An empty
            // container is complete already.
            complete = false;
            if (open_char == '{') {
              if (auto key = skip_member_key(); !key) return key;
            }
          }
          break;
        }
        default:
          if (*peek == '-' || (*peek >= '0' && *peek <= '9')) {
            if (auto r = parse_number(); !r) return std::unexpected(r.error());
            break;
          }
          return std::unexpected(peek_error(ErrorCode::ExpectedSomeValue));
      }
      if (!complete) continue;
      // Close every container that ends here; stop where the next value starts.
      while (!enclosing.empty()) {
        const char frame = enclosing.back();
        const char close_char = frame == '[' ? ']' : '}';
        auto next = parse_whitespace();
        if (!next) {
          return std::unexpected(peek_error(frame == '[' ? ErrorCode::EofWhileParsingList
                                                         : ErrorCode::EofWhileParsingObject));
        }
        if (*next == close_char) {
          eat();
          enclosing.pop_back();
          // The closed container is itself a finished value of the one around it, so the same
          // checks run again one level up.
          continue;
        }
        if (*next != ',') {
          return std::unexpected(peek_error(frame == '[' ? ErrorCode::ExpectedListCommaOrEnd
                                                         : ErrorCode::ExpectedObjectCommaOrEnd));
        }
        eat();
        next = parse_whitespace();
        if (!next) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
        if (*next == close_char) return std::unexpected(peek_error(ErrorCode::TrailingComma));
        // In an object the next value comes after a key, which must be passed first.
        if (frame == '{') {
          if (auto key = skip_member_key(); !key) return key;
        }
        break;
      }
      // The outermost value has ended. What follows it stays unread, for the container of the
      // caller to judge.
      if (enclosing.empty()) return {};
    }
  }

  // Inside a skipped object, at a member: its key and colon.
  Result skip_member_key() {
    if (peek_or_null() != '"') return std::unexpected(peek_error(ErrorCode::KeyMustBeAString));
    eat();
    std::string ignored;
    if (auto r = parse_string(ignored); !r) return r;
    auto colon = parse_whitespace();
    if (!colon) return std::unexpected(peek_error(ErrorCode::EofWhileParsingObject));
    if (*colon != ':') return std::unexpected(peek_error(ErrorCode::ExpectedColon));
    eat();
    return {};
  }

  // The position is that of the last byte consumed, so read the offending value before calling
  // this.
  ReadError error(std::string text) const override {
    return ReadError(std::move(text), position_of(index_));
  }

  // After the document: nothing but white space.
  Result finish() {
    if (parse_whitespace()) return std::unexpected(peek_error(ErrorCode::TrailingCharacters));
    return {};
  }

 private:
  // `first` holds until a member has been found; from then on a comma must come before the next
  // one.
  struct Frame {
    bool first = true;
  };

  Position position_of(std::size_t index) const {
    std::size_t line_start = 0;
    std::uint64_t line = 1;
    for (std::size_t i = 0; i < index && i < text_.size(); ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return Position{line, static_cast<std::uint64_t>(index - line_start)};
  }

  // For a byte already consumed; peek_error below is for the byte still ahead. Choosing the wrong
  // one shifts the reported column by one.
  ReadError code_error(ErrorCode code) const {
    return ReadError(std::string(error_text(code)), position_of(index_));
  }
  ReadError peek_error(ErrorCode code) const {
    return ReadError(std::string(error_text(code)),
                     position_of(std::min(text_.size(), index_ + 1)));
  }

  bool at_end() const { return index_ >= text_.size(); }
  // A zero byte in the text looks the same as the end here; where the difference matters, at_end
  // decides.
  char peek_or_null() const { return at_end() ? '\0' : text_[index_]; }
  void eat() { ++index_; }

  // Passes over the white space that JSON allows and answers the next byte without consuming it.
  std::optional<char> parse_whitespace() {
    while (!at_end()) {
      const char c = text_[index_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
      ++index_;
    }
    return std::nullopt;
  }

  // Before a member's value: its colon.
  Result prepare_value() {
    if (!pending_colon_) return {};
    // Cleared before the check, so that a read after take_null does not look for the colon again.
    pending_colon_ = false;
    auto peek = parse_whitespace();
    if (!peek) return std::unexpected(peek_error(ErrorCode::EofWhileParsingObject));
    if (*peek != ':') return std::unexpected(peek_error(ErrorCode::ExpectedColon));
    eat();
    return {};
  }

  // The colon, white space, and a value that must follow.
  Result start_value() {
    if (auto colon = prepare_value(); !colon) return colon;
    if (!parse_whitespace()) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
    return {};
  }

  Result open(char bracket) {
    // Checked before the bracket is consumed, so the error points at the bracket that goes too
    // deep.
    if (static_cast<int>(frames_.size()) + 1 >= kMaxDepth) {
      return std::unexpected(peek_error(ErrorCode::RecursionLimitExceeded));
    }
    eat();
    frames_.push_back(Frame{});
    return {};
  }
  void close() {
    if (!frames_.empty()) frames_.pop_back();
  }

  // The caller has consumed the first letter; `rest` holds the others. What follows the word is
  // not looked at: in "nullx" the "x" is met by the next step.
  Result parse_ident(std::string_view rest) {
    for (char expected : rest) {
      if (at_end()) return std::unexpected(code_error(ErrorCode::EofWhileParsingValue));
      const char c = text_[index_++];
      // The wrong letter is already consumed, so the position falls on it.
      if (c != expected) return std::unexpected(code_error(ErrorCode::ExpectedSomeIdent));
    }
    return {};
  }

  // The wrong-type error for the value ahead, consuming a scalar as serde_json
  // does so that the position falls on its last character.
  ReadError invalid_type_here(std::string_view expected) {
    const char c = peek_or_null();
    switch (c) {
      case 'n':
        eat();
        // A malformed value is reported for its syntax, which goes before its type.
        if (auto r = parse_ident("ull"); !r) return r.error();
        return error(detail::invalid_type("null", expected));
      case 't':
      case 'f':
        eat();
        if (auto r = parse_ident(c == 't' ? "rue" : "alse"); !r) return r.error();
        return error(detail::invalid_type(detail::unexpected_bool(c == 't'), expected));
      case '"': {
        eat();
        std::string value;
        if (auto r = parse_string(value); !r) return r.error();
        return error(detail::invalid_type(detail::unexpected_string(value), expected));
      }
      // Brackets are not consumed, so the position falls on the byte before them: column 0 when
      // the text starts with one.
      case '[': return error(detail::invalid_type("sequence", expected));
      case '{': return error(detail::invalid_type("map", expected));
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          auto number = parse_number();
          if (!number) return number.error();
          return error(detail::invalid_type(
              number->is_float ? detail::unexpected_float_json(number->floating)
                               : detail::unexpected_integer(number->integer),
              expected));
        }
        return peek_error(ErrorCode::ExpectedSomeValue);
    }
  }

  // Checks the JSON form by hand and collects the magnitude on the way. Integers are built from
  // that magnitude, floats from the text of the number.
  std::expected<Number, ReadError> parse_number() {
    const std::size_t start = index_;
    bool negative = false;
    if (peek_or_null() == '-') {
      negative = true;
      eat();
    }
    if (at_end()) return std::unexpected(code_error(ErrorCode::EofWhileParsingValue));
    const char first = text_[index_++];
    if (first < '0' || first > '9') return std::unexpected(code_error(ErrorCode::InvalidNumber));
    bool overflow = false;
    std::uint64_t magnitude = static_cast<std::uint64_t>(first - '0');
    if (first == '0') {
      // JSON allows no leading zeros, so "01" is refused at the "1".
      if (const char c = peek_or_null(); c >= '0' && c <= '9') {
        return std::unexpected(peek_error(ErrorCode::InvalidNumber));
      }
    } else {
      while (true) {
        const char c = peek_or_null();
        if (c < '0' || c > '9') break;
        eat();
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as unsigned arithmetic would wrap. After 1844674407370955161 a
        // 5 still fits and gives the largest 64-bit value, while a 6 does not. Later digits are
        // still consumed, so the cursor ends after the number.
        if (magnitude > (UINT64_MAX - digit) / 10) overflow = true;
        if (!overflow) magnitude = magnitude * 10 + digit;
      }
    }
    bool is_float = overflow;
    if (peek_or_null() == '.') {
      eat();
      bool digits = false;
      while (peek_or_null() >= '0' && peek_or_null() <= '9') {
        eat();
        digits = true;
      }
      // "1." needs a digit after the point; whether the text ended or another byte came decides
      // the error.
      if (!digits) {
        return std::unexpected(peek_error(at_end() ? ErrorCode::EofWhileParsingValue
                                                   : ErrorCode::InvalidNumber));
      }
      is_float = true;
    }
    if (peek_or_null() == 'e' || peek_or_null() == 'E') {
      eat();
      if (peek_or_null() == '+' || peek_or_null() == '-') eat();
      if (at_end()) return std::unexpected(code_error(ErrorCode::EofWhileParsingValue));
      // An exponent needs at least one digit after its optional sign.
      const char c = text_[index_++];
      if (c < '0' || c > '9') return std::unexpected(code_error(ErrorCode::InvalidNumber));
      while (peek_or_null() >= '0' && peek_or_null() <= '9') eat();
      is_float = true;
    }
    Number number;
    // As serde_json does, "-0" and negatives beyond i64 are floats.
    if (!is_float && negative && magnitude == 0) {
      number.is_float = true;
      number.floating = -0.0;
      return number;
    }
    // A magnitude of exactly 2^63 is allowed for a negative, since -9223372036854775808 fits i64;
    // one more makes it a float. Positive values stay integers up to the largest unsigned 64-bit
    // value.
    if (!is_float && !(negative && magnitude > (std::uint64_t{1} << 63))) {
      number.integer = Integer{negative, magnitude};
      return number;
    }
    number.is_float = true;
    const std::string_view digits = text_.substr(start, index_ - start);
    double value = 0;
    // Converts the original text, since the magnitude is incomplete after an overflow. from_chars
    // ignores the locale, so the point is always the decimal sign.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range) {
      // Too small to hold is zero; too large is an error.
      const auto e = digits.find_first_of("eE");
      // The sign of the exponent decides: "1e-400" becomes 0, "1e400" is an error.
      const bool tiny = e != std::string_view::npos && e + 1 < digits.size() &&
                        digits[e + 1] == '-';
      if (!tiny) return std::unexpected(code_error(ErrorCode::NumberOutOfRange));
      value = negative ? -0.0 : 0.0;
    } else if (!std::isfinite(value)) {
      return std::unexpected(code_error(ErrorCode::NumberOutOfRange));
    }
    number.floating = value;
    return number;
  }

  // After the opening quote; leaves the reader after the closing quote.
  Result parse_string(std::string& out) {
    while (true) {
      if (at_end()) return std::unexpected(code_error(ErrorCode::EofWhileParsingString));
      const auto c = static_cast<unsigned char>(text_[index_]);
      if (c == '"') {
        eat();
        // Raw bytes are copied unchecked, so the encoding is tested once, when the string is
        // complete.
        if (!text::is_valid_utf8(out)) {
          return std::unexpected(code_error(ErrorCode::InvalidUnicodeCodePoint));
        }
        return {};
      }
      if (c < 0x20) {
        // Consumed first, so that the position falls on the control character.
        eat();
        return std::unexpected(code_error(ErrorCode::ControlCharacterWhileParsingString));
      }
      if (c != '\\') {
        // Copy a run of plain bytes at once.
        std::size_t run = index_;
        while (run < text_.size() && text_[run] != '"' && text_[run] != '\\' &&
               static_cast<unsigned char>(text_[run]) >= 0x20) {
          ++run;
        }
        // The run holds at least the current byte, so the loop moves on. The byte that ended it is
        // handled by the next turn.
        out.append(text_.substr(index_, run - index_));
        index_ = run;
        continue;
      }
      eat();
      if (at_end()) return std::unexpected(code_error(ErrorCode::EofWhileParsingString));
      const char escape = text_[index_++];
      switch (escape) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto unit = parse_hex4();
          if (!unit) return std::unexpected(unit.error());
          char32_t code = *unit;
          // The second half of a surrogate pair cannot come first.
          if (code >= 0xdc00 && code <= 0xdfff) {
            return std::unexpected(code_error(ErrorCode::LoneLeadingSurrogateInHexEscape));
          }
          if (code >= 0xd800 && code <= 0xdbff) {
            if (at_end()) return std::unexpected(code_error(ErrorCode::EofWhileParsingString));
            if (text_[index_] != '\\') {
              return std::unexpected(code_error(ErrorCode::UnexpectedEndOfHexEscape));
            }
            eat();
            if (at_end()) return std::unexpected(code_error(ErrorCode::EofWhileParsingString));
            if (text_[index_++] != 'u') {
              return std::unexpected(code_error(ErrorCode::UnexpectedEndOfHexEscape));
            }
            auto low = parse_hex4();
            if (!low) return std::unexpected(low.error());
            if (*low < 0xdc00 || *low > 0xdfff) {
              return std::unexpected(code_error(ErrorCode::LoneLeadingSurrogateInHexEscape));
            }
            code = 0x10000 + ((code - 0xd800) << 10) + (*low - 0xdc00);
          }
          text::append_utf8(out, code);
          break;
        }
        default: return std::unexpected(code_error(ErrorCode::InvalidEscape));
      }
    }
  }

  // Takes exactly four digits in either case: "00e9" gives 14 * 16 + 9 = 233.
  std::expected<char32_t, ReadError> parse_hex4() {
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return std::unexpected(code_error(ErrorCode::EofWhileParsingString));
      const char c = text_[index_++];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return std::unexpected(code_error(ErrorCode::InvalidEscape));
      value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
  }

  std::string_view text_;
  // The next unread byte, and so also the number of bytes consumed, which the error positions rely
  // on.
  std::size_t index_ = 0;
  // One entry for each container opened and not yet closed, the innermost last.
  std::vector<Frame> frames_;
  // Set by next_key and cleared by the read of the value or by end_map; array elements and the top
  // value leave it false.
  bool pending_colon_ = false;
};

}  // namespace

// `read` must consume exactly one whole value. Its own error goes first; if it succeeds but leaves
// text unread, finish reports trailing characters.
Result read_json(std::string_view text, const std::function<Result(Source&)>& read) {
  JsonSource source(text);
  if (auto value = read(source); !value) return value;
  return source.finish();
}

}  // namespace vireloom::serde
