#pragma once
// Strict readers of the system's own records (configuration file, stored
// validation output, source locations) from JSON and YAML text.
//
// A record is declared once, as a field table, and the same table drives both
// formats:
//
//   struct Layer { std::string name; std::optional<std::string> description;
//                  std::vector<std::vector<std::string>> workspace_paths; };
//
//   // In Layer's own namespace, so that lists and maps of layers find it:
//   serde::Result read_value(serde::Source& source, Layer& out) {
//     static const serde::RecordSpec<Layer> spec{
//         "struct Layer", "struct Layer with 3 elements",
//         {serde::field("name", &Layer::name),
//          serde::field("description", &Layer::description, serde::Presence::Defaulted),
//          serde::field("workspace_paths", &Layer::workspace_paths,
//                       serde::Presence::Defaulted)}};
//     return serde::read_record(source, out, spec);
//   }
//
//   std::expected<Layer, serde::ReadError> layer = serde::from_json<Layer>(text);
//
// What the framework does for every record:
// - Mapping form (JSON object, YAML mapping): keys in any order, matched
//   exactly; an unknown key is skipped with its value; a known key given twice
//   fails with "duplicate field `{}`"; at the end of the mapping the first
//   missing `Required` field in declared order fails with "missing field `{}`".
//   `Defaulted` and `AbsentWhenMissing` fields keep the value they have in a
//   value-initialised record (`Record{}`), so defaults are the members'
//   initialisers.
// - Array form (JSON only): values by position in declared order. The array may
//   end early; a missing `Defaulted` position takes its default, a missing
//   `Required` or `AbsentWhenMissing` position fails with
//   "invalid length {}, expected {}" (the position counted from 0, and the
//   record's length name). An array longer than the record fails with
//   "trailing characters".
// - YAML accepts records only as mappings; aliases are followed; an empty plain
//   scalar counts as an empty mapping, list or map where one is expected and as
//   absent for an optional value; "~", "null", "Null", "NULL" are null. Where
//   text is expected YAML takes any scalar as its text, JSON only a string.
//   Mapping keys that are sequences or mappings fail with
//   "invalid type: ..., expected field identifier".
//
// Error texts follow serde: "invalid type: {unexpected}, expected {expected}"
// and "invalid value: {unexpected}, expected {expected}", the unexpected part
// one of `string "abc"`, "integer `5`", "floating point `1.5`",
// "boolean `true`", "null" (JSON) or "unit value" (YAML), "sequence", "map";
// the expected part "a string", "a boolean", "i32", "u32", "i64", "u64",
// "a sequence", "a map", or a record's name. `ReadError::message()` is the text
// followed by " at line {L} column {C}" (both counted from 1).
//
// Positions. JSON (as serde_json reports them; columns count bytes, and a
// column is that of the character where the error was detected):
// - syntax errors at the offending character; at the end of the text, the
//   column after the last character ("EOF while parsing a value at line 1
//   column 0" for an empty text);
// - a wrong-type scalar at its last character; a wrong-type "[" or "{" at the
//   character before it;
// - an integer out of range at its last digit;
// - "missing field" and "invalid length" at the closing "}" or "]";
// - "duplicate field" at the closing quote of the repeated key;
// - too many array elements: "trailing characters" at the first character of
//   the first extra element; content after the document: "trailing characters"
//   at its first character.
// YAML (libyaml marks; columns count characters): a wrong type or value at the
// start of the offending node; "missing field" at the start of the mapping;
// "duplicate field" at the repeated key; syntax errors as libyaml reports them
// ("{problem} at line L column C, {context} at line L column C").
//
// Hostile input: nesting deeper than 128 levels fails with "recursion limit
// exceeded"; YAML aliases that expand to more than 10,000 nodes fail with
// "repetition limit exceeded"; invalid UTF-8 is an error, never a crash. A YAML
// text holds at most one document; an empty text (or comments only) reads as
// an empty plain scalar, so a record with no required fields reads as all
// defaults.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vireloom::serde {

struct Position {
  std::uint64_t line = 0;    // from 1
  std::uint64_t column = 0;  // from 1 (JSON: 0 at the start of an empty line)

  bool operator==(const Position&) const = default;
};

