// The YAML side of the record readers. libyaml's event stream is loaded into a
// small node tree (scalar style, marks and anchors kept), which a cursor then
// hands to the record readers one value at a time. Aliases point at their
// anchor's node; following them is counted so that a few lines of YAML cannot
// expand into millions of nodes.

#include <yaml.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "core/serde/record_reader.h"
#include "core/serde/unexpected.h"

namespace vireloom::serde {
namespace {

// Used twice: load_document limits containers nested in the text, and begin_container limits
// containers open while reading. The second check is needed because an alias can sit deep in one
// container and lead into another deep one, so 100 written levels holding an alias to 100 more are
// read as 200.
constexpr std::size_t kMaxDepth = 128;
// The total of alias weights one YamlSource may follow. A total of exactly 10,000 passes and
// 10,001 fails.
constexpr std::uint64_t kMaxAliasExpansion = 10'000;

enum class NodeKind { Scalar, Sequence, Mapping, Alias };

struct Node {
  NodeKind kind = NodeKind::Scalar;
  std::string value;       // scalar text
  bool plain = true;       // plain scalar style (the only one resolved to null, bools, numbers)
  Position mark;           // 1-based
  // Indexes into Document::nodes rather than pointers, because that vector may move its nodes
  // while it grows.
  std::vector<std::size_t> children;  // mappings: key, value, key, value, ...
  // An anchor is registered only for a scalar or a finished container, so the target comes earlier
  // in the list and is not itself an alias. Following it therefore ends.
  std::size_t target = 0;  // aliases: the anchored node
  // A scalar weighs 1 and a container 1 plus its children. With [x, y] anchored as a, that node
  // weighs 3, each *a weighs 3, and [*a, *a] weighs 7, although it stores only three nodes.
  std::uint64_t weight = 1;  // nodes in the subtree, aliases expanded
};

// libyaml counts lines and columns from 0, positions here count from 1.
Position to_position(const yaml_mark_t& mark) {
  return Position{static_cast<std::uint64_t>(mark.line) + 1,
                  static_cast<std::uint64_t>(mark.column) + 1};
}

std::string mark_text(const yaml_mark_t& mark) {
  return fmt::format("line {} column {}", mark.line + 1, mark.column + 1);
}

// libyaml's own problem report, worded as serde_yaml shows it.
ReadError parser_error(const yaml_parser_t& parser) {
  std::string text = parser.problem ? parser.problem : "unknown YAML error";
  const auto& problem = parser.problem_mark;
  if (problem.line != 0 || problem.column != 0) {
    text += " at " + mark_text(problem);
  } else if (parser.problem_offset != 0) {
    text += fmt::format(" at position {}", parser.problem_offset);
  }
  if (parser.context) {
    text += fmt::format(", {}", parser.context);
    const auto& context = parser.context_mark;
    // The context's place is added only when it is set and differs from the problem's, so one
    // position is not printed twice.
    if ((context.line != 0 || context.column != 0) &&
        (context.line != problem.line || context.column != problem.column)) {
      text += " at " + mark_text(context);
    }
  }
  return ReadError(std::move(text));
}

struct Document {
  std::vector<Node> nodes;
  std::size_t root = 0;
};

// Owns the libyaml parser and the latest event. The text must outlive the stream, since libyaml
// reads it in place, and a pointer from next() is valid only until the following call or the
// stream's end.
class EventStream {
 public:
  explicit EventStream(std::string_view text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  ~EventStream() {
    if (has_event_) yaml_event_delete(&event_);
    yaml_parser_delete(&parser_);
  }
  // A copy would hold the same libyaml buffers and free them a second time.
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  std::expected<const yaml_event_t*, ReadError> next() {
    // The old event is released before libyaml writes over it. Clearing the flag at once keeps the
    // destructor from deleting it again when the parse below fails.
    if (has_event_) {
      yaml_event_delete(&event_);
      has_event_ = false;
    }
    if (!yaml_parser_parse(&parser_, &event_)) return std::unexpected(parser_error(parser_));
    has_event_ = true;
    return &event_;
  }

 private:
  yaml_parser_t parser_{};
  yaml_event_t event_{};
  bool has_event_ = false;
};

// Stops at the largest value instead of wrapping. Weights can double with each level of aliases,
// and a wrapped sum could come out small and slip under the expansion limit.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// No anchor becomes an empty name, which load_document takes to mean that there is nothing to
// register.
std::string anchor_name(const yaml_char_t* anchor) {
  return anchor ? reinterpret_cast<const char*>(anchor) : "";
}

// Loads the one document of the text; none gives an empty plain scalar.
std::expected<Document, ReadError> load_document(std::string_view text) {
  EventStream events(text);
  Document doc;
  // Maps a name to the latest node that carries it. Reusing a name replaces the entry, while
  // aliases already loaded keep the index they were given.
  std::unordered_map<std::string, std::size_t> anchors;
  struct Open {
    std::size_t node;
    std::string anchor;
  };
  // Containers whose end event has not come yet, innermost last.
  std::vector<Open> open;
  bool have_document = false;
  bool have_root = false;

  // Puts a new node under the innermost open container, or makes it the root when none is open.
  // Mapping children fall into key, value order because that is the order of the events.
  const auto attach = [&](std::size_t index) {
    if (open.empty()) {
      doc.root = index;
      have_root = true;
    } else {
      doc.nodes[open.back().node].children.push_back(index);
    }
  };

  while (true) {
    auto next = events.next();
    if (!next) return std::unexpected(next.error());
    const yaml_event_t& event = **next;
    switch (event.type) {
      case YAML_STREAM_START_EVENT:
      case YAML_NO_EVENT:
        break;
      case YAML_STREAM_END_EVENT:
        // Text without any document, such as an empty or comment-only one, still gets a root. As
        // an empty plain scalar it can be read as null or as an empty container.
        if (!have_root) {
          Node empty;
          empty.mark = Position{1, 1};
          doc.nodes.push_back(std::move(empty));
          doc.root = doc.nodes.size() - 1;
        }
        return doc;
      case YAML_DOCUMENT_START_EVENT:
        if (have_document) {
          return std::unexpected(ReadError(
              "deserializing from YAML containing more than one document is not supported"));
        }
        have_document = true;
        break;
      case YAML_DOCUMENT_END_EVENT:
        break;
      case YAML_SCALAR_EVENT: {
        Node node;
        node.kind = NodeKind::Scalar;
        node.value.assign(reinterpret_cast<const char*>(event.data.scalar.value),
                          event.data.scalar.length);
        const char* tag = reinterpret_cast<const char*>(event.data.scalar.tag);
        // An explicit string tag on an unquoted scalar counts like quotes, so !!str 12 is text and
        // not an integer. Other tags have no effect here.
        node.plain = event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE &&
                     !(tag && std::string_view(tag) == YAML_STR_TAG);
        node.mark = to_position(event.start_mark);
        doc.nodes.push_back(std::move(node));
        const std::size_t index = doc.nodes.size() - 1;
        // A scalar is complete at once, so its anchor is usable from the next event on.
        if (event.data.scalar.anchor) anchors[anchor_name(event.data.scalar.anchor)] = index;
        attach(index);
        break;
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        // Checked before the container is added: 128 levels may be open, and the 129th start fails
        // at its own position.
        if (open.size() >= kMaxDepth) {
          return std::unexpected(
              ReadError("recursion limit exceeded", to_position(event.start_mark)));
        }
        Node node;
        const bool sequence = event.type == YAML_SEQUENCE_START_EVENT;
        node.kind = sequence ? NodeKind::Sequence : NodeKind::Mapping;
        node.mark = to_position(event.start_mark);
        doc.nodes.push_back(std::move(node));
        const std::size_t index = doc.nodes.size() - 1;
        attach(index);
        // The anchor is registered when the node is complete, so an alias
        // inside its own anchor's node is unknown rather than a cycle.
        open.push_back(Open{index, anchor_name(sequence ? event.data.sequence_start.anchor
                                                        : event.data.mapping_start.anchor)});
        break;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        // libyaml pairs each end event with a start, so the stack is not empty here.
        Open done = std::move(open.back());
        open.pop_back();
        Node& node = doc.nodes[done.node];
        // Inner containers end before outer ones, so the children's weights are final when they
        // are summed.
        std::uint64_t weight = 1;
        for (std::size_t child : node.children) {
          weight = saturating_add(weight, doc.nodes[child].weight);
        }
        node.weight = weight;
        if (!done.anchor.empty()) anchors[done.anchor] = done.node;
        break;
      }
      case YAML_ALIAS_EVENT: {
        const auto found = anchors.find(anchor_name(event.data.alias.anchor));
        if (found == anchors.end()) {
          return std::unexpected(ReadError("unknown anchor", to_position(event.start_mark)));
        }
        Node node;
        node.kind = NodeKind::Alias;
        node.target = found->second;
        // The target's weight is final, since a container is registered only after its weight is
        // set. Copying it carries the expanded size up into the containers around the alias.
        node.weight = doc.nodes[found->second].weight;
        node.mark = to_position(event.start_mark);
        doc.nodes.push_back(std::move(node));
        attach(doc.nodes.size() - 1);
        break;
      }
    }
  }
}

// Empty text counts because a key with nothing after its colon has an empty plain scalar as value.
// Callers test for plain style first, so a quoted empty string does not become null.
bool is_null_text(std::string_view v) {
  return v.empty() || v == "~" || v == "null" || v == "Null" || v == "NULL";
}

// Only these spellings count; yes, on or tRue remain strings.
std::optional<bool> parse_bool(std::string_view v) {
  if (v == "true" || v == "True" || v == "TRUE") return true;
  if (v == "false" || v == "False" || v == "FALSE") return false;
  return std::nullopt;
}

// Leading zeros followed by digits make a string, not a number.
bool digits_but_not_number(std::string_view v) {
  if (!v.empty() && (v.front() == '-' || v.front() == '+')) v.remove_prefix(1);
  // A lone 0, signed or not, is a number. 007 and -00 give true here, while 0.5 and 0x1f contain
  // other characters and give false.
  if (v.size() <= 1 || v.front() != '0') return false;
  for (char c : v.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<std::uint64_t> parse_radix(std::string_view digits, int radix) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, radix);
  // The digits must be used up to the last one and fit 64 bits, so 12a and 18446744073709551616
  // both give no value.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Reads an unsigned number with an optional lower-case radix prefix: 0x1f is 31, 0o17 is 15 and
// 0b101 is 5. Callers strip one sign beforehand, so a sign found here, as in --5 or 0x-5, is
// refused.
std::optional<std::uint64_t> parse_magnitude(std::string_view v) {
  for (auto [prefix, radix] : {std::pair{"0x", 16}, std::pair{"0o", 8}, std::pair{"0b", 2}}) {
    if (v.starts_with(prefix)) {
      const auto rest = v.substr(2);
      if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) return std::nullopt;
      return parse_radix(rest, radix);
    }
  }
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) return std::nullopt;
  return parse_radix(v, 10);
}

std::optional<Integer> parse_integer(std::string_view v) {
  if (digits_but_not_number(v)) return std::nullopt;
  if (v.starts_with('-')) {
    auto magnitude = parse_magnitude(v.substr(1));
    // Allows exactly 2^63 as magnitude, which is the lowest signed 64-bit value; anything beyond
    // it is not an integer.
    if (!magnitude || *magnitude > (std::uint64_t{1} << 63)) return std::nullopt;
    return Integer{true, *magnitude};
  }
  if (v.starts_with('+')) v.remove_prefix(1);
  auto magnitude = parse_magnitude(v);
  if (!magnitude) return std::nullopt;
  return Integer{false, *magnitude};
}

// Serves only describe_scalar, so it decides how an error text words a value and not what a reader
// accepts.
std::optional<double> parse_float(std::string_view v) {
  if (digits_but_not_number(v)) return std::nullopt;
  std::string_view unsigned_part = v;
  // std::from_chars takes no leading plus, so it is cut off first. What follows must not bring
  // another sign, which rules out +-5.
  if (unsigned_part.starts_with('+')) {
    unsigned_part.remove_prefix(1);
    if (unsigned_part.starts_with('+') || unsigned_part.starts_with('-')) return std::nullopt;
  }
  if (unsigned_part == ".inf" || unsigned_part == ".Inf" || unsigned_part == ".INF") {
    return std::numeric_limits<double>::infinity();
  }
  if (v == "-.inf" || v == "-.Inf" || v == "-.INF") return -std::numeric_limits<double>::infinity();
  if (v == ".nan" || v == ".NaN" || v == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  // Digits with an optional fraction and exponent; at least one digit.
  std::string_view body = unsigned_part;
  // The shape is checked by hand because std::from_chars would also take words such as inf and
  // nan, and would stop quietly before a broken exponent. This scan takes .5, 5. and -1.5e3, and
  // refuses a lone dot, 1e and 1.5x.
  std::size_t i = 0;
  if (i < body.size() && body[i] == '-') ++i;
  bool digits = false;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, digits = true;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, digits = true;
  }
  if (!digits) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    bool exponent_digits = false;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, exponent_digits = true;
    if (!exponent_digits) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  // A number too large for a double, such as 1e999, is left to be described as a string.
  if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// What a scalar stands for, for the unexpected part of an invalid-type text.
std::string describe_scalar(const Node& node) {
  if (!node.plain) return detail::unexpected_string(node.value);
  // The order picks the wording: 12 also parses as a float, so integers are tried first.
  // 18446744073709551616 is one too large for an integer and is described as a float.
  if (is_null_text(node.value)) return "unit value";
  if (auto b = parse_bool(node.value)) return detail::unexpected_bool(*b);
  if (auto i = parse_integer(node.value)) return detail::unexpected_integer(*i);
  if (auto f = parse_float(node.value)) return detail::unexpected_float_yaml(*f);
  return detail::unexpected_string(node.value);
}

// A value left out altogether. begin_container reads it as an empty container, but a written ~ or
// null does not pass this test.
bool is_empty_plain(const Node& node) {
  return node.kind == NodeKind::Scalar && node.plain && node.value.empty();
}

// A cursor over the loaded tree. pending_ is the value the next read takes, and next_element and
// next_key set it from the innermost frame. Those two and the end methods use frames_.back()
// directly, so they may be called only between a successful begin and its matching end.
class YamlSource final : public Source {
 public:
  // The root is pending from the start, so the first read takes the whole document.
  explicit YamlSource(Document doc) : doc_(std::move(doc)) { pending_ = doc_.root; }

  Format format() const override { return Format::Yaml; }

  std::expected<bool, ReadError> take_null() override {
    auto node = peek_node();
    if (!node) return std::unexpected(node.error());
    const Node& n = doc_.nodes[*node];
    // On false the value stays pending, and the caller can go on to read it as something else.
    if (n.kind != NodeKind::Scalar || !n.plain || !is_null_text(n.value)) return false;
    consume();
    return true;
  }

  Result read_text(std::string& out, std::string_view expected) override {
    auto node = take_node();
    if (!node) return std::unexpected(node.error());
    const Node& n = doc_.nodes[*node];
    if (n.kind != NodeKind::Scalar) return std::unexpected(invalid_type(n, expected));
    // Any scalar serves as text, whatever its style, so a plain 12, true or ~ is handed over as
    // written.
    out = n.value;
    return {};
  }

  Result read_bool(bool& out, std::string_view expected) override {
    auto node = take_node();
    if (!node) return std::unexpected(node.error());
    const Node& n = doc_.nodes[*node];
    // Quoted text is never a bool, so "true" in quotes ends in the type error below.
    if (n.kind == NodeKind::Scalar && n.plain) {
      if (auto b = parse_bool(n.value)) {
        out = *b;
        return {};
      }
    }
    return std::unexpected(invalid_type(n, expected));
  }

  std::expected<Integer, ReadError> read_integer(std::string_view expected) override {
    auto node = take_node();
    if (!node) return std::unexpected(node.error());
    const Node& n = doc_.nodes[*node];
    // Only plain scalars qualify; a quoted "5" and a plain 5.0 both end in the type error.
    if (n.kind == NodeKind::Scalar && n.plain && !is_null_text(n.value) &&
        !parse_bool(n.value)) {
      if (auto i = parse_integer(n.value)) return *i;
    }
    return std::unexpected(invalid_type(n, expected));
  }

  Result begin_sequence(std::string_view expected) override {
    return begin_container(NodeKind::Sequence, expected);
  }

  std::expected<bool, ReadError> next_element() override {
    Frame& frame = frames_.back();
    // Compares with the frame's own size, which is 0 when an empty scalar stands in for the
    // sequence.
    if (frame.next >= frame.size) return false;
    pending_ = doc_.nodes[frame.node].children[frame.next++];
    return true;
  }

  Result end_sequence() override {
    Frame frame = frames_.back();
    frames_.pop_back();
    // Set before the check below, so the error for unread elements points at the start of the
    // sequence and not at its last element read.
    last_mark_ = frame.mark;
    if (frame.next < frame.size) {
      return std::unexpected(error("trailing characters"));
    }
    return {};
  }

  Result begin_map(std::string_view expected) override {
    return begin_container(NodeKind::Mapping, expected);
  }

  std::expected<bool, ReadError> next_key(std::string& key, std::string_view expected) override {
    Frame& frame = frames_.back();
    if (frame.next >= frame.size) return false;
    const auto& children = doc_.nodes[frame.node].children;
    const std::size_t key_node = children[frame.next];
    // The value is made pending before the key is looked at. For {a: 1, b: 2} the children are a,
    // 1, b, 2 and next goes 0, 2, 4, where it equals size. Children come in pairs, so next + 1 is
    // in range. Repeated keys are handed out each time they occur.
    pending_ = children[frame.next + 1];
    frame.next += 2;
    auto resolved = resolve(key_node);
    if (!resolved) return std::unexpected(resolved.error());
    const Node& k = doc_.nodes[*resolved];
    // Takes the mark of the key as written, so an error on an aliased key points at the alias and
    // not at its anchor.
    last_mark_ = doc_.nodes[key_node].mark;
    if (k.kind != NodeKind::Scalar) return std::unexpected(invalid_type(k, expected));
    key = k.value;
    return true;
  }

  Result end_map() override {
    Frame frame = frames_.back();
    frames_.pop_back();
    last_mark_ = frame.mark;
    // Drops the value of a last key that was not read, so that it cannot be taken for the next
    // value of the enclosing container. Entries left over are no error here, unlike in
    // end_sequence.
    pending_.reset();
    return {};
  }

  std::expected<RecordForm, ReadError> begin_record(std::string_view name) override {
    // The record's name serves as the expected part of a type error. An empty value starts a
    // record without keys.
    if (auto begun = begin_container(NodeKind::Mapping, name); !begun) {
      return std::unexpected(begun.error());
    }
    return RecordForm::Mapping;
  }

  // A skipped alias is not followed, so it costs nothing however far it expands.
  Result skip_value() override {
    if (!pending_) return std::unexpected(error("EOF while parsing a value"));
    last_mark_ = doc_.nodes[*pending_].mark;
    pending_.reset();
    return {};
  }

  ReadError error(std::string text) const override { return ReadError(std::move(text), last_mark_); }

 private:
  // One open container: node is the container after aliases are followed, next the index of the
  // next child to hand out, and mark the place where the value was written.
  struct Frame {
    std::size_t node = 0;
    std::size_t next = 0;
    std::size_t size = 0;
    Position mark;
  };

  // Follows aliases to the node they name, counting what they bring in.
  std::expected<std::size_t, ReadError> resolve(std::size_t index) {
    while (doc_.nodes[index].kind == NodeKind::Alias) {
      const Node& alias = doc_.nodes[index];
      // The alias's whole weight is charged before anything under it is read, and the count never
      // goes down. With a target of weight 5,000, two visits reach 10,000 and pass, and the third
      // fails at its alias.
      expanded_ = saturating_add(expanded_, alias.weight);
      if (expanded_ > kMaxAliasExpansion) {
        return std::unexpected(ReadError("repetition limit exceeded", alias.mark));
      }
      index = alias.target;
    }
    return index;
  }

  std::expected<std::size_t, ReadError> peek_node() {
    if (!pending_) return std::unexpected(error("EOF while parsing a value"));
    return resolve(*pending_);
  }

  void consume() {
    // pending_ still holds the index as written, so for an alias the position is that of the
    // alias.
    last_mark_ = doc_.nodes[*pending_].mark;
    pending_.reset();
  }

  std::expected<std::size_t, ReadError> take_node() {
    auto node = peek_node();
    if (!node) return node;
    consume();
    return node;
  }

  // Reports at last_mark_, so the value must have been taken first, and expects a node with its
  // aliases already followed.
  ReadError invalid_type(const Node& node, std::string_view expected) const {
    std::string unexpected;
    switch (node.kind) {
      case NodeKind::Sequence: unexpected = "sequence"; break;
      case NodeKind::Mapping: unexpected = "map"; break;
      default: unexpected = describe_scalar(node); break;
    }
    return error(detail::invalid_type(unexpected, expected));
  }

  Result begin_container(NodeKind kind, std::string_view expected) {
    auto node = take_node();
    if (!node) return std::unexpected(node.error());
    const Node& n = doc_.nodes[*node];
    if (n.kind != kind && !is_empty_plain(n)) return std::unexpected(invalid_type(n, expected));
    if (frames_.size() >= kMaxDepth) return std::unexpected(error("recursion limit exceeded"));
    // An empty scalar gets size 0, so the first next_element or next_key returns false. A failed
    // begin pushes no frame and must not be matched by an end call.
    const std::size_t size = n.kind == kind ? n.children.size() : 0;
    frames_.push_back(Frame{*node, 0, size, last_mark_});
    return {};
  }

  Document doc_;
  std::optional<std::size_t> pending_;
  std::vector<Frame> frames_;
  Position last_mark_{1, 1};
  std::uint64_t expanded_ = 0;
};

}  // namespace

Result read_yaml(std::string_view text, const std::function<Result(Source&)>& read) {
  // The whole text is loaded before read runs, so a syntax error anywhere in it is returned
  // without read being called. The source lives only for that call and must not be kept.
  auto doc = load_document(text);
  if (!doc) return std::unexpected(doc.error());
  YamlSource source(std::move(*doc));
  return read(source);
}

}  // namespace vireloom::serde