class ReadError {
 public:
  explicit ReadError(std::string text, std::optional<Position> position = std::nullopt);

  // The full message: the text, then " at line L column C" when positioned.
  const std::string& message() const { return message_; }
  // The text without the position.
  const std::string& text() const { return text_; }
  const std::optional<Position>& position() const { return position_; }

 private:
  std::string text_;
  std::optional<Position> position_;
  std::string message_;
};

using Result = std::expected<void, ReadError>;

enum class Format { Json, Yaml };

// An integer as written: negative values keep their magnitude (at most 2^63).
struct Integer {
  bool negative = false;
  std::uint64_t magnitude = 0;
};

enum class RecordForm { Mapping, Sequence };

// Expected-parts of serde's messages, for custom readers.
inline constexpr std::string_view kExpectString = "a string";
inline constexpr std::string_view kExpectBool = "a boolean";
inline constexpr std::string_view kExpectSequence = "a sequence";
inline constexpr std::string_view kExpectMap = "a map";
inline constexpr std::string_view kExpectFieldIdentifier = "field identifier";

// One value at a time, pulled from JSON or YAML text. The value readers below
// and custom readers use it; it keeps the reading position for error texts.
class Source {
 public:
  virtual ~Source() = default;

  virtual Format format() const = 0;

  // When the next value is null (YAML: also an empty plain scalar), consumes it
  // and answers true; otherwise consumes nothing.
  virtual std::expected<bool, ReadError> take_null() = 0;
  // A string (YAML: any scalar, as its text).
  virtual Result read_text(std::string& out, std::string_view expected = kExpectString) = 0;
  virtual Result read_bool(bool& out, std::string_view expected = kExpectBool) = 0;
  // An integer; a float or any other value is an invalid type naming `expected`.
  virtual std::expected<Integer, ReadError> read_integer(std::string_view expected) = 0;

  // A list: begin, then `next_element` before each element (false at the end),
  // then `end_sequence`, which fails with "trailing characters" when elements
  // are left. YAML reads an empty plain scalar as an empty list.
  virtual Result begin_sequence(std::string_view expected = kExpectSequence) = 0;
  virtual std::expected<bool, ReadError> next_element() = 0;
  virtual Result end_sequence() = 0;

  // A map: begin, then `next_key` (false at the end; otherwise the key text is
  // in `key` and its value comes next), then `end_map`. YAML takes any scalar
  // key as its text and reads an empty plain scalar as an empty map.
  virtual Result begin_map(std::string_view expected = kExpectMap) = 0;
  virtual std::expected<bool, ReadError> next_key(
      std::string& key, std::string_view expected = kExpectFieldIdentifier) = 0;
  virtual Result end_map() = 0;

  // A record: a map, or (JSON only) a sequence; other values are an invalid
  // type naming `name` ("struct Layer").
  virtual std::expected<RecordForm, ReadError> begin_record(std::string_view name) = 0;

  // Skips the next value, whatever it is (JSON: still checked for syntax).
  virtual Result skip_value() = 0;

  // An error positioned where the reader stands (see the position rules).
  virtual ReadError error(std::string text) const = 0;
};

// ---- value readers: found by overload resolution (and by argument-dependent
// lookup for records declared in their own namespaces) ----

Result read_value(Source& source, std::string& out);
Result read_value(Source& source, bool& out);
Result read_value(Source& source, std::int32_t& out);
Result read_value(Source& source, std::uint32_t& out);
Result read_value(Source& source, std::int64_t& out);
Result read_value(Source& source, std::uint64_t& out);

template <typename T>
Result read_value(Source& source, std::optional<T>& out);
template <typename T>
Result read_value(Source& source, std::vector<T>& out);
template <typename T>
Result read_value(Source& source, std::map<std::string, T>& out);
template <typename T>
Result read_value(Source& source, std::unordered_map<std::string, T>& out);

// Null (and in YAML an empty plain scalar) is absent.
template <typename T>
Result read_value(Source& source, std::optional<T>& out) {
  auto null = source.take_null();
  if (!null) return std::unexpected(std::move(null.error()));
  if (*null) {
    out.reset();
    return {};
  }
  T value{};
  if (auto read = read_value(source, value); !read) return read;
  out = std::move(value);
  return {};
}

template <typename T>
Result read_value(Source& source, std::vector<T>& out) {
  out.clear();
  if (auto begun = source.begin_sequence(); !begun) return begun;
  while (true) {
    auto more = source.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    T element{};
    if (auto read = read_value(source, element); !read) return read;
    out.push_back(std::move(element));
  }
  return source.end_sequence();
}

namespace detail {
template <typename MapType>
Result read_string_map(Source& source, MapType& out) {
  out.clear();
  if (auto begun = source.begin_map(); !begun) return begun;
  std::string key;
  while (true) {
    auto more = source.next_key(key);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) break;
    typename MapType::mapped_type value{};
    if (auto read = read_value(source, value); !read) return read;
    // A later entry with the same key replaces the earlier one.
    out.insert_or_assign(key, std::move(value));
  }
  return source.end_map();
}
}  // namespace detail

template <typename T>
Result read_value(Source& source, std::map<std::string, T>& out) {
  return detail::read_string_map(source, out);
}

template <typename T>
Result read_value(Source& source, std::unordered_map<std::string, T>& out) {
  return detail::read_string_map(source, out);
}

// ---- records ----

enum class Presence {
  // Missing from a mapping: "missing field"; missing from an array: "invalid length".
  Required,
  // Missing from a mapping or an array: keeps its default.
  Defaulted,
  // Missing from a mapping: keeps its default (absent); missing from an array:
  // "invalid length". (serde's plain `Option` field.)
  AbsentWhenMissing,
};

template <typename Record>
struct Field {
  std::string_view key;
  Presence presence = Presence::Required;
  std::function<Result(Source&, Record&)> read;
};

template <typename Record>
struct RecordSpec {
  std::string_view name;         // "struct Layer"
  std::string_view length_name;  // "struct Layer with 3 elements"
  std::vector<Field<Record>> fields;
};

// A field read with the `read_value` overload of its member type.
template <typename Record, typename T>
Field<Record> field(std::string_view key, T Record::*member,
                    Presence presence = Presence::Required) {
  return Field<Record>{key, presence, [member](Source& source, Record& record) {
                         return read_value(source, record.*member);
                       }};
}

// A field read with a custom reader: `Result reader(Source&, T&)`.
template <typename Record, typename T, typename Reader>
Field<Record> field(std::string_view key, T Record::*member, Presence presence,
                    Reader reader) {
  return Field<Record>{key, presence,
                       [member, reader](Source& source, Record& record) -> Result {
                         return reader(source, record.*member);
                       }};
}

namespace detail {
struct FieldShape {
  std::string_view key;
  Presence presence;
};
using ReadField = std::function<Result(std::size_t, Source&)>;
Result read_record(Source& source, std::string_view name, std::string_view length_name,
                   const std::vector<FieldShape>& fields, const ReadField& read_field);
}  // namespace detail

// Reads `out` (whose members start at their defaults) by the field table.
template <typename Record>
Result read_record(Source& source, Record& out, const RecordSpec<Record>& spec) {
  std::vector<detail::FieldShape> shapes;
  shapes.reserve(spec.fields.size());
  for (const auto& f : spec.fields) shapes.push_back({f.key, f.presence});
  Record record{};
  auto read = detail::read_record(
      source, spec.name, spec.length_name, shapes,
      [&](std::size_t index, Source& s) { return spec.fields[index].read(s, record); });
  if (!read) return read;
  out = std::move(record);
  return {};
}

// ---- whole documents ----

// The text must hold exactly one JSON value with only white space around it.
Result read_json(std::string_view text, const std::function<Result(Source&)>& read);
// The text holds at most one YAML document; none reads as an empty plain scalar.
Result read_yaml(std::string_view text, const std::function<Result(Source&)>& read);

template <typename T>
std::expected<T, ReadError> from_json(std::string_view text) {
  T value{};
  auto read = read_json(text, [&](Source& source) { return read_value(source, value); });
  if (!read) return std::unexpected(std::move(read.error()));
  return value;
}

template <typename T>
std::expected<T, ReadError> from_yaml(std::string_view text) {
  T value{};
  auto read = read_yaml(text, [&](Source& source) { return read_value(source, value); });
  if (!read) return std::unexpected(std::move(read.error()));
  return value;
}

}  // namespace vireloom::serde
